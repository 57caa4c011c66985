// Plan parsing, version dates, reminder decisions, the dialog's offer, the
// profile lists and the plan's signature.
#include "updates/UpdateDecisions.h"
#include "updates/UpdateIntegrity.h"
#include "updates/UpdatePlan.h"
#include "updates/tests/UpdateFixtures.h"

#include "platform/base/registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace updates;

namespace
{
// A valid digest of 64 lowercase hex digits, used by every plan line unless a test passes another.
const std::string kHash(64, 'a');

// Builds one plan line of seven '#'-separated fields ending in CRLF. The fields are name, type,
// dataset version, program version, size, a fixed description and the digest. Size and digest can
// be overridden to feed bad values.
std::string Line(const std::string& name, const std::string& type, const std::string& dsVersion,
                 const std::string& appVersion, const std::string& size = "100",
                 const std::string& hash = kHash)
{
    return name + "#" + type + "#" + dsVersion + "#" + appVersion + "#" + size + "#Описание#" + hash + "\r\n";
}

// Fails the test, printing the parser's error, when success differs from expectOk. It returns
// whatever entries the parser left behind.
std::vector<UpdatePlanEntry> Parse(const std::string& text, bool expectOk = true)
{
    std::vector<UpdatePlanEntry> entries;
    std::string error;
    EXPECT_EQ(ParseUpdatePlan(text, entries, error), expectOk) << error;
    return entries;
}
} // namespace

// Texts under 32 bytes are refused, while 32 bytes pass even with no pack lines. A page start at
// the beginning is refused, even after a comment line and in any letter case, but a doctype
// further in does not count.
TEST(UpdatePlanTest, RejectsUnusableTexts)
{
    struct Case
    {
        std::string text;
        // Expected result of ParseUpdatePlan for the text.
        bool ok;
    } cases[] = {
        {"", false},
        {std::string(31, 'x'), false},
        {std::string(32, 'x'), true},
        {"; comment line that is long enough\r\n<HTML><body>", false},
        {"<!doctype html> and then some more text", false},
        {"x<!DOCTYPE later does not count as a page start", true},
        {Line("a.zip", "dataset", "2010.10.20", "1", "1\t2"), false},
        {Line("a.zip", "dataset", "2010.10.20", "1", "1.5"), false},
        {Line("a.zip", "dataset", "2010.10.20", "1", "-5"), false},
        {Line("a.zip", "dataset", "2010.10.20", "1", "99999999999999999999"), false},
    };
    // A bad size on one line refuses the whole plan, not just that line. Every refusal must set an
    // error and leave no entries.
    for (const Case& c : cases)
    {
        std::vector<UpdatePlanEntry> entries;
        std::string error;
        EXPECT_EQ(ParseUpdatePlan(c.text, entries, error), c.ok) << c.text;
        if (!c.ok)
        {
            EXPECT_FALSE(error.empty());
            EXPECT_TRUE(entries.empty());
        }
    }
}

TEST(UpdatePlanTest, ReadsLinesAndFields)
{
    // Comment lines, empty lines and blank-only lines are skipped, and padded fields are trimmed.
    // The LF-only ending is accepted, and "short#line#only" has too few fields, so it is skipped
    // without failing the plan.
    std::string plan = "; comment\r\n"
                       "\r\n"
                       "   \t\r\n" +
                       Line(" city.t2data ", " dataset ", " 2010.10.20 ", " ", "12 345") +
                       " ;blank first#application#x#2.0#7#Программа#" + kHash + "\n" +
                       Line("prog.zip", "application", "", "2.1") + "short#line#only\r\n";
    std::vector<UpdatePlanEntry> e = Parse(plan);
    ASSERT_EQ(e.size(), 2u); // " ;blank first" is a pack line with a name that is not bare
    EXPECT_EQ(e[0].fileName, "city.t2data");
    EXPECT_EQ(e[0].type, "dataset");
    EXPECT_EQ(e[0].datasetVersion, "2010.10.20");
    EXPECT_EQ(e[0].applicationVersion, "");
    // The space inside "12 345" is dropped, whereas a tab in the size refuses the plan, as in the
    // test above.
    EXPECT_EQ(e[0].size, 12345);
    EXPECT_EQ(e[0].description, "Описание");
    EXPECT_EQ(e[1].fileName, "prog.zip");

    // A line starting with a blank before ";" is read as a pack line.
    e = Parse(" x.zip#application#x#2.0#7#Программа#" + kHash + "\r\n" + std::string(20, ';'));
    // The trailing run of semicolons adds no entry.
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].fileName, "x.zip");
}

