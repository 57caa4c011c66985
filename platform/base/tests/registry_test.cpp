/*
 * Checks the registry store: keys hold Dword, String and Binary values in per-hive files, names
 * match whatever their case, and access modes keep the machine hives read-only except for
 * registration. The fixture points the user and machine hive folders at fresh paths, so each test
 * starts from empty hives. Other tests write broken or hostile files and check that they read as
 * damaged, are kept aside as .bad files on the next write, and that whatever the parser accepts
 * writes back to the same text. The profile helpers, the list of profile values not written, the
 * hive locations and the start-up check CheckHive are covered as well.
 */
#include "platform/base/paths.h"
#include "platform/base/registry.h"
#include "platform/base/profilewrites.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace registry;

namespace
{
std::string TestTmp()
{
    return std::getenv("TARVIX_TEST_TMP");
}

class RegistryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Every test starts from empty hives of its own.
        static int n = 0;
        // The static counter makes reg1, reg2, ...; the hostile-file test calls SetUp again by
        // hand to get a fresh pair of hives for each file it reads.
        std::string base = TestTmp() + "/reg" + std::to_string(++n);
        setenv("TARVIX_REGISTRY_DIR", (base + "/user").c_str(), 1);
        setenv("TARVIX_MACHINE_REGISTRY_DIR", (base + "/machine").c_str(), 1);
    }
};

std::string AllBytes()
{
    // Bytes 0 through 255 in order, 256 in all, the zero byte included, so a Binary value must
    // keep every byte value.
    std::string s;
    for (int i = 0; i < 256; ++i)
        s.push_back(char(i));
    return s;
}
} // namespace

TEST_F(RegistryTest, ValuesKeepBytesAndTypeThroughTheFile)
{
    struct Case
    {
        std::string name;
        Value value;
    };
    // The cases include the empty name (the key's default value), an empty string, an empty
    // binary, the largest Dword, and a name holding quotes, a backslash, a newline and an equals
    // sign.
    std::vector<Case> cases = {
        {"Number", {ValueType::Dword, 0xFFFFFFFFu, ""}},
        {"Zero", {ValueType::Dword, 0, ""}},
        {"Text", {ValueType::String, 0, "Что: улица \"Ленина\" \\ 5%#"}},
        {"Lines", {ValueType::String, 0, "a\nb\r\tc\x7F\x98"}},
        {"Empty", {ValueType::String, 0, ""}},
        {"Blob", {ValueType::Binary, 0, AllBytes()}},
        {"NoBytes", {ValueType::Binary, 0, ""}},
        {"", {ValueType::String, 0, "default value"}},
        {"name \"with\" \\ and\n=", {ValueType::Dword, 7, ""}},
    };
    // Key names with the characters the file format escapes.
    const std::string path = "Software\\Тест%[1]\\Ключ";
    Key w;
    ASSERT_EQ(w.Create(Hive::CurrentUser, path), Status::Ok);
    for (const Case& c : cases)
        ASSERT_EQ(w.SetValue(c.name, c.value), Status::Ok) << c.name;

    // A second handle opened by path must read back the type, number and bytes the first handle
    // wrote.
    Key r;
    ASSERT_EQ(r.Open(Hive::CurrentUser, path), Status::Ok);
    for (const Case& c : cases)
    {
        Value v;
        ASSERT_EQ(r.QueryValue(c.name, v), Status::Ok) << c.name;
        EXPECT_EQ(v.type, c.value.type) << c.name;
        EXPECT_EQ(v.number, c.value.number) << c.name;
        EXPECT_EQ(v.bytes, c.value.bytes) << c.name;
    }
    std::vector<std::string> keys;
    Key soft;
    ASSERT_EQ(soft.Open(Hive::CurrentUser, "Software"), Status::Ok);
    ASSERT_EQ(soft.EnumKeys(keys), Status::Ok);
    // Only the direct child is listed, under the spelling it was created with, percent sign and
    // brackets kept.
    EXPECT_EQ(keys, std::vector<std::string>{"Тест%[1]"});
}

