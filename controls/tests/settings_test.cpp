/*
 * Tests CMainFrameSettings against a registry kept in files. Each test gets fresh machine-wide and
 * per-user folders through environment variables, SetMachine plants machine values, and the
 * profile functions read and write the user's values. The tests cover what ApplyMachineWideRule
 * does to a fresh or existing profile, and Load and Save of the settings record, including which
 * values Save leaves alone. They also cover the page-size fallback and the map-position text
 * handled by the two static parse and format functions.
 */
#include "controls/MainFrameSettings.h"

#include "platform/base/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
class Settings : public ::testing::Test
{
protected:
    // The static counter numbers the folders, so every test starts with empty machine and user
    // registries; SetUp runs before the test body touches either one.
    void SetUp() override
    {
        std::string tmp = std::getenv("TARVIX_TEST_TMP");
        static int n = 0;
        std::string dir = tmp + "/machine" + std::to_string(++n);
        setenv("TARVIX_MACHINE_REGISTRY_DIR", dir.c_str(), 1);
        std::string user = tmp + "/user" + std::to_string(n);
        setenv("TARVIX_REGISTRY_DIR", user.c_str(), 1);
    }
    // Writes one value under the machine-wide key, creating the key with Register access. An
    // ASSERT in a void helper only returns from the helper, so the failure is recorded but the
    // caller goes on.
    static void SetMachine(const char* name, const registry::Value& v)
    {
        registry::Key k;
        ASSERT_EQ(k.Create(registry::Hive::LocalMachine, profile::kMachineKey, registry::Access::Register),
                  registry::Status::Ok);
        ASSERT_EQ(k.SetValue(name, v), registry::Status::Ok);
    }
};
} // namespace

TEST_F(Settings, FreshUserGetsTheDefaultsAndTheMachineRuleTurns3DOn)
{
    // The profile starts with a reminder time already set, so the reset checked below comes from
    // the rule.
    profile::WriteInt(profile::kNextUpdateTime, 12345);
    CMainFrameSettings::ApplyMachineWideRule();
    // Load reads the profile the rule has just filled: 3D map on, the other switches off, defaults
    // for the server and the page size, and no map positions.
    CMainFrameSettings s;
    s.Load();
    EXPECT_TRUE(s.m_3DMap);
    EXPECT_FALSE(s.m_invertMouseWheel);
    EXPECT_FALSE(s.m_receiveAdditionalData);
    EXPECT_EQ(s.m_defaultUpdateServer, "");
    EXPECT_EQ(s.m_infoPanelItemsOnPage, profile::kDefaultItemsOnPage);
    EXPECT_TRUE(s.m_mapPositions.empty());
    EXPECT_EQ(profile::GetInt(profile::kNextUpdateTime), 0)
        << "a missing machine value makes the reminder due";
    EXPECT_EQ(profile::GetInt(profile::kApplicationLook), 216);
    // These text values stay empty on a fresh profile, and the two numbers after them stay 0.
    for (const char* name :
         {profile::kAppVersion, profile::kInstalledDatasets, profile::kInstalledUpdatePacks,
          profile::kAlternativeUpdateServer, profile::kDataDate})
        EXPECT_EQ(profile::GetText(name), "") << name;
    EXPECT_EQ(profile::GetInt(profile::kActiveDatasetIndex), 0);
    EXPECT_EQ(profile::GetInt(profile::kUseDefaultUpdateServer), 0);
}

