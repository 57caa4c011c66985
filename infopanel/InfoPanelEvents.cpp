/*
 * Routes DOM events from the info panel page, its paginator strip and the side panel to the host
 * window, and keeps the firm cards on the page in step with them. OnInfoPanelEvent picks a branch
 * by event type and tag name, then by the element's object_type attribute. Card state lives in the
 * DOM: object_type switches between card_top_collapsed and card_top_expanded, and address_filter
 * holds the office filter. Expanding and collapsing build HTML through the composer, fill in the
 * image path placeholder and pass it to the page scripts showFirm and hideFirm. Favourite adds and
 * context menu commands run later through host_.RunLater, and every use of db_ checks it for null
 * first.
 */
#include "infopanel/InfoPanelEvents.h"

#include <filesystem>

#include "core/DBWrapper.h"
#include "core/Helpers.h"
#include "infopanel/PageComposer.h"
#include "infopanel/PageOutput.h"
#include "platform/base/cp1251.h"
#include "platform/base/process.h"

namespace infopanel
{
namespace
{
// C and U convert between the UTF-16 strings of the DOM and the CP1251 strings that the composer,
// the database and the host work with.
std::string C(const std::u16string& s)
{
    return cp1251::FromUtf16(s);
}
std::u16string U(const std::string& s)
{
    return cp1251::ToUtf16(s);
}

// The text is lower-cased in CP1251, so word must already be lower case; this is a substring
// match, so "but_info" also matches "but_info_act".
bool ContainsNoCase(const std::u16string& text, const char* word)
{
    return cp1251::Lower(C(text)).find(word) != std::string::npos;
}

Variant Element(dom::IDomElement* e)
{
    return Variant::Dispatch(e);
}

// A null element, a missing attribute and an empty value all give an empty string; HasAttr is used
// where the difference matters.
std::u16string Attr(dom::IDomElement* e, const char16_t* name)
{
    std::u16string v;
    return e && e->getAttribute(name, v) ? v : std::u16string();
}

bool HasAttr(dom::IDomElement* e, const char16_t* name)
{
    std::u16string v;
    return e && e->getAttribute(name, v);
}

// For example, prefix u"firm_card_" and id 42 give u"firm_card_42", and id -1 gives
// u"firm_card_-1".
std::u16string FirmElementId(const char16_t* prefix, int id)
{
    return prefix + U(std::to_string(id));
}
} // namespace

const char* const kNoteNotSavedMessage =
    "Описание не сохранено: базу избранного и заметок не удалось изменить (файл только для чтения или "
    "диск заполнен). На карточке осталось прежнее описание.";

// Leading spaces and tabs and one sign are allowed, but trailing characters are not: " -12" gives
// -12, while "12a", "", "-" and "2147483648" give fallback. The magnitude is checked after each
// digit, before the sign is applied, so the long long cannot overflow and "-2147483648" also falls
// back.
int ParseId(const std::u16string& text, int fallback)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    const size_t digits = i;
    long long v = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    {
        v = v * 10 + (text[i] - u'0');
        if (v > 2147483647LL)
            return fallback;
    }
    // i == digits means no digit was read; i != text.size() means something follows the digits.
    if (i == digits || i != text.size())
        return fallback;
    return int(negative ? -v : v);
}

// The first entry whose word appears in the class name wins, so the order of the table matters.
// For example, "but but_info but_info_act" matches "but_info". An empty result means no tooltip.
std::string HoverText(const std::u16string& className)
{
    static const std::pair<const char*, const char*> kTexts[] = {
        {"but_favorite", "Добавить в избранное"},   {"but_window", "Вынести в отдельное окно"},
        {"but_close", "Убрать карточку из списка"}, {"but_info", "Ваша информация об организации"},
        {"but_sms", "Отправить контакт по СМС"},    {"but_error", "Сообщить об ошибке в данных"},
    };
    for (const auto& [word, text] : kTexts)
        if (ContainsNoCase(className, word))
            return text;
    return std::string();
}

std::string SiteAddress(std::string href)
{
    ReplaceAll(href, "about:", "");
    const std::string lower = cp1251::Lower(href);
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0)
        href = "http://" + href;
    return href;
}

std::string EmailAddress(std::string href)
{
    ReplaceAll(href, "about:", "");
    if (cp1251::Lower(href).rfind("mailto:", 0) != 0)
        href = "mailto:" + href;
    return href;
}