TEST_F(RegistryTest, TypedQueriesDoNotCrossTypes)
{
    Key k;
    ASSERT_EQ(k.Create(Hive::CurrentUser, "A"), Status::Ok);
    ASSERT_EQ(k.SetDword("n", 5), Status::Ok);
    ASSERT_EQ(k.SetString("s", "5"), Status::Ok);
    ASSERT_EQ(k.SetBinary("b", "5"), Status::Ok);
    std::string text;
    DWORD num = 0;
    // Each typed query checks the stored type first: a value of another type gives WrongType,
    // while a missing one gives NotFound.
    EXPECT_EQ(k.QueryString("n", text), Status::WrongType);
    EXPECT_EQ(k.QueryBinary("s", text), Status::WrongType);
    EXPECT_EQ(k.QueryDword("s", num), Status::WrongType);
    EXPECT_EQ(k.QueryDword("b", num), Status::WrongType);
    EXPECT_EQ(k.QueryDword("missing", num), Status::NotFound);
    // Overwriting with another type replaces the type too.
    ASSERT_EQ(k.SetString("n", "now text"), Status::Ok);
    EXPECT_EQ(k.QueryDword("n", num), Status::WrongType);
    EXPECT_EQ(k.QueryString("n", text), Status::Ok);
    EXPECT_EQ(text, "now text");
}

TEST_F(RegistryTest, NamesIgnoreCaseButKeepIt)
{
    Key k;
    ASSERT_EQ(k.Create(Hive::CurrentUser, "Software\\Фирма"), Status::Ok);
    ASSERT_EQ(k.SetDword("Значение", 1), Status::Ok);
    // The second write reaches the same value under another case, so it changes the number but
    // keeps the first spelling.
    ASSERT_EQ(k.SetDword("ЗНАЧЕНИЕ", 2), Status::Ok);
    Key same;
    ASSERT_EQ(same.Open(Hive::CurrentUser, "SOFTWARE\\фирма"), Status::Ok);
    std::vector<NamedValue> values;
    ASSERT_EQ(same.EnumValues(values), Status::Ok);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "Значение");
    EXPECT_EQ(values[0].value.number, 2u);
    // Path returns the spelling used to open this handle, not the stored one.
    EXPECT_EQ(same.Path(), "SOFTWARE\\фирма");
}

TEST_F(RegistryTest, KeysEnumerateAndDelete)
{
    Key root;
    ASSERT_EQ(root.Create(Hive::CurrentUser, "R"), Status::Ok);
    Key sub;
    // Multi-level paths create their missing middle keys; sub ends up as the handle to the last
    // one, A\z.
    for (const char* p : {"b", "A\\x\\y", "c", "A\\z"})
        ASSERT_EQ(root.CreateSubKey(p, sub), Status::Ok) << p;
    ASSERT_EQ(sub.SetDword("v", 1), Status::Ok);
    ASSERT_EQ(sub.SetDword("w", 2), Status::Ok);

    std::vector<std::string> names;
    ASSERT_EQ(root.EnumKeys(names), Status::Ok);
    // Children come back as A, b, c although they were created as b, A, c.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c"}));

    ASSERT_EQ(sub.DeleteValue("v"), Status::Ok);
    EXPECT_EQ(sub.DeleteValue("v"), Status::NotFound);
    std::vector<NamedValue> values;
    ASSERT_EQ(sub.EnumValues(values), Status::Ok);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "w");

    // DeleteSubKey removes only a key without children; DeleteTree removes A together with x and z
    // below it.
    EXPECT_EQ(root.DeleteSubKey("A"), Status::NotEmpty);
    EXPECT_EQ(root.DeleteSubKey("A\\x\\y"), Status::Ok);
    EXPECT_EQ(root.DeleteSubKey("nothing"), Status::NotFound);
    EXPECT_EQ(root.DeleteSubKey(""), Status::InvalidName);
    EXPECT_EQ(root.DeleteTree("A"), Status::Ok);
    ASSERT_EQ(root.EnumKeys(names), Status::Ok);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "c"}));

    // A handle to a deleted key finds nothing and cannot write.
    DWORD v;
    // sub still points at A\z, which DeleteTree removed: reads find nothing and writes fail with
    // NotFound, while a handle whose Open failed reports NotOpen.
    EXPECT_EQ(sub.QueryDword("w", v), Status::NotFound);
    EXPECT_EQ(sub.SetDword("w", 3), Status::NotFound);
    Key gone;
    EXPECT_EQ(gone.Open(Hive::CurrentUser, "R\\A\\z"), Status::NotFound);
    EXPECT_EQ(gone.SetDword("x", 1), Status::NotOpen);
}