TEST_F(Settings, MachineValuesThatReadAsNumbersLeaveTheUsersValues)
{
    // A Dword machine value counts as readable whatever its number, and readable machine values
    // leave the user's 3DMap of 0 and reminder time of 999 untouched.
    registry::Value num;
    num.type = registry::ValueType::Dword;
    num.number = 0; // any number counts, its content is not used
    SetMachine("3DMap", num);
    SetMachine("NextUpdateTime", num);
    profile::WriteInt(profile::k3DMap, 0);
    profile::WriteInt(profile::kNextUpdateTime, 999);
    CMainFrameSettings::ApplyMachineWideRule();
    EXPECT_EQ(profile::GetInt(profile::k3DMap), 0);
    EXPECT_EQ(profile::GetInt(profile::kNextUpdateTime), 999);

    // A machine value of another type does not count as readable.
    registry::Value text;
    // A string under 3DMap is treated as missing, so the rule switches 3DMap back to 1;
    // NextUpdateTime is still a Dword and keeps 999.
    text.type = registry::ValueType::String;
    text.bytes = "1";
    SetMachine("3DMap", text);
    CMainFrameSettings::ApplyMachineWideRule();
    EXPECT_EQ(profile::GetInt(profile::k3DMap), 1);
    EXPECT_EQ(profile::GetInt(profile::kNextUpdateTime), 999);

    // The program never writes the machine-wide key.
    registry::Key k;
    // The string planted above is unchanged after two runs of the rule.
    ASSERT_EQ(k.Open(registry::Hive::LocalMachine, profile::kMachineKey), registry::Status::Ok);
    std::string t;
    EXPECT_EQ(k.QueryString("3DMap", t), registry::Status::Ok);
    EXPECT_EQ(t, "1");
}

TEST_F(Settings, TheInstalledVersionReachesAProfileWithoutOne)
{
    registry::Value version;
    version.type = registry::ValueType::String;
    version.bytes = "2.0.0";
    // A machine-wide AppVersion is copied only when the profile has none; once the profile holds
    // 2.1, a later run keeps it.
    SetMachine("AppVersion", version);
    CMainFrameSettings::ApplyMachineWideRule();
    EXPECT_EQ(profile::GetText(profile::kAppVersion), "2.0.0");
    // A version an update wrote stays.
    profile::WriteText(profile::kAppVersion, "2.1");
    CMainFrameSettings::ApplyMachineWideRule();
    EXPECT_EQ(profile::GetText(profile::kAppVersion), "2.1");
}

TEST_F(Settings, SaveWritesTheRecordAndNeverTheReadOnlyValues)
{
    // Load reads these two values, but Save leaves them alone: after they are changed in the
    // record, the profile still holds the first values.
    profile::WriteText(profile::kDefaultUpdateServer, "http://upd.example/");
    profile::WriteInt(profile::kInfoPanelItemsOnPage, 25);
    CMainFrameSettings s;
    s.Load();
    EXPECT_EQ(s.m_defaultUpdateServer, "http://upd.example/");
    EXPECT_EQ(s.m_infoPanelItemsOnPage, 25);
    s.m_invertMouseWheel = true;
    s.m_receiveAdditionalData = true;
    s.m_3DMap = false;
    // MapPosition's braced order is zoom, x, y, while the text stores id;x;y;zoom and ends each
    // entry with '#', as the expected string shows.
    s.m_mapPositions["abc"] = MapPosition{0.75, 1.5, 2.25};
    s.m_defaultUpdateServer = "changed";
    s.m_infoPanelItemsOnPage = 3;
    s.Save();
    EXPECT_EQ(profile::GetInt(profile::kInvertMouseWheel), 1);
    EXPECT_EQ(profile::GetInt(profile::kReceiveAdditionalData), 1);
    EXPECT_EQ(profile::GetInt(profile::k3DMap), 0);
    EXPECT_EQ(profile::GetText(profile::kInitialMapPosition), "abc;1.5;2.25;0.75#");
    EXPECT_EQ(profile::GetText(profile::kDefaultUpdateServer), "http://upd.example/");
    EXPECT_EQ(profile::GetInt(profile::kInfoPanelItemsOnPage), 25);

    // A second Load sees the saved switches and the map position, zoom included.
    CMainFrameSettings again;
    again.Load();
    EXPECT_TRUE(again.m_invertMouseWheel);
    EXPECT_FALSE(again.m_3DMap);
    ASSERT_EQ(again.m_mapPositions.count("abc"), 1u);
    EXPECT_DOUBLE_EQ(again.m_mapPositions["abc"].zoom, 0.75);
}

