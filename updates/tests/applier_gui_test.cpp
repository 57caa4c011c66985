// The applier's one window: a program that cannot be started is reported in
// a message box captioned "Tarvix2Recharger", and the applier ends with a
// failure status once the user has closed it.
#include "updates/tests/UpdateFixtures.h"

#include "platform/base/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace
{
std::string Shell(const std::string& cmd)
{
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r"))
    {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}
} // namespace

TEST(ApplierWindow, CreateProcessFailedIsShownInAMessageBox)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    ASSERT_NE(Shell("command -v xdotool"), "") << "xdotool is missing";
    // A program folder without the program.
    const std::string program = fixtures::TempDir("program");
    fs::copy_file(std::string(std::getenv("TARVIX_BIN_DIR")) + "/Tarvix2Recharger",
                  program + "/Tarvix2Recharger");
    process::CProcess applier;
    ASSERT_TRUE(applier.Start(program + "/Tarvix2Recharger", ""));

    std::string box;
    for (int i = 0; i < 300 && box.empty(); ++i)
    {
        box = Shell("xdotool search --onlyvisible --name '^Tarvix2Recharger$' 2>/dev/null | head -1");
        if (box.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(box.empty()) << "no message box captioned Tarvix2Recharger";
    if (const char* out = std::getenv("TARVIX_TEST_OUTPUT"))
        std::system(
            ("import -window root '" + std::string(out) + "/applier_createprocess_failed.png'").c_str());
    EXPECT_TRUE(applier.IsRunning()); // it waits for the user
    // The OK button spans the bottom of the box.
    const std::string geometry = Shell("xdotool getwindowgeometry --shell " + box);
    auto value = [&](const std::string& key)
    {
        size_t p = geometry.find(key + "=");
        return p == std::string::npos ? 0 : std::atoi(geometry.c_str() + p + key.size() + 1);
    };
    const int width = value("WIDTH"), height = value("HEIGHT");
    ASSERT_GT(height, 20);
    process::CProcess::WaitResult ended = process::CProcess::WaitResult::TimedOut;
    for (int i = 0; i < 40 && ended == process::CProcess::WaitResult::TimedOut; ++i)
    {
        Shell("xdotool mousemove --window " + box + " " + std::to_string(width / 2) + " " +
              std::to_string(height - 12) + " click 1 2>/dev/null");
        ended = applier.Wait(250);
    }
    ASSERT_EQ(ended, process::CProcess::WaitResult::Exited);
    EXPECT_EQ(applier.ExitCode(), 1);
}
