/*
 * Tests the favourites and notes side of CDBWrapper. Folder trees are read from the user database
 * with each node pointing back at the vector that holds it, and deleting a folder takes its whole
 * subtree and the firms filed there. A firm is held once per folder, and notes are stored and
 * returned exactly as given. Damaged user databases built through raw sqlite3 calls check that a
 * self-parented folder and a very long parent chain are read and deleted without endless descent.
 * A city database carrying its own copies of the user tables checks that reads and writes reach
 * only the user database, or nothing when none is opened.
 */
#include "core/tests/city_fixture.h"

#include "core/Helpers.h"

#include <sqlite3.h>

#include <cstdio>
#include <set>

namespace
{
// Returns the number of top-level entries GetFavoritesFolders gives for parent; deeper folders sit
// inside their parents' children and are not counted, and the call's success flag is ignored, so a
// failed read counts as zero.
int Count(CDBWrapper& db, int32_t parent)
{
    std::vector<FavoritesFolder> v;
    db.GetFavoritesFolders(parent, v);
    return int(v.size());
}
} // namespace

TEST_F(CityTest, FolderTreeIsReadWholeWithOwners)
{
    // The ids start at -1 so the EXPECT_GT below shows AddFavoritesFolder wrote a real id; -1 as a
    // parent means the top level.
    int32_t food = -1, cafes = -1, night = -1, shops = -1;
    ASSERT_TRUE(db.AddFavoritesFolder(-1, "Еда", food));
    ASSERT_TRUE(db.AddFavoritesFolder(food, "Кафе", cafes));
    ASSERT_TRUE(db.AddFavoritesFolder(cafes, "Ночные", night));
    ASSERT_TRUE(db.AddFavoritesFolder(-1, "Магазины", shops));
    EXPECT_GT(food, 0);
    EXPECT_NE(food, cafes);

    // After the group a new user database starts with.
    std::vector<FavoritesFolder> tree;
    ASSERT_TRUE(db.GetFavoritesFolders(-1, tree));
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree[0].name, "Новая группа");
    EXPECT_TRUE(tree[0].children.empty());
    EXPECT_EQ(tree[1].id, food);
    EXPECT_EQ(tree[1].name, "Еда");
    EXPECT_EQ(tree[1].parentId, -1);
    // ownerList is compared by address: it must be the caller's own tree at the top and each
    // parent's children vector one level down, so a copy of tree would still point into the
    // original.
    EXPECT_EQ(tree[1].ownerList, &tree);
    ASSERT_EQ(tree[1].children.size(), 1u);
    EXPECT_EQ(tree[1].children[0].id, cafes);
    EXPECT_EQ(tree[1].children[0].ownerList, &tree[1].children);
    ASSERT_EQ(tree[1].children[0].children.size(), 1u);
    EXPECT_EQ(tree[1].children[0].children[0].name, "Ночные");
    EXPECT_EQ(tree[1].children[0].children[0].ownerList, &tree[1].children[0].children);

    // tree is cleared before the reread so the check starts from an empty vector, whatever
    // GetFavoritesFolders does with entries already present.
    ASSERT_TRUE(db.RenameFavoritesFolder(shops, "Покупки"));
    tree.clear();
    db.GetFavoritesFolders(-1, tree);
    EXPECT_EQ(tree[2].name, "Покупки");
}

TEST_F(CityTest, DeletingAFolderTakesItsSubtreeAndNothingElse)
{
    int32_t top = -1, mid = -1, leaf = -1, other = -1;
    db.AddFavoritesFolder(-1, "a", top);
    db.AddFavoritesFolder(top, "b", mid);
    db.AddFavoritesFolder(mid, "c", leaf);
    db.AddFavoritesFolder(-1, "d", other);
    // The same firm goes into all four folders, so the deletion can be seen to remove its rows
    // from a, b and c while the row in d stays.
    for (int32_t f : {top, mid, leaf, other})
        ASSERT_TRUE(db.AddToFavorites(1, "Кафе Ромашка", f));
    ASSERT_TRUE(db.DeleteFavoritesFolder(top));
    EXPECT_EQ(Count(db, -1), 2); // "d" and the group a new user database starts with
    // Asking for the children of deleted ids must give nothing, showing no orphaned subfolders of
    // top or mid remain.
    EXPECT_EQ(Count(db, top), 0);
    EXPECT_EQ(Count(db, mid), 0);
    for (int32_t f : {top, mid, leaf})
    {
        std::vector<FirmCard> firms;
        db.GetFavoriteBranches(f, firms);
        EXPECT_TRUE(firms.empty());
    }
    std::vector<FirmCard> kept;
    db.GetFavoriteBranches(other, kept);
    EXPECT_EQ(kept.size(), 1u);
}

