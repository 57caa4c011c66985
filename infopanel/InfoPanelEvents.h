#pragma once
// What the info panel's pages do: hover texts, clicks on cards, buttons and
// links, the card's context menu, the card operations on the page (expand,
// collapse, remove, the user's note, map markers, articles), the paginator
// strip and the side panel's links, and the map markers' hover and click on
// the cards. Pages are reached through platform/dom; the windows, dialogs and
// the map through InfoPanelHost, so everything runs on an in-memory page too.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/dom/dom.h"

class CDBWrapper;

namespace infopanel
{
class PageComposer;

struct MenuItem
{
    int id = 0; // 0: separator
    std::string text;
    std::vector<MenuItem> subItems; // a sub-menu when not empty
};

struct FolderName
{
    int id = 0;
    std::string name;
};

// Context menu commands of a card.
enum CardCommand
{
    kCmdCopy = 1,
    kCmdNote = 2,
    kCmdError = 3,
    kCmdSms = 4,
    kCmdWindow = 5,
    kCmdRemove = 6,
    kCmdPrint = 7,
    kCmdFolderBase = 1000,
};

class InfoPanelHost
{
public:
    virtual int PanelMode() = 0;
    virtual std::vector<FolderName> FavoritesFolders() = 0;
    virtual void ShowTooltip(POINT screen, const std::string& text) = 0;
    virtual void HideTooltip() = 0;
    virtual void RepaintInfoPanel() = 0;
    virtual void UpdateInfoPanel() = 0;
    virtual void FocusInfoPanel() = 0;
    // Shows the menu at the cursor; the chosen command, 0 when dismissed.
    virtual int TrackMenu(const std::vector<MenuItem>& items) = 0;
    // Runs a command from the GUI loop once the page event being handled has
    // returned: the page calls it makes can then be answered.
    virtual void RunLater(std::function<void()> command) = 0;
    virtual bool EditNote(std::string& note, POINT screen) = 0; // true on OK
    // Tells the user that something they did was not done.
    virtual void ShowError(const std::string& text) = 0;
    virtual void ShowSmsDialog(int firmId) = 0;
    virtual void ShowErrorDialog(int firmId) = 0;
    virtual void ShowFirmCardDialog(int firmId) = 0;
    // The favourites folders' menu at the cursor: the chosen folder, 0 when none.
    virtual int ChooseFavoritesFolder() = 0;
    virtual void AddToFavorites(int firmId, int folderId) = 0;
    // False when the firm stays in its folder because the change could not be
    // written (the user has been told); the card then stays on the page.
    virtual bool RemoveFromFavorites(int firmId) = 0;
    virtual void ShowFavoritesFolder(int folderId) = 0;
    virtual void RedisplayCurrentPage(int how) = 0;
    virtual void ShowRubricFirms(int rubricId) = 0;
    virtual void ShowKeywordFirms(const std::string& keyword) = 0;
    virtual void ShowNetworkProviders() = 0;
    virtual void ShowInfoPanelSubPage(int pageIndex) = 0;
    virtual void StartPrintPreview(bool printFirms, bool printMap) = 0;
    virtual void PrintFirmCardWindow() = 0; // the card window's own list
    virtual void CopyToClipboard(const std::string& text) = 0;
    virtual void OpenUrl(const std::string& url) = 0; // http, https, mailto only
    virtual std::string SiteUrl() = 0;                // the maker's site, no final "/"
    virtual void ShowFirmReviews(int firmId) = 0;
    virtual void ShowFirmPhotos(int firmId) = 0;
    virtual void ShowAddReview(int firmId) = 0;
    virtual void ShowAddPhoto(int firmId) = 0;
    virtual void HideReviewsDialog() = 0;
    virtual void HideAddReviewDialog() = 0;
    virtual void StartFirmInfoWorker(int firmId, const std::string& context) = 0;
    // An article viewer was started: it is reaped when it ends.
    virtual void ArticleViewerStarted() = 0;
    // Map.
    virtual void SetMarkers(const std::set<std::string>& guids) = 0;
    virtual void ShowObjectHint(const std::string& guid) = 0;
    virtual void SelectServiceArea(int serviceId) = 0;
    virtual void ShowPublicRoute(const std::string& id) = 0;
    virtual void CenterOnObject(const std::string& id) = 0;
    virtual void SetPosStop(const std::string& id) = 0;
    virtual void SetDrawSelectedIndexMT(const std::string& index) = 0;
    virtual int DrawIndexMT() = 0;
    virtual void SetDrawIndexMT(int index) = 0;

protected:
    ~InfoPanelHost() = default;
};

// Told when a note could not be written to the user database.
extern const char* const kNoteNotSavedMessage;

// Decimal id of an attribute text; fallback when the text is no integer.
int ParseId(const std::u16string& text, int fallback);
// Hover text of a button class; empty when none applies.
std::string HoverText(const std::u16string& className);
// Addresses of the site and e-mail links.
std::string SiteAddress(std::string href);
std::string EmailAddress(std::string href);

class InfoPanelEvents
{
public:
    InfoPanelEvents(PageComposer& composer, InfoPanelHost& host);
    void SetDb(CDBWrapper* db) { db_ = db; }
    // The help viewer started for articles ("xchm" unless set).
    void SetArticleViewer(std::string program) { viewer_ = std::move(program); }