InfoPanelEvents::InfoPanelEvents(PageComposer& composer, InfoPanelHost& host)
    : composer_(composer), host_(host)
{
}

std::string InfoPanelEvents::Str(dom::IDomElement* e, const char16_t* attribute)
{
    return C(Attr(e, attribute));
}

// The tooltip is placed at the horizontal centre of the element, 10 px below its top, then shifted
// by the document's screen offset. For example, a rect with left 100, right 140 and top 20, plus
// an offset of (300,200), gives (420,230). Without a document the point stays in page coordinates.
void InfoPanelEvents::Hover(dom::IDomElement* src)
{
    const std::u16string cls = src->className();
    if (cls.empty())
        return;
    const std::string text = HoverText(cls);
    if (text.empty())
        return;
    const RECT r = src->boundingRect();
    POINT at{(r.left + r.right) / 2, r.top + 10};
    if (dom::DocumentPtr doc = src->ownerDocument())
    {
        const POINT offset = doc->screenOffset();
        at.x += offset.x;
        at.y += offset.y;
    }
    host_.ShowTooltip(at, text);
}

// removedId is cleared before anything else and set only when a card is really removed; handled is
// set only for the button actions that open a dialog or an editor. The later callback is used only
// by the context menu branch, which reports through it after its deferred command.
void InfoPanelEvents::OnInfoPanelEvent(dom::IDomElement* src, const std::u16string& type,
                                       const std::string& context, int& removedId, bool& handled,
                                       Outcome later)
{
    removedId = 0;
    if (!src)
        return;
    dom::DocumentPtr doc = src->ownerDocument();
    if (!doc)
        return;
    const std::u16string tag = src->tagName();

    if (type == u"mouseover" && tag == u"DIV")
        return Hover(src);
    if (type == u"mouseout" && tag == u"DIV")
    {
        host_.HideTooltip();
        host_.UpdateInfoPanel();
        return;
    }
    // A focus on the body or a press on the html element only repaints the panel; nothing else is
    // dispatched for these events.
    if ((type == u"focusin" && tag == u"BODY") || (type == u"mousedown" && tag == u"HTML"))
        return host_.RepaintInfoPanel();

    if (type == u"click" && tag == u"DIV")
    {
        const std::u16string cls = src->className();
        const std::string kind = Str(src, u"object_type");
        // Toolbar buttons sit inside an element whose object_id holds the firm id; a missing or
        // malformed id gives -1.
        auto parentId = [&]
        {
            dom::ElementPtr parent = src->parentElement();
            return ParseId(Attr(parent.Get(), u"object_id"), -1);
        };
        // The class-name test for article_btn comes after all object_type tests, so a div that has
        // one of those kinds never reaches it.
        if (kind == "card_top_collapsed")
            OpenCollapsedCard(doc.Get(), src, context);
        else if (kind == "card_top_expanded")
            CollapseFirmCard(doc.Get(), src, ParseId(Attr(src, u"object_id"), -1));
        else if (kind == "but_extern_window")
            host_.ShowFirmCardDialog(parentId());
        else if (kind == "but_add_favorites")
        {
            const int id = parentId();
            // A zero folder skips the add. The add and the star refresh run later on the captured
            // document, so the stars change only after the favourites have been written, and the
            // panel is updated both now and after the add.
            if (const int folder = host_.ChooseFavoritesFolder())
                host_.RunLater(
                    [this, doc, id, folder]
                    {
                        host_.AddToFavorites(id, folder);
                        ShowFavoriteStars(doc.Get());
                        host_.UpdateInfoPanel();
                    });
            host_.UpdateInfoPanel();
            handled = true;
        }
        else if (kind == "but_user_info")
        {
            EditUserNote(doc.Get(), parentId());
            host_.RepaintInfoPanel();
            handled = true;
        }
        else if (kind == "but_sms")
        {
            host_.ShowSmsDialog(parentId());
            host_.UpdateInfoPanel();
            handled = true;
        }
        else if (kind == "but_error")
        {
            host_.ShowErrorDialog(parentId());
            host_.UpdateInfoPanel();
            handled = true;
        }
        else if (kind == "but_close")
        {
            // Unlike the toolbar buttons, the close button carries the firm id in its own
            // object_id.
            const int id = ParseId(Attr(src, u"object_id"), -1);
            if (RemoveFirmCard(doc.Get(), id, context))
                removedId = id;
        }
        else if (ContainsNoCase(cls, "article_btn"))
            OpenFirmArticle(ParseId(Attr(src, u"object_id"), -1), ParseId(Attr(src, u"article_id"), -1));
        else if (kind == "show_all_link")
        {
            // The branch depends on PanelMode() returning 4: in that case the favourites folder is
            // shown with -1, otherwise the current page is redisplayed with 1.
            if (host_.PanelMode() == 4)
                host_.ShowFavoritesFolder(-1);
            else
                host_.RedisplayCurrentPage(1);
        }
        return;
    }

    if (type == u"click" && tag == u"SPAN")
    {
        const std::string kind = Str(src, u"object_type");
        if (kind.empty())
            return;
        const std::string guid = Str(src, u"guid");
        if (kind == "address_link" && !guid.empty())
            host_.ShowObjectHint(guid);
        else if (kind == "service_area_link")
            host_.SelectServiceArea(ParseId(Attr(src, u"object_id"), -1));
        else if (kind == "show_all_offices_link")
        {
            // Without the attribute, the id becomes -1 and a header ending in _-1 is looked up.
            // The card is collapsed before it is expanded, because ExpandFirmCard returns early on
            // a card that is already expanded. Expanding with an empty filter rebuilds the card
            // with all offices, and address_filter is then set to "0".
            const std::u16string idText = HasAttr(src, u"object_id") ? Attr(src, u"object_id") : u"-1";
            const int id = ParseId(idText, -1);
            dom::ElementPtr header = doc->getElementById(FirmElementId(u"firm_card_header_", id));
            if (!header)
                return;
            CollapseFirmCard(doc.Get(), header.Get(), id);
            ExpandFirmCard(doc.Get(), header.Get(), idText, context, "");
            header->setAttribute(u"address_filter", u"0");
            RefreshMapMarkers(doc.Get());
        }
        return;
    }

    if (type == u"click" && tag == u"A")
    {
        const std::string kind = Str(src, u"object_type");
        if (kind.empty())
            return;
        const int id = ParseId(Attr(src, u"object_id"), -1);
        if (kind == "show_all_offices_link")
        {
            // The link version of the same action fills the offices span with the full list,
            // removes the link, resets the card's filter to "0" and refreshes the markers.
            if (dom::ElementPtr offices = doc->getElementById(FirmElementId(u"offices_", id)))
            {
                std::string html = composer_.BuildAllOfficesHtml(id);
                ReplaceAll(html, "<!--INFO_PANEL_IMG_PATH-->", composer_.ImagePath());
                offices->setInnerHTML(U(html));
            }
            if (dom::ElementPtr link = doc->getElementById(FirmElementId(u"show_all_offices_link_", id)))
                link->removeNode(true);
            if (dom::ElementPtr card = doc->getElementById(FirmElementId(u"firm_card_", id)))
                card->setAttribute(u"address_filter", u"0");
            RefreshMapMarkers(doc.Get());
        }
        else if (kind == "rubric_link")
            host_.ShowRubricFirms(id);
        else if (kind == "keyword_link")
            host_.ShowKeywordFirms(Str(src, u"keyword"));
        else if (kind == "address_link")
            host_.ShowObjectHint(Str(src, u"guid"));
        else if (kind == "site_link")
            host_.OpenUrl(SiteAddress(Str(src, u"site_href")));
        else if (kind == "email_link")
            host_.OpenUrl(EmailAddress(Str(src, u"email_href")));
        else if (kind == "network_goback_link")
            host_.ShowNetworkProviders();
        else if (kind == "firm_tarvix_link")
            host_.OpenUrl(host_.SiteUrl() + "/catalog/firm/" + std::to_string(id));
        else if (kind == "otzyvy_link")
        {
            // The review and photo pairs close each other's dialog before opening their own.
            host_.HideAddReviewDialog();
            host_.ShowFirmReviews(id);
        }
        else if (kind == "photo_link")
        {
            host_.HideAddReviewDialog();
            host_.ShowFirmPhotos(id);
        }
        else if (kind == "add_otzyv_link")
        {
            host_.HideReviewsDialog();
            host_.ShowAddReview(id);
        }
        else if (kind == "add_photo_link")
        {
            host_.HideReviewsDialog();
            host_.ShowAddPhoto(id);
        }
        return;
    }

    if (type == u"click" && tag == u"LI")
    {
        if (Str(src, u"object_type") == "page_link")
            host_.ShowInfoPanelSubPage(ParseId(Attr(src, u"page_index"), -1));
        return;
    }

    // The context menu opens only for a DIV or IMG element that carries object_id; later is moved
    // on so that the deferred command can report back.
    if (type == u"contextmenu" && (tag == u"DIV" || tag == u"IMG") && HasAttr(src, u"object_id"))
        ContextMenu(doc.Get(), src, context, std::move(later));
}

