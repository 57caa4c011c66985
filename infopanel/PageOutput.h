#pragma once
// Page output of the info panel: the paged text cut into pages with the
// paginator strip, the caption per side-panel mode, the map markers of the
// page and the back and forward history. The windows it drives are behind
// PageOutputHost, so the whole logic runs without a display.
#include <vector>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "core/Records.h"
#include "infopanel/PagedText.h"
#include "infopanel/TemplateStore.h"

class CDBWrapper;

namespace infopanel
{
class PageOutputHost
{
public:
    virtual void LoadInfoPanel(const std::string& page) = 0;
    virtual void LoadPaginator(const std::string& page) = 0;
    virtual void LayoutPanels() = 0;
    virtual void SetMarkers(const std::set<std::string>& guids) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void EnableBack(bool enable) = 0;
    virtual void EnableForward(bool enable) = 0;

protected:
    ~PageOutputHost() = default;
};

// An entry of the page history: the paged text, its caption, item count and
// the page of it shown.
struct HistoryEntry
{
    PagedText page;
    std::string title;
    int32_t itemCount = 0;
    int32_t pageIndex = 0;
};

// A ring of history entries, newest first; the oldest drops out past 20.
class PageHistory
{
public:
    static constexpr size_t kCapacity = 20;
    // Returns the page of the entry that dropped out (empty when none did).
    PagedText Push(HistoryEntry entry);
    bool Pop(HistoryEntry& entry);
    bool Empty() const { return entries_.empty(); }
    size_t Size() const { return entries_.size(); }
    const HistoryEntry& Newest() const { return entries_.front(); }
    PagedText& NewestPage() { return entries_.front().page; }
    void Clear() { entries_.clear(); }
    // Bytes the entries' pages keep.
    size_t Bytes() const;

private:
    std::deque<HistoryEntry> entries_;
};

constexpr int kModeCount = 5;

// Page count of a paged text ("<!--PAGES_n-->"), 0 without the marker.
int PageCount(const std::string& paged);
// A link of the paginator strip: the page it shows and its text ("…" for a
// gap). Every page of a short list has one; a long list shows its first and
// last pages, the page shown with its neighbours, and for each run of pages
// left out a "…" link to the middle of that run; such a strip also gets the
// page-number box (PageBox), where a number and Enter reach any page.
struct StripLink
{
    int page;
    bool gap;
};
std::vector<StripLink> StripLinks(int count, int shown);
// The page-number box of a strip of count pages; empty when every page has its link.
std::string PageBox(int count);
// The page (from 0) that a text typed into the box asks for: a number of
// pages from 1, brought within 1..count; -1 for anything else.
int PageFromBox(const std::string& typed, int count);
// True when the text carries the keep-the-markers marker (any letter case).
bool KeepsMarkers(const std::string& page);

// The per-mode state of the view that page output reads and writes; the view
// owns it (its mode switching uses it too), PageOutput works through these.
struct ModeState
{
    std::vector<PagedText>& pages;      // the whole text last shown per mode
    std::vector<std::string>& captions; // its caption
    std::vector<int>& counts;           // its item count
    std::vector<std::string>& prefixes; // fixed caption beginnings
    std::vector<int>& pageIndexes;      // the page of it shown
    bool& paginatorShown;
    // Office address guid -> firm id of the cards that carry the map markers.
    std::multimap<std::string, std::string>& markerFirms;
    // Pages shown since a page last set the markers.
    int& pagesSinceMarkers;
};

// A ModeState with storage of its own (five modes, the usual prefixes).
struct OwnedModeState
{
    OwnedModeState();
    ModeState Refs()
    {
        return {pages,       captions,       counts,      prefixes,
                pageIndexes, paginatorShown, markerFirms, pagesSinceMarkers};
    }
    std::vector<PagedText> pages;
    std::vector<std::string> captions, prefixes;
    std::vector<int> counts, pageIndexes;
    bool paginatorShown = false;
    std::multimap<std::string, std::string> markerFirms;
    int pagesSinceMarkers = 0;
};

class PageOutput
{
public:
    PageOutput(const InfoPanelTemplateMap& templates, std::string imagePath, PageOutputHost& host,
               ModeState state);
    void SetDb(CDBWrapper* db) { db_ = db; }
    void SetModeSource(std::function<int()> mode) { mode_ = std::move(mode); }
    void SetDebugPagePath(std::string path) { debugPagePath_ = std::move(path); }

    void ShowInfoPanelPage(const PagedText& text, int itemCount, bool addToHistory, bool remember, bool force,
                           bool renewMarkers);
    // The same, the text's storage taken: it becomes the mode's page, the page
    // left goes to the history without a copy, and the marker page is written
    // over in place.
    void ShowInfoPanelPage(PagedText&& text, int itemCount, bool addToHistory, bool remember, bool force,
                           bool renewMarkers);
    // An empty string with the storage of a page that left the state or the
    // history, for the next list page to be written into.
    std::string TakeSparePage();
    // Keeps the storage of a page that left the state, when it is the largest
    // so far, for TakeSparePage.
    void Recycle(std::string&& page);
    void Recycle(PagedText&& page) { Recycle(page.TakeStorage()); }
    // Shown texts give their storage as above; off: they are copied into the
    // state, the marker page and the history (a large city's list, tens of MB,
    // then lands in fresh memory several times per search).
    static bool keepPageStorageEnabled;
    // The paginator's links are put into the strip at once; off: one by one,
    // each after a search for the insert marker through the strip so far.
    static bool stripJoinedOnceEnabled;
    void BuildPaginator(const PagedText& paged, int pageIndex, std::string& pageText, std::string& stripPage);
    void ShowInfoPanelSubPage(int pageIndex);
    void OnHistoryBack();
    void OnHistoryForward();
    void GoBackSteps(int steps);
    // The steps back to the page whose cards carry the map markers: the pages
    // shown since, but no more than went into the back history since (paging
    // through a page adds none).
    int StepsBackToMarkerPage() const;
    void ShowObjectMarkers(const std::string& page);
    // The markers of every card of a paged text.
    void ShowObjectMarkers(const PagedText& paged);
    // A card closed on the page: the caption counts one less until the stored
    // list is shown again (a page of it, or the whole list), which brings the
    // closed cards and their count back.
    void DecrementModeItemCount();
    void RestoreClosedCards();
    // The mode's list was replaced from outside (its count set anew).
    void ForgetClosedCards(int mode) { Closed(mode) = 0; }

    int Mode() const;

    ModeState s;
    PageHistory historyBack;
    PageHistory historyForward;
    int& pagesSinceMarkers;

private:
    // The count of the mode's stored list, its closed cards included.
    int ListCount(int mode) const;
    std::set<std::string> MarkerGuids(const std::string& page);
    void WriteDebugCopy(const std::string& page) const;
    void ShowEntry(const HistoryEntry& entry);
    void UpdateHistoryButtons();
    void PushBack(HistoryEntry entry);
    // One step through the history: the page on show goes to the other list,
    // from's newest entry is shown.
    void StepHistory(PageHistory& from);
    void MarkersSet() { backPushesSinceMarkers_ = 0; }

    const InfoPanelTemplateMap& templates_;
    std::string imagePath_;
    PageOutputHost& host_;
    CDBWrapper* db_ = nullptr;
    std::function<int()> mode_;
    std::string debugPagePath_ = "info_panel.html";
    size_t backPushesSinceMarkers_ = 0;
    std::string spare_;
    // Cards closed per mode since its list was stored.
    mutable std::vector<int> closed_;
    int& Closed(int mode) const;
};
} // namespace infopanel
