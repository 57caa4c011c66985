#include "app/tests/JourneyKit.h"

#include "app/StartDlg.h"
#include "app/Tarvix2App.h"
#include "platform/base/paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace journey
{
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string ExeDir()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return std::string();
    std::string p(buf, size_t(n));
    return p.substr(0, p.rfind('/'));
}

void MakeProgramFolder(const std::string& dir, bool ownData)
{
    const std::string bin = Env("TARVIX_BIN_DIR");
    ASSERT_FALSE(bin.empty());
    auto link = [](const std::string& target, const std::string& path)
    {
        ::unlink(path.c_str());
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
    };
    for (const std::string& name : paths::ListDirectory(paths::FromOs(bin)))
    {
        if (name == "log.txt" || name == "info_panel.html" || (ownData && (name == "data" || name == "Data")))
            continue;
        link(bin + "/" + name, dir + "/" + name);
    }
    if (!ownData)
        return;
    const std::string data = dir + "/data";
    ::unlink(data.c_str()); // a link left by a run without a folder of its own
    paths::EmptyDirectory(paths::FromOs(data));
    ::mkdir(data.c_str(), 0755);
    for (const std::string& name : paths::ListDirectory(paths::FromOs(bin + "/data")))
        link(bin + "/data/" + name, data + "/" + name);
    link("data", dir + "/Data");
}

void Screenshot(const std::string& name)
{
    const std::string out = Env("TARVIX_TEST_OUTPUT");
    if (out.empty())
        return;
    const std::string cmd = "import -window root '" + out + "/" + name + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

void Script::Notify()
{
    while (!Done())
    {
        if (steps[index].run())
        {
            ++index;
            started = Clock::now();
            continue;
        }
        if (Clock::now() - started > std::chrono::milliseconds(steps[index].timeoutMs))
        {
            failedStep = steps[index].name;
            ADD_FAILURE() << "step timed out: " << failedStep;
            index = steps.size();
            if (onTimeout)
                onTimeout();
        }
        return;
    }
}

std::function<bool()> Pause(int ms)
{
    auto until = std::make_shared<Clock::time_point>();
    auto armed = std::make_shared<bool>(false);
    return [=]
    {
        if (!*armed)
        {
            *armed = true;
            *until = Clock::now() + std::chrono::milliseconds(ms);
        }
        return Clock::now() >= *until;
    };
}

bool StartProgram()
{
    Script start;
    start.steps = {
        {"map loaded", [] { return CStartDlg::Active() && CStartDlg::Active()->m_loaded; }},
        {"enter",
         []
         {
             CStartDlg::Active()->SendMessage(WM_COMMAND, IDOK, 0);
             return true;
         }},
    };
    start.onTimeout = []
    {
        if (CStartDlg* d = CStartDlg::Active())
            d->SendMessage(WM_COMMAND, 35018, 0);
    };
    start.Start(50);
    const bool started = TheApp().InitInstance();
    start.Stop();
    EXPECT_TRUE(started) << start.failedStep;
    return started && start.Done();
}
} // namespace journey