// The Window item is offered only outside the extern context. The favourites submenu appears in
// extern or whenever PanelMode() is not 4, with each folder encoded as its id plus kCmdFolderBase.
// A TrackMenu result of 0 ends here, and otherwise the command runs later on copies of the filter
// and the context.
void InfoPanelEvents::ContextMenu(dom::IDomDocument* doc, dom::IDomElement* src, const std::string& context,
                                  Outcome later)
{
    const int id = ParseId(Attr(src, u"object_id"), -1);
    const bool extern_ = context == "extern";
    std::vector<MenuItem> menu = {{kCmdCopy, "Копировать в буфер", {}},
                                  {kCmdNote, "Добавить описание", {}},
                                  {kCmdError, "Сообщить об ошибке в данных", {}},
                                  {kCmdSms, "Отправить СМС с контактами", {}}};
    if (!extern_)
        menu.push_back({kCmdWindow, "Вынести в отдельное окно", {}});
    if (extern_ || host_.PanelMode() != 4)
    {
        MenuItem folders{-1, "Добавить в Избранное", {}};
        for (const FolderName& f : host_.FavoritesFolders())
            folders.subItems.push_back({f.id + kCmdFolderBase, f.name, {}});
        menu.push_back(std::move(folders));
    }
    menu.push_back({kCmdRemove, "Убрать карточку из списка", {}});
    // This entry has command 0 and no text.
    menu.push_back({0, "", {}});
    menu.push_back({kCmdPrint, "Печатать список", {}});

    const int cmd = host_.TrackMenu(menu);
    host_.UpdateInfoPanel();
    if (cmd == 0)
        return;
    // An address_filter of "0" means no filter, so it is passed on as an empty string.
    std::string filter = Str(src, u"address_filter");
    if (filter == "0")
        filter.clear();
    host_.RunLater(
        [this, page = dom::DocumentPtr(doc), cmd, id, filter, context, later]
        {
            int removedId = 0;
            bool handled = false;
            CardCommand(page.Get(), cmd, id, filter, context, removedId, handled);
            host_.UpdateInfoPanel();
            if (later)
                later(removedId, handled);
        });
}