TEST_F(CityTest, AFirmIsInAFolderOnce)
{
    int32_t f = -1;
    db.AddFavoritesFolder(-1, "x", f);
    EXPECT_FALSE(db.IsFavoriteBranch(4));
    EXPECT_TRUE(db.AddToFavorites(4, "Книжный дом Глобус", f));
    // A second add of the same firm to the same folder still reports success but must not create a
    // second row, as the size check of one below shows.
    EXPECT_TRUE(db.AddToFavorites(4, "Книжный дом Глобус", f));
    EXPECT_TRUE(db.IsFavoriteBranch(4));
    EXPECT_FALSE(db.IsFavoriteBranch(3));
    std::set<int32_t> ids;
    EXPECT_TRUE(db.GetFavoriteBranchIds(ids));
    EXPECT_EQ(ids, std::set<int32_t>{4});
    std::vector<FirmCard> firms;
    db.GetFavoriteBranches(f, firms);
    EXPECT_EQ(firms.size(), 1u);
    // Once the firm leaves its only folder, IsFavoriteBranch turns false, since that check looks
    // across all folders.
    EXPECT_TRUE(db.RemoveFromFavorites(4, f));
    EXPECT_FALSE(db.IsFavoriteBranch(4));
    firms.clear();
    db.GetFavoriteBranches(f, firms);
    EXPECT_TRUE(firms.empty());
}

TEST_F(CityTest, NotesAreReplacedWhole)
{
    // note starts as "stale" so the test shows GetUserFirmInfo returns true and overwrites it with
    // an empty string for a firm with no note yet.
    std::string note = "stale";
    EXPECT_TRUE(db.GetUserFirmInfo(3, note));
    EXPECT_EQ(note, "");
    // The texts cover Cyrillic, a CRLF pair, an empty note replacing a non-empty one, and quotes;
    // each round must read back exactly the last text, with nothing kept from earlier ones and no
    // line-break conversion.
    for (const char* text : {"первая", "вторая\r\nстрока", "", "it's \"quoted\""})
    {
        ASSERT_TRUE(db.SetUserFirmInfo(3, text));
        EXPECT_TRUE(db.GetUserFirmInfo(3, note));
        EXPECT_EQ(note, text);
    }
}

TEST(Favorites, CyclesInADamagedFolderTableEnd)
{
    // A user database from elsewhere, without the key on the folder id: folder 1
    // is both a top folder and its own child.
    const std::string user = fixture::TempDir() + "/cyclic_user.db3";
    // CREATE TABLE here has no IF NOT EXISTS, so an existing file with these tables from an
    // earlier run makes the exec fail and the ASSERT stop the test.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(user.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(raw,
                     "CREATE TABLE db_user_firm_info (idf INTEGER PRIMARY KEY, info TEXT);"
                     "CREATE TABLE db_favorites (folder_id INTEGER, name TEXT, idf INTEGER);"
                     "CREATE TABLE db_favorites_folders (id INTEGER, parent_id INTEGER, name TEXT);"
                     "INSERT INTO db_favorites_folders VALUES (1, -1, 'a'), (1, 1, 'loop'), (2, 1, 'b');",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);
    CDBWrapper db;
    ASSERT_TRUE(db.Open(fixture::CityDbPath(), user));
    std::vector<FavoritesFolder> tree;
    EXPECT_TRUE(db.GetFavoritesFolders(-1, tree));
    // The single top folder is a, whose children are loop and b; the reader lists loop, which
    // repeats id 1, but does not expand it into a's children again.
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0].children.size(), 2u); // "loop" is listed once, not entered again
    // Deleting id 1 must also finish and clear every row, since nothing is left at the top
    // afterwards.
    EXPECT_TRUE(db.DeleteFavoritesFolder(1));
    tree.clear();
    db.GetFavoritesFolders(-1, tree);
    EXPECT_TRUE(tree.empty());
    db.Close();
}