// A line whose name could leave the target folder, or could clash with the '#' and '%' separators
// of the profile lists, is skipped. So is a line whose digest is not exactly 64 hex digits.
TEST(UpdatePlanTest, SkipsHostileNamesAndBadHashes)
{
    const std::string names[] = {"../evil.zip", "a/b.zip", "a\\b.zip", ".hidden.zip", "C:evil.zip",
                                 "a b.zip",     "",        "%x.zip",   "x#",          std::string(129, 'a')};
    for (const std::string& n : names)
        EXPECT_TRUE(Parse(Line(n, "dataset", "2010.10.20", "1") + std::string(40, ';')).empty()) << n;
    // Empty, 63 digits, 65 digits, and a non-hex 'g' in the 64th place.
    const std::string hashes[] = {"", std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g"};
    for (const std::string& h : hashes)
        EXPECT_TRUE(Parse(Line("ok.zip", "dataset", "2010.10.20", "1", "1", h)).empty()) << h;
    // Uppercase hex is accepted and stored lowercased.
    auto e = Parse(Line("ok.zip", "dataset", "2010.10.20", "1", "1", std::string(64, 'A')));
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].sha256, std::string(64, 'a'));
}

// ParseVersionDate picks a Y.M.D date out of surrounding words and blanks and returns a day
// number, with 1899.12.30 as day 0.
TEST(UpdatePlanTest, VersionDatesAndComparisons)
{
    EXPECT_EQ(ParseVersionDate("  v2010.10.20-final "), ParseVersionDate("2010.10.20"));
    EXPECT_EQ(*ParseVersionDate("1899.12.30"), 0);
    // Text with no date gives 0, not an empty result, so it cannot be told apart from day 0.
    EXPECT_EQ(*ParseVersionDate("no date"), 0);
    EXPECT_EQ(*ParseVersionDate("2010.10.20") - *ParseVersionDate("2010.09.20"), 30);
    // 2012 is a leap year, so Feb 28 to Mar 1 spans Feb 29: 2 days.
    EXPECT_EQ(*ParseVersionDate("2012.03.01") - *ParseVersionDate("2012.02.28"), 2);
    // A day field too large to read gives no value. Leading zeros pass as long as the number fits.
    EXPECT_FALSE(ParseVersionDate("2010.10.12345678901").has_value());
    EXPECT_TRUE(ParseVersionDate("2010.10.0000000020").has_value());
}

// Parts are compared as numbers, so 1.10 is above 1.9. Missing trailing parts count as zero, and
// leading zeros and outer blanks are ignored. Any version beats an empty one, and a letter suffix
// beats the bare part. A part after '-' marks a pre-release, below its release but above earlier
// versions. Parts longer than 64 bits are still ordered by value.
TEST(UpdatePlanTest, VersionsCompareAsNumbersPartByPart)
{
    struct Case
    {
        const char* a;
        const char* b;
        // Sign of CompareVersions(a, b): -1 older, 0 equal, 1 newer.
        int order; // of a against b
    } cases[] = {
        {"1.9", "1.10", -1},
        {"2.10", "2.9", 1},
        {"10", "9", 1},
        {"2010.9.01", "2010.10.01", -1}, // a one-digit month is not newer
        {"1.10", "1.10", 0},
        {"2", "2.0", 0},
        {"02.1", "2.01", 0},
        {" 2.1 ", "2.1", 0},
        {"", "", 0},
        {"1", "", 1},
        {"0.1", "", 1},
        {"1.10a", "1.10", 1},
        {"1.10a", "1.10b", -1},
        {"1.10b", "1.11", -1},
        {"2.0-rc1", "2.0-rc2", -1},
        // A pre-release is older than its release and newer than the one before.
        {"2.0.0-rc", "2.0.0", -1},
        {"2.0.0-rc", "2.0", -1},
        {"2.0-rc.2", "2.0", -1},
        {"2.0.0-rc", "1.9.9", 1},
        {"2.0.0-rc", "2.0.0.1", -1},
        {"1.10-rc1", "1.10a", -1},
        {"2.0.1-beta", "2.0.0", 1},
        {"99999999999999999999999.1", "99999999999999999999998.9", 1},
        {"\xE0", "z", 1}, // bytes compare unsigned
    };
    // Each pair is checked both ways, and IsNewerVersion must agree with the sign.
    for (const Case& c : cases)
    {
        EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " / " << c.b;
        EXPECT_EQ(CompareVersions(c.b, c.a), -c.order) << c.b << " / " << c.a;
        EXPECT_EQ(IsNewerVersion(c.a, c.b), c.order > 0) << c.a << " / " << c.b;
    }
}

