// Completion searches of the search fields: prefix full-text queries, one row
// of six texts per hit (shown name, alias, kind, empty, object id, extra).
#include "core/CompletionIndex.h"
#include "core/DBStatement.h"
#include "core/DBWrapper.h"
#include "core/Helpers.h"
#include "core/Sql.h"
#include "platform/base/cp1251.h"

#include <cstdlib>
#include <map>
#include <tuple>

namespace
{
// Builds a prefix MATCH pattern: optionally lowercases the text with cp1251, turns each space,
// parenthesis and quote (and, when asked, each dash) into '*', and appends '*'. For example,
// "Lenin (pr" becomes "Lenin**pr*", and "a-b" with dashes becomes "a*b*".
std::string PrefixPattern(std::string text, bool foldCase, bool dashes)
{
    if (foldCase)
        cp1251::LowerInPlace(text);
    // Query syntax typed by the user only separates words.
    for (const char* separator : {" ", "(", ")", "\""})
        ReplaceAll(text, separator, "*");
    // Only the rubric and firm search asks for this, so that a dashed name splits into prefix
    // words.
    if (dashes)
        ReplaceAll(text, "-", "*");
    return text + "*";
}

// The ranked firm path stops after this many distinct rows, so it gives the same count as the
// query.
constexpr size_t kFirmRows = 50; // the LIMIT of the firm completion

// Labels the rows that read alike once the search's writer has finished them.
class AlikeLabels
{
public:
    // Holds references only, so the rows must outlive the labels. Each search declares this before
    // its RowWriter, so it is destroyed after the writer. The writer first drops the rows left
    // over from the previous answer, and only then does LabelAlikeRows see the finished rows.
    AlikeLabels(CDBWrapper& db, CompletionRows& rows) : m_db(db), m_rows(rows) {}
    ~AlikeLabels() { m_db.LabelAlikeRows(m_rows); }
    AlikeLabels(const AlikeLabels&) = delete;
    AlikeLabels& operator=(const AlikeLabels&) = delete;

private:
    CDBWrapper& m_db;
    CompletionRows& m_rows;
};

// Matches the rows the firm completion writes: an empty kind and an id of one to nine decimal
// digits. Rubric rows carry a kind, and a house guid fails the digit test. The length limit keeps
// the id within int32 range for strtol.
bool IsFirmRow(const std::vector<std::string>& row)
{
    return row[2].empty() && !row[4].empty() && row[4].size() < 10 &&
           row[4].find_first_not_of("0123456789") == std::string::npos;
}

// The house texts, by rowid: guid, name, alias, aliases.
enum HouseText
{
    // Column numbers passed to TextView on the house rows.
    kHouseGuid,
    kHouseName,
    kHouseAlias,
    kHouseAliases,
};
// Column numbers passed to TextView on the firm rows.
enum FirmText
{
    kFirmName,
    kFirmAlias,
    kFirmId,
};
} // namespace

// Off, Completion gives null, so every search keeps its SQL query.
bool CDBWrapper::completionIndexEnabled = true;

// Starts the background reader on the first call. It then takes the indexes without waiting and
// releases the reader once they arrive, so later calls return the kept pointer. The indexes it
// returns may lack orders, so callers still check each order against -1.
completion::Indexes* CDBWrapper::Completion()
{
    if (!completionIndexEnabled || !m_sqlite)
        return nullptr;
    if (!m_completion)
    {
        StartReadingCompletion();
        // The reader is null when it could not be started (no open database or no path). The Take
        // call hands over the indexes only once.
        if (!m_completionReader || !(m_completion = m_completionReader->Take(false)))
            return nullptr; // still reading: the queries answer meanwhile
        m_completionReader.reset();
    }
    return m_completion.get();
}

// Like Completion, but blocks until the reader has finished, so the next keystroke finds the
// indexes ready.
void CDBWrapper::PrepareCompletion()
{
    StartReadingCompletion();
    if (!m_completion && m_completionReader)
    {
        m_completion = m_completionReader->Take(true);
        m_completionReader.reset();
    }
}