// removedId and handled are outputs, set the same way as in OnInfoPanelEvent. A folder command is
// decoded by subtracting kCmdFolderBase: folder 3 arrives as kCmdFolderBase+3 and is added as
// folder 3.
void InfoPanelEvents::CardCommand(dom::IDomDocument* doc, int cmd, int id, const std::string& filter,
                                  const std::string& context, int& removedId, bool& handled)
{
    const bool extern_ = context == "extern";
    switch (cmd)
    {
    case kCmdCopy:
        host_.CopyToClipboard(composer_.BuildFirmCardText(id, filter));
        break;
    case kCmdNote:
        EditUserNote(doc, id);
        handled = true;
        break;
    case kCmdError:
        host_.ShowErrorDialog(id);
        handled = true;
        break;
    case kCmdSms:
        host_.ShowSmsDialog(id);
        host_.UpdateInfoPanel();
        handled = true;
        break;
    case kCmdWindow:
        host_.ShowFirmCardDialog(id);
        break;
    case kCmdRemove:
        if (RemoveFirmCard(doc, id, context))
            removedId = id;
        break;
    case kCmdPrint:
        if (extern_)
            host_.PrintFirmCardWindow();
        else
            host_.StartPrintPreview(true, false);
        break;
    default:
        if (cmd > kCmdFolderBase)
        {
            host_.AddToFavorites(id, cmd - kCmdFolderBase);
            ShowFavoriteStars(doc);
        }
    }
}