TEST_F(Settings, ItemsPerPageFallsBackToAPositiveDefault)
{
    // Zero and negative page sizes both fall back to the default.
    for (int stored : {0, -4})
    {
        profile::WriteInt(profile::kInfoPanelItemsOnPage, stored);
        CMainFrameSettings s;
        s.Load();
        EXPECT_EQ(s.m_infoPanelItemsOnPage, profile::kDefaultItemsOnPage) << stored;
    }
}

TEST(MapPositionText, ParsesAndSkipsWhatIsNoEntry)
{
    struct Case
    {
        const char* text;
        size_t count;
        const char* id;
        double x, y, zoom;
    };
    // A decimal comma is accepted and entries with three fields are dropped. A field that is not a
    // number drops its entry, while a fifth field is ignored. For duplicate ids the first entry
    // wins, and empty ids and fields yield nothing. Exponent notation and braces in ids are kept.
    // NaN, the infinities and the overflowing 1e999 each drop their entry.
    const Case cases[] = {
        {"abc;1.5;2.25;0.75#", 1, "abc", 1.5, 2.25, 0.75},
        {"abc;1,5;2,25;0,75#", 1, "abc", 1.5, 2.25, 0.75}, // decimal comma
        {"short;1;2#abc;1;2;3#", 1, "abc", 1, 2, 3},       // three fields dropped
        {"bad;x;2;3#abc;1;2;3;extra#", 1, "abc", 1, 2, 3}, // no number skipped, extra field ignored
        {"abc;1;2;3#abc;9;9;9#", 1, "abc", 1, 2, 3},       // first entry of an id wins
        {"##;;;#", 0, "", 0, 0, 0},
        {"", 0, "", 0, 0, 0},
        {"{a-b};-1e3;2.5e-2;1#", 1, "{a-b}", -1000, 0.025, 1},
        {"n;nan;2;3#i;1;inf;3#z;1;2;-infinity#e;1;1e999;3#abc;1;2;3#", 1, "abc", 1, 2, 3}, // not finite
    };
    for (const Case& c : cases)
    {
        auto m = CMainFrameSettings::ParseMapPositions(c.text);
        ASSERT_EQ(m.size(), c.count) << c.text;
        // Only the entry count is checked when no entry is expected.
        if (!c.count)
            continue;
        ASSERT_EQ(m.count(c.id), 1u) << c.text;
        EXPECT_DOUBLE_EQ(m[c.id].x, c.x) << c.text;
        EXPECT_DOUBLE_EQ(m[c.id].y, c.y) << c.text;
        EXPECT_DOUBLE_EQ(m[c.id].zoom, c.zoom) << c.text;
    }
}

TEST(MapPositionText, RoundTripKeepsEveryDoubleExactly)
{
    std::map<std::string, MapPosition> m;
    // Values such as 0.1, 1/3 and 1e-300 are compared with exact EXPECT_EQ, so the formatter must
    // write enough digits for each double to read back unchanged.
    m["b"] = MapPosition{0.1, 1.0 / 3.0, -123456.789012345};
    m["a"] = MapPosition{1e-300, 2, 3};
    std::string text = CMainFrameSettings::FormatMapPositions(m);
    // std::map orders by key, so "a" is written before "b" even though it was inserted after.
    EXPECT_EQ(text.substr(0, 2), "a;") << "entries in key order";
    auto back = CMainFrameSettings::ParseMapPositions(text);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back["b"].x, m["b"].x);
    EXPECT_EQ(back["b"].y, m["b"].y);
    EXPECT_EQ(back["b"].zoom, m["b"].zoom);
    EXPECT_EQ(back["a"].zoom, m["a"].zoom);
}