    // The outcome of a command chosen in a page's menu: the firm whose card
    // left the list (0: none) and whether the page was handled.
    using Outcome = std::function<void(int removedId, bool handled)>;
    // A page event of a firm page: context "main" (info panel) or "extern"
    // (the card window). removedId is the firm whose card left the list.
    // A command chosen in a menu the event opens runs after the event has
    // returned (InfoPanelHost::RunLater); its outcome goes to later.
    void OnInfoPanelEvent(dom::IDomElement* src, const std::u16string& type, const std::string& context,
                          int& removedId, bool& handled, Outcome later = {});
    // key: the key code of a key event (Enter in the page-number box moves to its page).
    void OnPaginatorEvent(dom::IDomElement* src, const std::u16string& type, long key = 0);
    void OnSidePanelEvent(dom::IDomElement* src, const std::u16string& type);

    // Card operations.
    // A collapsed card opened with the address filter it carries.
    void OpenCollapsedCard(dom::IDomDocument* doc, dom::IDomElement* card, const std::string& context);
    void ExpandFirmCard(dom::IDomDocument* doc, dom::IDomElement* card, const std::u16string& firmId,
                        const std::string& context, const std::string& filter);
    void CollapseFirmCard(dom::IDomDocument* doc, dom::IDomElement* card, int firmId);
    // A card closed in the card window ("extern") leaves no favourites folder.
    // False when the card stays (its firm could not leave the favourites folder).
    bool RemoveFirmCard(dom::IDomDocument* doc, int firmId, const std::string& context = "main");
    void UpdateUserInfoBlock(dom::IDomDocument* doc, int firmId, const std::string& note);
    void RefreshMapMarkers(dom::IDomDocument* doc);
    // Every card's star filled while a favourites folder holds its firm.
    void ShowFavoriteStars(dom::IDomDocument* doc);
    bool OpenFirmArticle(int firmId, int articleId);

    // Map markers on the shown cards.
    void MarkerFocused(dom::IDomDocument* doc, const std::string& objectId,
                       const std::multimap<std::string, std::string>& markerFirms);
    void MarkerClicked(dom::IDomDocument* doc, const std::string& objectId);
    const std::vector<std::string>& HighlightedFirms() const { return highlighted_; }

private:
    void EditUserNote(dom::IDomDocument* doc, int firmId);
    void Hover(dom::IDomElement* src);
    void ContextMenu(dom::IDomDocument* doc, dom::IDomElement* src, const std::string& context,
                     Outcome later);
    void CardCommand(dom::IDomDocument* doc, int command, int firmId, const std::string& filter,
                     const std::string& context, int& removedId, bool& handled);
    std::string Str(dom::IDomElement* e, const char16_t* attribute);

    PageComposer& composer_;
    InfoPanelHost& host_;
    CDBWrapper* db_ = nullptr;
    std::string viewer_ = "xchm";
    std::vector<std::string> highlighted_;
};
} // namespace infopanel