TEST_F(RegistryTest, MachineHivesAreReadOnlyExceptForRegistering)
{
    Key k;
    // Without Access::Register a machine hive refuses Create, even for reading, and no hive file
    // is made.
    EXPECT_EQ(k.Create(Hive::ClassesRoot, "CLSID\\{1}"), Status::AccessDenied);
    EXPECT_EQ(k.Create(Hive::LocalMachine, "SOFTWARE", Access::Read), Status::AccessDenied);
    EXPECT_FALSE(paths::Exists(HiveFile(Hive::ClassesRoot)));

    ASSERT_EQ(k.Create(Hive::ClassesRoot, "CLSID\\{1}\\InprocServer32", Access::Register), Status::Ok);
    ASSERT_EQ(k.SetString("", "/opt/x.so"), Status::Ok);
    EXPECT_TRUE(paths::Exists(HiveFile(Hive::ClassesRoot)));
    // Both machine hives live in one folder.
    EXPECT_EQ(paths::Directory(HiveFile(Hive::ClassesRoot)), paths::Directory(HiveFile(Hive::LocalMachine)));

    Key r;
    // A registered key opens only for reading; any write, delete or subkey creation through it is
    // refused.
    EXPECT_EQ(r.Open(Hive::ClassesRoot, "CLSID\\{1}\\InprocServer32", Access::ReadWrite),
              Status::AccessDenied);
    ASSERT_EQ(r.Open(Hive::ClassesRoot, "CLSID\\{1}\\InprocServer32"), Status::Ok);
    std::string dll;
    ASSERT_EQ(r.QueryString("", dll), Status::Ok);
    EXPECT_EQ(dll, "/opt/x.so");
    EXPECT_EQ(r.SetString("", "/tmp/evil.so"), Status::AccessDenied);
    EXPECT_EQ(r.DeleteTree("x"), Status::AccessDenied);
    Key sub;
    EXPECT_EQ(r.CreateSubKey("y", sub), Status::AccessDenied);

    // A read-only handle on the user hive cannot write either.
    Key u;
    ASSERT_EQ(u.Create(Hive::CurrentUser, "U"), Status::Ok);
    // Reopening the same handle with Access::Read makes it read-only even on the user hive.
    ASSERT_EQ(u.Open(Hive::CurrentUser, "U", Access::Read), Status::Ok);
    EXPECT_EQ(u.SetDword("a", 1), Status::AccessDenied);
}

TEST_F(RegistryTest, DamagedHiveReadsEmptyAndIsKeptAside)
{
    Key k;
    ASSERT_EQ(k.Create(Hive::CurrentUser, "Software\\Tarvix"), Status::Ok);
    ASSERT_EQ(k.SetString("Keep", "something"), Status::Ok);
    std::string file = HiveFile(Hive::CurrentUser);
    std::string good;
    ASSERT_TRUE(paths::ReadFile(file, good));

    // The last five bytes are replaced by a control byte and trailing text, so the file no longer
    // ends as a hive must.
    const std::string damaged = good.substr(0, good.size() - 5) + "\x01garbage";
    ASSERT_TRUE(paths::WriteFileAtomic(file, damaged));
    Key r;
    EXPECT_EQ(r.Open(Hive::CurrentUser, "Software\\Tarvix"), Status::Damaged);
    EXPECT_NE(LastErrorText().find("damaged"), std::string::npos);
    // The profile helpers treat a damaged hive as empty and return the default.
    EXPECT_EQ(GetProfileString("", "Keep", "dflt"), "dflt");
    // Reading did not touch the file.
    std::string now;
    ASSERT_TRUE(paths::ReadFile(file, now));
    EXPECT_EQ(now, damaged);

    // The first write keeps the damaged file as .bad, then a second damage as .bad2.
    ASSERT_TRUE(WriteProfileInt("", "New", 1));
    ASSERT_TRUE(paths::ReadFile(file + ".bad", now));
    EXPECT_EQ(now, damaged);
    EXPECT_EQ(GetProfileInt("", "New", 0), 1u);
    ASSERT_TRUE(paths::WriteFileAtomic(file, "not a hive"));
    ASSERT_TRUE(WriteProfileInt("", "New", 2));
    ASSERT_TRUE(paths::ReadFile(file + ".bad2", now));
    EXPECT_EQ(now, "not a hive");
    ASSERT_TRUE(paths::ReadFile(file + ".bad", now));
    EXPECT_EQ(now, damaged);
}

