/*
 * Shows info panel pages through a host: it builds the paginator strip for a paged text, loads the
 * page, sets the caption and the map markers, and keeps per-mode state (stored page, caption,
 * count, page index, closed cards). The back and forward histories hold a bounded number of
 * entries, and a history step moves the current page to the opposite history before showing the
 * popped entry. Two counters, pages shown since the markers were last set and back pushes since
 * then, give the number of back steps that lead to the page whose markers are on the map. A spare
 * string keeps the largest recycled page storage so it can be reused.
 */
#include "infopanel/PageOutput.h"

#include "core/DBWrapper.h"
#include "core/Helpers.h"
#include "platform/base/cp1251.h"

#include <algorithm>

namespace infopanel
{
namespace
{
// Matched against the upper-cased page, so the marker may be written in any letter case.
const char* const kKeepMarkers = "<!--NOT_RENEW_MAP_MARKERS-->";
}

// The newest entry goes to the front, and entries beyond kCapacity fall off the back. The page of
// the last entry dropped is returned so its storage can be recycled; if nothing was dropped, an
// empty PagedText is returned.
PagedText PageHistory::Push(HistoryEntry entry)
{
    entries_.push_front(std::move(entry));
    PagedText dropped;
    while (entries_.size() > kCapacity)
    {
        dropped = std::move(entries_.back().page);
        entries_.pop_back();
    }
    return dropped;
}

size_t PageHistory::Bytes() const
{
    size_t bytes = 0;
    for (const HistoryEntry& entry : entries_)
        bytes += entry.page.Bytes();
    return bytes;
}

// Takes the newest entry. When the history is empty it returns false and leaves the entry as it
// was.
bool PageHistory::Pop(HistoryEntry& entry)
{
    if (entries_.empty())
        return false;
    entry = std::move(entries_.front());
    entries_.pop_front();
    return true;
}

// Returns the number in the first "<!--PAGES_" marker that has at least one digit and a closing
// "-->", or 0 if there is none; e.g. "<!--PAGES_12-->" gives 12. A marker with no digits or no
// closing is skipped, and the search resumes one byte further on. Digits are read to the end, but
// they stop adding once the value reaches 100000000, so it cannot overflow.
int PageCount(const std::string& paged)
{
    static const std::string kMarker = "<!--PAGES_";
    for (size_t pos = paged.find(kMarker); pos != std::string::npos; pos = paged.find(kMarker, pos + 1))
    {
        size_t i = pos + kMarker.size();
        long value = 0;
        const size_t digits = i;
        while (i < paged.size() && paged[i] >= '0' && paged[i] <= '9')
        {
            if (value < 100000000)
                value = value * 10 + (paged[i] - '0');
            ++i;
        }
        if (i > digits && paged.compare(i, 3, "-->") == 0)
            return int(value);
    }
    return 0;
}

bool KeepsMarkers(const std::string& page)
{
    return cp1251::Upper(page).find(kKeepMarkers) != std::string::npos;
}

// Each vector has one slot per mode. The prefixes start the caption for modes 0 to 4, and mode 3's
// is empty, so its caption is the bare count.
OwnedModeState::OwnedModeState()
    : pages(kModeCount),
      captions(kModeCount), prefixes{"Организаций в списке: ", "Компьютерных сетей: ", "Новостроек: ", "",
                                     "Организаций в списке: "},
      counts(kModeCount), pageIndexes(kModeCount)
{
}

// The count of pages since markers starts from the value the given state carries.
PageOutput::PageOutput(const InfoPanelTemplateMap& templates, std::string imagePath, PageOutputHost& host,
                       ModeState state)
    : s(state), pagesSinceMarkers(state.pagesSinceMarkers), templates_(templates),
      imagePath_(std::move(imagePath)), host_(host)
{
}

// Without a mode callback the mode is 0. A mode outside the smallest of the five vectors also
// falls back to 0, so indexing them with the result stays in range.
int PageOutput::Mode() const
{
    const int m = mode_ ? mode_() : 0;
    const int n = int(std::min(
        {s.pages.size(), s.captions.size(), s.counts.size(), s.prefixes.size(), s.pageIndexes.size()}));
    return m >= 0 && m < n ? m : 0;
}

// When off, each strip link is inserted into the row separately, copying the row each time.
bool PageOutput::stripJoinedOnceEnabled = true;

namespace
{
// Seven links fit the strip at the panel's narrowest width.
constexpr int kAllUpTo = 7;
} // namespace

// With seven pages or fewer the strip already shows every link, so no box is made. Otherwise
// maxlength is the digit count of the page count; e.g. 123 pages gives maxlength 3.
std::string PageBox(int count)
{
    if (count <= kAllUpTo)
        return std::string();
    return "<input class=\"box\" object_type=\"page_box\" page_count=\"" + std::to_string(count) +
           "\" maxlength=\"" + std::to_string(std::to_string(count).size()) +
           "\" inputmode=\"numeric\" autocomplete=\"off\" placeholder=\"№\" title=\"Номер страницы (1–" +
           std::to_string(count) + "), затем Enter\">";
}

// Returns a zero-based page, or -1 for empty input, any non-digit, or a count below 1. Blanks and
// tabs around the text are trimmed and leading zeros dropped. More than nine significant digits
// means the last page; otherwise the number is clamped to 1..count. So "0" gives page 0, and "250"
// with 12 pages gives page 11.
int PageFromBox(const std::string& typed, int count)
{
    const size_t from = typed.find_first_not_of(" \t");
    const std::string text = from == std::string::npos
                                 ? std::string()
                                 : typed.substr(from, typed.find_last_not_of(" \t") + 1 - from);
    if (text.empty() || count < 1 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    // Long runs of digits are beyond any count: no overflow to read them.
    const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
    if (digits.size() > 9)
        return count - 1;
    const int n = digits.empty() ? 0 : std::stoi(digits);
    return std::clamp(n, 1, count) - 1;
}

// With seven pages or fewer every page gets a link. Otherwise the first page, the last page and
// the shown page's neighbours are kept. A hole of one page between kept pages is filled with that
// page, and a wider hole gets a gap link to its middle page. For example, count 20 and shown 9
// keeps {0,8,9,10,19} and gives 0, gap 4, 8, 9, 10, gap 14, 19.
std::vector<StripLink> StripLinks(int count, int shown)
{
    std::vector<StripLink> links;
    if (count <= kAllUpTo)
    {
        for (int i = 0; i < count; ++i)
            links.push_back({i, false});
        return links;
    }
    std::set<int> pages = {0, count - 1};
    for (int i = shown - 1; i <= shown + 1; ++i)
        if (i >= 0 && i < count)
            pages.insert(i);
    int previous = -1;
    for (int i : pages)
    {
        if (previous >= 0 && i - previous == 2)
            links.push_back({previous + 1, false});
        else if (previous >= 0 && i - previous > 2)
            links.push_back({(previous + i) / 2, true});
        links.push_back({i, false});
        previous = i;
    }
    return links;
}

// Writes page p of the text into pageText. If the text has no page start, the whole text is shown
// with no strip. A strip is built and loaded only for more than one page, and paginatorShown
// records whether it was. The panels are laid out on every path.
void PageOutput::BuildPaginator(const PagedText& paged, int p, std::string& pageText, std::string& stripPage)
{
    s.paginatorShown = false;
    pageText.clear();
    const int count = paged.PageCount();
    if (paged.Page(p, pageText) == PagedText::kNoStart)
    {
        host_.LayoutPanels();
        pageText = paged.Text();
        return;
    }
    stripPage.clear();
    if (count > 1)
    {
        stripPage = Template(templates_, "paginator_main");
        std::string row = Template(templates_, "paginator");
        // Links are joined and put in once (a large list has a thousand);
        // a link carrying the insert marker itself is where the next ones go,
        // so the links so far are put in before it.
        static const std::string kInsertPlace = "<!--PAGE_INSERT_PLACE-->";
        std::string links;
        for (const StripLink& link : StripLinks(count, p))
        {
            const int i = link.page;
            std::string item = Template(templates_, "paginator_page");
            ReplaceAll(item, "<!--PAGE_INDEX-->", std::to_string(i));
            ReplaceAll(item, "<!--PAGE_TEXT-->", link.gap ? std::string("…") : std::to_string(i + 1));
            std::string cls;
            if (link.gap)
                cls = "class=\"gap\"";
            else if (i == p)
                cls = i == 0           ? "class=\"act_first\""
                      : i == count - 1 ? "class=\"act_last\""
                                       : "class=\"act\"";
            else if (i == count - 1)
                cls = "class=\"last\"";
            ReplaceAll(item, "<!--PAGE_CLASS-->", cls);
            if (!stripJoinedOnceEnabled)
            {
                InsertBefore(row, kInsertPlace, item);
                continue;
            }
            links += item;
            if (item.find(kInsertPlace) != std::string::npos)
            {
                InsertBefore(row, kInsertPlace, links);
                links.clear();
            }
        }
        // Links after the last item that carries the insert marker still go in, before the marker.
        if (!links.empty())
            InsertBefore(row, kInsertPlace, links);
        ReplaceAll(stripPage, "<!--PAGINATOR-->", row);
        ReplaceAll(stripPage, "<!--PAGE_BOX-->", PageBox(count));
        ReplaceAll(stripPage, "<!--INFO_PANEL_IMG_PATH-->", imagePath_);
        host_.LoadPaginator(stripPage);
        s.paginatorShown = true;
    }
    host_.LayoutPanels();
}

// The copy is the page as the panel gets it: UTF-8, as its templates declare.
void PageOutput::WriteDebugCopy(const std::string& page) const
{
    if (!debugPagePath_.empty())
        WriteStringToFile(cp1251::ToUtf8(page), debugPagePath_);
}

// Reads the firm ids and filters of the page's cards and asks the directory for their office
// guids, which also fills s.markerFirms. Without a directory the set is empty and markerFirms is
// cleared.
std::set<std::string> PageOutput::MarkerGuids(const std::string& page)
{
    std::set<std::string> firmIds, filters, guids;
    ExtractFirmCardIds(page, firmIds, filters);
    if (db_)
        db_->GetOfficeGuids(firmIds, filters, guids, s.markerFirms);
    else
        s.markerFirms.clear();
    return guids;
}

// Shows the first page of the text in the current mode. A mode-0 list that is remembered and added
// to history pushes the previously stored list to back history, but only if that list had cards.
// Renewing the markers resets the count of pages since markers; otherwise the count grows.
void PageOutput::ShowInfoPanelPage(const PagedText& text, int itemCount, bool addToHistory, bool remember,
                                   bool force, bool renewMarkers)
{
    const int mode = Mode();
    std::string page, strip;
    BuildPaginator(text, 0, page, strip);
    // The paginator and the layout have already run here, so an unchanged page still gets its
    // strip rebuilt.
    if (!force && s.pages[size_t(mode)] == text)
        return;
    const std::set<std::string> guids = MarkerGuids(page);
    if (mode == 0 && addToHistory && remember && s.counts[0] > 0)
    {
        // ListCount counts closed cards too, since the stored text still holds them.
        PushBack({s.pages[0], s.captions[0], ListCount(0), s.pageIndexes[0]});
        host_.EnableBack(true);
    }
    s.pageIndexes[size_t(mode)] = 0;
    WriteDebugCopy(page);
    host_.LoadInfoPanel(page);
    const std::string caption = s.prefixes[size_t(mode)] + std::to_string(itemCount);
    if (renewMarkers)
    {
        pagesSinceMarkers = 0;
        host_.SetMarkers(guids);
        MarkersSet();
    }
    else
        ++pagesSinceMarkers;
    if (remember)
    {
        s.pages[size_t(mode)] = text;
        s.captions[size_t(mode)] = caption;
        s.counts[size_t(mode)] = itemCount;
        // A newly stored page starts with no closed cards.
        Closed(mode) = 0;
    }
    host_.SetCaption(caption);
}

// When off, the moving overload just calls the copying one.
bool PageOutput::keepPageStorageEnabled = true;

void PageOutput::ShowInfoPanelPage(PagedText&& text, int itemCount, bool addToHistory, bool remember,
                                   bool force, bool renewMarkers)
{
    if (!keepPageStorageEnabled)
    {
        ShowInfoPanelPage(static_cast<const PagedText&>(text), itemCount, addToHistory, remember, force,
                          renewMarkers);
        return;
    }
    // As the copying overload, step for step; the pages change hands where it
    // assigns them.
    const int mode = Mode();
    std::string page, strip;
    BuildPaginator(text, 0, page, strip);
    if (!force && s.pages[size_t(mode)] == text)
    {
        Recycle(std::move(text));
        return;
    }
    const std::set<std::string> guids = MarkerGuids(page);
    // The entry's page is the mode's page, moved in when the text replaces it.
    const bool pushed = mode == 0 && addToHistory && remember && s.counts[0] > 0;
    if (pushed)
    {
        // The entry starts with an empty page, which the remember step below swaps with the stored
        // list. The page that the push drops is recycled.
        Recycle(historyBack.Push({PagedText(), s.captions[0], ListCount(0), s.pageIndexes[0]}));
        ++backPushesSinceMarkers_;
        host_.EnableBack(true);
    }
    s.pageIndexes[size_t(mode)] = 0;
    WriteDebugCopy(page);
    host_.LoadInfoPanel(page);
    const std::string caption = s.prefixes[size_t(mode)] + std::to_string(itemCount);
    if (renewMarkers)
    {
        pagesSinceMarkers = 0;
        host_.SetMarkers(guids);
        MarkersSet();
    }
    else
        ++pagesSinceMarkers;
    if (remember)
    {
        if (pushed)
            historyBack.NewestPage().Swap(s.pages[0]);
        // When pushed, the mode is 0 and text receives the empty placeholder. Otherwise text
        // receives the old stored page, and that is what gets recycled.
        s.pages[size_t(mode)].Swap(text);
        s.captions[size_t(mode)] = caption;
        s.counts[size_t(mode)] = itemCount;
        Closed(mode) = 0;
    }
    Recycle(std::move(text));
    host_.SetCaption(caption);
}

// Only the largest-capacity string seen is kept; a smaller one is released.
void PageOutput::Recycle(std::string&& page)
{
    if (page.capacity() > spare_.capacity())
        spare_ = std::move(page);
}

// Hands out the spare storage emptied but with its capacity, and leaves spare_ empty.
std::string PageOutput::TakeSparePage()
{
    std::string page;
    page.swap(spare_);
    page.clear();
    return page;
}

// p is zero-based. A stored page that keeps markers leaves the map as it is and only counts one
// more page.
void PageOutput::ShowInfoPanelSubPage(int p)
{
    const int mode = Mode();
    // The page comes from the stored list, closed cards included.
    RestoreClosedCards();
    s.pageIndexes[size_t(mode)] = p;
    std::string page, strip;
    BuildPaginator(s.pages[size_t(mode)], p, page, strip);
    const std::set<std::string> guids = MarkerGuids(page);
    host_.LoadInfoPanel(page);
    if (s.pages[size_t(mode)].KeepsMarkers())
        ++pagesSinceMarkers;
    else
    {
        host_.SetMarkers(guids);
        pagesSinceMarkers = 0;
        MarkersSet();
    }
}

void PageOutput::PushBack(HistoryEntry entry)
{
    historyBack.Push(std::move(entry));
    ++backPushesSinceMarkers_;
}

// The smaller of the pages shown since markers were set and the back pushes since then; a negative
// page count is treated as 0.
int PageOutput::StepsBackToMarkerPage() const
{
    return int(std::min<size_t>(size_t(std::max(pagesSinceMarkers, 0)), backPushesSinceMarkers_));
}

// Shows the entry at its saved page index, sets the markers from that page, and makes the entry
// the mode's stored state with no closed cards.
void PageOutput::ShowEntry(const HistoryEntry& entry)
{
    const int mode = Mode();
    std::string page, strip;
    BuildPaginator(entry.page, entry.pageIndex, page, strip);
    host_.LoadInfoPanel(page);
    ShowObjectMarkers(page);
    s.pages[size_t(mode)] = entry.page;
    s.captions[size_t(mode)] = s.prefixes[size_t(mode)] + std::to_string(entry.itemCount);
    s.counts[size_t(mode)] = entry.itemCount;
    Closed(mode) = 0;
    s.pageIndexes[size_t(mode)] = entry.pageIndex;
    host_.SetCaption(s.captions[size_t(mode)]);
    UpdateHistoryButtons();
}

void PageOutput::UpdateHistoryButtons()
{
    host_.EnableBack(!historyBack.Empty());
    host_.EnableForward(!historyForward.Empty());
}

// If the current page has cards, it goes to the opposite history: back steps push it forward, and
// forward steps push it back through PushBack, which counts the push. Before it is saved, the
// stored page loses its keep-markers mark.
void PageOutput::StepHistory(PageHistory& from)
{
    if (from.Empty())
        return;
    const int mode = Mode();
    pagesSinceMarkers = 0;
    PagedText& stored = s.pages[size_t(mode)];
    if (stored.KeepsMarkers())
        stored.DropKeepMarkers();
    if (s.counts[size_t(mode)] > 0)
    {
        HistoryEntry current{stored, s.captions[size_t(mode)], ListCount(mode), s.pageIndexes[size_t(mode)]};
        if (&from == &historyBack)
            historyForward.Push(std::move(current));
        else
            PushBack(std::move(current));
    }
    HistoryEntry entry;
    from.Pop(entry);
    ShowEntry(entry);
}

void PageOutput::OnHistoryBack()
{
    StepHistory(historyBack);
}

void PageOutput::OnHistoryForward()
{
    StepHistory(historyForward);
}

// The page count since markers is reset even when nothing is done.
void PageOutput::GoBackSteps(int steps)
{
    pagesSinceMarkers = 0;
    if (steps <= 0 || historyBack.Empty())
        return;
    const int mode = Mode();
    // The page being left goes forward, so one forward step returns to it.
    if (s.counts[size_t(mode)] > 0)
        historyForward.Push(
            {s.pages[size_t(mode)], s.captions[size_t(mode)], ListCount(mode), s.pageIndexes[size_t(mode)]});
    HistoryEntry entry;
    // The entries popped along the way are discarded. If there are fewer than steps entries, it
    // stops at the oldest one.
    for (int i = 0; i < steps && historyBack.Pop(entry); ++i)
    {
    }
    ShowEntry(entry);
}

// An empty page clears the marker firms and the markers.
void PageOutput::ShowObjectMarkers(const std::string& page)
{
    MarkersSet();
    if (page.empty())
    {
        s.markerFirms.clear();
        host_.SetMarkers({});
        return;
    }
    host_.SetMarkers(MarkerGuids(page));
}

// A whole (unpaged) text is passed by reference; otherwise the text is composed.
void PageOutput::ShowObjectMarkers(const PagedText& paged)
{
    if (const std::string* whole = paged.Whole())
        ShowObjectMarkers(*whole);
    else
        ShowObjectMarkers(paged.Text());
}

// Grows closed_ with zeros on demand, so any non-negative mode is valid, even from const methods.
int& PageOutput::Closed(int mode) const
{
    if (closed_.size() <= size_t(mode))
        closed_.resize(size_t(mode) + 1, 0);
    return closed_[size_t(mode)];
}

// The count as first listed: the cards shown plus the ones closed.
int PageOutput::ListCount(int mode) const
{
    return s.counts[size_t(mode)] + Closed(mode);
}

// Closed cards count again, and the caption shows the full count.
void PageOutput::RestoreClosedCards()
{
    const int mode = Mode();
    if (Closed(mode) == 0)
        return;
    s.counts[size_t(mode)] += Closed(mode);
    Closed(mode) = 0;
    s.captions[size_t(mode)] = s.prefixes[size_t(mode)] + std::to_string(s.counts[size_t(mode)]);
    host_.SetCaption(s.captions[size_t(mode)]);
}

void PageOutput::DecrementModeItemCount()
{
    const int mode = Mode();
    // The stored list keeps the card: shown again, it counts again.
    ++Closed(mode);
    // For example, 5 cards with one closed gives a count of 4 and 1 closed, while ListCount stays
    // 5.
    --s.counts[size_t(mode)];
    s.captions[size_t(mode)] = s.prefixes[size_t(mode)] + std::to_string(s.counts[size_t(mode)]);
    host_.SetCaption(s.captions[size_t(mode)]);
}
} // namespace infopanel
