// Firm list queries: searches, rubrics, places and fixed selections as lists
// of collapsed firm cards.
#include "core/DBStatement.h"
#include "core/DBWrapper.h"
#include "core/Helpers.h"
#include "core/Sql.h"
#include "platform/base/cp1251.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// Only A to Z change: Windows-1251 letters are folded by the full-text tokenizer.
std::string AsciiLower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Matches the six characters std::isspace accepts in the C locale, without depending on the
// current locale or on the sign of char.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The full-text query syntax groups with parentheses and quotes phrases; typed
// ones only separate words (a lone quote would make the query malformed).
bool IsWordSeparator(char c)
{
    return IsBlank(c) || c == '(' || c == ')' || c == '"';
}

// Every word becomes a prefix term and all words must occur: "кафе бар" -> "кафе*бар*".
std::string WordPattern(const std::string& text, bool finalStar)
{
    // A run of separators collapses into one '*', and a leading run also yields one. So "  кафе"
    // becomes "*кафе", and "бар " with finalStar becomes "бар**".
    std::string lower = AsciiLower(text), out;
    for (size_t i = 0; i < lower.size(); ++i)
    {
        if (IsWordSeparator(lower[i]))
        {
            while (i + 1 < lower.size() && IsWordSeparator(lower[i + 1]))
                ++i;
            out += '*';
        }
        else
            out += lower[i];
    }
    if (finalStar)
        out += '*';
    return out;
}

// Drops blanks and hyphens but keeps other punctuation: "(383) 21-00" becomes "(383)2100".
std::string PhonePattern(const std::string& text)
{
    std::string out;
    for (char c : AsciiLower(text))
        if (!IsBlank(c) && c != '-')
            out += c;
    return out;
}

// Each separator becomes its own '*', with no collapsing and no lowercasing: "кафе - бар" gives
// "кафе***бар*".
std::string KeywordPattern(std::string text)
{
    for (const char* separator : {" ", "-", "(", ")", "\""})
        ReplaceAll(text, separator, "*");
    return text + "*";
}

// Serves both std::vector and std::deque outputs.
template <class Out> void Append(Out& out, FirmCard&& card)
{
    out.push_back(std::move(card));
}
} // namespace

// Selects RunFirmList's two-pass path. When false, each row becomes a card as soon as it is read.
bool CDBWrapper::listCardsOnceEnabled = true;

namespace
{
// What a list statement's row gives a card.
struct ListRow
{
    int32_t idBranch = -1;
    std::string name;
    std::string userNote;
    std::string bannerFile;
    std::set<std::string> officeGuids;
};
} // namespace