// As the cases show, 8 means a newer program and 1 an active dataset newer by under 30 days. 2
// covers 30 to 89 days and 4 covers 90 days or more.
TEST(UpdatePlanTest, ReminderFlags)
{
    InstalledState s;
    // Packs hold name, id and version; the entry file city.t2data matches the pack id city.
    s.packs = {{"Город", "city", "2010.01.01"}, {"Другой", "other", "2010.01.01"}};
    s.datasets = {{"Город", "city", "2010.01.01", "city"}, {"Другой", "other", "2010.01.01", "other"}};
    // Index 0, city, is active; entries for any other dataset raise no flag.
    s.activeDataset = 0;
    s.appVersion = "2.0";
    // Flag 1 is held back until now exceeds 1000: now=1000 gives 0 and 2000 gives 1. Flags 2 and 4
    // ignore this time.
    s.nextUpdateTime = 1000;
    auto entry = [](const std::string& name, const std::string& type, const std::string& ds,
                    const std::string& app) { return UpdatePlanEntry{name, type, ds, app, 1, "d", kHash}; };
    struct Case
    {
        std::vector<UpdatePlanEntry> plan;
        int64_t now;
        int flags;
    } cases[] = {
        {{entry("p.zip", "application", "", "2.1"), entry("city.t2data", "dataset", "2010.02.10", "")},
         2000,
         10},
        {{entry("other.t2data", "dataset", "2011.01.01", "")}, 2000, 0},   // not the active dataset
        {{entry("unknown.t2data", "dataset", "2011.01.01", "")}, 2000, 0}, // pack id not installed
        {{entry("city.t2data", "dataset", "2010.01.11", "")}, 2000, 1},
        {{entry("city.t2data", "dataset", "2010.01.11", "")}, 1000, 0}, // reminded later
        {{entry("city.t2data", "dataset", "2010.01.30", "")}, 2000, 1}, // 29 days
        {{entry("city.t2data", "dataset", "2010.01.31", "")}, 0, 2},    // 30 days, even when reminded later
        {{entry("city.t2data", "dataset", "2010.03.31", "")}, 0, 2},    // 89 days
        {{entry("city.t2data", "dataset", "2010.04.01", "")}, 0, 4},    // 90 days
        {{entry("city.t2data", "dataset", "2009.12.01", "")}, 2000, 0}, // older
        {{entry("city.t2data", "Some DATASET pack", "2010.04.01", "")}, 0, 4},
        {{entry("p.zip", "application", "", "2.0")}, 0, 0},
        {{entry("p.zip", "weird", "", "9.9")}, 0, 0},
    };
    // In the first case, program 2.1 over the installed 2.0 gives 8, and city at 2010.02.10 is 31
    // + 9 = 40 days past 2010.01.01, giving 2: total 10. 2010.03.31 is 31 + 28 + 30 = 89 days,
    // still 2. The type matches case-insensitively wherever it contains "dataset".
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(EvaluateUpdatePlan(cases[i].plan, s, cases[i].now), cases[i].flags) << "case " << i;

    s.appVersion.clear();
    // With no recorded program version, any program entry counts as newer, even 0.1.
    EXPECT_EQ(EvaluateUpdatePlan({entry("p.zip", "application", "", "0.1")}, s, 0), 8);
    // An unreadable date makes the whole evaluation return no value rather than 0.
    EXPECT_FALSE(
        EvaluateUpdatePlan({entry("city.t2data", "dataset", "2010.1.123456789012", "")}, s, 0).has_value());
    s.activeDataset = 5; // outside the list: nothing is active
    EXPECT_EQ(EvaluateUpdatePlan({entry("city.t2data", "dataset", "2011.01.01", "")}, s, 0), 0);
}