TEST_F(RegistryTest, EveryCutOrFlippedHiveParsesOrReportsDamage)
{
    Key k;
    ASSERT_EQ(k.Create(Hive::CurrentUser, "A\\B%"), Status::Ok);
    ASSERT_EQ(k.SetString("s\"", "x\\y\nz"), Status::Ok);
    ASSERT_EQ(k.SetBinary("b", "\x01\x02\x03"), Status::Ok);
    ASSERT_EQ(k.SetDword("d", 0x12345678), Status::Ok);
    std::string file = HiveFile(Hive::CurrentUser);
    std::string good;
    ASSERT_TRUE(paths::ReadFile(file, good));
    int damagedCount = 0;
    // Steps up to the file's size cut it to that many bytes (the last step is the whole file); the
    // later steps XOR one byte of the full file with 0x55. Example: for a 100-byte file, step 101
    // flips byte 0 and step 200 flips byte 99.
    for (size_t cut = 0; cut <= good.size() * 2; ++cut)
    {
        std::string bad = cut <= good.size() ? good.substr(0, cut) : good;
        if (cut > good.size())
            bad[cut - good.size() - 1] ^= 0x55;
        // A plain stream write replaces the file without syncing, which keeps the thousands of
        // rewrites quick.
        std::ofstream(paths::ToOs(file), std::ios::binary | std::ios::trunc) << bad; // no fsync: fast
        Key r;
        Status s = r.Open(Hive::CurrentUser, "");
        ASSERT_TRUE(s == Status::Ok || s == Status::Damaged) << cut;
        // A file cut anywhere, at a line boundary too, lacks its end line.
        if (cut < good.size())
        {
            EXPECT_EQ(s, Status::Damaged) << "cut at " << cut;
        }
        damagedCount += s == Status::Damaged;
        std::vector<NamedValue> values;
        Key deep;
        // Whenever the deep key opens, listing its values must succeed too.
        if (deep.Open(Hive::CurrentUser, "A\\B%") == Status::Ok)
        {
            EXPECT_EQ(deep.EnumValues(values), Status::Ok);
        }
    }
    // The size cuts shorter than the whole file are all damaged, so this passes only if at least
    // one flipped byte is detected as well.
    EXPECT_GT(damagedCount, int(good.size()));
}

TEST_F(RegistryTest, KeysNestAtMost512Deep)
{
    // Builds a path of n components, all named k: levels(3) is "k\k\k".
    auto levels = [](size_t n)
    {
        std::string path = "k";
        for (size_t i = 1; i < n; ++i)
            path += "\\k";
        return path;
    };
    Key k;
    ASSERT_EQ(k.Create(Hive::CurrentUser, levels(512)), Status::Ok);
    ASSERT_EQ(k.SetDword("d", 7), Status::Ok);
    Key r;
    ASSERT_EQ(r.Open(Hive::CurrentUser, levels(512), Access::ReadWrite), Status::Ok);
    DWORD d = 0;
    EXPECT_EQ(r.QueryDword("d", d), Status::Ok);
    EXPECT_EQ(d, 7u);
    // One level more, whether by Create or by CreateSubKey under the 512-deep key, is refused as
    // InvalidName.
    EXPECT_EQ(k.Create(Hive::CurrentUser, levels(513)), Status::InvalidName);
    EXPECT_EQ(r.CreateSubKey("k", k), Status::InvalidName);

    // A damaged file with a key line deeper than that reads as damaged; one of
    // endless levels must not exhaust the stack.
    const std::string file = HiveFile(Hive::CurrentUser);
    std::string good;
    ASSERT_TRUE(paths::ReadFile(file, good));
    // Keeps the format header line and writes one key line deeper than allowed, followed by a
    // single value.
    const std::string header = good.substr(0, good.find('\n') + 1);
    for (size_t depth : {513u, 200000u})
    {
        ASSERT_TRUE(paths::WriteFileAtomic(file, header + "[" + levels(depth) + "]\n\"v\"=dword:00000001\n"));
        EXPECT_EQ(r.Open(Hive::CurrentUser, "k"), Status::Damaged) << depth;
    }
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing)
{
    Key k;
    ASSERT_EQ(k.Create(Hive::CurrentUser, "C"), Status::Ok);
    // Three forked processes and three threads each write 15 values with names of their own, so 90
    // values must be stored if no write is lost.
    constexpr int kProcs = 3, kThreads = 3, kEach = 15;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcs; ++p)
    {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // A child exits with its count of failed writes, so exit status 0 means all 15 succeeded.
        if (pid == 0)
        {
            int bad = 0;
            for (int i = 0; i < kEach; ++i)
                bad += k.SetDword("p" + std::to_string(p) + "_" + std::to_string(i), DWORD(i)) != Status::Ok;
            _exit(bad);
        }
        children.push_back(pid);
    }
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kEach; ++i)
                    failures +=
                        k.SetDword("t" + std::to_string(t) + "_" + std::to_string(i), DWORD(i)) != Status::Ok;
            });
    for (std::thread& t : threads)
        t.join();
    for (pid_t pid : children)
    {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(failures, 0);
    std::vector<NamedValue> values;
    ASSERT_EQ(k.EnumValues(values), Status::Ok);
    EXPECT_EQ(values.size(), size_t((kProcs + kThreads) * kEach));
}

