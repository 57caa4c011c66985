#include "core/tests/city_fixture.h"

#include <sqlite3.h>

namespace
{
int Count(CDBWrapper& db, int32_t parent)
{
    std::vector<FavoritesFolder> v;
    db.GetFavoritesFolders(parent, v);
    return int(v.size());
}
} // namespace

TEST_F(CityTest, FolderTreeIsReadWholeWithOwners)
{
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
    EXPECT_EQ(tree[1].ownerList, &tree);
    ASSERT_EQ(tree[1].children.size(), 1u);
    EXPECT_EQ(tree[1].children[0].id, cafes);
    EXPECT_EQ(tree[1].children[0].ownerList, &tree[1].children);
    ASSERT_EQ(tree[1].children[0].children.size(), 1u);
    EXPECT_EQ(tree[1].children[0].children[0].name, "Ночные");
    EXPECT_EQ(tree[1].children[0].children[0].ownerList, &tree[1].children[0].children);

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
    for (int32_t f : {top, mid, leaf, other})
        ASSERT_TRUE(db.AddToFavorites(1, "Кафе Ромашка", f));
    ASSERT_TRUE(db.DeleteFavoritesFolder(top));
    EXPECT_EQ(Count(db, -1), 2); // "d" and the group a new user database starts with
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
    EXPECT_TRUE(db.AddToFavorites(4, "Книжный дом Глобус", f));
    EXPECT_TRUE(db.IsFavoriteBranch(4));
    EXPECT_FALSE(db.IsFavoriteBranch(3));
    std::set<int32_t> ids;
    EXPECT_TRUE(db.GetFavoriteBranchIds(ids));
    EXPECT_EQ(ids, std::set<int32_t>{4});
    std::vector<FirmCard> firms;
    db.GetFavoriteBranches(f, firms);
    EXPECT_EQ(firms.size(), 1u);
    EXPECT_TRUE(db.RemoveFromFavorites(4, f));
    EXPECT_FALSE(db.IsFavoriteBranch(4));
    firms.clear();
    db.GetFavoriteBranches(f, firms);
    EXPECT_TRUE(firms.empty());
}

TEST_F(CityTest, NotesAreReplacedWhole)
{
    std::string note = "stale";
    EXPECT_TRUE(db.GetUserFirmInfo(3, note));
    EXPECT_EQ(note, "");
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
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0].children.size(), 2u); // "loop" is listed once, not entered again
    EXPECT_TRUE(db.DeleteFavoritesFolder(1));
    tree.clear();
    db.GetFavoritesFolders(-1, tree);
    EXPECT_TRUE(tree.empty());
    db.Close();
}

TEST(Favorites, ADeepChainInADamagedFolderTableIsReadWithoutExhaustingTheStack)
{
    auto depth = [](const std::vector<FavoritesFolder>* level)
    {
        size_t d = 0;
        for (; !level->empty(); level = &level->front().children)
            ++d;
        return d;
    };
    for (int chain : {200, 100000})
    {
        const std::string user = fixture::TempDir() + "/chain_user_" + std::to_string(chain) + ".db3";
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(user.c_str(), &raw), SQLITE_OK);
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
        EXPECT_TRUE(db.DeleteFavoritesFolder(1));
        tree.clear();
        db.GetFavoritesFolders(-1, tree);
        EXPECT_TRUE(tree.empty());
        db.Close();
    }
}