// Runs one list statement and appends one card per kept row to out, returning how many it
// appended; cards already in out stay. bind, when set, binds the caller's parameters after
// CityFilter has built the statement text. Column 0 is the banner blob, 1 the branch id and 2 the
// name. The note is column 3 for the Plain shape and column 4 for the others.
template <class Out>
int CDBWrapper::RunFirmList(const std::string& sql, const std::function<void(Statement&)>& bind,
                            const ListOptions& options, Out& out)
{
    Statement st(*this, CityFilter(sql));
    if (bind)
        bind(st);
    const int noteColumn = options.shape == ListShape::Plain ? 3 : 4;
    // Fills a card (or a row) from the current row; false when the options drop it.
    const auto read = [&](auto& card)
    {
        if ((options.skipNullFirm && st.IsNull(1)) || (options.skipNullName && st.IsNull(2)))
            return false;
        card.idBranch = st.Int(1);
        card.name = st.Text(2);
        if (!st.IsNull(noteColumn))
            card.userNote = st.Text(noteColumn);
        if (options.firmIds && !options.firmIds->empty() && !options.firmIds->count(card.idBranch))
            return false;
        // Column 3 is the row's comma list of office guids, and only guids also in options.offices
        // are kept. Example: "a,b,c" with offices {b,d} keeps {b}; with offices {d} the row is
        // dropped.
        if (options.shape == ListShape::WithOffices && options.offices)
        {
            std::set<std::string> guids;
            const std::string column = st.Text(3);
            if (!column.empty())
                SplitStringToSet(column, ",", guids);
            for (const std::string& g : guids)
                if (options.offices->count(g))
                    card.officeGuids.insert(g);
            if (card.officeGuids.empty())
                return false;
        }
        const std::string banner = st.Blob(0);
        if (!banner.empty())
            card.bannerFile = WriteBannerFile(banner, card.idBranch, options.kind);
        return true;
    };
    int appended = 0;
    if (!listCardsOnceEnabled)
    {
        while (st.Step())
        {
            FirmCard card;
            if (!read(card))
                continue;
            Append(out, std::move(card));
            ++appended;
        }
        return appended;
    }
    // Kept by the thread from one list to the next: its room is reused.
    thread_local std::vector<ListRow> rows;
    rows.clear();
    while (st.Step())
    {
        ListRow row;
        if (read(row))
            rows.push_back(std::move(row));
    }
    // Only outputs with reserve, such as std::vector, grow ahead here. Growth at least doubles: 10
    // cards in capacity 16 plus 20 rows need 30, so 32 is reserved.
    if constexpr (requires { out.reserve(size_t()); })
        if (out.size() + rows.size() > out.capacity())
            out.reserve(std::max(out.size() + rows.size(), out.capacity() * 2));
    // Fields are moved out of each row, leaving emptied strings in rows until the clear below.
    for (ListRow& row : rows)
    {
        FirmCard card;
        card.idBranch = row.idBranch;
        card.name = std::move(row.name);
        card.userNote = std::move(row.userNote);
        card.bannerFile = std::move(row.bannerFile);
        card.officeGuids = std::move(row.officeGuids);
        Append(out, std::move(card));
        ++appended;
    }
    rows.clear();
    return appended;
}

// True unless this environment variable is set, to any value. It is read once during static
// initialization and chooses the query that GetBannerFirms runs.
bool CDBWrapper::bannerFirmsFromBanners = std::getenv("TARVIX_BANNER_FIRMS_BY_CITY") == nullptr;

// Reads its own column layout, 2 to 8, instead of RunFirmList's. Column 0 holds the banner, saved
// with the "b" kind. Cards are appended; out is not cleared.
bool CDBWrapper::GetBannerFirms(std::vector<FirmCard>& out)
{
    Statement st(*this,
                 CityFilter(bannerFirmsFromBanners ? sql::kGetBannerFirmsFromBanners : sql::kGetBannerFirms));
    while (st.Step())
    {
        FirmCard card;
        card.idBranch = st.Int(2);
        card.name = st.Text(3);
        card.info = st.Text(4);
        card.keywords = st.Text(5);
        card.priority = st.Int(6);
        card.alias = st.Text(7);
        if (!st.IsNull(8))
            card.userNote = st.Text(8);
        SaveBannerToFile(st, 0, card, card.idBranch, "b");
        out.push_back(std::move(card));
    }
    return true;
}

bool CDBWrapper::GetNewBuildingFirms(std::vector<FirmCard>& out)
{
    ListOptions o;
    o.kind = "nov";
    // Rows with a null branch id or a null name are dropped.
    o.skipNullFirm = o.skipNullName = true;
    RunFirmList(sql::kGetNewBuildingFirms, nullptr, o, out);
    return true;
}

bool CDBWrapper::GetNetworkProviderFirms(std::vector<FirmCard>& out)
{
    ListOptions o;
    o.kind = "net";
    o.skipNullFirm = o.skipNullName = true;
    RunFirmList(sql::kGetNetworkProviderFirms, nullptr, o, out);
    return true;
}

bool CDBWrapper::GetBranchById(int32_t idBranch, std::vector<FirmCard>& out)
{
    RunFirmList(
        sql::kGetBranchById, [&](Statement& st) { st.Bind(1, idBranch); }, ListOptions(), out);
    return true;
}