TEST(Favorites, ADeepChainInADamagedFolderTableIsReadWithoutExhaustingTheStack)
{
    // Follows the first child at each level and counts levels until a children vector is empty; it
    // loops rather than recursing, so measuring a deep tree cannot itself exhaust the stack.
    auto depth = [](const std::vector<FavoritesFolder>* level)
    {
        size_t d = 0;
        for (; !level->empty(); level = &level->front().children)
            ++d;
        return d;
    };
    // A chain of 200 must come back whole, while one of 100000 must come back cut short rather
    // than overflow the stack.
    for (int chain : {200, 100000})
    {
        const std::string user = fixture::TempDir() + "/chain_user_" + std::to_string(chain) + ".db3";
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(user.c_str(), &raw), SQLITE_OK);
        // The recursive CTE numbers rows 1 to chain; row 1 gets parent -1 and row x gets parent
        // x-1, giving one straight line, e.g. (1,-1), (2,1), up to (200,199). The index on
        // parent_id lets each child lookup avoid a full table scan.
        const std::string sql =
            "CREATE TABLE db_user_firm_info (idf INTEGER PRIMARY KEY, info TEXT);"
            "CREATE TABLE db_favorites (folder_id INTEGER, name TEXT, idf INTEGER);"
            "CREATE TABLE db_favorites_folders (id INTEGER, parent_id INTEGER, name TEXT);"
            "CREATE INDEX folders_by_parent ON db_favorites_folders (parent_id);"
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
            std::to_string(chain) +
            ") INSERT INTO db_favorites_folders SELECT x, CASE x WHEN 1 THEN -1 ELSE x - 1 END, 'f' FROM c;";
        ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
        CDBWrapper db;
        ASSERT_TRUE(db.Open(fixture::CityDbPath(), user));
        std::vector<FavoritesFolder> tree;
        EXPECT_TRUE(db.GetFavoritesFolders(-1, tree));
        if (chain == 200)
            EXPECT_EQ(depth(&tree), 200u); // a deep but sound tree is read whole
        else
            EXPECT_LT(depth(&tree), size_t(chain));
        // Deleting the head of the chain must also end and leave nothing at any depth, however far
        // the read got.
        EXPECT_TRUE(db.DeleteFavoritesFolder(1));
        tree.clear();
        db.GetFavoritesFolders(-1, tree);
        EXPECT_TRUE(tree.empty());
        db.Close();
    }
}

