#include "platform/base/paths.h"
#include "platform/base/pathtext.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
std::string U8(std::u8string_view s)
{
    return std::string(s.begin(), s.end());
}
} // namespace

// A path keeps its bytes from the system and back; only CP1251 text turned
// into a path piece, a path shown as text and a path put into a page change.
TEST(Paths, PathsKeepTheirBytesAndTextIsConvertedOnlyAtItsEdges)
{
    const std::string utf8 = U8(u8"/home/josé/日本/Город");
    EXPECT_EQ(paths::ToOs(utf8), utf8);
    EXPECT_EQ(paths::FromOs(utf8), utf8);
    const std::string backslashed = U8(u8"data\\日本\\a.db3"), slashed = U8(u8"data/日本/a.db3");
    EXPECT_EQ(paths::ToOs(backslashed), slashed);
    // Bytes that are no UTF-8 at all go through unchanged as well.
    EXPECT_EQ(paths::ToOs("a/\xFF\xC0"
                          "b"),
              "a/\xFF\xC0"
              "b");
    // A CP1251 name from a pack or the plan becomes UTF-8 once.
    EXPECT_EQ(paths::FromText("Город.zip"), U8(u8"Город.zip"));
    // Shown in a message: CP1251, "?" for what it lacks.
    EXPECT_EQ(paths::ToText(utf8), "/home/jos?/?"
                                   "?/Город"); // "é" is no CP1251 letter
    // Put into a page: only plain ASCII stays; back again it is the same path.
    const std::pair<std::string, std::string> urls[] = {
        {"/tmp/plain-name_1.2~/x:y", "/tmp/plain-name_1.2~/x:y"},
        {U8(u8"/home/josé/日本"), "/home/jos%C3%A9/%E6%97%A5%E6%9C%AC"},
        {"/a b/c#d?e%f&g\"'h<i>\\j", "/a%20b/c%23d%3Fe%25f%26g%22%27h%3Ci%3E/j"},
    };
    for (const auto& [path, url] : urls)
    {
        EXPECT_EQ(paths::ToUrlPath(path), url) << path;
        EXPECT_EQ(paths::FromUrlPath(url), paths::ToOs(path)) << url;
    }
    EXPECT_EQ(paths::FromUrlPath("%zz%4"), "%zz%4"); // not an escape: kept
    EXPECT_EQ(paths::Join("a/b", "c"), "a/b/c");
    EXPECT_EQ(paths::Join("a\\", "c"), "a\\c");
    EXPECT_EQ(paths::FileName("x\\y/z.txt"), "z.txt");
    EXPECT_EQ(paths::Directory("x\\y/z.txt"), "x\\y");
}

TEST(Paths, ProgramDirIsTheExecutablesFolder)
{
    std::string dir = paths::ProgramDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '/');
    EXPECT_TRUE(paths::IsDirectory(dir));
    EXPECT_TRUE(paths::Exists(dir + "/base_tests"));
}

TEST(Paths, CommonDataFolderFollowsOverrideAndIsMadeAtStart)
{
    const char* tmp = std::getenv("TARVIX_TEST_TMP");
    ASSERT_NE(tmp, nullptr);
    std::string root = std::string(tmp) + U8(u8"/Общие данные 日本");
    setenv("TARVIX_COMMON_DATA", root.c_str(), 1);
    EXPECT_EQ(paths::CommonDataDir(), root);
    ASSERT_TRUE(paths::EnsureCommonDataFolders());
    for (const char* sub : {"Temp", "updates", "banners", "articles", "Photos"})
        EXPECT_TRUE(paths::IsDirectory(root + "/" + sub)) << sub;

    unsetenv("TARVIX_COMMON_DATA");
    setenv("XDG_DATA_HOME", tmp, 1);
    EXPECT_EQ(paths::CommonDataDir(), std::string(tmp) + "/Tarvix2");
}