// An empty offices set returns true at once, with no query and out unchanged. The options point at
// this by-value copy, which lives until RunFirmList returns.
bool CDBWrapper::GetBranchByIdWithOffices(int32_t idBranch, std::set<std::string> offices,
                                          std::vector<FirmCard>& out)
{
    if (offices.empty())
        return true;
    ListOptions o;
    o.shape = ListShape::WithOffices;
    o.offices = &offices;
    RunFirmList(
        sql::kGetBranchByIdWithOffices, [&](Statement& st) { st.Bind(1, idBranch); }, o, out);
    return true;
}

// A non-empty firmIds keeps only cards whose branch id it contains.
bool CDBWrapper::GetBranchesByRubric(int32_t idr, std::set<int32_t> firmIds, std::vector<FirmCard>& out)
{
    ListOptions o;
    o.firmIds = &firmIds;
    RunFirmList(
        sql::kGetBranchesByRubric, [&](Statement& st) { st.Bind(1, idr); }, o, out);
    return true;
}

bool CDBWrapper::GetBranchesByRubricWithOffices(int32_t idr, std::set<std::string> offices,
                                                std::vector<FirmCard>& out)
{
    if (offices.empty())
        return true;
    ListOptions o;
    o.shape = ListShape::WithOffices;
    o.offices = &offices;
    RunFirmList(
        sql::kGetBranchesByRubricWithOffices, [&](Statement& st) { st.Bind(1, idr); }, o, out);
    return true;
}

// Tries a rubric-name match first and stops as soon as that appends any card. Otherwise it runs
// the name search, binding the word pattern three times and the phone pattern once. Then it runs a
// tag search for each word longer than two bytes and one more for the whole pattern, all appending
// to the same out.
bool CDBWrapper::SearchBranchesByName(std::string text, std::set<int32_t> firmIds, std::vector<FirmCard>& out)
{
    text = AsciiLower(text);
    if (FindBranchesByRubricName(text, firmIds, out))
        return true;
    const std::string phone = PhonePattern(text);
    const std::string words = WordPattern(text, true);
    ListOptions o;
    o.firmIds = &firmIds;
    RunFirmList(
        sql::kSearchBranchesByName,
        [&](Statement& st)
        {
            st.Bind(1, words);
            st.Bind(2, words);
            st.Bind(3, words);
            st.Bind(4, phone);
        },
        o, out);
    // words ends with '*', so splitting it gives the separate words. WordPattern leaves them
    // unchanged, since '*' is not a separator. Example: "cafe*ok*" searches tags for "cafe" but
    // not for "ok".
    std::vector<std::string> parts;
    SplitString(words, "*", parts);
    for (const std::string& part : parts)
        if (part.size() > 2)
            SearchBranchesByTag(part, firmIds, out);
    SearchBranchesByTag(words, firmIds, out);
    return true;
}

bool CDBWrapper::SearchBranchesByInfo(std::string text, std::set<int32_t> firmIds, std::vector<FirmCard>& out)
{
    const std::string words = WordPattern(text, true);
    ListOptions o;
    o.firmIds = &firmIds;
    RunFirmList(
        sql::kSearchBranchesByInfo, [&](Statement& st) { st.Bind(1, words); }, o, out);
    return true;
}

// No tag search follows here. phone is built from the raw text, since PhonePattern lowers it
// itself.
bool CDBWrapper::SearchBranchesByNameWithOffices(std::string text, std::set<std::string> offices,
                                                 std::vector<FirmCard>& out)
{
    if (offices.empty())
        return true;
    const std::string phone = PhonePattern(text);
    if (FindBranchesByRubricNameWithOffices(AsciiLower(text), offices, out))
        return true;
    const std::string words = WordPattern(text, true);
    ListOptions o;
    o.shape = ListShape::WithOffices;
    o.offices = &offices;
    RunFirmList(
        sql::kSearchBranchesByNameWithOffices,
        [&](Statement& st)
        {
            st.Bind(1, words);
            st.Bind(2, words);
            st.Bind(3, words);
            st.Bind(4, phone);
        },
        o, out);
    return true;
}

