/*
 * Checks how programs are found and started: a bare name is looked for in the given program folder
 * before PATH, a command line reaches the child whole as one argument, only listed descriptors are
 * inherited, and Wait, Terminate and IsRunning act only on a child the object started and has not
 * yet reaped. Each test writes small shell scripts into a folder of its own, and the fixture puts
 * that folder's bin at the front of PATH for the test's length. ShellOpen is driven through a
 * script set with SetOpenerCommand that logs the one argument it gets, so tests can see what was
 * passed on and what was refused.
 */
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using process::CProcess;

namespace
{
std::string Tmp()
{
    return std::getenv("TARVIX_TEST_TMP");
}

// Prepends the shebang and writes with mode 0755, or 0644 when exec is false, so a test can show
// that a file without the execute bit is passed over. The result of MakeDirectories is ignored; a
// failure shows up in the write's EXPECT instead.
std::string MakeScript(const std::string& dir, const std::string& name, const std::string& body,
                       bool exec = true)
{
    paths::MakeDirectories(dir);
    std::string path = dir + "/" + name;
    EXPECT_TRUE(paths::WriteFileAtomic(path, "#!/bin/sh\n" + body + "\n", exec ? 0755 : 0644));
    return path;
}

// Returns an empty string when the file is missing or unreadable, so a comparison fails instead of
// the test stopping.
std::string Read(const std::string& path)
{
    std::string s;
    paths::ReadFile(path, s);
    return s;
}

// Waits for a file that a child writes; the limit only guards a hung run.
bool WaitForFile(const std::string& path)
{
    // 1000 polls of 10 ms give a limit of about ten seconds.
    for (int i = 0; i < 1000 && !paths::Exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return paths::Exists(path);
}

class ProcessTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The static counter gives every test a new folder (proc1, proc2, ...), so scripts and
        // output files from one test never meet another's.
        static int n = 0;
        root = Tmp() + "/proc" + std::to_string(++n);
        first = root + "/program";
        onPath = root + "/bin";
        paths::MakeDirectories(first);
        paths::MakeDirectories(onPath);
        oldPath = std::getenv("PATH");
        // The test bin goes first, so its scripts win over any same-named program already on PATH;
        // TearDown puts the saved value back.
        setenv("PATH", (onPath + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }

    std::string root, first, onPath, oldPath;
};
} // namespace

TEST_F(ProcessTest, BareNameIsLookedForInProgramFolderFirstThenPath)
{
    MakeScript(onPath, "tvx-tool", "echo path > \"$1\"");
    MakeScript(first, "tvx-tool", "echo first > \"$1\"");
    MakeScript(first, "tvx-other", "echo first > \"$1\"", false); // not executable: skipped
    MakeScript(onPath, "tvx-other", "echo path > \"$1\"");

    // tvx-tool exists in both folders and the program folder's copy wins; tvx-other in the program
    // folder lacks the execute bit, so the one on PATH is returned.
    EXPECT_EQ(process::FindProgram("tvx-tool", first), first + "/tvx-tool");
    EXPECT_EQ(process::FindProgram("tvx-other", first), onPath + "/tvx-other");
    // A trailing .EXE, in either case, is dropped before the search.
    EXPECT_EQ(process::FindProgram("tvx-tool.EXE", first), first + "/tvx-tool");
    EXPECT_EQ(process::FindProgram("tvx-missing", first), "");
    // A name that is already a path is returned as it is; an empty name finds nothing.
    EXPECT_EQ(process::FindProgram(onPath + "/tvx-tool", first), onPath + "/tvx-tool");
    EXPECT_EQ(process::FindProgram("", first), "");

    CProcess p;
    // The fields are the program, its arguments, the working folder (empty here), the folder
    // searched before PATH, and the descriptors to inherit.
    process::StartInfo info{"tvx-tool.exe", {root + "/out"}, "", first, {}};
    ASSERT_TRUE(p.Start(info)) << p.Error();
    ASSERT_EQ(p.Wait(), CProcess::WaitResult::Exited);
    EXPECT_EQ(Read(root + "/out"), "first\n");

    CProcess missing;
    EXPECT_FALSE(missing.Start(process::StartInfo{"tvx-missing", {}, "", first, {}}));
    EXPECT_NE(missing.Error().find("tvx-missing"), std::string::npos);
    // A process that never started has nothing to wait for, even with a zero timeout.
    EXPECT_EQ(missing.Wait(0), CProcess::WaitResult::Failed);
}

TEST_F(ProcessTest, CommandLineArrivesWholeAsOneArgument)
{
    std::string out = root + "/args";
    // The script writes its argument count, its first argument and its working folder on three
    // lines.
    MakeScript(onPath, "tvx-args", "{ echo \"$#\"; echo \"$1\"; pwd; } > '" + out + "'");
    struct Case
    {
        std::string commandLine, expected;
    } cases[] = {
        // Paths go as the bytes they are (UTF-8 here), never re-encoded.
        {"/data/updates/pack one.zip#  /x/\xD0\xB4\xD0\xB2\xD0\xB0.zip ",
         "1\n/data/updates/pack one.zip#  /x/\xD0\xB4\xD0\xB2\xD0\xB0.zip \n"},
        {"\"quoted\" $(echo no) 'x' \\", "1\n\"quoted\" $(echo no) 'x' \\\n"},
        {"", "0\n\n"},
    };
    for (const Case& c : cases)
    {
        CProcess p;
        ASSERT_TRUE(p.Start("tvx-args", c.commandLine)) << p.Error();
        ASSERT_EQ(p.Wait(), CProcess::WaitResult::Exited);
        EXPECT_EQ(p.ExitCode(), 0);
        std::string got = Read(out);
        // Drops the last line, the pwd output, which differs from run to run. Example:
        // "1\nX\n/p\n" has size 9; rfind from index 7 finds the newline after X at 3, so the first
        // 4 bytes "1\nX\n" are kept. For the empty command line "0\n\n/p\n" keeps "0\n\n", so an
        // empty line gives no argument at all.
        EXPECT_EQ(got.substr(0, got.rfind('\n', got.size() - 2) + 1), c.expected) << c.commandLine;
    }

    // The working folder is the one asked for.
    CProcess p;
    ASSERT_TRUE(p.Start(process::StartInfo{"tvx-args", {"a", "b c"}, root, first, {}}));
    ASSERT_EQ(p.Wait(), CProcess::WaitResult::Exited);
    // The expected folder is root with its links resolved, matching what pwd printed in the child.
    EXPECT_EQ(Read(out), "2\na\n" + std::filesystem::canonical(root).string() + "\n");
}

// Descriptors are closed in a child unless listed; a listed one is the same
// open file there, under the same number.
TEST_F(ProcessTest, OnlyListedDescriptorsReachTheChild)
{
    const std::string out = root + "/read";
    MakeScript(first, "tvx-cat",
               "cat \"/proc/self/fd/$1\" > '" + out + "' 2>/dev/null || echo closed > '" + out + "'");
    ASSERT_TRUE(paths::WriteFileAtomic(root + "/pack", "verified"));
    // The descriptor is opened close-on-exec, so it survives into the child only when Start
    // carries it across itself.
    const int fd = ::open((root + "/pack").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The path now names another file; the open one is what the child reads.
    ASSERT_TRUE(paths::WriteFileAtomic(root + "/pack", "swapped"));
    // The listed run comes first: the child reads the old contents through the inherited number;
    // unlisted, the read through /proc fails and the script writes closed.
    for (bool listed : {true, false})
    {
        CProcess p;
        process::StartInfo info{"tvx-cat", {std::to_string(fd)}, "", first, {}};
        if (listed)
            info.inheritFds = {fd};
        ASSERT_TRUE(p.Start(info)) << p.Error();
        ASSERT_EQ(p.Wait(), CProcess::WaitResult::Exited);
        EXPECT_EQ(Read(out), listed ? "verified" : "closed\n");
    }
    ::close(fd);
}

TEST_F(ProcessTest, WaitTimesOutAndTerminateEndsOnlyOurRunningChild)
{
    MakeScript(first, "tvx-sleep", "exec sleep 30");
    MakeScript(first, "tvx-exit", "exit 7");

    CProcess sleeper;
    ASSERT_TRUE(sleeper.Start(process::StartInfo{"tvx-sleep", {}, "", first, {}}));
    EXPECT_GT(sleeper.Pid(), 0);
    // A 100 ms wait on a 30 s sleep must time out and leave the child running.
    EXPECT_EQ(sleeper.Wait(100), CProcess::WaitResult::TimedOut);
    EXPECT_TRUE(sleeper.IsRunning());
    EXPECT_TRUE(sleeper.Terminate());
    EXPECT_FALSE(sleeper.IsRunning());
    // A child ended by a signal reports 128 plus the signal number as its exit code.
    EXPECT_EQ(sleeper.ExitCode(), 128 + SIGKILL);
    // Already reaped: nothing to signal any more, whoever reuses the id.
    EXPECT_FALSE(sleeper.Terminate());
    EXPECT_EQ(sleeper.Wait(0), CProcess::WaitResult::Failed);

    CProcess quick;
    ASSERT_TRUE(quick.Start(process::StartInfo{"tvx-exit", {}, "", first, {}}));
    EXPECT_EQ(quick.Wait(10000), CProcess::WaitResult::Exited);
    EXPECT_EQ(quick.ExitCode(), 7);
    // A child that exited and was reaped by Wait can no longer be terminated; neither can a
    // CProcess that never started.
    EXPECT_FALSE(quick.Terminate());

    CProcess never;
    EXPECT_FALSE(never.Terminate());
    EXPECT_FALSE(never.IsRunning());
}

TEST_F(ProcessTest, ShellOpenPassesAllowedTargetsAsOneArgument)
{
    std::string log = root + "/opened";
    // Writing to a .tmp file and renaming it means WaitForFile never sees a half-written log.
    MakeScript(onPath, "tvx-opener",
               "{ echo \"$#\"; echo \"$1\"; } > \"$TVX_LOG.tmp\" && mv \"$TVX_LOG.tmp\" \"$TVX_LOG\"");
    shell::SetOpenerCommand("tvx-opener");

    std::string data = paths::CommonDataDir();
    ASSERT_TRUE(paths::MakeDirectories(data + "/articles"));
    ASSERT_TRUE(paths::WriteFileAtomic(data + "/articles/12 статья.chm", "x"));
    ASSERT_EQ(::symlink("/etc/passwd", paths::ToOs(data + "/articles/link").c_str()), 0);
    // The opener is expected to get the data folder with links resolved, so the path it receives
    // is the real one.
    std::string realData = paths::FromOs(std::filesystem::canonical(paths::ToOs(data)).string());

    struct Case
    {
        std::string target;
        shell::OpenResult result;
        std::string argument; // what the opener must receive; empty: the target as UTF-8
    } cases[] = {
        {"http://example.org/a b?q=\"1\";$(touch x)", shell::OpenResult::Started, ""},
        {"HTTPS://example.org/", shell::OpenResult::Started, ""},
        {"mailto:info@example.org?subject=Отзыв", shell::OpenResult::Started, ""},
        {data + "/articles/12 статья.chm", shell::OpenResult::Started, realData + "/articles/12 статья.chm"},
        {"file://" + data + "/articles/12 статья.chm", shell::OpenResult::Started,
         realData + "/articles/12 статья.chm"},
        {data + "/articles/none.chm", shell::OpenResult::NotFound, ""},
        {data + "/articles/link", shell::OpenResult::Refused, ""},
        {"/etc/passwd", shell::OpenResult::Refused, ""},
        {"file:///etc/passwd", shell::OpenResult::Refused, ""},
        {"javascript:alert(1)", shell::OpenResult::Refused, ""},
        {"ftp://example.org/", shell::OpenResult::Refused, ""},
        {"-h", shell::OpenResult::Refused, ""},
        {"articles/x.chm", shell::OpenResult::Refused, ""},
        {"http://example.org/\nsecond", shell::OpenResult::Refused, ""},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // Each case gets its own log file numbered from 1, so a refused target can be checked by
        // number afterwards.
        std::string caseLog = log + std::to_string(++n);
        setenv("TVX_LOG", caseLog.c_str(), 1);
        EXPECT_EQ(shell::ShellOpen(c.target), c.result) << c.target;
        if (c.result != shell::OpenResult::Started)
            continue;
        ASSERT_TRUE(WaitForFile(caseLog)) << c.target;
        // An address is text (CP1251) and reaches the opener as UTF-8; a path as its bytes.
        std::string expected = c.argument.empty() ? cp1251::ToUtf8(c.target) : c.argument;
        EXPECT_EQ(Read(caseLog), "1\n" + expected + "\n") << c.target;
    }
    // Refused targets never reached the opener.
    EXPECT_FALSE(paths::Exists(log + "6"));
    // Logs 6 and 8 belong to the missing article and to /etc/passwd; neither may exist.
    EXPECT_FALSE(paths::Exists(log + "8"));

    // The opener handed to the caller stays ours to watch and to end.
    MakeScript(onPath, "tvx-slow-opener", "exec sleep 30");
    shell::SetOpenerCommand("tvx-slow-opener");
    std::unique_ptr<CProcess> viewer;
    // This overload hands the started opener back to the caller as a CProcess.
    ASSERT_EQ(shell::ShellOpen(data + "/articles/12 статья.chm", viewer), shell::OpenResult::Started);
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->IsRunning());
    EXPECT_TRUE(viewer->Terminate());
    EXPECT_FALSE(viewer->IsRunning());
    EXPECT_EQ(shell::ShellOpen("javascript:x", viewer), shell::OpenResult::Refused);
    // A refused target resets the handed-back pointer, so no stale process is left in it.
    EXPECT_FALSE(viewer);

    shell::SetOpenerCommand("tvx-no-such-opener");
    // An opener command that cannot be found makes ShellOpen report Failed, not Started; the
    // default command is put back after it for later tests.
    EXPECT_EQ(shell::ShellOpen("https://example.org/"), shell::OpenResult::Failed);
    shell::SetOpenerCommand("xdg-open");
}