// The stored note is loaded (it stays empty without db_). The editor is placed at the left edge of
// the card and the bottom of the firm name, plus the screen offset; a missing element leaves its
// coordinate at 0. If the edit is cancelled nothing changes, and without db_ the card shows the
// new note without it being stored.
void InfoPanelEvents::EditUserNote(dom::IDomDocument* doc, int firmId)
{
    std::string note;
    if (db_)
        db_->GetUserFirmInfo(firmId, note);
    POINT at{};
    if (dom::ElementPtr card = doc->getElementById(FirmElementId(u"firm_card_", firmId)))
        at.x = card->boundingRect().left;
    if (dom::ElementPtr name = doc->getElementById(FirmElementId(u"firm_name_", firmId)))
        at.y = name->boundingRect().bottom;
    const POINT offset = doc->screenOffset();
    at.x += offset.x;
    at.y += offset.y;
    const std::string old = note;
    if (!host_.EditNote(note, at))
        return;
    if (db_ && !db_->SetUserFirmInfo(firmId, note))
    {
        // Not written: the card keeps showing what is stored.
        UpdateUserInfoBlock(doc, firmId, old);
        host_.ShowError(kNoteNotSavedMessage);
        return;
    }
    UpdateUserInfoBlock(doc, firmId, note);
}

void InfoPanelEvents::OpenCollapsedCard(dom::IDomDocument* doc, dom::IDomElement* card,
                                        const std::string& context)
{
    // The filter is normalised: "0" becomes empty, "abc" becomes "{abc}", and "{abc}" and "" are
    // kept as they are.
    std::string filter = Str(card, u"address_filter");
    if (filter == "0")
        filter.clear();
    else if (!filter.empty() && filter[0] != '{')
        filter = "{" + filter + "}";
    ExpandFirmCard(doc, card, Attr(card, u"object_id"), context, filter);
}

// The function does nothing on a card that is already expanded, and it marks the card expanded
// before building it. The banner src and the toolbar_type feed the composer. After showFirm and
// the worker have started, the first article_id="..." in the generated HTML opens that article;
// for example, article_id="57" calls OpenFirmArticle(id, 57).
void InfoPanelEvents::ExpandFirmCard(dom::IDomDocument* doc, dom::IDomElement* card,
                                     const std::u16string& firmId, const std::string& context,
                                     const std::string& filter)
{
    if (Str(card, u"object_type") == "card_top_expanded")
        return;
    const int id = ParseId(firmId, -1);
    card->setAttribute(u"object_type", u"card_top_expanded");
    std::string banner;
    if (dom::ElementPtr img = doc->getElementById(FirmElementId(u"banner_", id)))
        banner = C(Attr(img.Get(), u"src"));
    dom::ElementPtr toolbar = doc->getElementById(u"toolbar");
    const std::string kind = Str(toolbar.Get(), u"toolbar_type");
    std::string html = composer_.BuildExpandedFirmCard(id, filter, banner, kind);
    ReplaceAll(html, "<!--INFO_PANEL_IMG_PATH-->", composer_.ImagePath());
    doc->invokeScript(u"showFirm", {Element(card), Variant::Str(U(html))}, nullptr);
    host_.StartFirmInfoWorker(id, context);
    const std::string key = "article_id=\"";
    const size_t at = html.find(key);
    if (at != std::string::npos)
    {
        const size_t from = at + key.size();
        const size_t end = html.find('"', from);
        if (end != std::string::npos)
        {
            const int article = ParseId(U(html.substr(from, end - from)), -1);
            if (article != -1)
                OpenFirmArticle(id, article);
        }
    }
}

// The function does nothing on a collapsed card, and the card's own address_filter is reused. When
// the database yields no branch, or there is no db_, a FirmCard with only idBranch set is rendered
// instead.
void InfoPanelEvents::CollapseFirmCard(dom::IDomDocument* doc, dom::IDomElement* card, int firmId)
{
    if (Str(card, u"object_type") == "card_top_collapsed")
        return;
    card->setAttribute(u"object_type", u"card_top_collapsed");
    const std::string filter = Str(card, u"address_filter");
    std::vector<FirmCard> firms;
    if (db_)
        db_->GetBranchById(firmId, firms);
    if (firms.empty())
    {
        // The directory no longer holds the firm: the card keeps its name line.
        FirmCard gone;
        gone.idBranch = firmId;
        firms.push_back(gone);
    }
    dom::ElementPtr toolbar = doc->getElementById(u"toolbar");
    const std::string kind = Str(toolbar.Get(), u"toolbar_type");
    std::string html = composer_.BuildCollapsedFirmCard(firms.front(), filter, kind);
    ReplaceAll(html, "<!--INFO_PANEL_IMG_PATH-->", composer_.ImagePath());
    doc->invokeScript(u"hideFirm", {Element(card), Variant::Str(U(html))}, nullptr);
}