namespace
{
// Opens read-only so counting cannot change the file, and returns -1 if opening, preparing or the
// first step fails, else the first column of the first row; finalize and close run on every path,
// both accept null, and a failed open still yields a handle to close.
int64_t CountRows(const std::string& dbPath, const std::string& sql)
{
    sqlite3* raw = nullptr;
    int64_t n = -1;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(dbPath.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(raw);
    return n;
}

// A city database that carries the user's tables, with a note on every firm, a
// folder and every firm in it: what a hostile dataset would plant.
std::string PlantedCity()
{
    // The old copy is removed first so each run starts from the unmodified city file; otherwise
    // the CREATE TABLE statements below would fail on a second run.
    const std::string path = fixture::TempDir() + "/planted_city.db3";
    std::remove(path.c_str());
    EXPECT_TRUE(WriteStringToFile(ReadFileToString(fixture::CityDbPath()), path));
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    // Folder 1 is the id ExpectNothingPlantedShown later reads with GetFavoriteBranches, and the
    // error message is streamed so a failure names what SQLite rejected.
    EXPECT_EQ(sqlite3_exec(raw,
                           "CREATE TABLE db_user_firm_info (idf INTEGER PRIMARY KEY, info TEXT);"
                           "CREATE TABLE db_favorites (folder_id INTEGER, name TEXT, idf INTEGER);"
                           "CREATE TABLE db_favorites_folders (id INTEGER PRIMARY KEY, parent_id INTEGER, "
                           "name TEXT);"
                           "INSERT INTO db_user_firm_info SELECT id_branch, 'planted' FROM db_branch;"
                           "INSERT INTO db_favorites_folders VALUES (1, -1, 'planted');"
                           "INSERT INTO db_favorites SELECT 1, name, id_branch FROM db_branch;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(raw);
    sqlite3_close(raw);
    return path;
}

// Every card a list or a firm page would show, and the favourites the tree
// would. Without a user database the lists, which join the notes, show nothing.
void ExpectNothingPlantedShown(CDBWrapper& db, const std::string& where, size_t leastCards)
{
    std::vector<FirmCard> cards;
    // Search, banner and every rubric list are appended into one vector; leastCards keeps the
    // planted checks from passing just because every list came back empty.
    db.SearchBranchesByName("а", {}, cards);
    db.GetBannerFirms(cards);
    for (const democity::Rubric& r : fixture::City().rubrics)
        db.GetBranchesByRubric(r.idr, {}, cards);
    EXPECT_GE(cards.size(), leastCards) << where;
    for (const democity::Firm& f : fixture::City().firms)
    {
        FirmCard card;
        db.GetBranchInfo(f.id, card, "");
        cards.push_back(card);
        // "stale" must become an empty string, so a firm with no note of the user's reads as
        // empty, neither the old value nor the planted one.
        std::string note = "stale";
        db.GetUserFirmInfo(f.id, note);
        EXPECT_EQ(note, "") << where << ", firm " << f.id;
    }
    for (const FirmCard& c : cards)
        EXPECT_NE(c.userNote, "planted") << where << ", firm " << c.idBranch;
    std::vector<FavoritesFolder> tree;
    db.GetFavoritesFolders(-1, tree);
    for (const FavoritesFolder& f : tree)
        EXPECT_NE(f.name, "planted") << where;
    std::set<int32_t> ids;
    db.GetFavoriteBranchIds(ids);
    // Every firm has a planted favourite row in the city file, so a false result shows the lookup
    // never reads the city's db_favorites.
    EXPECT_FALSE(db.IsFavoriteBranch(fixture::City().firms.front().id)) << where;
    std::vector<FirmCard> inPlanted;
    db.GetFavoriteBranches(1, inPlanted);
    EXPECT_TRUE(inPlanted.empty()) << where;
    EXPECT_TRUE(ids.empty()) << where;
}
} // namespace

TEST(Favorites, ACityDatabaseCarryingTheUserTablesReachesNothingOfTheUsers)
{
    // The city's bytes are taken before any Open, so the final comparison catches a write by Open
    // itself as well as by later calls.
    const std::string city = PlantedCity();
    const std::string cityBytes = ReadFileToString(city);
    const std::string user = fixture::NewUserDb();
    const int32_t firm = fixture::City().firms.front().id;
    {
        CDBWrapper db;
        ASSERT_TRUE(db.Open(city, user));
        ExpectNothingPlantedShown(db, "with the user database", 20);
        // What the user keeps goes to the user database, and reads back alone.
        int32_t folder = -1;
        ASSERT_TRUE(db.AddFavoritesFolder(-1, "Мои", folder));
        ASSERT_TRUE(db.AddToFavorites(firm, "Кафе", folder));
        ASSERT_TRUE(db.SetUserFirmInfo(firm, "моя заметка"));
        ASSERT_TRUE(db.RenameFavoritesFolder(folder, "Мои места"));
        std::vector<FavoritesFolder> tree;
        db.GetFavoritesFolders(-1, tree);
        // The new user database's first group and the one made here.
        std::set<std::string> names;
        for (const FavoritesFolder& f : tree)
            names.insert(f.name);
        // A set compares the names regardless of order, and a planted folder would make it
        // unequal.
        EXPECT_EQ(names, (std::set<std::string>{"Новая группа", "Мои места"}));
        std::vector<FirmCard> cards;
        db.GetBranchById(firm, cards);
        ASSERT_EQ(cards.size(), 1u);
        // The note on the card must be the one just set in the user database, not the planted note
        // the city file holds for the same firm.
        EXPECT_EQ(cards[0].userNote, "моя заметка");
        std::set<int32_t> ids;
        db.GetFavoriteBranchIds(ids);
        EXPECT_EQ(ids, std::set<int32_t>{firm});
        db.Close();
    }
    // These counts run after Close through a separate read-only connection, so they check what was
    // actually stored in the user file.
    EXPECT_EQ(CountRows(user, "SELECT COUNT(*) FROM db_favorites_folders WHERE name='Мои места'"), 1);
    EXPECT_EQ(CountRows(user, "SELECT COUNT(*) FROM db_favorites"), 1);
    EXPECT_EQ(CountRows(user, "SELECT COUNT(*) FROM db_user_firm_info WHERE info='моя заметка'"), 1);
    {
        // Without a user database nothing of the city's tables stands in for it,
        // and nothing is written anywhere.
        CDBWrapper db;
        ASSERT_TRUE(db.Open(city, ""));
        ExpectNothingPlantedShown(db, "without a user database", 0);
        int32_t folder = -1;
        // With no user database each write must fail outright rather than fall back to the city
        // file's tables.
        EXPECT_FALSE(db.AddFavoritesFolder(-1, "x", folder));
        EXPECT_FALSE(db.SetUserFirmInfo(firm, "x"));
        EXPECT_FALSE(db.AddToFavorites(firm, "x", 1));
        EXPECT_FALSE(db.DeleteFavoritesFolder(1));
        db.Close();
    }
    // The bytes are compared with == and a message instead of EXPECT_EQ, so a mismatch does not
    // print two whole database files.
    EXPECT_TRUE(ReadFileToString(city) == cityBytes) << "the city database was written";
    // Every planted note is still present, one per firm in the fixture city, so nothing removed
    // rows from the city file either.
    EXPECT_EQ(CountRows(city, "SELECT COUNT(*) FROM db_user_firm_info WHERE info='planted'"),
              int64_t(fixture::City().firms.size()));
}
