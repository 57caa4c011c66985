// The applier's one window: a program that cannot be started, or a result
// that cannot be left for the program, is reported in a message box captioned
// "Tarvix2Recharger", and the applier ends with a failure status once the user
// has closed it.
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

// The applier's message box, once it shows; empty when none came.
std::string WaitForBox()
{
    std::string box;
    for (int i = 0; i < 300 && box.empty(); ++i)
    {
        box = Shell("xdotool search --onlyvisible --name '^Tarvix2Recharger$' 2>/dev/null | head -1");
        if (box.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return box;
}

// Clicks the box's OK button (it spans the bottom of the box) until the applier ends.
void CloseBoxAndWait(const std::string& box, process::CProcess& applier)
{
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
}

void Screenshot(const std::string& name)
{
    if (const char* out = std::getenv("TARVIX_TEST_OUTPUT"))
        std::system(("import -window root '" + std::string(out) + "/" + name + "'").c_str());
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

    const std::string box = WaitForBox();
    ASSERT_FALSE(box.empty()) << "no message box captioned Tarvix2Recharger";
    Screenshot("applier_createprocess_failed.png");
    EXPECT_TRUE(applier.IsRunning()); // it waits for the user
    CloseBoxAndWait(box, applier);
    EXPECT_EQ(applier.ExitCode(), 1);
}

// A result the applier cannot leave in the data folder would never reach the
// program: the applier tells it itself before it starts the program.
TEST(ApplierWindow, AResultItCannotLeaveIsShownBeforeTheProgramStarts)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    const std::string program = fixtures::TempDir("program-result");
    fs::copy_file(std::string(std::getenv("TARVIX_BIN_DIR")) + "/Tarvix2Recharger",
                  program + "/Tarvix2Recharger");
    const std::string started = program + "/started";
    fixtures::Write(program + "/Tarvix2", "#!/bin/sh\ntouch '" + started + "'\n");
    fs::permissions(program + "/Tarvix2", fs::perms::owner_all);
    // A folder where the result file should be.
    const std::string data = std::getenv("TARVIX_COMMON_DATA");
    fs::create_directories(data + "/RechargerResult.txt");
    process::CProcess applier;
    ASSERT_TRUE(applier.Start(program + "/Tarvix2Recharger", program + "/missing.zip"));

    const std::string box = WaitForBox();
    fs::remove(data + "/RechargerResult.txt");
    ASSERT_FALSE(box.empty()) << "the result was not told";
    Screenshot("applier_result_not_written.png");
    EXPECT_FALSE(fs::exists(started)); // the program waits for the user to read it
    CloseBoxAndWait(box, applier);
    EXPECT_EQ(applier.ExitCode(), 1);
    for (int i = 0; i < 100 && !fs::exists(started); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(started));
}