TEST_F(RegistryTest, ProfileCallsUseTheWorkspaceKey)
{
    // Numbers are unsigned: a default of -1 comes back as 0xFFFFFFFF.
    EXPECT_EQ(GetProfileInt("", "3DMap", 7), 7u);
    EXPECT_EQ(GetProfileInt("", "X", -1), 0xFFFFFFFFu);
    EXPECT_EQ(GetProfileString("", "AppVersion", "none"), "none");
    std::string bytes = "x";
    // A failed binary read still clears the output string.
    EXPECT_FALSE(GetProfileBinary("", "Blob", bytes));
    EXPECT_TRUE(bytes.empty());

    ASSERT_TRUE(WriteProfileInt("", "3DMap", 1));
    ASSERT_TRUE(WriteProfileInt("", "Negative", -5));
    ASSERT_TRUE(WriteProfileString("", "InstalledDatasets", "a#b#c#d%e#f#g#h"));
    ASSERT_TRUE(WriteProfileBinary("", "Blob", std::string("\0\1", 2)));
    // A non-empty section names a separate key, so Sub's 3DMap does not touch the one in the empty
    // section.
    ASSERT_TRUE(WriteProfileInt("Sub", "3DMap", 9));

    EXPECT_EQ(GetProfileInt("", "3DMap", 0), 1u);
    EXPECT_EQ(int(GetProfileInt("", "Negative", 0)), -5);
    EXPECT_EQ(GetProfileString("", "InstalledDatasets"), "a#b#c#d%e#f#g#h");
    EXPECT_TRUE(GetProfileBinary("", "Blob", bytes));
    EXPECT_EQ(bytes, std::string("\0\1", 2));
    EXPECT_EQ(GetProfileInt("Sub", "3DMap", 0), 9u);
    // Type is kept: a number read as text and text read as a number give the default.
    EXPECT_EQ(GetProfileString("", "3DMap", "dflt"), "dflt");
    EXPECT_EQ(GetProfileInt("", "InstalledDatasets", 42), 42u);

    Key k;
    // The empty section maps to this Workspace key in the user hive.
    ASSERT_EQ(k.Open(Hive::CurrentUser, "Software\\Tarvix\\Tarvix2\\Workspace"), Status::Ok);
    DWORD v = 0;
    ASSERT_EQ(k.QueryDword("3DMap", v), Status::Ok);
    EXPECT_EQ(v, 1u);
}

// Profile values whose last write failed are kept by name until a write of
// the same value succeeds, so the program can say once what was not kept.
TEST_F(RegistryTest, FailedProfileWritesAreNotedUntilWrittenAgain)
{
    // The noted list is cleared first so names left by earlier tests do not appear here.
    ForgetProfileValuesNotWritten();
    ASSERT_TRUE(WriteProfileInt("", "3DMap", 1));
    EXPECT_TRUE(ProfileValuesNotWritten().empty());
    // A file in the folder's place: no write can succeed.
    const std::string dir = HiveDirectory(Hive::CurrentUser);
    ASSERT_TRUE(paths::EmptyDirectory(dir));
    ASSERT_EQ(::rmdir(paths::ToOs(dir).c_str()), 0);
    ASSERT_TRUE(paths::WriteFileAtomic(dir, "x"));
    EXPECT_FALSE(WriteProfileInt("", "3DMap", 0));
    EXPECT_FALSE(WriteProfileString("", "InitialMapPosition", "a;1;2;3#"));
    EXPECT_FALSE(WriteProfileString("Sub", "Value", "x"));
    EXPECT_FALSE(WriteProfileInt("", "3DMap", 0)); // noted once
    // Section and name are joined with a backslash. The second failure of 3DMap leaves one entry,
    // placed after the others.
    EXPECT_EQ(ProfileValuesNotWritten(),
              (std::vector<std::string>{"InitialMapPosition", "Sub\\Value", "3DMap"}));
    // The folder back: a value written again is taken off, the others stay.
    ASSERT_TRUE(paths::RemoveFile(dir));
    ASSERT_TRUE(WriteProfileInt("", "3DMap", 0));
    EXPECT_EQ(ProfileValuesNotWritten(), (std::vector<std::string>{"InitialMapPosition", "Sub\\Value"}));
    // With names, only those are dropped; with none, the whole list is cleared.
    ForgetProfileValuesNotWritten({"Sub\\Value"});
    EXPECT_EQ(ProfileValuesNotWritten(), std::vector<std::string>{"InitialMapPosition"});
    ForgetProfileValuesNotWritten();
    EXPECT_TRUE(ProfileValuesNotWritten().empty());
}

