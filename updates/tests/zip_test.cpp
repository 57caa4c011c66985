// The zip layer and the staged installation on archives made by Info-ZIP and
// byte by byte: traversal, absolute and drive names, backslashes, links, CRC
// errors, huge declared sizes. Nothing may appear outside the base folder.
#include "updates/StagedInstall.h"
#include "updates/ZipLayer.h"
#include "updates/tests/UpdateFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using fixtures::MakeZip;
using fixtures::ZipItem;

namespace
{
// Lists every entry under dir, folders as well as files, as paths relative to dir with forward
// slashes, sorted so that two listings compare equal whatever order the disk returns them in. The
// iterator does not follow folder links by default, so a link such as base/link is listed but not
// entered.
std::vector<std::string> Tree(const std::string& dir)
{
    std::vector<std::string> names;
    for (auto& e : fs::recursive_directory_iterator(dir))
        names.push_back(e.path().lexically_relative(dir).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

// Holds one open archive for a test and closes it on scope exit, but only when the open succeeded,
// so tests check h for null before using it.
struct Archive
{
    explicit Archive(const std::string& path) : h(OpenZipArchive(path, nullptr)) {}
    ~Archive()
    {
        if (h)
            CloseZipArchive(h);
    }
    // Reads the item's info first to get its stored name, then extracts it under that name. If the
    // lookup fails, its error code is returned and nothing is extracted.
    uint32_t Extract(int i)
    {
        UnzipItemInfo info;
        uint32_t r = GetZipItemInfo(h, i, info);
        return r ? r : UnzipZipItem(h, i, info.name);
    }
    UnzipHandle* h;
};
} // namespace

TEST(ZipLayerTest, ExtractsAnInfoZipArchiveWithModesAndFolders)
{
    std::string src = fixtures::TempDir("zsrc"), base = fixtures::TempDir("zbase");
    fixtures::Write(src + "/bin/run.sh", "#!/bin/sh\necho hi\n");
    fixtures::Write(src + "/bin/deep/er/data.txt", std::string(100000, 'x'));
    fixtures::Write(src + "/plain.txt", "plain");
    ::chmod((src + "/bin/run.sh").c_str(), 0755);
    ::symlink("/etc/passwd", (src + "/bin/link").c_str());
    std::string zip = fixtures::TempDir("zout") + "/a.zip";
    // For Info-ZIP, -r recurses into bin, -y stores the link as a link rather than the file it
    // points to, and -z reads the archive comment from stdin, here empty from /dev/null.
    ASSERT_EQ(std::system(("cd " + src + " && zip -qry " + zip + " bin plain.txt -z < /dev/null").c_str()),
              0);

    Archive a(zip);
    ASSERT_NE(a.h, nullptr);
    SetZipBaseFolder(a.h, base);
    UnzipItemInfo info;
    // Index -1 asks about the archive as a whole, and info.index then holds the number of items.
    ASSERT_EQ(GetZipItemInfo(a.h, -1, info), ZipOk);
    const int count = info.index;
    // One past the last item is rejected, and info.index is reset to 0.
    EXPECT_EQ(GetZipItemInfo(a.h, count, info), ZipBadArgs);
    EXPECT_EQ(info.index, 0);
    int refused = 0;
    for (int i = 0; i < count; ++i)
    {
        uint32_t r = a.Extract(i);
        if (r == ZipBadName)
            ++refused;
        else
            EXPECT_EQ(r, ZipOk) << i;
    }
    // The link stored by -y is the only refused entry. symlink_status also sees a dangling link,
    // so not even the link itself may appear.
    EXPECT_EQ(refused, 1); // the link
    EXPECT_FALSE(fs::exists(fs::symlink_status(base + "/bin/link")));
    EXPECT_EQ(fixtures::Read(base + "/bin/deep/er/data.txt"), std::string(100000, 'x'));
    EXPECT_EQ(fixtures::Read(base + "/plain.txt"), "plain");
    struct stat st
    {
    };
    ASSERT_EQ(::stat((base + "/bin/run.sh").c_str(), &st), 0);
    // The executable mode stored for run.sh survives extraction.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((base + "/plain.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // No temporary extraction file may be left behind once the items are written.
    for (const std::string& n : Tree(base))
        EXPECT_EQ(n.find(".tarvix-unzip"), std::string::npos) << n;
}

TEST(ZipLayerTest, RefusesNamesThatLeaveTheBase)
{
    std::string root = fixtures::TempDir("zroot");
    std::string base = root + "/base";
    fs::create_directories(base + "/inner");
    fs::create_directories(root + "/outside");
    ::symlink((root + "/outside").c_str(), (base + "/link").c_str());
    // Every one of these must be refused: parent steps with either slash, absolute and
    // drive-letter names, a path through a link in base that points outside it, "." and empty
    // segments, a bare "..", and over-long names and segments.
    const std::string names[] = {"../evil.txt",
                                 "inner/../../evil.txt",
                                 "/tmp/evil.txt",
                                 "\\evil.txt",
                                 "C:\\evil.txt",
                                 "C:evil.txt",
                                 "inner\\..\\..\\evil.txt",
                                 "link/evil.txt",
                                 "inner/./x.txt",
                                 "a//b.txt",
                                 "..",
                                 std::string(300, 'n') + ".txt",
                                 std::string(600, 'd') + "/" + std::string(600, 'e')};
    std::vector<ZipItem> items;
    for (const std::string& n : names)
        items.push_back({n, "evil"});
    // A backslash inside an otherwise plain name is taken as a folder separator, so this item
    // lands at base/inner/good.txt.
    items.push_back({"inner\\good.txt", "good"});
    fixtures::Write(root + "/bad.zip", MakeZip(items));

    Archive a(root + "/bad.zip");
    ASSERT_NE(a.h, nullptr);
    SetZipBaseFolder(a.h, base);
    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(a.Extract(int(i)), ZipBadName) << names[i];
    EXPECT_EQ(a.Extract(int(std::size(names))), ZipOk);
    EXPECT_EQ(fixtures::Read(base + "/inner/good.txt"), "good");
    // The whole tree under root must be exactly this: no evil.txt anywhere, and outside stays
    // empty.
    EXPECT_EQ(Tree(root), (std::vector<std::string>{"bad.zip", "base", "base/inner", "base/inner/good.txt",
                                                    "base/link", "outside"}));
    // /tmp may already hold a file of that name from elsewhere, so only one with this test's
    // content counts.
    EXPECT_FALSE(fs::exists("/tmp/evil.txt") && fixtures::Read("/tmp/evil.txt") == "evil");
}

TEST(ZipLayerTest, DamagedItemsLeaveNothingBehind)
{
    std::string dir = fixtures::TempDir("zdamaged");
    fixtures::Write(dir + "/base/keep.txt", "old");
    ZipItem crc{"keep.txt", "new content"};
    // The stored CRC does not match the content, which must give ZipCrcError.
    crc.crcOverride = 0x12345678;
    ZipItem huge{"huge.bin", "small"};
    huge.deflate = false;
    // The item is stored uncompressed, and its declared size is far larger than its five real
    // bytes.
    huge.sizeOverride = 0xFFFFFFF0; // declares 4 GB
    ZipItem shortData{"short.bin", std::string(5000, 'q')};
    // The item declares 6000 bytes but holds 5000.
    shortData.sizeOverride = 6000;
    ZipItem link{"ln", "/etc/passwd"};
    // The upper 16 bits of the external attributes carry the Unix mode. 0120000 is the symlink
    // file type, so this item is a link and is refused by name.
    link.externalAttr = 0120777u << 16;
    fixtures::Write(dir + "/d.zip", MakeZip({crc, huge, shortData, link}));

    Archive a(dir + "/d.zip");
    ASSERT_NE(a.h, nullptr);
    SetZipBaseFolder(a.h, dir + "/base");
    EXPECT_EQ(a.Extract(0), ZipCrcError);
    EXPECT_NE(a.Extract(1), ZipOk);
    EXPECT_NE(a.Extract(2), ZipOk);
    EXPECT_EQ(a.Extract(3), ZipBadName);
    // The failed item named keep.txt did not overwrite the existing file.
    EXPECT_EQ(fixtures::Read(dir + "/base/keep.txt"), "old");
    // No partial output from any of the four failures remains.
    EXPECT_EQ(Tree(dir + "/base"), std::vector<std::string>{"keep.txt"});

    EXPECT_EQ(OpenZipArchive(dir + "/missing.zip", nullptr), nullptr);
    fixtures::Write(dir + "/not.zip", "PK but not a zip archive at all");
    // A file that merely starts with "PK" fails to open, just like a missing one.
    EXPECT_EQ(OpenZipArchive(dir + "/not.zip", nullptr), nullptr);
    UnzipItemInfo info;
    EXPECT_EQ(GetZipItemInfo(nullptr, 0, info), ZipBadArgs);
    UnzipHandle wrong;
    // A handle of another kind is refused before any use of its other fields.
    wrong.kind = 2;
    EXPECT_EQ(UnzipZipItem(&wrong, 0, "x"), ZipNotUnzipHandle);
}

TEST(ZipLayerTest, DescribesItemsAndReadsTheComment)
{
    std::string dir = fixtures::TempDir("zinfo");
    ZipItem dos{"ro.txt", "r"};
    // A high byte of 0 marks a DOS host. 0x21 is read-only (0x01) plus archive (0x20), and
    // read-only maps to mode 0444.
    dos.madeBy = 0x0014; // DOS host: attributes in the low bits
    dos.externalAttr = 0x21;
    ZipItem ut{"ut.txt", "u"};
    // "UT" record with flags 1 and a write time of 1,000,000,000.
    ut.centralExtra = std::string("UT\x05\x00\x01", 5) + std::string("\x00\xCA\x9A\x3B", 4);
    ZipItem folder{"sub/", ""};
    // A Unix folder mode in the upper bits plus the DOS directory bit 0x10.
    folder.externalAttr = (040755u << 16) | 0x10;
    // The second argument becomes the archive comment, which is read back byte for byte. e.zip
    // gets none.
    fixtures::Write(dir + "/i.zip", MakeZip({dos, ut, folder}, "Город#city#2011.01.01#city"));
    fixtures::Write(dir + "/e.zip", MakeZip({dos}));

    Archive a(dir + "/i.zip");
    ASSERT_NE(a.h, nullptr);
    UnzipItemInfo info;
    ASSERT_EQ(GetZipItemInfo(a.h, 0, info), ZipOk);
    EXPECT_EQ(info.attributes, ZipAttrReadOnly | ZipAttrArchive);
    EXPECT_EQ(info.unixMode, 0444u);
    ASSERT_EQ(GetZipItemInfo(a.h, 1, info), ZipOk);
    // Times are 100-nanosecond ticks since 1601. For example, 1,000,000,000 seconds × 10^7 =
    // 10^16, plus 116444736000000000 ticks from 1601 to 1970.
    EXPECT_EQ(info.writeTime, 1000000000ull * 10000000 + 116444736000000000ull);
    EXPECT_NE(info.accessTime, info.writeTime); // the DOS time stays for the others
    ASSERT_EQ(GetZipItemInfo(a.h, 2, info), ZipOk);
    EXPECT_TRUE(info.attributes & ZipAttrDirectory);
    // The preset value shows that GetZipComment overwrites the string.
    std::string comment = "unchanged";
    EXPECT_EQ(GetZipComment(a.h, comment), ZipOk);
    EXPECT_EQ(comment, "Город#city#2011.01.01#city");

    SetZipBaseFolder(a.h, dir + "/out");
    EXPECT_EQ(a.Extract(1), ZipOk);
    EXPECT_EQ(a.Extract(2), ZipOk);
    EXPECT_TRUE(fs::is_directory(dir + "/out/sub"));
    struct stat st
    {
    };
    ASSERT_EQ(::stat((dir + "/out/ut.txt").c_str(), &st), 0);
    // Extraction sets the file's modification time from the UT record.
    EXPECT_EQ(st.st_mtime, 1000000000);

    Archive e(dir + "/e.zip");
    // An archive without a comment yields an empty string, not the old value.
    comment = "x";
    EXPECT_EQ(GetZipComment(e.h, comment), ZipOk);
    EXPECT_EQ(comment, "");
}

TEST(StagedInstallTest, ReplacesAllOrNothing)
{
    std::string dir = fixtures::TempDir("staged");
    const std::string target = dir + "/program";
    fixtures::Write(target + "/Tarvix2", "old program");
    fixtures::Write(target + "/res/a.txt", "old a");
    fixtures::Write(target + "/keep.txt", "untouched");

    fixtures::Write(dir + "/good.zip", MakeZip({{"Tarvix2", "new program", 0100755u << 16},
                                                {"res/a.txt", "new a"},
                                                {"res/new/b.txt", "new b"}}));
    updates::StagedInstallResult r = updates::InstallArchiveStaged(dir + "/good.zip", target);
    ASSERT_TRUE(r.ok) << r.error;
    // All three written files are reported, and keep.txt, which is not in the pack, is left alone.
    EXPECT_EQ(r.files.size(), 3u);
    EXPECT_EQ(fixtures::Read(target + "/Tarvix2"), "new program");
    EXPECT_EQ(fixtures::Read(target + "/res/new/b.txt"), "new b");
    EXPECT_EQ(fixtures::Read(target + "/keep.txt"), "untouched");
    struct stat st
    {
    };
    ASSERT_EQ(::stat((target + "/Tarvix2").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    // Snapshot used to prove that the failed installs change nothing.
    auto before = Tree(target);

    // A damaged last item: nothing of the pack goes in.
    ZipItem bad{"zzz.txt", "data"};
    // The damage is in the last item, after two good items have already been read, yet none of
    // them reaches the target. The error names the item.
    bad.crcOverride = 1;
    fixtures::Write(dir + "/bad.zip", MakeZip({{"Tarvix2", "evil program"}, {"res/a.txt", "evil a"}, bad}));
    r = updates::InstallArchiveStaged(dir + "/bad.zip", target);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("zzz.txt"), std::string::npos) << r.error;
    EXPECT_EQ(fixtures::Read(target + "/Tarvix2"), "new program");
    EXPECT_EQ(Tree(target), before);

    // A folder where a file must go fails in the swap: the earlier moves are undone.
    fs::create_directories(target + "/zdir");
    fixtures::Write(dir + "/clash.zip",
                    MakeZip({{"Tarvix2", "clash program"}, {"res/c/new.txt", "c"}, {"zdir", "x"}}));
    // Retaken because zdir was added after the previous snapshot.
    before = Tree(target);
    r = updates::InstallArchiveStaged(dir + "/clash.zip", target);
    EXPECT_FALSE(r.ok);
    // The program and the new res/c folder are back to their earlier state, and zdir is still a
    // folder.
    EXPECT_EQ(fixtures::Read(target + "/Tarvix2"), "new program");
    EXPECT_EQ(Tree(target), before);
}
