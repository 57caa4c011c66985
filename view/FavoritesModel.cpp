/*
 * Keeps the in-memory tree of favourites folders in step with the user database. Lookups and
 * erasure walk the tree depth first, each record before its children and the children before later
 * siblings, and they give up more than 256 levels down. Each change asks the database first and
 * changes the records only when it agreed. FixOwners then re-points each child's ownerList,
 * because inserting or erasing moves records inside their vector.
 */
#include "view/FavoritesModel.h"

#include "core/DBWrapper.h"

namespace favorites
{
namespace
{
const FavoritesFolder* Find(const Folders& folders, int32_t id, int depth)
{
    // Folders nested deeper than 256 levels are not searched, so an id there reads as absent.
    if (depth > 256)
        return nullptr;
    for (const FavoritesFolder& f : folders)
    {
        if (f.id == id)
            return &f;
        if (const FavoritesFolder* c = Find(f.children, id, depth + 1))
            return c;
    }
    return nullptr;
}

bool Erase(Folders& folders, int32_t id, int depth)
{
    if (depth > 256)
        return false;
    for (auto it = folders.begin(); it != folders.end(); ++it)
    {
        if (it->id == id)
        {
            folders.erase(it);
            return true;
        }
        if (Erase(it->children, id, depth + 1))
            return true;
    }
    return false;
}

// Records moved inside a vector keep their children's owner pointers stale;
// set them again after the vector changed.
void FixOwners(Folders& folders, int depth = 0)
{
    if (depth > 256)
        return;
    for (FavoritesFolder& f : folders)
    {
        for (FavoritesFolder& c : f.children)
            c.ownerList = &f.children;
        FixOwners(f.children, depth + 1);
    }
}
} // namespace

FavoritesFolder* FindFolder(Folders& folders, int32_t id)
{
    return const_cast<FavoritesFolder*>(Find(folders, id, 0));
}
const FavoritesFolder* FindFolder(const Folders& folders, int32_t id)
{
    return Find(folders, id, 0);
}

bool EraseFolder(Folders& folders, int32_t id)
{
    const bool erased = Erase(folders, id, 0);
    if (erased)
        FixOwners(folders);
    return erased;
}

int32_t NewGroupParent(const Folders& folders, int32_t selectedId)
{
    const FavoritesFolder* f = FindFolder(folders, selectedId);
    return f ? f->parentId : -1;
}

DeleteCheck CheckDelete(const Folders& folders, int32_t selectedId)
{
    const FavoritesFolder* f = FindFolder(folders, selectedId);
    if (!f)
        return folders.empty() ? DeleteCheck::LastGroup : DeleteCheck::NoSelection;
    // Only a top-level folder that is the sole top-level one is protected; a nested folder may be
    // deleted even when it is its parent's last child.
    if (f->parentId == -1 && folders.size() <= 1)
        return DeleteCheck::LastGroup;
    return DeleteCheck::Allowed;
}

bool AddGroup(CDBWrapper& db, Folders& folders, int32_t selectedId, int32_t& newId)
{
    const int32_t parentId = NewGroupParent(folders, selectedId);
    Folders* owner = &folders;
    if (parentId != -1)
    {
        FavoritesFolder* parent = FindFolder(folders, parentId);
        // The parent is resolved before the database call, so a missing parent leaves the database
        // untouched.
        if (!parent)
            return false;
        owner = &parent->children;
    }
    // A negative id counts as failure even when the call reported success.
    if (!db.AddFavoritesFolder(parentId, kNewGroupName, newId) || newId < 0)
        return false;
    FavoritesFolder f;
    f.id = newId;
    f.parentId = parentId;
    f.name = kNewGroupName;
    f.ownerList = owner;
    owner->push_back(std::move(f));
    // push_back can reallocate the sibling vector and move every record in it, so owner pointers
    // are reset across the whole tree.
    FixOwners(folders);
    return true;
}

bool RenameGroup(CDBWrapper& db, Folders& folders, int32_t id, const std::string& name)
{
    FavoritesFolder* f = FindFolder(folders, id);
    if (!f || name.empty())
        return false;
    if (!db.RenameFavoritesFolder(id, name))
        return false;
    f->name = name;
    return true;
}

bool DeleteGroup(CDBWrapper& db, Folders& folders, int32_t id)
{
    if (!FindFolder(folders, id) || !db.DeleteFavoritesFolder(id))
        return false;
    // Erasing the record destroys its children along with it.
    return EraseFolder(folders, id);
}
} // namespace favorites