TEST(RegistryLocation, UserHiveFollowsEnvironment)
{
    std::string tmp = TestTmp();
    // TARVIX_REGISTRY_DIR names the folder directly; without it the folder is registry under
    // Tarvix2 in XDG_CONFIG_HOME.
    setenv("TARVIX_REGISTRY_DIR", (tmp + "/r").c_str(), 1);
    EXPECT_EQ(HiveFile(Hive::CurrentUser), tmp + "/r/user.reg");
    unsetenv("TARVIX_REGISTRY_DIR");
    setenv("XDG_CONFIG_HOME", (tmp + "/cfg").c_str(), 1);
    EXPECT_EQ(HiveDirectory(Hive::CurrentUser), tmp + "/cfg/Tarvix2/registry");
    unsetenv("TARVIX_MACHINE_REGISTRY_DIR");
    // Without their override the machine hives are read from a registry folder beside the
    // executable.
    EXPECT_EQ(HiveFile(Hive::LocalMachine), paths::ProgramDir() + "/registry/machine.reg");
    EXPECT_EQ(HiveFile(Hive::ClassesRoot), paths::ProgramDir() + "/registry/classes.reg");
}

namespace
{
// Reading what the store wrote gives the same text back: parse, write, parse.
void ExpectStableRewrite(const std::string& text, const std::string& what)
{
    std::string once, twice, error;
    // Text the parser refuses is not checked further; anything it accepts must write out as a
    // fixed point, the second rewrite equal to the first.
    if (!RewriteHiveText(text, once, error))
        return;
    ASSERT_TRUE(RewriteHiveText(once, twice, error)) << what << ": the written text is refused: " << error;
    EXPECT_EQ(twice, once) << what;
}

std::string HostileFile(const char* name)
{
    // The fixtures folder comes from the environment; a missing folder or file records a failure
    // and returns an empty string.
    const char* dir = std::getenv("TARVIX_HOSTILE_DIR");
    EXPECT_TRUE(dir && *dir) << "hostile fixtures folder not found at configure time";
    std::string bytes;
    EXPECT_TRUE(dir && paths::ReadFile(std::string(dir) + "/" + name, bytes)) << name;
    return bytes;
}
} // namespace

TEST_F(RegistryTest, HivesThatCannotBeWrittenBackAreRefusedAndKept)
{
    // A raw zero byte in a key line, and an escaped backslash inside a key
    // name: neither can be written back as read, so the hive reads as damaged
    // and the first write keeps it aside instead of dropping it later.
    for (const char* name : {"registry_nul_key.reg", "registry_escaped_backslash_key.reg"})
    {
        SetUp();
        const std::string text = HostileFile(name);
        std::string out, error;
        EXPECT_FALSE(RewriteHiveText(text, out, error)) << name;
        EXPECT_NE(error.find("key line"), std::string::npos) << error;
        const std::string file = HiveFile(Hive::CurrentUser);
        ASSERT_TRUE(paths::MakeDirectories(HiveDirectory(Hive::CurrentUser)));
        ASSERT_TRUE(paths::WriteFileAtomic(file, text));
        Key k;
        EXPECT_EQ(k.Open(Hive::CurrentUser, kProfileKey), Status::Damaged) << name;
        ASSERT_TRUE(WriteProfileInt("", "After", 5));
        std::string kept;
        ASSERT_TRUE(paths::ReadFile(file + ".bad", kept));
        EXPECT_EQ(kept, text) << name;
        EXPECT_EQ(GetProfileInt("", "After", 0), 5u) << name << ": the new hive reads back";
    }
    // Escapes of bytes a name may hold still read.
    std::string out, error;
    // The header of format 1 is rewritten as format 2 with the end line; in the key name %25 and
    // the bracket escape stay escaped, the latter in upper case, while %41 becomes a plain A.
    ASSERT_TRUE(RewriteHiveText("Tarvix2 registry 1 windows-1251\n[A%25%5b%41]\n", out, error)) << error;
    EXPECT_EQ(out, "Tarvix2 registry 2 windows-1251\n[A%25%5BA]\n; end\n");
}