TEST(UpdatePlanTest, OfferOfTheSelectionDialog)
{
    std::vector<UpdatePackInfo> packs = {{"Город", "city", "2010.10.01"}};
    auto entry = [](const std::string& name, const std::string& type, const std::string& ds,
                    const std::string& app) { return UpdatePlanEntry{name, type, ds, app, 1, "d", kHash}; };
    // Entries are split into programs newer than the installed "9", newer versions of installed
    // packs, and packs not installed yet. A pack whose required program is newer than "9" is left
    // out.
    PlanOffer o = ClassifyPlan(
        {entry("p1.zip", "application", "", "10"), entry("p2.zip", "application", "", "91"),
         entry("both.zip", "application dataset", "", "95"),
         entry("city.t2data", "dataset", "2010.10.02", "9"),
         entry("city.v2.t2data", "dataset", "2010.09.01", ""),
         entry("new.t2data", "dataset", "2010.01.01", "99"), entry("newer", "dataset", "2010.01.01", "")},
        packs, "9");
    // 10, 91 and 95 are all numerically newer than 9. both.zip, whose type names both kinds, is
    // listed as a program.
    ASSERT_EQ(o.applications.size(), 3u); // 10 is newer than 9
    EXPECT_EQ(o.applications[0].fileName, "p1.zip");
    EXPECT_EQ(o.applications[1].fileName, "p2.zip");
    EXPECT_EQ(o.applications[2].fileName, "both.zip");
    ASSERT_EQ(o.updatedDatasets.size(), 1u);
    // city.t2data is newer than the installed 2010.10.01, and its required program 9 is no newer
    // than the one installed. city.v2.t2data appears in neither dataset list.
    EXPECT_EQ(o.updatedDatasets[0].fileName, "city.t2data");
    ASSERT_EQ(o.newDatasets.size(), 1u); // "new" needs a newer program
    EXPECT_EQ(o.newDatasets[0].fileName, "newer");
    // With no installed program version, a plan that holds only a pack at the installed date
    // offers nothing.
    EXPECT_TRUE(ClassifyPlan({entry("city.t2data", "dataset", "2010.10.01", "")}, packs, "").empty());
}

TEST(UpdatePlanTest, ProfileLists)
{
    // Records are separated by '%' and fields by '#'. "bad" has too few fields and is dropped, and
    // B's extra fourth field is tolerated.
    std::vector<UpdatePackInfo> packs = ParseInstalledPacks("A#a#1%bad%B#b#2#extra");
    ASSERT_EQ(packs.size(), 2u);
    EXPECT_EQ(packs[1].version, "2");
    EXPECT_TRUE(ParseInstalledPacks("").empty());
    // The b pack is updated in place, matched by the id taken from the file name, with the
    // description as its name. Separators are removed: '#' from the name, leaving two spaces, and
    // '%' with the line end from the version, leaving "3".
    RecordInstalledPack(packs,
                        UpdatePlanEntry{"b.t2data", "dataset", "3%\r\n", "", 0, "Новый # город", kHash});
    // A pack not yet listed is added at the end.
    RecordInstalledPack(packs, UpdatePlanEntry{"c.t2data", "dataset", "1", "", 0, "C", kHash});
    EXPECT_EQ(FormatInstalledPacks(packs), "A#a#1%Новый  город#b#3%C#c#1");
    EXPECT_EQ(FormatInstalledPacks({}), "");

    // A record with a path in its id, or with too few fields, is dropped, leaving only city.
    auto datasets = ParseInstalledDatasets("Город#city#2010.01.01#city%Плохой#../x#1#p%Короткий#s");
    ASSERT_EQ(datasets.size(), 1u);
    // Dataset info is read line by line. Again the a/b id and the two-field line are dropped.
    auto records = ParseDatasetInfo("Город 2#city#2011.01.01#city\r\nНовый#fresh#2011.01.01#fresh\r\n"
                                    "Злой#a/b#1#x\r\nмало#полей\r\n");
    ASSERT_EQ(records.size(), 2u);
    // Merging at index 0 replaces the city record with the matching one and adds fresh at the end,
    // returning true.
    EXPECT_TRUE(MergeDatasetInfo(datasets, 0, records));
    EXPECT_EQ(FormatInstalledDatasets(datasets), "Город 2#city#2011.01.01#city%Новый#fresh#2011.01.01#fresh");
    EXPECT_FALSE(MergeDatasetInfo(datasets, 1, {records[0]}));
    EXPECT_TRUE(ParseDatasetInfo("").empty());
}