// Returns false only when the favourites removal is refused. An expanded card is collapsed first
// so that hideFirm runs, and then the card is looked up again and removed, and the markers are
// recomputed from the remaining page.
bool InfoPanelEvents::RemoveFirmCard(dom::IDomDocument* doc, int firmId, const std::string& context)
{
    // In favourites the firm leaves its folder first: a card whose firm stays
    // there stays on the page.
    if (host_.PanelMode() == 4 && context != "extern" && !host_.RemoveFromFavorites(firmId))
        return false;
    const std::u16string cardId = FirmElementId(u"firm_card_", firmId);
    if (dom::ElementPtr card = doc->getElementById(cardId))
        if (Str(card.Get(), u"object_type") == "card_top_expanded")
            CollapseFirmCard(doc, card.Get(), firmId);
    if (dom::ElementPtr card = doc->getElementById(cardId))
        card->removeNode(true);
    RefreshMapMarkers(doc);
    return true;
}

// An empty note removes the block and resets the button class. Otherwise the existing block is
// replaced, or a new one is inserted after site_info_ or at the start of hide_info_. If none of
// these exists, no block is added, but the button is still marked active.
void InfoPanelEvents::UpdateUserInfoBlock(dom::IDomDocument* doc, int firmId, const std::string& note)
{
    dom::ElementPtr button = doc->getElementById(FirmElementId(u"but_info_", firmId));
    if (note.empty())
    {
        if (dom::ElementPtr block = doc->getElementById(FirmElementId(u"user_info_", firmId)))
            block->removeNode(true);
        if (button)
            button->setClassName(u"but but_info");
        return;
    }
    const std::u16string block = U(composer_.BuildUserInfoBlock(firmId, note));
    if (dom::ElementPtr old = doc->getElementById(FirmElementId(u"user_info_", firmId)))
        old->setOuterHTML(block);
    else if (dom::ElementPtr site = doc->getElementById(FirmElementId(u"site_info_", firmId)))
        site->insertAdjacentHTML(dom::Where::AfterEnd, block);
    else if (dom::ElementPtr hide = doc->getElementById(FirmElementId(u"hide_info_", firmId)))
        hide->insertAdjacentHTML(dom::Where::AfterBegin, block);
    if (button)
        button->setClassName(u"but but_info but_info_act");
}

// The stars are toggled by adding or removing the " but_favorite_act" token, including its leading
// space. A star is skipped when its state already matches, so a second run changes nothing.
// Nothing is done if the favourite ids cannot be read.
void InfoPanelEvents::ShowFavoriteStars(dom::IDomDocument* doc)
{
    std::set<int32_t> favorites;
    if (!doc || !db_ || !db_->GetFavoriteBranchIds(favorites))
        return;
    dom::CollectionPtr divs = doc->getElementsByTagName(u"div");
    for (long i = 0; divs && i < divs->length(); ++i)
    {
        dom::ElementPtr star = divs->item(i);
        if (!star || Str(star.Get(), u"object_type") != "but_add_favorites")
            continue;
        dom::ElementPtr toolbar = star->parentElement();
        const bool filled = favorites.count(ParseId(Attr(toolbar.Get(), u"object_id"), -1)) != 0;
        static const std::u16string kFilled = u" but_favorite_act";
        std::u16string cls = star->className();
        const size_t at = cls.find(kFilled);
        if (filled == (at != std::u16string::npos))
            continue;
        // cls.erase runs only when filled is false, and in that case at was found, so the erase
        // position is valid.
        star->setClassName(filled ? cls + kFilled : cls.erase(at, kFilled.size()));
    }
}

// The whole document is serialised. KeepsMarkers can end the refresh early. Card ids and filters
// are extracted from the HTML and resolved to office guids, and without db_ the host receives an
// empty set.
void InfoPanelEvents::RefreshMapMarkers(dom::IDomDocument* doc)
{
    dom::ElementPtr root = doc->documentElement();
    if (!root)
        return;
    const std::string html = C(root->outerHTML());
    if (KeepsMarkers(html))
        return;
    std::set<std::string> firmIds, filters, guids;
    ExtractFirmCardIds(html, firmIds, filters);
    std::multimap<std::string, std::string> unused;
    if (db_)
        db_->GetOfficeGuids(firmIds, filters, guids, unused);
    host_.SetMarkers(guids);
}