TEST_F(RegistryTest, OddNamesRoundTripThroughTheFile)
{
    const std::string names[] = {
        "plain",   "with space", "per%cent", "[bracket]",    "]",        "%00",
        "%5C",     "tab\there",  "cr\rlf\n", "\x01\x1F\x7F", "\xFF\x98", "Улица Ленина",
        "\"q\"",   "a=b",        "hex:01",   "dword:",       ";",        " ",
        "\x7F[%]",
    };
    Key root;
    ASSERT_EQ(root.Create(Hive::CurrentUser, "Odd"), Status::Ok);
    for (const std::string& n : names)
    {
        Key k;
        ASSERT_EQ(root.CreateSubKey(n, k), Status::Ok) << n;
        ASSERT_EQ(k.SetString(n, n + "\\" + n), Status::Ok) << n;
        // A value name may end in a backslash, though for keys it separates levels.
        ASSERT_EQ(root.SetDword(n + "\\", 7), Status::Ok) << n; // value names may hold a backslash
    }
    // Names the store can never write back are refused before they reach the file.
    Key bad;
    // A zero byte inside a name is refused for keys and values alike.
    EXPECT_EQ(root.CreateSubKey(std::string("a\0b", 3), bad), Status::InvalidName);
    EXPECT_EQ(root.SetDword(std::string("a\0b", 3), 1), Status::InvalidName);

    std::vector<std::string> keys;
    ASSERT_EQ(root.EnumKeys(keys), Status::Ok);
    EXPECT_EQ(keys.size(), std::size(names));
    for (const std::string& n : names)
    {
        Key k;
        ASSERT_EQ(root.OpenSubKey(n, k), Status::Ok) << n;
        std::string v;
        ASSERT_EQ(k.QueryString(n, v), Status::Ok) << n;
        EXPECT_EQ(v, n + "\\" + n);
        DWORD d = 0;
        EXPECT_EQ(root.QueryDword(n + "\\", d), Status::Ok) << n;
    }
    std::string text;
    ASSERT_TRUE(paths::ReadFile(HiveFile(Hive::CurrentUser), text));
    std::string out, error;
    ASSERT_TRUE(RewriteHiveText(text, out, error)) << error;
    // The store's own output is a fixed point of a rewrite.
    EXPECT_EQ(out, text) << "the store's own file is written back unchanged";

    // Every cut or flipped byte of it: refused, or read and written back stably.
    for (size_t i = 0; i < text.size(); ++i)
    {
        ExpectStableRewrite(text.substr(0, i), "cut at " + std::to_string(i));
        for (char v : {'\0', '\\', '%', ']', '\n', '"'})
        {
            std::string flipped = text;
            flipped[i] = v;
            ExpectStableRewrite(flipped, "byte " + std::to_string(i) + " set to " + std::to_string(int(v)));
        }
    }
}

TEST_F(RegistryTest, FilesOfTheFirstFormatReadAndFilesOfTheSecondNeedTheirEndLine)
{
    const std::string file = HiveFile(Hive::CurrentUser);
    ASSERT_TRUE(paths::MakeDirectories(HiveDirectory(Hive::CurrentUser)));
    const std::string body = "[Software\\Tarvix\\Tarvix2\\Workspace]\n\"InitialMapPosition\"=\"a;1;2;3#\"\n";
    struct Case
    {
        const char* name;
        std::string text;
        Status status;
    };
    // Format 1 files need no end line and must have none; format 2 files must end with exactly ";
    // end" and its line break, with nothing after it; an empty file or an unknown format number is
    // damaged.
    const Case cases[] = {
        {"first format, no end line", "Tarvix2 registry 1 windows-1251\n" + body, Status::Ok},
        {"second format with its end line", "Tarvix2 registry 2 windows-1251\n" + body + "; end\n",
         Status::Ok},
        {"second format cut before its end line", "Tarvix2 registry 2 windows-1251\n" + body,
         Status::Damaged},
        {"second format, end line without its line break",
         "Tarvix2 registry 2 windows-1251\n" + body + "; end", Status::Damaged},
        {"second format, lines after the end line",
         "Tarvix2 registry 2 windows-1251\n; end\n" + body + "; end\n", Status::Damaged},
        {"first format with an end line", "Tarvix2 registry 1 windows-1251\n" + body + "; end\n",
         Status::Damaged},
        {"empty file", "", Status::Damaged},
        {"unknown format", "Tarvix2 registry 3 windows-1251\n" + body + "; end\n", Status::Damaged},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(paths::WriteFileAtomic(file, c.text));
        Key k;
        EXPECT_EQ(k.Open(Hive::CurrentUser, kProfileKey), c.status) << c.name;
        if (c.status == Status::Ok)
        {
            EXPECT_EQ(GetProfileString("", "InitialMapPosition"), "a;1;2;3#") << c.name;
            // The next write brings the file to the second format, end line and all.
            ASSERT_TRUE(WriteProfileInt("", "3DMap", 1));
            std::string now;
            ASSERT_TRUE(paths::ReadFile(file, now));
            EXPECT_EQ(now.rfind("Tarvix2 registry 2 windows-1251\n", 0), 0u) << c.name;
            EXPECT_EQ(now.substr(now.size() - 7), "\n; end\n") << c.name;
            EXPECT_EQ(GetProfileString("", "InitialMapPosition"), "a;1;2;3#") << c.name;
        }
    }
}

