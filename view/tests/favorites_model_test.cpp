#include "view/FavoritesModel.h"

#include "core/tests/city_fixture.h"

using namespace favorites;

namespace
{
Folders Read(CDBWrapper& db)
{
    Folders f;
    db.GetFavoritesFolders(-1, f);
    return f;
}

std::vector<int32_t> FirmsIn(CDBWrapper& db, int32_t folder)
{
    std::vector<FirmCard> firms;
    db.GetFavoriteBranches(folder, firms);
    std::vector<int32_t> ids;
    for (const FirmCard& f : firms)
        ids.push_back(f.idBranch);
    return ids;
}
} // namespace

TEST_F(CityTest, FavouriteGroupsAddRenameDeleteWithTheLastGroupRule)
{
    Folders folders = Read(db);
    // A new user database starts with one group; without it (a database of
    // an older program) deleting is refused and a new group goes to the top.
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].name, kNewGroupName);
    ASSERT_TRUE(db.DeleteFavoritesFolder(folders[0].id));
    folders = Read(db);
    EXPECT_EQ(CheckDelete(folders, -1), DeleteCheck::LastGroup);
    int32_t first = -1, second = -1, child = -1, sibling = -1;
    ASSERT_TRUE(AddGroup(db, folders, -1, first));
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].name, kNewGroupName);
    EXPECT_EQ(folders[0].parentId, -1);

    // The only top-level group cannot go, even with sub-groups in the tree.
    ASSERT_TRUE(db.AddFavoritesFolder(first, "Вложенная", child));
    folders = Read(db);
    EXPECT_EQ(CheckDelete(folders, first), DeleteCheck::LastGroup);
    EXPECT_EQ(CheckDelete(folders, child), DeleteCheck::Allowed);
    EXPECT_EQ(CheckDelete(folders, 9999), DeleteCheck::NoSelection);

    // A new group beside a selected sub-group is its sibling under the same parent.
    ASSERT_TRUE(AddGroup(db, folders, child, sibling));
    ASSERT_EQ(folders[0].children.size(), 2u);
    EXPECT_EQ(folders[0].children[1].id, sibling);
    EXPECT_EQ(folders[0].children[1].parentId, first);
    EXPECT_EQ(folders[0].children[1].ownerList, &folders[0].children);
    EXPECT_EQ(Read(db)[0].children.size(), 2u);

    ASSERT_TRUE(AddGroup(db, folders, first, second)); // beside a top group: a top group
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(CheckDelete(folders, first), DeleteCheck::Allowed);

    // Rename: an empty name is refused and the old one stays.
    EXPECT_FALSE(RenameGroup(db, folders, second, ""));
    ASSERT_TRUE(RenameGroup(db, folders, second, "Аптеки рядом"));
    EXPECT_EQ(FindFolder(folders, second)->name, "Аптеки рядом");
    EXPECT_EQ(FindFolder(Read(db), second)->name, "Аптеки рядом");

    // Deleting a group takes its sub-groups and favourites with it, in the
    // database and in the list.
    const int32_t firm = fixture::FirmNamed("Аптека Здоровье").id;
    ASSERT_TRUE(db.AddToFavorites(firm, "", child));
    ASSERT_TRUE(DeleteGroup(db, folders, first));
    EXPECT_EQ(FindFolder(folders, first), nullptr);
    EXPECT_EQ(FindFolder(folders, child), nullptr);
    EXPECT_EQ(folders.size(), 1u);
    EXPECT_TRUE(FirmsIn(db, child).empty());
    const Folders again = Read(db);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].id, second);
    EXPECT_EQ(CheckDelete(folders, second), DeleteCheck::LastGroup);
}

TEST_F(CityTest, FavouriteFirmsAddOnceMoveAndRemove)
{
    Folders folders;
    int32_t a = -1, b = -1;
    ASSERT_TRUE(AddGroup(db, folders, -1, a));
    ASSERT_TRUE(AddGroup(db, folders, a, b));
    const int32_t firm = fixture::FirmNamed("Аптека Здоровье").id;
    const int32_t cafe = fixture::FirmNamed("Кафе Ромашка").id;
    ASSERT_TRUE(db.AddToFavorites(firm, "", a));
    ASSERT_TRUE(db.AddToFavorites(firm, "", a)); // no second row
    ASSERT_TRUE(db.AddToFavorites(cafe, "", a));
    EXPECT_EQ(FirmsIn(db, a).size(), 2u);

    // Moving a firm is removing it from one group and adding it to another.
    ASSERT_TRUE(db.RemoveFromFavorites(firm, a));
    ASSERT_TRUE(db.AddToFavorites(firm, "", b));
    EXPECT_EQ(FirmsIn(db, a), std::vector<int32_t>{cafe});
    EXPECT_EQ(FirmsIn(db, b), std::vector<int32_t>{firm});

    // The user's note about a firm stays with the firm, whatever group holds it.
    ASSERT_TRUE(db.SetUserFirmInfo(firm, "круглосуточно"));
    std::vector<FirmCard> cards;
    db.GetFavoriteBranches(b, cards);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].userNote, "круглосуточно");
}