// Starts only one reader, and only while neither indexes nor a reader exist. The reader opens its
// own connection from the path, so an empty path leaves the searches on SQL.
void CDBWrapper::StartReadingCompletion()
{
    if (completionIndexEnabled && m_isOpen && !m_completion && !m_completionReader && !m_dbPath.empty())
        m_completionReader = std::make_unique<completion::Reader>(m_dbPath, m_mainCityId);
}

size_t CDBWrapper::CompletionIndexBytes() const
{
    // Zero until the indexes have been taken from the reader.
    return m_completion ? m_completion->houses.Bytes() + m_completion->firms.Bytes() : 0;
}

// The houses whose alternative names match, as kSearchAddresses gives them.
void CDBWrapper::SearchAddressesByRank(const std::string& pattern, completion::RowWriter& rows)
{
    // Without indexes or an address order, the query gives the same rows and order.
    completion::Indexes* index = Completion();
    if (!index || index->addressOrder < 0)
    {
        Statement st(*this, CityFilter(sql::kSearchAddresses));
        st.Bind(1, pattern);
        while (st.Step())
            rows.Add(st.Text(3), st.Text(4), "дом", st.Text(2), st.Text(5));
        return;
    }
    const completion::SortedRows& houses = index->houses;
    const int order = index->addressOrder;
    std::vector<uint32_t> ranks;
    // Collect resets and steps this statement, appending each match's rank. Arrange then sorts the
    // ranks and drops repeats, so the rows come out in the address order without SQL filtering or
    // sorting.
    Statement st(*this, "SELECT rowid FROM fts_address WHERE [aliases] MATCH ?");
    if (!st.Bind(1, pattern) || !houses.Collect(st.Handle(), order, ranks))
        return;
    completion::SortedRows::Arrange(ranks);
    rows.Reserve(ranks.size());
    for (uint32_t r : ranks)
        rows.Add(houses.TextView(order, r, kHouseName), houses.TextView(order, r, kHouseAlias), "дом",
                 houses.TextView(order, r, kHouseGuid), houses.TextView(order, r, kHouseAliases));
}

void CDBWrapper::SearchAddresses(CompletionRequest request)
{
    // Declared before rows on purpose; see AlikeLabels.
    AlikeLabels labels(*this, request.second);
    completion::RowWriter rows(request.second);
    SearchAddressesByRank(PrefixPattern(request.first, false, false), rows);
}

void CDBWrapper::SearchStopsAndHouses(CompletionRequest request)
{
    AlikeLabels labels(*this, request.second);
    completion::RowWriter rows(request.second);
    const std::string pattern = PrefixPattern(request.first, false, false);
    completion::Indexes* index = Completion();
    // Decides both which stops query runs and whether houses are then added from the index.
    const bool ranked = index && index->stopsAndHousesOrder >= 0;
    // Ranked, the stops come from the same UNION without its houses: their
    // kinds sort before "дом", so the houses follow them in rank order.
    Statement st(*this, CityFilter(ranked ? sql::kStopsOfStopsAndHouses : sql::kStopsAndHouses));
    st.Bind(1, pattern);
    st.Bind(2, pattern);
    st.Bind(3, pattern);
    while (st.Step())
    {
        const std::string kind = st.Text(6);
        if (kind == "дом")
            rows.Add(st.Text(3), st.Text(4), "дом", st.Text(2), st.Text(5));
        else if (kind == "остановка" || kind == "метро")
        {
            const std::string type = st.Text(4);
            // Rows of type "31" are shown as metro, and the type is kept as their alias.
            if (type == "31")
                rows.Add(st.Text(3), "31", "метро", st.Text(2));
            else
                rows.Add(st.Text(3), type, "остановка", st.Text(2));
        }
    }
    // If the stops query stopped with an error, no houses are added either, just as the whole
    // UNION would have failed.
    if (!ranked || !st.Ok())
        return;
    const completion::SortedRows& houses = index->houses;
    const int order = index->stopsAndHousesOrder;
    std::vector<uint32_t> ranks;
    Statement match(*this, "SELECT rowid FROM fts_address WHERE [aliases] MATCH ?");
    if (!match.Bind(1, pattern) || !houses.Collect(match.Handle(), order, ranks))
        return;
    completion::SortedRows::Arrange(ranks);
    rows.Reserve(ranks.size());
    for (size_t i = 0; i < ranks.size(); ++i)
    {
        const uint32_t r = ranks[i];
        // Ranks in one group are adjacent after Arrange, so comparing with the previous rank keeps
        // only the lowest-ranked row of each group.
        if (i > 0 && houses.Group(order, r) == houses.Group(order, ranks[i - 1]))
            continue; // the UNION keeps one of equal rows
        rows.Add(houses.TextView(order, r, kHouseName), houses.TextView(order, r, kHouseAlias), "дом",
                 houses.TextView(order, r, kHouseGuid), houses.TextView(order, r, kHouseAliases));
    }
}