TEST(Paths, FilesAreWrittenAtomicallyAndFoldersEmptied)
{
    std::string dir = std::string(std::getenv("TARVIX_TEST_TMP")) + "/files";
    ASSERT_TRUE(paths::MakeDirectories(dir + "/sub/deeper"));
    std::string f = dir + U8(u8"/Файл 日本.bin");
    std::string data("a\0b\xFF", 4);
    ASSERT_TRUE(paths::WriteFileAtomic(f, data, 0600));
    std::string back;
    ASSERT_TRUE(paths::ReadFile(f, back));
    EXPECT_EQ(back, data);
    struct stat st
    {
    };
    ASSERT_EQ(stat(paths::ToOs(f).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::vector<std::string> listed = {"sub", U8(u8"Файл 日本.bin")};
    EXPECT_EQ(paths::ListDirectory(dir), listed);

    EXPECT_FALSE(paths::WriteFileAtomic(dir + "/missing/x", "x"));
    EXPECT_FALSE(paths::ReadFile(dir + "/nothing", back));
    EXPECT_FALSE(paths::ReadFile(dir + "/sub", back)); // a folder is no file
    EXPECT_FALSE(paths::ReadFile("/proc/self/mem", back));
    EXPECT_EQ(back, data);

    EXPECT_FALSE(paths::EmptyDirectory(""));
    ASSERT_TRUE(paths::EmptyDirectory(dir));
    EXPECT_TRUE(paths::ListDirectory(dir).empty());
    EXPECT_TRUE(paths::IsDirectory(dir));
}

TEST(Paths, StaleTemporaryFilesOfKilledWritersGoAtTheNextWrite)
{
    const std::string dir = std::string(std::getenv("TARVIX_TEST_TMP")) + "/stale";
    ASSERT_TRUE(paths::MakeDirectories(dir));
    // A writer that died: its process id names no process any more.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ASSERT_GT(dead, 0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    // A writer still running (its write may be under way).
    const pid_t living = ::fork();
    if (living == 0)
    {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(living, 0);
    const std::string d = std::to_string(dead), l = std::to_string(living);
    struct Case
    {
        std::string name;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"user.reg.tmp" + d + ".0", true},
        {"user.reg.tmp" + d + ".17", true},
        {"user.reg.tmp" + l + ".0", false},                            // a living writer's
        {"user.reg.tmp" + std::to_string(::getpid()) + ".999", false}, // this process's own
        {"other.reg.tmp" + d + ".0", false},                           // another file's
        {"user.reg.tmp" + d, false},                                   // not of our naming
        {"user.reg.tmp" + d + ".0.keep", false},
        {"user.reg.tmpx.0", false},
        {"user.reg.bad", false},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(paths::WriteFileAtomic(dir + "/" + c.name, "left"));
    ASSERT_TRUE(paths::WriteFileAtomic(dir + "/user.reg", "new"));
    ::kill(living, SIGKILL);
    ::waitpid(living, nullptr, 0);
    for (const Case& c : cases)
        EXPECT_EQ(paths::Exists(dir + "/" + c.name), !c.removed) << c.name;
    std::string back;
    ASSERT_TRUE(paths::ReadFile(dir + "/user.reg", back));
    EXPECT_EQ(back, "new");
    EXPECT_TRUE(paths::SyncDirectory(dir));
    EXPECT_FALSE(paths::SyncDirectory(dir + "/user.reg")); // no folder
}

TEST(Paths, DataFolderIsTheUsersOwn)
{
    const std::string tmp = std::getenv("TARVIX_TEST_TMP");
    const std::string own = tmp + "/own", shared = tmp + "/shared", link = tmp + "/link";
    ASSERT_TRUE(paths::MakeDirectories(own));
    ASSERT_TRUE(paths::MakeDirectories(shared));
    ::chmod(own.c_str(), 0755);
    ::chmod(shared.c_str(), 01777); // like the shared temporary folder
    ASSERT_EQ(::symlink(own.c_str(), link.c_str()), 0);
    EXPECT_TRUE(paths::IsOwnFolder(own));
    EXPECT_FALSE(paths::IsOwnFolder(shared));
    EXPECT_FALSE(paths::IsOwnFolder(link));
    EXPECT_FALSE(paths::IsOwnFolder(tmp + "/missing"));
    ::chmod(own.c_str(), 0775);
    EXPECT_FALSE(paths::IsOwnFolder(own));

    // Ensured: the user's own folders are narrowed to owner-only, a missing
    // one is made so; a link, a file and another user's folder are refused.
    const std::string file = tmp + "/file", foreign = tmp + "/foreign";
    ASSERT_TRUE(paths::WriteFileAtomic(file, "x"));
    ASSERT_TRUE(paths::MakeDirectories(foreign));
    ::chmod(foreign.c_str(), 0755);
    const bool canChown = ::chown(foreign.c_str(), 65534, 65534) == 0; // needs root
    struct Case
    {
        std::string path;
        bool ok;
        const char* told;
    };
    std::vector<Case> cases = {
        {own, true, ""},
        {shared, true, ""},
        {tmp + "/made/deeper", true, ""},
        {link, false, "не является папкой"},
        {file, false, "не является папкой"},
    };
    if (canChown)
        cases.push_back({foreign, false, "принадлежит другому пользователю"});
    for (const Case& c : cases)
    {
        std::string problem;
        EXPECT_EQ(paths::EnsureOwnFolder(c.path, &problem), c.ok) << c.path;
        struct stat st
        {
        };
        ASSERT_EQ(::lstat(c.path.c_str(), &st), 0) << c.path;
        if (c.ok)
        {
            EXPECT_EQ(st.st_mode & 0777, 0700u) << c.path;
            EXPECT_TRUE(paths::IsOwnFolder(c.path)) << c.path;
            EXPECT_TRUE(problem.empty()) << problem;
        }
        else
        {
            EXPECT_NE(problem.find(c.told), std::string::npos) << problem;
            EXPECT_NE(problem.find(c.path), std::string::npos) << problem;
        }
    }
    if (canChown)
    {
        struct stat st
        {
        };
        ASSERT_EQ(::stat(foreign.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u); // left as it was
        setenv("TARVIX_COMMON_DATA", foreign.c_str(), 1);
        std::string problem;
        EXPECT_FALSE(paths::EnsureCommonDataFolders(&problem));
        EXPECT_NE(problem.find("принадлежит другому пользователю"), std::string::npos) << problem;
        EXPECT_FALSE(paths::Exists(foreign + "/updates"));
    }
    else
        std::printf("another user's folder not tried: chown needs root\n");

    const std::string saved[] = {std::getenv("TARVIX_COMMON_DATA") ? std::getenv("TARVIX_COMMON_DATA") : "",
                                 std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "",
                                 std::getenv("HOME") ? std::getenv("HOME") : ""};
    // Without HOME the folder is still in the user's own home, never in the shared temporary folder.
    unsetenv("TARVIX_COMMON_DATA");
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    EXPECT_NE(paths::CommonDataDir().rfind("/tmp/", 0), 0u) << paths::CommonDataDir();
    EXPECT_NE(paths::CommonDataDir(), "/Tarvix2");
    setenv("TARVIX_COMMON_DATA", saved[0].c_str(), 1);
    setenv("XDG_DATA_HOME", saved[1].c_str(), 1);
    setenv("HOME", saved[2].c_str(), 1);
}

// Under a umask that lets the group write (the default of many desktops) the
// data folder and its sub-folders are still owner-only, as are the parents
// the program makes for them.
TEST(Paths, FoldersAreMadeOwnerOnlyUnderAnyUmask)
{
    const std::string tmp = std::getenv("TARVIX_TEST_TMP");
    const std::string saved = std::getenv("TARVIX_COMMON_DATA") ? std::getenv("TARVIX_COMMON_DATA") : "";
    for (mode_t mask : {mode_t(002), mode_t(0), mode_t(022)})
    {
        const mode_t old = ::umask(mask);
        const std::string parent = tmp + "/umask" + std::to_string(mask), root = parent + "/share/Tarvix2";
        setenv("TARVIX_COMMON_DATA", root.c_str(), 1);
        std::string problem;
        EXPECT_TRUE(paths::EnsureCommonDataFolders(&problem)) << problem;
        ::umask(old);
        for (const std::string& dir : {parent, parent + "/share", root, root + "/Temp", root + "/updates",
                                       root + "/banners", root + "/articles", root + "/Photos"})
        {
            struct stat st
            {
            };
            ASSERT_EQ(::lstat(dir.c_str(), &st), 0) << dir;
            EXPECT_EQ(st.st_mode & 0777, 0700u) << dir << " umask " << mask;
        }
    }
    // A data folder an earlier start made under the wide umask is narrowed,
    // sub-folders too.
    const std::string earlier = tmp + "/earlier";
    ASSERT_EQ(::mkdir(earlier.c_str(), 0775), 0);
    ASSERT_EQ(::mkdir((earlier + "/updates").c_str(), 0775), 0);
    ::chmod(earlier.c_str(), 0775);
    ::chmod((earlier + "/updates").c_str(), 0775);
    setenv("TARVIX_COMMON_DATA", earlier.c_str(), 1);
    EXPECT_TRUE(paths::EnsureCommonDataFolders());
    EXPECT_TRUE(paths::IsOwnFolder(earlier));
    EXPECT_TRUE(paths::IsOwnFolder(earlier + "/updates"));
    setenv("TARVIX_COMMON_DATA", saved.c_str(), 1);
}

// Files are opened without waiting on them: a FIFO without a writer, a
// device, a link to one and a folder are refused at once, an empty file is
// read as empty. A watchdog ends the run if an open hangs again.
TEST(Paths, OnlyRegularFilesAreOpenedAndNothingWaits)
{
    ::alarm(60);
    const std::string dir = std::string(std::getenv("TARVIX_TEST_TMP")) + "/special";
    ASSERT_TRUE(paths::MakeDirectories(dir));
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir + "/zero").c_str()), 0);
    ASSERT_EQ(::symlink((dir + "/fifo").c_str(), (dir + "/fifo-link").c_str()), 0);
    ASSERT_TRUE(paths::MakeDirectories(dir + "/folder"));
    ASSERT_TRUE(paths::WriteFileAtomic(dir + "/empty", ""));
    ASSERT_TRUE(paths::WriteFileAtomic(dir + "/file", "bytes"));
    for (const std::string& path : {dir + "/fifo", dir + "/fifo-link", dir + "/zero",
                                    std::string("/dev/null"), dir + "/folder", dir + "/missing"})
    {
        std::string bytes = "kept";
        EXPECT_EQ(paths::OpenRegularFile(path), -1) << path;
        EXPECT_FALSE(paths::ReadFile(path, bytes)) << path;
        EXPECT_EQ(bytes, "kept") << path;
        EXPECT_FALSE(paths::IsRegularFile(path)) << path;
    }
    std::string bytes = "x";
    EXPECT_TRUE(paths::ReadFile(dir + "/empty", bytes));
    EXPECT_EQ(bytes, "");
    EXPECT_TRUE(paths::ReadFile(dir + "/file", bytes));
    EXPECT_EQ(bytes, "bytes");
    const int fd = paths::OpenRegularFile(dir + "/file");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0); // handed on as a plain descriptor
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
    ::alarm(0);
}