// Returns false only when a viewer for this firm is still running; a finished one is dropped
// first. Each article is extracted once, and the viewer_ program is started on
// <m_articleDir>/<articleId>.chm. The process is kept only if it starts, and a missing file still
// returns true.
bool InfoPanelEvents::OpenFirmArticle(int firmId, int articleId)
{
    if (!db_)
        return true;
    auto viewer = db_->m_articleViewers.find(firmId);
    if (viewer != db_->m_articleViewers.end())
    {
        if (viewer->second && viewer->second->IsRunning())
            return false;
        db_->m_articleViewers.erase(viewer);
    }
    if (!db_->m_extractedArticles.count(articleId))
        db_->ExtractArticle(articleId);
    const std::string path = db_->m_articleDir + "/" + std::to_string(articleId) + ".chm";
    if (FileExists(path))
    {
        auto process = std::make_unique<process::CProcess>();
        process::StartInfo info;
        info.program = viewer_;
        info.args = {path};
        if (process->Start(info))
        {
            db_->m_articleViewers[firmId] = std::move(process);
            host_.ArticleViewerStarted();
        }
    }
    return true;
}

// ---- paginator strip and side panel ----

void InfoPanelEvents::OnPaginatorEvent(dom::IDomElement* src, const std::u16string& type, long key)
{
    // Handles the same hover, focus and page-link events as the info panel, and also moves focus
    // back to the panel after a page change.
    if (!src)
        return;
    const std::u16string tag = src->tagName();
    if (type == u"mouseover" && tag == u"DIV")
        Hover(src);
    else if (type == u"mouseout" && tag == u"DIV")
    {
        host_.HideTooltip();
        host_.UpdateInfoPanel();
    }
    else if ((type == u"focusin" && tag == u"BODY") || (type == u"mousedown" && tag == u"HTML"))
        host_.RepaintInfoPanel();
    else if (type == u"click" && tag == u"LI" && Str(src, u"object_type") == "page_link")
    {
        host_.ShowInfoPanelSubPage(ParseId(Attr(src, u"page_index"), -1));
        host_.FocusInfoPanel();
    }
    else if (type == u"keydown" && key == 13 && tag == u"INPUT" && Str(src, u"object_type") == "page_box")
    {
        // The typed text and page_count (0 when it is missing) go to PageFromBox; a negative page
        // means no navigation. The branch above reacts only to key 13 in the page_box input.
        const int page = PageFromBox(cp1251::FromUtf16(src->value()), ParseId(Attr(src, u"page_count"), 0));
        if (page < 0)
            return;
        host_.ShowInfoPanelSubPage(page);
        host_.FocusInfoPanel();
    }
}

void InfoPanelEvents::OnSidePanelEvent(dom::IDomElement* src, const std::u16string& type)
{
    if (!src)
        return;
    const std::u16string tag = src->tagName();
    if (type == u"mouseout" && tag == u"IMG")
        host_.HideTooltip();
    else if (type == u"click" && tag == u"A")
    {
        // A link needs both type and object_id; the id is passed on as a string, not parsed.
        if (!HasAttr(src, u"type") || !HasAttr(src, u"object_id"))
            return;
        const std::string kind = Str(src, u"type");
        const std::string subtype = Str(src, u"subtype");
        const std::string id = Str(src, u"object_id");
        if (kind == "show_route_link" || kind == "route_link")
            host_.ShowPublicRoute(id);
        else if (kind == "stop_link")
            host_.ShowObjectHint(id);
        else if (kind == "pub_transport_address_link" || kind == "priv_transport_address_link")
        {
            if (subtype == "house")
                host_.CenterOnObject(id);
            else if (subtype == "stop")
                host_.SetPosStop(id);
        }
        else if (kind == "pub_transport_route_link")
            host_.SetDrawSelectedIndexMT(id);
    }
    else if (type == u"click" && (tag == u"DIV" || tag == u"LI"))
    {
        // SetDrawIndexMT is called only for a valid index that differs from the current one.
        const int index = ParseId(Attr(src, u"variant_index"), -1);
        if (index != -1 && index != host_.DrawIndexMT())
            host_.SetDrawIndexMT(index);
    }
}

// ---- map markers ----