// VerifyPlanSignature checks a plan against its detached signature and a PEM public key. A bit
// changed in the plan or the signature, another key, an empty signature, an empty key or a
// malformed PEM all fail and leave an error.
TEST(UpdatePlanTest, SignatureOfThePlan)
{
    fixtures::SigningKey key, other;
    const std::string plan = fixtures::PlanHeader(5) + Line("prog.zip", "application", "", "2.1");
    const std::string sig = key.Sign(plan);
    std::string error;
    EXPECT_TRUE(VerifyPlanSignature(plan, sig, key.PublicPem(), error)) << error;

    std::string tamperedPlan = plan;
    // Flips the lowest bit of one byte, the smallest change that must still be caught.
    tamperedPlan[3] ^= 1;
    std::string tamperedSig = sig;
    tamperedSig[5] ^= 1;
    EXPECT_FALSE(VerifyPlanSignature(tamperedPlan, sig, key.PublicPem(), error));
    EXPECT_FALSE(VerifyPlanSignature(plan, tamperedSig, key.PublicPem(), error));
    EXPECT_FALSE(VerifyPlanSignature(plan, sig, other.PublicPem(), error));
    EXPECT_FALSE(VerifyPlanSignature(plan, "", key.PublicPem(), error));
    EXPECT_FALSE(VerifyPlanSignature(plan, sig, "", error));
    EXPECT_FALSE(
        VerifyPlanSignature(plan, sig, "-----BEGIN PUBLIC KEY-----\nxx\n-----END PUBLIC KEY-----\n", error));
    EXPECT_FALSE(error.empty());

    // Through the machine-wide setting.
    std::vector<UpdatePlanEntry> entries;
    // ReadSignedPlan takes its key from the machine-wide setting, so an empty key text refuses
    // every plan.
    fixtures::InstallMachineKeyText("");
    EXPECT_FALSE(ReadSignedPlan(plan, sig, entries, error));
    fixtures::InstallMachineKey(key);
    EXPECT_TRUE(ReadSignedPlan(plan, sig, entries, error)) << error;
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_FALSE(ReadSignedPlan(tamperedPlan, sig, entries, error));
    // A refused plan also clears the entries left by the earlier success.
    EXPECT_TRUE(entries.empty());
    // Clears the profile's stored serial so that later tests can again use low serials, such as
    // PlanHeader(5).
    registry::WriteProfileString("", kPlanSerialValue, "");
}

TEST(UpdatePlanTest, ReplayedOlderPlanIsRefused)
{
    fixtures::SigningKey key;
    fixtures::InstallMachineKey(key);
    // Builds a plan from a header and one program line of the given version.
    auto plan = [](const std::string& header, const std::string& version)
    { return header + Line("prog.zip", "application", "", version); };
    std::vector<UpdatePlanEntry> entries;
    std::string error;
    // Every text is signed with the same installed key, so only the serial header decides
    // acceptance.
    auto read = [&](const std::string& text) { return ReadSignedPlan(text, key.Sign(text), entries, error); };

    EXPECT_FALSE(read(plan("", "3.0"))); // no serial: refused
    // Two serial lines are refused, as is a serial with a trailing non-digit.
    EXPECT_FALSE(read(plan(";serial=7\r\n;serial=8\r\n", "3.0")));
    EXPECT_FALSE(read(plan(";serial=7x\r\n", "3.0")));
    EXPECT_TRUE(read(plan(fixtures::PlanHeader(100), "3.0"))) << error;
    EXPECT_TRUE(read(plan(fixtures::PlanHeader(100), "3.0"))) << error; // the same plan again
    // A stale mirror's older plan, signed and valid, offering an older program.
    EXPECT_FALSE(read(plan(fixtures::PlanHeader(99), "2.0")));
    EXPECT_TRUE(entries.empty());
    // The refusal names the plan as older in its error text.
    EXPECT_NE(error.find("старее"), std::string::npos) << error;
    // A higher serial is taken and raises the floor to 101, so serial 100 is refused right after.
    EXPECT_TRUE(read(plan(fixtures::PlanHeader(101), "3.1"))) << error;
    EXPECT_FALSE(read(plan(fixtures::PlanHeader(100), "3.0")));

    // The copy kept beside the packs was the newest when they came.
    const std::string dir = fixtures::TempDir("plancopy");
    const std::string copy = plan(fixtures::PlanHeader(100), "3.0");
    fixtures::Write(dir + "/UpdatePlan.txt", copy);
    fixtures::Write(dir + "/UpdatePlan.txt.sig", key.Sign(copy));
    // The copy has serial 100, below the 101 already stored, yet ReadSignedPlanCopy accepts it.
    EXPECT_TRUE(ReadSignedPlanCopy(dir, entries, error)) << error;
    registry::WriteProfileString("", kPlanSerialValue, ""); // the other tests' plans start again at 1
}

