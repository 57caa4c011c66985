#include "platform/base/paths.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

TEST(Paths, OsBoundaryConvertsSeparatorsAndText)
{
    EXPECT_EQ(paths::ToOs("data\\Город\\a.db3"), "data/\xD0\x93\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB4/a.db3");
    EXPECT_EQ(paths::FromOs("\xD0\x93\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB4"), "Город");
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
    std::string root = std::string(tmp) + "/Общие данные";
    setenv("TARVIX_COMMON_DATA", paths::ToOs(root).c_str(), 1);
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
    std::string f = dir + "/Файл.bin";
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
    EXPECT_EQ(paths::ListDirectory(dir), (std::vector<std::string>{"sub", "Файл.bin"}));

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

    const std::string saved[] = {std::getenv("TARVIX_COMMON_DATA") ? std::getenv("TARVIX_COMMON_DATA") : "",
                                 std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "",
                                 std::getenv("HOME") ? std::getenv("HOME") : ""};
    setenv("TARVIX_COMMON_DATA", shared.c_str(), 1);
    EXPECT_FALSE(paths::EnsureCommonDataFolders());
    EXPECT_FALSE(paths::Exists(shared + "/updates"));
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