void CDBWrapper::SearchPlaces(CompletionRequest request)
{
    AlikeLabels labels(*this, request.second);
    completion::RowWriter rows(request.second);
    // Places and transport fold case before matching, unlike addresses.
    const std::string pattern = PrefixPattern(request.first, true, false);
    {
        Statement st(*this, CityFilter(sql::kPlacesStops));
        st.Bind(1, pattern);
        while (st.Step())
        {
            const int type = st.Int(3);
            const char* kind = type == 29   ? "остановка (А)"
                               : type == 30 ? "остановка (Т)"
                               : type == 31 ? "метро"
                                            : nullptr;
            // Stop types other than 29, 30 and 31 are left out.
            if (kind)
                rows.Add(st.Text(2), std::string(), kind, st.Text(1));
        }
    }
    // Rows are appended in this order, after the stops and before the houses.
    const std::pair<const char*, const char*> areas[] = {{sql::kPlacesDistricts, "район"},
                                                         {sql::kPlacesOkrugs, "округ"},
                                                         {sql::kPlacesSubdistricts, "микрорайон"},
                                                         {sql::kPlacesPlaces, "место"},
                                                         {sql::kPlacesStreets, "улица"}};
    for (const auto& [text, kind] : areas)
    {
        Statement st(*this, CityFilter(text));
        st.Bind(1, pattern);
        while (st.Step())
            rows.Add(st.Text(3), st.Text(4), kind, st.Text(2));
    }
    // Houses come last, matched with the same case-folded pattern.
    SearchAddressesByRank(pattern, rows);
}

void CDBWrapper::SearchTransport(CompletionRequest request)
{
    AlikeLabels labels(*this, request.second);
    completion::RowWriter rows(request.second);
    const std::string pattern = PrefixPattern(request.first, true, false);
    {
        Statement st(*this, CityFilter(sql::kTransportStops));
        st.Bind(1, pattern);
        while (st.Step())
            rows.Add(st.Text(0), std::string(), st.Int(2) == 31 ? "метро" : "остановка", st.Text(1));
    }
    // Routes follow all the stops.
    Statement st(*this, CityFilter(sql::kTransportRoutes));
    st.Bind(1, pattern);
    while (st.Step())
        rows.Add(st.Text(0), std::string(), "маршрут", st.Text(1));
}

