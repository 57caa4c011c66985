/*
 * Runs CHelpViewer against small shell scripts written to the test's temporary folder and against
 * a program name that does not exist. One script appends its argument to a marker file and then
 * sleeps, and one exits at once. Together they check that only one viewer runs at a time, that an
 * ended viewer is replaced, and that a failed start is reported.
 */
#include "view/HelpViewer.h"

#include "core/tests/city_fixture.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace
{
// Writes an executable shell script with the given body after the shebang line and returns its
// path.
std::string Script(const std::string& name, const std::string& body)
{
    const std::string path = fixture::TempDir() + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

int Lines(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        ++n;
    return n;
}

// The viewer has told its start (it runs the script's first line before its wait).
bool WaitForLines(const std::string& path, int n)
{
    // Polls every 10 ms for about 5 s at most, because the script writes its line only after the
    // viewer has started it.
    for (int i = 0; i < 500 && Lines(path) < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Lines(path) >= n;
}

bool WaitUntilEnded(CHelpViewer& viewer)
{
    for (int i = 0; i < 200 && viewer.IsRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !viewer.IsRunning();
}
} // namespace

TEST(HelpViewer, OneViewerAtATimeAndAnEndedOneIsReplaced)
{
    const std::string marker = fixture::TempDir() + "/starts";
    // A viewer that stays open and counts its starts.
    CHelpViewer viewer(Script("viewer", "echo \"$1\" >> '" + marker + "'\nexec sleep 30"));
    ASSERT_TRUE(viewer.Open("/tmp/help.chm"));
    ASSERT_TRUE(WaitForLines(marker, 1));
    EXPECT_TRUE(viewer.IsRunning());
    EXPECT_FALSE(viewer.Open("/tmp/help.chm")); // still open: no second viewer
    viewer.End();
    EXPECT_FALSE(viewer.IsRunning());
    ASSERT_TRUE(viewer.Open("/tmp/help.chm")); // closed: the next one starts
    ASSERT_TRUE(WaitForLines(marker, 2));
    viewer.End();
    std::ifstream in(marker);
    std::string line;
    int starts = 0;
    while (std::getline(in, line))
    {
        EXPECT_EQ(line, "/tmp/help.chm");
        ++starts;
    }
    EXPECT_EQ(starts, 2);
}

TEST(HelpViewer, AViewerThatEndedByItselfIsReapedAndNotEnded)
{
    CHelpViewer quick(Script("quick", "exit 0"));
    ASSERT_TRUE(quick.Open("a.chm"));
    EXPECT_TRUE(WaitUntilEnded(quick));
    // End on a viewer that has already exited must do no harm, and the next Open must start a
    // fresh one.
    quick.End(); // nothing left to end
    EXPECT_TRUE(quick.Open("a.chm"));
    EXPECT_TRUE(WaitUntilEnded(quick));

    CHelpViewer missing("no-such-viewer-program");
    // Open reports false when the program cannot be started, and no viewer then counts as running.
    EXPECT_FALSE(missing.Open("a.chm"));
    EXPECT_FALSE(missing.IsRunning());
}
