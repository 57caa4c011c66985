// The rubric catalogue: one statement, the tree built in memory.
#include "core/DBStatement.h"
#include "core/DBWrapper.h"
#include "core/Sql.h"

#include <algorithm>

void CDBWrapper::GetRubricTree(std::vector<RubricRecord>& out)
{
    out.clear();
    std::vector<RubricRecord> flat;
    Statement st(m_sqlite, CityFilter(sql::kRubricTree));
    while (st.Step())
    {
        RubricRecord r;
        r.idr = st.Int(0);
        r.idParent = st.Int(1);
        r.name = st.Text(2);
        r.alias = st.Text(3);
        flat.push_back(std::move(r));
    }
    BuildRubricTree(flat, 0, out);
}

namespace
{
// Real catalogues are a few levels deep; a damaged dataset with a chain of
// parents thousands long would exhaust the stack building and freeing the tree.
constexpr size_t kMaxRubricDepth = 256;

void Build(const std::vector<RubricRecord>& flat, int32_t parentId, std::vector<RubricRecord>& out,
           std::set<int32_t>& path)
{
    auto range = std::equal_range(flat.begin(), flat.end(), parentId,
                                  [](const auto& a, const auto& b)
                                  {
                                      if constexpr (std::is_same_v<std::decay_t<decltype(a)>, RubricRecord>)
                                          return a.idParent < b;
                                      else
                                          return a < b.idParent;
                                  });
    for (auto it = range.first; it != range.second; ++it)
    {
        RubricRecord r;
        r.idr = it->idr;
        r.idParent = parentId;
        r.name = it->name;
        r.alias = it->alias;
        // A cycle of parent ids in a damaged dataset would never end; each
        // rubric is entered once per path.
        if (path.size() <= kMaxRubricDepth && path.insert(r.idr).second)
        {
            Build(flat, r.idr, r.children, path);
            path.erase(r.idr);
        }
        out.push_back(std::move(r));
    }
}
} // namespace

void CDBWrapper::BuildRubricTree(const std::vector<RubricRecord>& flat, int32_t parentId,
                                 std::vector<RubricRecord>& out)
{
    std::set<int32_t> path{parentId};
    Build(flat, parentId, out, path);
}