bool CDBWrapper::SearchBranchesByInfoWithOffices(std::string text, std::set<std::string> offices,
                                                 std::vector<FirmCard>& out)
{
    if (offices.empty())
        return true;
    const std::string words = WordPattern(text, true);
    ListOptions o;
    o.shape = ListShape::WithOffices;
    o.offices = &offices;
    RunFirmList(
        sql::kSearchBranchesByInfoWithOffices, [&](Statement& st) { st.Bind(1, words); }, o, out);
    return true;
}

// Returns true only when at least one card was appended; SearchBranchesByName uses that to decide
// whether to stop. Lowering again changes nothing for text that is already lowered.
bool CDBWrapper::FindBranchesByRubricName(std::string text, std::set<int32_t> firmIds,
                                          std::vector<FirmCard>& out)
{
    const std::string lower = AsciiLower(text);
    ListOptions o;
    o.firmIds = &firmIds;
    return RunFirmList(
               sql::kFindBranchesByRubricName, [&](Statement& st) { st.Bind(1, lower); }, o, out) > 0;
}

bool CDBWrapper::FindBranchesByRubricNameWithOffices(std::string text, std::set<std::string> offices,
                                                     std::vector<FirmCard>& out)
{
    const std::string lower = AsciiLower(text);
    ListOptions o;
    o.shape = ListShape::WithOffices;
    o.offices = &offices;
    return RunFirmList(
               sql::kFindBranchesByRubricNameWithOffices, [&](Statement& st) { st.Bind(1, lower); }, o, out) >
           0;
}

// The pattern gets no trailing '*'.
bool CDBWrapper::SearchBranchesByTag(std::string text, std::set<int32_t> firmIds, std::vector<FirmCard>& out)
{
    const std::string words = WordPattern(text, false);
    ListOptions o;
    o.firmIds = &firmIds;
    return RunFirmList(
               sql::kSearchBranchesByTag, [&](Statement& st) { st.Bind(1, words); }, o, out) > 0;
}

// Text is not lowercased here; KeywordPattern only turns separators into '*'.
bool CDBWrapper::GetBranchesByKeyword(std::string text, std::vector<FirmCard>& out)
{
    const std::string pattern = KeywordPattern(text);
    RunFirmList(
        sql::kGetBranchesByKeyword, [&](Statement& st) { st.Bind(1, pattern); }, ListOptions(), out);
    return true;
}

bool CDBWrapper::GetFavoriteBranches(int32_t folderId, std::vector<FirmCard>& out)
{
    RunFirmList(
        sql::kGetFavoriteBranches, [&](Statement& st) { st.Bind(1, folderId); }, ListOptions(), out);
    return true;
}

bool CDBWrapper::GetBranchesAtAddress(std::string guid, std::vector<FirmCard>& out)
{
    const std::string id = GuidNormalization(guid);
    RunFirmList(
        sql::kGetBranchesAtAddress, [&](Statement& st) { st.Bind(1, id); }, ListOptions(), out);
    return true;
}

// Takes a std::deque, so RunFirmList skips its reserve step.
bool CDBWrapper::GetBranchesOnStreet(std::string guid, std::deque<FirmCard>& out)
{
    const std::string id = GuidNormalization(guid);
    RunFirmList(
        sql::kGetBranchesOnStreet, [&](Statement& st) { st.Bind(1, id); }, ListOptions(), out);
    return true;
}

// The Network shape reads the note from column 4 and applies no office filter.
bool CDBWrapper::GetNetworkProvidersAtAddress(std::string guid, std::vector<FirmCard>& out)
{
    const std::string id = GuidNormalization(guid);
    ListOptions o;
    o.shape = ListShape::Network;
    RunFirmList(
        sql::kGetNetworkProvidersAtAddress, [&](Statement& st) { st.Bind(1, id); }, o, out);
    return true;
}

// Keeps the Plain shape and drops rows with a null branch id, unlike the address variant.
bool CDBWrapper::GetNetworkProvidersOnStreet(std::string guid, std::deque<FirmCard>& out)
{
    const std::string id = GuidNormalization(guid);
    ListOptions o;
    o.skipNullFirm = true;
    RunFirmList(
        sql::kGetNetworkProvidersOnStreet, [&](Statement& st) { st.Bind(1, id); }, o, out);
    return true;
}
