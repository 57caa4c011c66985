// Favourites folders and user notes: the only writers of the user database.
// A statement that fails reports false (the user database may be missing).
#include "core/DBStatement.h"
#include "core/DBWrapper.h"
#include "core/Sql.h"

#include <set>

namespace
{
// Folder ids on the path from the top down to the folder being read: a damaged
// user database whose parent ids form a cycle must not recurse for ever, nor
// one whose chain of parents is deeper than the stack can follow.
thread_local std::set<int32_t>* t_path = nullptr;
constexpr size_t kMaxFolderDepth = 256;

class PathGuard
{
public:
    explicit PathGuard(int32_t id) : m_owner(t_path == nullptr)
    {
        if (m_owner)
            t_path = &m_path;
        m_entered = t_path->size() <= kMaxFolderDepth && t_path->insert(id).second;
        m_id = id;
    }
    ~PathGuard()
    {
        if (m_entered)
            t_path->erase(m_id);
        if (m_owner)
            t_path = nullptr;
    }
    bool Entered() const { return m_entered; }

private:
    std::set<int32_t> m_path;
    bool m_owner;
    bool m_entered = false;
    int32_t m_id = 0;
};
} // namespace

bool CDBWrapper::GetFavoritesFolders(int32_t parentId, std::vector<FavoritesFolder>& out)
{
    PathGuard guard(parentId);
    if (!guard.Entered())
        return true;
    Statement st(m_sqlite, sql::kFavoritesFolders);
    if (!st.Ok())
        return false;
    st.Bind(1, parentId);
    while (st.Step())
    {
        FavoritesFolder f;
        f.id = st.Int(0);
        f.parentId = parentId;
        f.name = st.Text(2);
        f.ownerList = &out;
        GetFavoritesFolders(f.id, f.children);
        out.push_back(std::move(f));
    }
    // Children were read into each folder before it moved into `out`; their
    // owner pointers must name the vectors that hold them now.
    for (FavoritesFolder& f : out)
        for (FavoritesFolder& c : f.children)
            c.ownerList = &f.children;
    return true;
}

bool CDBWrapper::AddFavoritesFolder(int32_t parentId, std::string name, int32_t& newId)
{
    newId = -1;
    Statement st(m_sqlite, sql::kAddFolder);
    if (!st.Bind(1, parentId) || !st.Bind(2, name) || !st.Exec())
        return false;
    newId = int32_t(sqlite3_last_insert_rowid(m_sqlite));
    return true;
}

bool CDBWrapper::RenameFavoritesFolder(int32_t folderId, std::string name)
{
    Statement st(m_sqlite, sql::kRenameFolder);
    return st.Bind(1, name) && st.Bind(2, folderId) && st.Exec();
}

bool CDBWrapper::DeleteFavoritesFolder(int32_t folderId)
{
    PathGuard guard(folderId);
    if (!guard.Entered())
        return true;
    {
        Statement st(m_sqlite, sql::kDeleteFolderFavorites);
        if (!st.Bind(1, folderId) || !st.Exec())
            return false;
    }
    bool ok = true;
    {
        Statement st(m_sqlite, sql::kChildFolders);
        st.Bind(1, folderId);
        while (st.Step())
            ok = DeleteFavoritesFolder(st.Int(0)) && ok;
    }
    Statement st(m_sqlite, sql::kDeleteFolder);
    return st.Bind(1, folderId) && st.Exec() && ok;
}

bool CDBWrapper::AddToFavorites(int32_t idBranch, std::string name, int32_t folderId)
{
    int count = -1;
    {
        Statement st(m_sqlite, sql::kCountFavorite);
        st.Bind(1, folderId);
        st.Bind(2, idBranch);
        if (st.Step())
            count = st.Int(0);
    }
    if (count < 0)
        return false;
    if (count > 0)
        return true;
    Statement st(m_sqlite, sql::kAddFavorite);
    return st.Bind(1, folderId) && st.Bind(2, name) && st.Bind(3, idBranch) && st.Exec();
}

bool CDBWrapper::RemoveFromFavorites(int32_t idBranch, int32_t folderId)
{
    Statement st(m_sqlite, sql::kRemoveFavorite);
    return st.Bind(1, folderId) && st.Bind(2, idBranch) && st.Exec();
}

bool CDBWrapper::IsFavoriteBranch(int32_t idBranch)
{
    Statement st(m_sqlite, sql::kIsFavorite);
    return st.Bind(1, idBranch) && st.Step();
}

bool CDBWrapper::GetFavoriteBranchIds(std::set<int32_t>& out)
{
    Statement st(m_sqlite, sql::kFavoriteIds);
    if (!st.Ok())
        return false;
    while (st.Step())
        out.insert(st.Int(0));
    return true;
}

bool CDBWrapper::GetUserFirmInfo(int32_t idBranch, std::string& note)
{
    note.clear();
    Statement st(m_sqlite, sql::kGetNote);
    if (!st.Ok())
        return false;
    st.Bind(1, idBranch);
    if (st.Step())
        note = st.Text(0);
    return true;
}

bool CDBWrapper::SetUserFirmInfo(int32_t idBranch, std::string note)
{
    Statement st(m_sqlite, sql::kSetNote);
    return st.Bind(1, idBranch) && st.Bind(2, note) && st.Exec();
}