void InfoPanelEvents::MarkerFocused(dom::IDomDocument* doc, const std::string& objectId,
                                    const std::multimap<std::string, std::string>& markerFirms)
{
    // A non-empty id highlights every firm that maps to the marker and remembers those ids, even
    // without a document. An empty id removes the highlight from all remembered ids and forgets
    // them, so highlighted_ grows with each focus until the next empty id.
    if (!objectId.empty())
    {
        auto [from, to] = markerFirms.equal_range(objectId);
        for (auto it = from; it != to; ++it)
        {
            highlighted_.push_back(it->second);
            if (!doc)
                continue;
            if (dom::ElementPtr card = doc->getElementById(U("firm_card_" + it->second)))
                doc->invokeScript(u"overMark", {Element(card.Get())}, nullptr);
        }
        return;
    }
    for (const std::string& id : highlighted_)
        if (doc)
            if (dom::ElementPtr card = doc->getElementById(U("firm_card_" + id)))
                doc->invokeScript(u"outMark", {Element(card.Get())}, nullptr);
    highlighted_.clear();
}

// Each card div is shown if its branch has the office guid and hidden otherwise. The
// address_filter of each card is set to the marker id. Matching expanded cards get their offices
// list rebuilt with that filter, and at the end mshow_all is shown.
void InfoPanelEvents::MarkerClicked(dom::IDomDocument* doc, const std::string& objectId)
{
    if (!doc)
        return;
    const std::u16string object = U(objectId);
    dom::CollectionPtr divs = doc->getElementsByTagName(u"div");
    int matched = 0;
    bool collapsedMatch = false;
    dom::ElementPtr last;
    for (long i = 0; divs && i < divs->length(); ++i)
    {
        dom::ElementPtr e = divs->item(i);
        if (!e)
            continue;
        const int id = ParseId(Attr(e.Get(), u"object_id"), -1);
        const std::string kind = Str(e.Get(), u"object_type");
        if (kind != "card_top_collapsed" && kind != "card_top_expanded")
            continue;
        if (db_ && db_->BranchHasOfficeGuid(id, objectId))
        {
            e->setStyle(u"display", u"block");
            ++matched;
            last = e;
            if (kind == "card_top_collapsed")
                collapsedMatch = true;
            else
            {
                std::string banner;
                if (dom::ElementPtr img = doc->getElementById(FirmElementId(u"banner_", id)))
                    banner = C(Attr(img.Get(), u"src"));
                dom::ElementPtr toolbar = doc->getElementById(u"toolbar");
                std::string html = composer_.BuildExpandedFirmCard(id, objectId, banner,
                                                                   Str(toolbar.Get(), u"toolbar_type"));
                ReplaceAll(html, "<!--INFO_PANEL_IMG_PATH-->", composer_.ImagePath());
                std::string link;
                // The link is taken from its opening div through the first "</div>" after it, with
                // the 6 characters of that tag included.
                const size_t l = html.find("<div id=\"show_all_offices_link");
                if (l != std::string::npos)
                {
                    const size_t end = html.find("</div>", l);
                    if (end != std::string::npos)
                        link = html.substr(l, end + 6 - l);
                }
                // The offices list is the text between this opening span and the insert point
                // comment. When the span is missing, stop stays npos, so the list is left
                // unchanged.
                const std::string open = "<span id=\"offices_" + std::to_string(id) + "\">";
                const size_t o = html.find(open);
                const size_t stop = o == std::string::npos ? o : html.find("<!--OFFICE_INSERT_POINT-->", o);
                if (dom::ElementPtr offices = doc->getElementById(FirmElementId(u"offices_", id)))
                {
                    if (stop != std::string::npos)
                        offices->setInnerHTML(U(html.substr(o + open.size(), stop - o - open.size())));
                    if (!link.empty())
                    {
                        if (dom::ElementPtr old =
                                doc->getElementById(FirmElementId(u"show_all_offices_link_", id)))
                            old->setOuterHTML(U(link));
                        else
                            offices->insertAdjacentHTML(dom::Where::AfterEnd, U(link));
                    }
                }
            }
        }
        else
            e->setStyle(u"display", u"none");
        if (dom::ElementPtr card = doc->getElementById(FirmElementId(u"firm_card_", id)))
            card->setAttribute(u"address_filter", object);
    }
    if (dom::ElementPtr all = doc->getElementById(u"mshow_all"))
        all->setStyle(u"display", u"block");
    // The one card of the marker opens as a click on it would open it; no click
    // is made, since the page acts on the user's clicks only.
    if (matched == 1 && collapsedMatch && last)
        OpenCollapsedCard(doc, last.Get(), "main");
}
} // namespace infopanel