TEST_F(RegistryTest, CheckAtStartTellsUnreadableAndResetHivesOnce)
{
    const std::string file = HiveFile(Hive::CurrentUser);
    const std::string dir = HiveDirectory(Hive::CurrentUser);
    // None yet, and a good one: nothing to tell.
    EXPECT_EQ(CheckHive(Hive::CurrentUser).state, HiveState::Ok);
    ASSERT_TRUE(WriteProfileString("", "AppVersion", "2.0.7"));
    EXPECT_EQ(CheckHive(Hive::CurrentUser).state, HiveState::Ok);
    EXPECT_EQ(GetProfileString("", "AppVersion"), "2.0.7");

    // Damaged (here cut short): kept aside at once and replaced; the next
    // start finds a good file and tells nothing.
    std::string good;
    ASSERT_TRUE(paths::ReadFile(file, good));
    // Cutting six bytes removes the end line, so CheckHive keeps the file as .bad at once and
    // writes a good hive in its place.
    const std::string cut = good.substr(0, good.size() - 6);
    ASSERT_TRUE(paths::WriteFileAtomic(file, cut));
    HiveCheck check = CheckHive(Hive::CurrentUser);
    EXPECT_EQ(check.state, HiveState::Reset);
    EXPECT_EQ(check.file, file);
    EXPECT_EQ(check.keptAs, file + ".bad");
    std::string kept;
    ASSERT_TRUE(paths::ReadFile(file + ".bad", kept));
    EXPECT_EQ(kept, cut);
    Key k;
    EXPECT_EQ(k.Open(Hive::CurrentUser, ""), Status::Ok);
    EXPECT_EQ(CheckHive(Hive::CurrentUser).state, HiveState::Ok);

    // A folder in the file's place cannot be read; nothing is moved or written.
    ASSERT_TRUE(paths::RemoveFile(file));
    // A folder in the file's place reports Unreadable and is left where it is.
    ASSERT_TRUE(paths::MakeDirectories(file + "/inside"));
    check = CheckHive(Hive::CurrentUser);
    EXPECT_EQ(check.state, HiveState::Unreadable);
    EXPECT_EQ(check.file, file);
    EXPECT_TRUE(paths::IsDirectory(file + "/inside"));
    ASSERT_TRUE(paths::EmptyDirectory(file));
    ASSERT_EQ(::rmdir(paths::ToOs(file).c_str()), 0);

    // A file without read permission, for a user who is not the superuser.
    ASSERT_TRUE(paths::WriteFileAtomic(file, good, 0000));
    for (const std::string& d : {TestTmp(), paths::Directory(dir), dir})
        ASSERT_EQ(::chmod(paths::ToOs(d).c_str(), 0777), 0) << d;
    const pid_t child = ::fork();
    if (child == 0)
    {
        // The superuser reads regardless of permissions, so a child running as root switches to
        // another user id first; exit 2 means the switch failed.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        ::_exit(CheckHive(Hive::CurrentUser).state == HiveState::Unreadable ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(paths::RemoveFile(file));

    // A file in the folder's place: nothing could ever be written.
    ASSERT_TRUE(paths::EmptyDirectory(dir));
    ASSERT_EQ(::rmdir(paths::ToOs(dir).c_str()), 0);
    // A file in the folder's place means no hive could ever be written there, which CheckHive
    // reports as Unwritable.
    ASSERT_TRUE(paths::WriteFileAtomic(dir, "x"));
    EXPECT_EQ(CheckHive(Hive::CurrentUser).state, HiveState::Unwritable);
}
