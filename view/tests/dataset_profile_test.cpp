// The profile's dataset and update-pack lists, and the bundled datasets.
#include <gtest/gtest.h>

#include "platform/base/paths.h"
#include "view/DatasetProfile.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

TEST(DatasetProfile, InstalledDatasetsKeepWellFormedEntriesInOrder)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> ids;
    } cases[] = {
        {"", {}},                                            // empty text: one empty entry, skipped
        {"%", {}},                                           // trailing separator
        {"Город#city#2010.10.20#pack", {"city"}},            // one entry
        {"А#a#2010.01.01#pa%Б#b#2011.02.02#pb", {"a", "b"}}, // two entries in order
        {"А#a#2010.01.01#pa%", {"a"}},                       // trailing "%"
        {"А#a#2010.01.01%Б#b#2011.02.02#pb", {"b"}},         // short entry skipped
        {"А#a#2010.01.01#pa#extra%Б#b#d#p", {"b"}},          // long entry skipped
        {"А#../etc#d#p%Б#x/y#d#p%В#x\\y#d#p%Г#..#d#p%Д#ok#d#p", {"ok"}}, // ids that are no plain stems
        {"А##d#p%Б#\x01id#d#p%В#c:d#d#p", {}},                           // empty id, control character, colon
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> ids;
        for (const InstalledDataset& d : ParseInstalledDatasets(c.text))
            ids.push_back(d.datasetId);
        EXPECT_EQ(ids, c.ids) << c.text;
    }
    const std::vector<InstalledDataset> two =
        ParseInstalledDatasets("Город А#a#2010.01.01#pa%Город Б#b#2011.02.03#pb");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].displayName, "Город Б");
    EXPECT_EQ(two[1].dataDate, "2011.02.03");
    EXPECT_EQ(two[1].updatePackId, "pb");
    EXPECT_EQ(ParseInstalledDatasets(FormatInstalledDatasets(two)).size(), 2u);
    EXPECT_EQ(FormatInstalledDatasets(two), "Город А#a#2010.01.01#pa%Город Б#b#2011.02.03#pb");
}

TEST(DatasetProfile, UpdatePacksNeedThreeFields)
{
    const std::vector<UpdatePackInfo> packs =
        ParseInstalledUpdatePacks("Программа#prog#2.0%%short#x%Город#city#2011.01.01%a#b#c#d");
    ASSERT_EQ(packs.size(), 2u);
    EXPECT_EQ(packs[0].id, "prog");
    EXPECT_EQ(packs[1].description, "Город");
    EXPECT_EQ(packs[1].version, "2011.01.01");
    EXPECT_TRUE(ParseInstalledUpdatePacks("").empty());
}

TEST(DatasetProfile, ActiveIndexOutsideTheListFallsBackToTheFirst)
{
    struct Case
    {
        int index;
        size_t count;
        int expected;
    } cases[] = {{0, 2, 0}, {1, 2, 1}, {2, 2, 0}, {-1, 2, 0}, {5, 0, 0}, {0, 0, 0}, {1000000, 3, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ValidActiveIndex(c.index, c.count), c.expected) << c.index << " of " << c.count;
}

namespace
{
void MakeDatabase(const std::string& path, const char* city)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(paths::ToOs(path).c_str(), &db), SQLITE_OK);
    std::string sql = "CREATE TABLE db_info (MainCityId INTEGER, MainCityName TEXT);";
    if (city)
        sql += std::string("INSERT INTO db_info VALUES (7, '") + city + "');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}
} // namespace

TEST(DatasetProfile, BundledDatasetsAreCompleteOnesNamedByTheirCity)
{
    const std::string dir = paths::FromOs(std::getenv("TARVIX_TEST_TMP")) + "/program";
    ASSERT_TRUE(paths::MakeDirectories(dir + "/data"));
    MakeDatabase(dir + "/data/beta.db3", "Бета");
    ASSERT_TRUE(paths::WriteFileAtomic(dir + "/data/beta.map", "map"));
    MakeDatabase(dir + "/data/alpha.db3", nullptr); // no city row: named by its id
    ASSERT_TRUE(paths::WriteFileAtomic(dir + "/data/alpha.map", "map"));
    MakeDatabase(dir + "/data/nomap.db3", "Без карты"); // no map set: not a dataset
    ASSERT_TRUE(paths::WriteFileAtomic(dir + "/data/broken.db3", "not a database"));
    ASSERT_TRUE(paths::WriteFileAtomic(dir + "/data/broken.map", "map"));
    // A FIFO in a database's place is never opened: the listing would wait for a writer.
    ASSERT_EQ(::mkfifo(paths::ToOs(dir + "/data/fifo.db3").c_str(), 0600), 0);
    ASSERT_TRUE(paths::WriteFileAtomic(dir + "/data/fifo.map", "map"));
    ::alarm(60); // a hang ends the run

    const std::vector<InstalledDataset> found = FindBundledDatasets(dir);
    ::alarm(0);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].datasetId, "alpha");
    EXPECT_EQ(found[0].displayName, "alpha");
    EXPECT_EQ(found[1].datasetId, "beta");
    EXPECT_EQ(found[1].displayName, "Бета");
    EXPECT_EQ(found[1].updatePackId, "beta");
    EXPECT_EQ(found[1].dataDate.size(), 10u); // yyyy.mm.dd
    EXPECT_EQ(found[1].dataDate[4], '.');
    EXPECT_EQ(found[2].datasetId, "broken"); // named by its id; opening it fails later with a message
    EXPECT_EQ(found[2].displayName, "broken");
    EXPECT_EQ(found[3].datasetId, "fifo"); // refused as damaged when chosen
    EXPECT_EQ(found[3].displayName, "fifo");
    EXPECT_TRUE(FindBundledDatasets(dir + "/missing").empty());
}

// The listing reads a database's city through a URI: a program folder whose
// name holds what a URI reads itself ("?", "#", "%") still names its files,
// not a database where the name would be cut ("a") or decoded ("x?y").
TEST(DatasetProfile, BundledDatasetsAreNamedFromAProgramFolderOfAnyName)
{
    const std::string base = paths::FromOs(std::getenv("TARVIX_TEST_TMP")) + "/odd";
    ASSERT_TRUE(paths::MakeDirectories(base + "/x?y/data"));
    MakeDatabase(base + "/a", "Ложный");
    MakeDatabase(base + "/x?y/data/beta.db3", "Ложный");
    for (const char* folder : {"a?b#c%20d", "x%3Fy"})
    {
        SCOPED_TRACE(folder);
        const std::string dir = base + "/" + folder;
        ASSERT_TRUE(paths::MakeDirectories(dir + "/data"));
        MakeDatabase(dir + "/data/beta.db3", "Бета");
        ASSERT_TRUE(paths::WriteFileAtomic(dir + "/data/beta.map", "map"));
        const std::vector<InstalledDataset> found = FindBundledDatasets(dir);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].datasetId, "beta");
        EXPECT_EQ(found[0].displayName, "Бета");
    }
}