void CDBWrapper::SearchRubricsAndFirms(CompletionRequest request)
{
    AlikeLabels labels(*this, request.second);
    completion::RowWriter rows(request.second);
    const std::string pattern = PrefixPattern(request.first, false, true);
    {
        Statement st(*this, CityFilter(sql::kCompletionRubrics));
        st.Bind(1, pattern);
        st.Bind(2, pattern);
        while (st.Step())
            rows.Add(st.Text(0), st.Text(1), "рубрика", std::to_string(st.Int(2)));
    }
    completion::Indexes* index = Completion();
    if (!index || index->firmOrder < 0)
    {
        Statement st(*this, CityFilter(sql::kCompletionFirms));
        st.Bind(1, pattern);
        st.Bind(2, pattern);
        st.Bind(3, pattern);
        while (st.Step())
            rows.Add(st.Text(0), st.Text(1), std::string(), std::to_string(st.Int(3)));
        return;
    }
    const completion::SortedRows& firms = index->firms;
    const int order = index->firmOrder;
    std::vector<uint32_t> ranks;
    // Each column's MATCH appends its ranks to the same vector. Arrange then merges them and drops
    // a firm found by several columns. A failure returns after the rubric rows have been written.
    for (const char* column : {"name", "alias", "keywords"})
    {
        Statement match(*this, std::string("SELECT rowid FROM fts_branch WHERE [") + column + "] MATCH ?");
        if (!match.Bind(1, pattern) || !firms.Collect(match.Handle(), order, ranks))
            return; // the whole query fails with any of its parts
    }
    completion::SortedRows::Arrange(ranks);
    size_t kept = 0;
    // Skipped duplicates do not count toward the limit.
    for (size_t i = 0; i < ranks.size() && kept < kFirmRows; ++i)
    {
        const uint32_t r = ranks[i];
        if (i > 0 && firms.Group(order, r) == firms.Group(order, ranks[i - 1]))
            continue; // DISTINCT
        rows.Add(firms.TextView(order, r, kFirmName), firms.TextView(order, r, kFirmAlias), std::string(),
                 firms.TextView(order, r, kFirmId));
        ++kept;
    }
}

// Groups rows by shown name, kind and column 3; rows with fewer than five texts are ignored. For
// each group of two or more, it gathers labels per row and writes the first level at which they
// differ into column 3. A firm's label is the address of its first office whose column 1 is 1. Any
// other row's labels are city, then district.
void CDBWrapper::LabelAlikeRows(CompletionRows& rows)
{
    std::map<std::tuple<std::string, std::string, std::string>, std::vector<size_t>> alike;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].size() >= 5)
            alike[{rows[i][0], rows[i][2], rows[i][3]}].push_back(i);
    for (const auto& [text, group] : alike)
    {
        if (group.size() < 2)
            continue;
        // Candidate labels per row, coarse to fine; the first level at which
        // the group's rows differ is shown.
        std::vector<std::vector<std::string>> levels;
        for (size_t i : group)
        {
            const std::vector<std::string>& row = rows[i];
            std::vector<std::string> labels;
            if (IsFirmRow(row))
            {
                Statement st(*this, sql::kOfficeAddressList);
                // IsFirmRow guarantees nine digits at most, so the conversion fits int32.
                st.Bind(1, int32_t(std::strtol(row[4].c_str(), nullptr, 10)));
                while (st.Step())
                    if (st.Int(1) == 1)
                    {
                        const std::string street = st.Text(2), house = st.Text(3);
                        // When the street or the house is empty, the label is the other one
                        // without a space.
                        labels.push_back(street.empty() || house.empty() ? street + house
                                                                         : street + " " + house);
                        break;
                    }
            }
            else
            {
                Statement st(*this, sql::kAddressInfo);
                st.Bind(1, row[4]);
                if (st.Step())
                {
                    labels.push_back(st.Text(3)); // city
                    labels.push_back(st.Text(4)); // district
                }
            }
            levels.push_back(std::move(labels));
        }
        // A row without a label at a level counts as empty there. Example: cities "A","A" and
        // districts "X","Y". Level 0 does not differ, so level 1 writes "X" and "Y". The loop ends
        // unlabelled once no row has that level.
        for (size_t level = 0;; ++level)
        {
            bool any = false, differ = false;
            for (const auto& labels : levels)
            {
                const std::string& label = level < labels.size() ? labels[level] : std::string();
                any = any || level < labels.size();
                const std::string& first = level < levels[0].size() ? levels[0][level] : std::string();
                differ = differ || label != first;
            }
            if (!any)
                break;
            if (!differ)
                continue;
            for (size_t k = 0; k < group.size(); ++k)
                if (level < levels[k].size())
                    rows[group[k]][3] = levels[k][level];
            break;
        }
    }
}
