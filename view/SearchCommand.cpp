/*
 * Turns the two search fields into one shown answer. RunSearch drops any stale database error,
 * then sends the input to the circle search when the radius tool is on, to TypedWhat when no Что
 * row was taken, or else to TakenWhat. Those two read the Где row's kind through DecideWhere. They
 * then either hand off to RadiusSearchAround or collect an area's firm ids through the host and
 * build a page limited to them. Every empty result goes through EmptyAnswerPage, which reads the
 * pending error, so a failed query shows an error page rather than a not-found page.
 */
#include "view/SearchCommand.h"

#include "platform/base/cp1251.h"
#include "view/HouseFilter.h"

#include <charconv>
#include <utility>

namespace search
{
namespace
{
// Rows may be shorter than the column asked for; a missing column reads as a shared static empty
// string, so callers may keep the reference.
const std::string& Column(const suggest::Row& row, size_t i)
{
    static const std::string empty;
    return i < row.size() ? row[i] : empty;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    // Compares only the first prefix.size() bytes under the cp1251 case rules; a text shorter than
    // the prefix never matches.
    return text.size() >= prefix.size() && cp1251::CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}
} // namespace

WhereDecision DecideWhere(const std::string& kind, bool whatTaken)
{
    // Stations and stops always get the 600 radius. A "место" gets 400 only when Что was taken,
    // and a "дом" becomes a radius search only then, otherwise an address area.
    if (kind == "метро" || StartsWithNoCase(kind, "остановка"))
        return {WhereAction::Radius, kRadiusStation};
    if (kind == "место")
        return {WhereAction::Radius, whatTaken ? kRadiusNear : kRadiusStation};
    if (kind == "дом")
        return whatTaken ? WhereDecision{WhereAction::Radius, kRadiusNear}
                         : WhereDecision{WhereAction::AtAddress};
    if (kind == "улица")
        return {WhereAction::OnStreet};
    if (kind == "микрорайон")
        return {WhereAction::InSubdistrict};
    if (kind == "округ")
        return {WhereAction::InOkrug};
    if (kind == "район")
        return {WhereAction::InDistrict};
    return {WhereAction::None};
}

int32_t RowId(const suggest::Row& row)
{
    const std::string& text = Column(row, 4);
    int32_t id = -1;
    const char* end = text.data() + text.size();
    // The whole column must parse: "12" gives 12, while "12a", " 12", an empty column or a value
    // beyond int32_t gives -1.
    const auto [ptr, ec] = std::from_chars(text.data(), end, id);
    if (text.empty() || ec != std::errc() || ptr != end)
        return -1;
    return id;
}

bool IsRubricRow(const suggest::Row& row)
{
    return Column(row, 2) == "рубрика";
}

namespace
{
// An empty answer: the search failed (never shown as "nothing found") or it
// found nothing.
std::string EmptyAnswerPage(SearchHost& host, const std::string& first, const std::string& second)
{
    // Taking the error also clears it, so only the first empty answer after a failure shows the
    // error page.
    const std::string error = host.TakeSearchError();
    return error.empty() ? host.BuildNotFoundPage(first, second)
                         : host.BuildSearchErrorPage(first, second, error);
}

void TypedWhat(SearchHost& host, const SearchInput& in)
{
    const std::string text = suggest::Trim(in.whatText);
    const bool hasWhere = !in.whereRow.empty();
    const std::string& kind = Column(in.whereRow, 2);
    const std::string& guid = Column(in.whereRow, 4);
    int count = 0;
    // kMinWhatLength counts bytes of the trimmed text. A short Что runs no search; with a Где row
    // it only shows the object's hint, flag 0 for a "место" and 1 for other kinds.
    if (text.size() < kMinWhatLength)
    {
        if (hasWhere)
            host.ShowObjectHint(guid, kind == "место" ? 0 : 1);
        return;
    }
    if (!hasWhere)
    {
        infopanel::PagedText page = host.BuildTextSearchPage(text, count, {}, std::string());
        if (count == 0)
            page = EmptyAnswerPage(host, text, std::string());
        host.ShowPage(std::move(page), count);
        if (count > 0)
            host.ShowFoundOnMap();
        return;
    }
    // whatTaken is false here, so a "дом" gives an address area instead of a radius.
    const WhereDecision where = DecideWhere(kind, false);
    if (where.action == WhereAction::Radius)
    {
        RadiusSearchAround(host, in, guid, where.radius);
        return;
    }
    std::set<int32_t> ids;
    // An unknown kind collects nothing and so ends in the empty answer.
    if (where.action != WhereAction::None)
        host.CollectArea(where.action, guid, ids);
    if (ids.empty())
    {
        // The page built for id -1 is dropped; only the count it leaves goes to ShowPage with the
        // empty answer.
        host.BuildFirmByIdPage(-1, count, std::string());
        infopanel::PagedText page = EmptyAnswerPage(host, text, in.whereText);
        host.ShowObjectHint(guid, 0);
        host.ShowPage(std::move(page), count);
        return;
    }
    infopanel::PagedText page = host.BuildTextSearchPage(text, count, ids, guid);
    if (count == 0)
    {
        page = EmptyAnswerPage(host, text, in.whereText);
        host.ShowObjectHint(guid, 0);
    }
    // The map centres on the object whether or not firms were found.
    host.CenterOnObject(guid);
    host.ShowPage(std::move(page), count);
}

void TakenWhat(SearchHost& host, const SearchInput& in)
{
    host.SwitchToSearchResults();
    const int32_t id = RowId(in.whatRow);
    const bool rubric = IsRubricRow(in.whatRow);
    const std::string& kind = Column(in.whereRow, 2);
    const std::string& guid = Column(in.whereRow, 4);
    int count = 0;
    if (in.whereRow.empty())
    {
        // Without Где, any kind containing "рубрика" lists the rubric's firms; the area branch
        // below uses IsRubricRow's exact match.
        infopanel::PagedText page = Column(in.whatRow, 2).find("рубрика") != std::string::npos
                                        ? host.BuildRubricFirmsPage(id, count, {}, std::string())
                                        : host.BuildFirmByIdPage(id, count, std::string());
        host.ShowPage(std::move(page), count);
        if (count > 0)
            host.ShowFoundOnMap();
        return;
    }
    const WhereDecision where = DecideWhere(kind, true);
    if (where.action == WhereAction::Radius)
    {
        RadiusSearchAround(host, in, guid, where.radius);
        return;
    }
    std::set<int32_t> ids;
    if (where.action != WhereAction::None)
        host.CollectArea(where.action, guid, ids);
    if (ids.empty())
    {
        host.BuildFirmByIdPage(-1, count, std::string());
        host.ShowObjectHint(guid, 0);
        infopanel::PagedText page = EmptyAnswerPage(host, in.whatText, in.whereText);
        host.ShowPage(std::move(page), count);
        return;
    }
    infopanel::PagedText page;
    // A taken firm is shown only when its id lies in the area; otherwise the page is built for id
    // -1.
    if (rubric)
        page = host.BuildRubricFirmsPage(id, count, ids, guid);
    else if (ids.count(id))
        page = host.BuildFirmByIdPage(id, count, guid);
    else
        page = host.BuildFirmByIdPage(-1, count, std::string());
    // Unlike TypedWhat, the map centres on the object only when something was found.
    if (count == 0)
    {
        page = EmptyAnswerPage(host, in.whatText, in.whereText);
        host.ShowObjectHint(guid, 0);
    }
    else
        host.CenterOnObject(guid);
    host.ShowPage(std::move(page), count);
}

infopanel::PagedText RowPage(SearchHost& host, const suggest::Row& row, int& count,
                             const std::set<std::string>& ids)
{
    const int32_t id = RowId(row);
    return IsRubricRow(row) ? host.BuildRubricFirmsPageWithOffices(id, count, ids)
                            : host.BuildFirmByIdPageWithOffices(id, count, ids);
}
} // namespace

void RunSearch(SearchHost& host, const SearchInput& in)
{
    // A failure left from an earlier search is discarded so only this search's errors are
    // reported; the radius tool takes precedence over both fields.
    host.TakeSearchError(); // a failure before this search is not its own
    if (in.radiusTool)
        RadiusSearchInCircle(host, in);
    else if (in.whatRow.empty())
        TypedWhat(host, in);
    else
        TakenWhat(host, in);
}

void RadiusSearchInCircle(SearchHost& host, const SearchInput& in)
{
    host.TakeSearchError();
    const std::string text = suggest::Trim(in.whatText);
    int count = 0;
    // Only typed text must reach kMinWhatLength; a taken row skips the check. The empty answer
    // names the typed text or the row's first column, with kInRadius as its second part.
    if (in.whatRow.empty() && text.size() < kMinWhatLength)
        return;
    const std::set<std::string> ids = host.GUIDsInCircle();
    const std::string& first = in.whatRow.empty() ? text : Column(in.whatRow, 0);
    if (ids.empty())
    {
        host.ShowPage(EmptyAnswerPage(host, first, kInRadius), 0);
        return;
    }
    infopanel::PagedText page = in.whatRow.empty() ? host.BuildTextSearchPageWithOffices(text, count, ids)
                                                   : RowPage(host, in.whatRow, count, ids);
    if (count == 0)
        page = EmptyAnswerPage(host, first, kInRadius);
    host.ShowPage(std::move(page), count);
}

void RadiusSearchAround(SearchHost& host, const SearchInput& in, const std::string& guid, int radius)
{
    host.TakeSearchError();
    const std::string text = suggest::Trim(in.whatText);
    int count = 0;
    if (in.whatRow.empty())
    {
        if (text.size() < kMinWhatLength)
            return;
        const std::set<std::string> ids = host.GUIDsAround(guid, radius);
        if (ids.empty())
            return;
        // A typed search that finds nothing without an error shows the builder's own page, not a
        // not-found page; an empty GUID set shows nothing at all.
        infopanel::PagedText page = host.BuildTextSearchPageWithOffices(text, count, ids);
        if (count == 0)
            if (const std::string error = host.TakeSearchError(); !error.empty())
                page = host.BuildSearchErrorPage(text, in.whereText, error);
        host.ShowPage(std::move(page), count);
        return;
    }
    const std::set<std::string> ids = host.GUIDsAround(guid, radius);
    if (ids.empty())
        return;
    infopanel::PagedText page = RowPage(host, in.whatRow, count, ids);
    // Hint and centring use the Где row's guid column, which both callers also pass as guid.
    const std::string& whereGuid = Column(in.whereRow, 4);
    if (count == 0)
    {
        page = EmptyAnswerPage(host, text, in.whereText);
        host.ShowObjectHint(whereGuid, 0);
        host.ShowPage(std::move(page), count);
        return;
    }
    host.ShowPage(std::move(page), count);
    host.CenterOnObject(whereGuid);
}
} // namespace search