namespace
{
// Reads one string value under kMachineKey in the machine-wide hive, opened read-only.
std::string MachineValue(const std::string& name)
{
    registry::Key key;
    std::string value;
    key.Open(registry::Hive::LocalMachine, kMachineKey, registry::Access::Read);
    key.QueryString(name, value);
    return value;
}
} // namespace

// The newest serial is kept beside the installed program too: a profile that
// never saw it (new, reset after damage, or another user's with an older one)
// takes no older plan, and a serial that cannot be stored on either side
// leaves the plan refused.
TEST(UpdatePlanTest, PlanSerialFloorHoldsForEveryProfile)
{
    fixtures::SigningKey key;
    fixtures::InstallMachineKey(key);
    std::vector<UpdatePlanEntry> entries;
    std::string error;
    auto read = [&](int64_t serial)
    {
        const std::string text = fixtures::PlanHeader(serial) + Line("prog.zip", "application", "", "3.0");
        return ReadSignedPlan(text, key.Sign(text), entries, error);
    };
    // The first accepted plan stores serial 100 both in the profile and machine-wide.
    ASSERT_TRUE(read(100)) << error;
    EXPECT_EQ(MachineValue(kPlanSerialValue), "100");
    EXPECT_EQ(registry::GetProfileString("", kPlanSerialValue), "100");

    // Builds the other profiles, giving them a profile serial of 50 where one is stored.
    const std::vector<fixtures::OtherProfile> profiles =
        fixtures::OtherProfiles(fixtures::TempDir("profiles"), {{kPlanSerialValue, "50"}});
    int64_t next = 100;
    for (const fixtures::OtherProfile& c : profiles)
    {
        SCOPED_TRACE(c.name);
        // ProfileAt makes c.dir the current user's profile for this pass. The reset case must
        // really report a reset hive.
        fixtures::ProfileAt p(c.dir);
        if (std::string(c.name) == "reset")
            ASSERT_EQ(registry::CheckHive(registry::Hive::CurrentUser).state, registry::HiveState::Reset);
        // 99 is refused in every profile, because the machine-wide serial is above anything the
        // profile holds.
        EXPECT_FALSE(read(99));
        EXPECT_NE(error.find("старее"), std::string::npos) << error;
        EXPECT_TRUE(entries.empty());
        // The equal serial passes, and the next one is stored on both sides.
        EXPECT_TRUE(read(next)) << error; // the newest one again
        EXPECT_TRUE(read(++next)) << error;
        EXPECT_EQ(registry::GetProfileString("", kPlanSerialValue), std::to_string(next));
        EXPECT_EQ(MachineValue(kPlanSerialValue), std::to_string(next));
    }
    // The first profile was left behind: the machine's serial holds for it too.
    EXPECT_FALSE(read(101));

    // Unwritable, on each side in turn (a folder where the hive's lock file
    // goes: refused even for root): refused, and nothing goes on as stored.
    const std::string userLock = registry::HiveFile(registry::Hive::CurrentUser) + ".lock";
    // Each hive's lock is its hive file plus ".lock".
    const std::string machineLock = registry::HiveFile(registry::Hive::LocalMachine) + ".lock";
    for (const std::string& lock : {userLock, machineLock})
    {
        SCOPED_TRACE(lock);
        const std::string before = MachineValue(kPlanSerialValue);
        // Any lock file is removed first so that a directory can be made in its place, which makes
        // writing to that hive fail.
        std::remove(lock.c_str());
        ASSERT_TRUE(std::filesystem::create_directory(lock));
        // The serial is raised so the plan would be newer. Storing it fails, so the plan is
        // refused with the cannot-save error and no entries.
        EXPECT_FALSE(read(++next));
        EXPECT_NE(error.find("не удаётся сохранить"), std::string::npos) << error;
        EXPECT_TRUE(entries.empty());
        std::filesystem::remove(lock);
        // When the machine side fails, its serial stays as it was.
        if (lock == machineLock)
            EXPECT_EQ(MachineValue(kPlanSerialValue), before);
        // With the directory gone, the same serial is accepted and stored.
        EXPECT_TRUE(read(next)) << error; // once stored, the same plan is taken
    }
    // Clears the profile serial so that later tests start from a low floor again.
    registry::WriteProfileString("", kPlanSerialValue, "");
}
