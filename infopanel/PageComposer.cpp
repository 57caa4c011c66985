/*
 * Composes the info panel's HTML from named templates by filling their <!--...--> markers with
 * escaped or sanitized database fields. It builds collapsed and expanded firm cards, lists of
 * cards split into pages, office, contact, service, rubric and work-time blocks, not-found and
 * error pages, public transport route and stop pages, and a plain-text card for the clipboard.
 * Lists go through ComposeList, which wraps each page's cards in PAGE_n_START/END markers;
 * FirmListPaged can instead keep a ListBlocks that holds only each card's collapsed fields and
 * composes a page's block when asked, falling back to the whole text when the templates or picture
 * folder could carry page markers. During one list, the favourites set is lent to
 * BuildCollapsedFirmCard through listFavorites_, so the list costs one favourites query instead of
 * one per card. Times come from Now(), which a set clock_ replaces.
 */
#include "infopanel/PageComposer.h"

#include "core/DBWrapper.h"
#include "core/Helpers.h"
#include "infopanel/HtmlSanitizer.h"
#include "platform/base/cp1251.h"

#include <cstdlib>

namespace infopanel
{
namespace
{
// The wrapper every list card sits in; its object_id and address_filter attributes are what a
// click on the card reads back to open or expand it.
const char* const kCardWrapper =
    "<div id=\"firm_card_<!--OBJECT_ID-->\" class=\"firm\" object_type=\"card_top_collapsed\" "
    "object_id=\"<!--OBJECT_ID-->\" address_filter=\"<!--ADDRESS_FILTER-->\">\n";
const char* const kCardEnd = "</div><!--firm-->\n";
const char* const kXhtmlDoctype = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                                  "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">";

// Full weekday names, 1 Monday .. 7 Sunday.
const char* const kWeekdays[] = {"",        "понедельник", "вторник", "среда",
                                 "четверг", "пятница",     "суббота", "воскресенье"};

std::string Num(long v)
{
    return std::to_string(v);
}

// Fills the toolbar marker and its width for a toolbar kind: "fav" gets the favourites toolbar 115
// wide, "main" and "extern" their own toolbars 95 wide. Any other kind, such as the empty kind
// ToolbarKind returns for an unlisted mode, leaves both markers in the card untouched.
void PutToolbar(std::string& card, const InfoPanelTemplateMap& templates, const std::string& kind)
{
    const char* name = nullptr;
    const char* width = "95";
    if (kind == "fav")
    {
        name = "toolbar_fav";
        width = "115";
    }
    else if (kind == "main")
        name = "toolbar";
    else if (kind == "extern")
        name = "toolbar_extern";
    if (!name)
        return;
    ReplaceAll(card, "<!--TOOLBAR-->", Template(templates, name));
    ReplaceAll(card, "<!--TOOLBAR_WIDTH-->", width);
}
// Characters that may form one class name; any other character, such as a space, separates words
// in MarkButtonActive.
bool IsClassChar(char c)
{
    return c == '_' || c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
} // namespace

// Appends button + "_act" after every whole class word equal to button, in each class attribute of
// html. Each value is split into runs of IsClassChar characters, so "but_info_x" is not the word
// "but_info". A value that already holds the active name is left as it is, so a second call
// changes nothing. Example: class="b but_info" becomes class="b but_info but_info_act".
void MarkButtonActive(std::string& html, const std::string& button)
{
    // Only class values change: the note button's id ("but_info_" + id) stays.
    static const std::string kClass = "class=\"";
    const std::string active = button + "_act";
    for (size_t pos = html.find(kClass); pos != std::string::npos; pos = html.find(kClass, pos))
    {
        const size_t begin = pos + kClass.size();
        size_t end = html.find('"', begin);
        // An unterminated attribute ends the scan; the class values before it are already
        // rewritten.
        if (end == std::string::npos)
            return;
        std::string value = html.substr(begin, end - begin);
        std::string out;
        size_t i = 0;
        while (i < value.size())
        {
            size_t j = i;
            while (j < value.size() && IsClassChar(value[j]))
                ++j;
            // A separator character is copied as it stands.
            if (j == i)
            {
                out += value[i++];
                continue;
            }
            const std::string word = value.substr(i, j - i);
            out += word == button && value.find(active) == std::string::npos ? button + " " + active : word;
            i = j;
        }
        html.replace(begin, end - begin, out);
        // Resumes one past the closing quote, whose place moved by the change in the value's
        // length, so the search never re-reads text it has just written.
        pos = begin + out.size() + 1;
    }
}

void MarkNoteButtonActive(std::string& html)
{
    MarkButtonActive(html, "but_info");
}

void MarkFavoriteButtonActive(std::string& html)
{
    MarkButtonActive(html, "but_favorite");
}

PageComposer::PageComposer(const InfoPanelTemplateMap& templates, CDBWrapper* db, std::string programDir)
    : templates_(templates), db_(db), programDir_(std::move(programDir))
{
}

// Local time now, or the clock_ hook's time when one is set, so the office status, today's
// work-time line and the lists' day marker can be produced for a fixed time.
std::tm PageComposer::Now() const
{
    if (clock_)
        return clock_();
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Weekday numbered 1 Monday .. 7 Sunday, the order of kWeekdays and the numbering
// BuildWorktimeHtml looks the work-time map up with: tm_wday 0 (Sunday) becomes 7, the other days
// keep their number.
int PageComposer::Today() const
{
    const int wday = Now().tm_wday; // 0 Sunday
    return wday == 0 ? 7 : wday;
}

// The toolbar kind PutToolbar takes for a list mode: the search, networks and new-buildings lists
// share the main toolbar, and a mode not listed gets an empty kind and so no toolbar.
std::string PageComposer::ToolbarKind(int listMode)
{
    switch (listMode)
    {
    case kListSearch:
    case kListNetworks:
    case kListNewBuildings:
        return "main";
    case kListFavorites:
        return "fav";
    case kListExtern:
        return "extern";
    default:
        return "";
    }
}

// The address filter a card carries: its own office guids joined by commas when it has any,
// otherwise the list's filter, or "0" when that is empty too. Example: guids g1 and g2 give
// "g1,g2" whatever the list's filter.
std::string PageComposer::CardFilter(const FirmCard& firm, const std::string& listFilter)
{
    if (!firm.officeGuids.empty())
    {
        std::string joined;
        for (const std::string& g : firm.officeGuids)
            joined += (joined.empty() ? "" : ",") + g;
        return joined;
    }
    return listFilter.empty() ? "0" : listFilter;
}

// One list card: the wrapper, the collapsed card and the closing tag. The filter goes into the
// wrapper before the card is appended, so that replacement touches only the wrapper; the object id
// is replaced over the whole text last, which fills the wrapper's two places.
std::string PageComposer::CardText(const FirmCard& firm, const std::string& listFilter,
                                   const std::string& kind) const
{
    std::string card = kCardWrapper;
    ReplaceAll(card, "<!--ADDRESS_FILTER-->", EscapeHtml(CardFilter(firm, listFilter)));
    card += BuildCollapsedFirmCard(firm, listFilter, kind);
    card += kCardEnd;
    ReplaceAll(card, "<!--OBJECT_ID-->", Num(firm.idBranch));
    return card;
}

// When off, ComposeList joins all page blocks first and fills the day and count markers once over
// the whole text.
bool PageComposer::listPagesOnceEnabled = true;

// One page of a list: the main template with cards [from, to) put before its insert point, framed
// by PAGE_p_START and PAGE_p_END markers with p counted from 0 and followed by a PAGES marker with
// the total. The day and count markers are left for the caller. Example: the second of three pages
// starts with <!--PAGE_1_START--> and ends with <!--PAGE_1_END--><!--PAGES_3-->.
template <class List>
std::string PageComposer::PageBlock(const List& firms, size_t from, size_t to, size_t p, size_t pages,
                                    const std::string& kind, const std::string& filter,
                                    const std::string& imagePath) const
{
    std::string text = "<!--PAGE_" + Num(long(p)) + "_START-->" + T("main");
    std::string cards;
    for (size_t i = from; i < to; ++i)
        cards += CardText(firms[i], filter, kind);
    InsertBefore(text, "<!--FIRM_CARD_INSERT_POINT-->", cards);
    ReplaceAll(text, "<!--INFO_PANEL_IMG_PATH-->", imagePath);
    text += "<!--PAGE_" + Num(long(p)) + "_END-->" + "<!--PAGES_" + Num(long(pages)) + "-->";
    return text;
}

// The whole text of a list as consecutive page blocks; it takes any indexable container, which is
// how the vector and deque entry points share it.
template <class List>
std::string PageComposer::ComposeList(const List& firms, int listMode, const std::string& filter) const
{
    // A page size of zero or less from the hook falls back to the default, which keeps the page
    // arithmetic below from dividing by zero.
    int perPage = pageSize_ ? pageSize_() : kDefaultItemsPerPage;
    if (perPage <= 0)
        perPage = kDefaultItemsPerPage;
    const size_t n = firms.size();
    const size_t k = size_t(perPage);
    // An empty list still gets one page, which shows its template with no cards; otherwise pages
    // round up. Example: 25 cards at 10 per page give 3 pages holding 10, 10 and 5.
    const size_t pages = n == 0 ? 1 : (n + k - 1) / k;
    const std::string kind = ToolbarKind(listMode);
    const std::string imagePath = ImagePath();
    std::set<int32_t> favorites;
    if (db_)
        db_->GetFavoriteBranchIds(favorites);
    // Lend points listFavorites_ at the local set for BuildCollapsedFirmCard to read and resets it
    // to null when the function leaves, by return or by exception, so the member never points at
    // the set after it is gone.
    struct Lend
    {
        const std::set<int32_t>*& slot;
        ~Lend() { slot = nullptr; }
    } lend{listFavorites_ = &favorites};
    const auto block = [&](size_t p)
    { return PageBlock(firms, p * k, std::min((p + 1) * k, n), p, pages, kind, filter, imagePath); };
    if (!listPagesOnceEnabled)
    {
        std::string result;
        for (size_t p = 0; p < pages; ++p)
            result += block(p);
        // tm_wday + 1 numbers the days 1 Sunday .. 7 Saturday, unlike Today().
        ReplaceAll(result, "<!--CUR_DAY_OF_WEEK-->", Num(Now().tm_wday + 1));
        ReplaceAll(result, "<!--CARDS_NUM-->", Num(long(n)));
        return result;
    }
    // The day and the count go into each page's block (no marker spans two
    // blocks), and the list gets room for all its pages at the first one (a
    // quarter more than the first page's size each): it is written once
    // instead of grown and copied whole.
    const std::string day = Num(Now().tm_wday + 1), count = Num(long(n));
    // storage_ may hand over a string to fill; whatever it holds is cleared first, which keeps the
    // buffer it already has.
    std::string result = storage_ ? storage_() : std::string();
    result.clear();
    for (size_t p = 0; p < pages; ++p)
    {
        std::string text = block(p);
        ReplaceAll(text, "<!--CUR_DAY_OF_WEEK-->", day);
        ReplaceAll(text, "<!--CARDS_NUM-->", count);
        if (p == 0)
            result.reserve(pages * (text.size() + text.size() / 4));
        result += text;
    }
    return result;
}

// The list's whole text at once, never the paged form FirmListPaged may give.
std::string PageComposer::BuildFirmListPage(const std::vector<FirmCard>& firms, int listMode,
                                            const std::string& addressFilter) const
{
    return ComposeList(firms, listMode, addressFilter);
}

// As BuildFirmListPage, for a deque, written into out.
void PageComposer::BuildFirmListPageFromDeque(const std::deque<FirmCard>& firms, int listMode,
                                              const std::string& addressFilter, std::string& out) const
{
    out = ComposeList(firms, listMode, addressFilter);
}

namespace
{
// Environment switch: set, lists are kept whole as before.
bool PagedListsFromEnvironment()
{
    // Any value of the variable, even an empty one, turns paged lists off; only its absence leaves
    // them on.
    return std::getenv("TARVIX_WHOLE_LIST_PAGES") == nullptr;
}

// Templates a list's pages are composed from.
const char* const kListTemplates[] = {"main",        "firm_card",      "toolbar",
                                      "toolbar_fav", "toolbar_extern", "firm_banner"};
} // namespace

// Read once while the program's statics are set up; a later change to the environment has no
// effect.
bool PageComposer::pagedListsEnabled = PagedListsFromEnvironment();

// A list's pages composed when asked for: the few fields of each card that
// its collapsed form shows, and a copy of the templates and values the whole
// text was composed with.
class ListBlocks final : public PageBlocks
{
public:
    // The collapsed fields of one card: the note and favourite flags stand for the note text and
    // the favourites lookup, and filter is CardFilter's result already worked out.
    struct Row
    {
        int32_t id;
        bool note;
        bool favorite;
        std::string name, banner, filter;
        bool operator==(const Row& o) const
        {
            return id == o.id && note == o.note && favorite == o.favorite && name == o.name &&
                   banner == o.banner && filter == o.filter;
        }
    };

    // Copies only the templates named in kListTemplates, the ones a list's blocks draw on.
    // composer_ is given this object's own map, which is declared first and so already
    // constructed, and no database: stars come only from the set Block lends it.
    ListBlocks(const InfoPanelTemplateMap& source, std::string programDir)
        : composer_(templates_, nullptr, std::move(programDir))
    {
        for (const char* name : kListTemplates)
            if (const auto it = source.find(name); it != source.end())
                templates_.insert(*it);
    }
    // Whether the whole text is the blocks joined with no page's markers in
    // another block, and without the keep-the-markers marker: the cards'
    // fields are escaped, so only the templates and the picture folder could
    // bring them.
    bool Composable() const
    {
        for (const auto& [name, text] : templates_)
            if (!Plain(text))
                return false;
        // The picture folder goes into every block's text too, so it is held to the same test.
        return Plain(imagePath);
    }

    // The same page count as ComposeList: at least one, rounding up; perPage starts at 1, so the
    // division is never by zero.
    int Count() const override { return int(rows.empty() ? 1 : (rows.size() + perPage - 1) / perPage); }
    std::string Block(int p) const override
    {
        // Example: perPage 10 and 25 rows give page 2 the rows 20 to 24.
        const size_t from = size_t(p) * perPage, to = std::min(rows.size(), from + perPage);
        std::vector<FirmCard> cards(to - from);
        std::set<int32_t> favorites;
        for (size_t i = from; i < to; ++i)
        {
            const Row& row = rows[i];
            FirmCard& card = cards[i - from];
            card.idBranch = row.id;
            card.name = row.name;
            // A single space stands for the note, since BuildCollapsedFirmCard only asks whether
            // the note is empty.
            if (row.note)
                card.userNote = " ";
            card.bannerFile = row.banner;
            // The stored filter becomes the card's one office guid, so CardFilter hands it back
            // unchanged: "g1,g2" stays "g1,g2". The empty list filter given to PageBlock is
            // therefore never used.
            card.officeGuids.insert(row.filter);
            if (row.favorite)
                favorites.insert(row.id);
        }
        // The favourite flags are lent as a set because this composer has no database to ask.
        composer_.listFavorites_ = &favorites;
        std::string text =
            composer_.PageBlock(cards, 0, cards.size(), size_t(p), size_t(Count()), kind, "", imagePath);
        composer_.listFavorites_ = nullptr;
        // The day recorded when the list was composed, not the current one, so a block built later
        // matches the text composed at that time.
        ReplaceAll(text, "<!--CUR_DAY_OF_WEEK-->", day);
        ReplaceAll(text, "<!--CARDS_NUM-->", Num(long(rows.size())));
        return text;
    }
    // An estimate of the memory held: strings of up to 15 characters are counted as held inside
    // their Row, longer ones by capacity plus the terminator, and each template entry adds 64
    // bytes besides its name and text.
    size_t Bytes() const override
    {
        size_t bytes = sizeof *this + rows.capacity() * sizeof(Row);
        for (const Row& row : rows)
            for (const std::string* text : {&row.name, &row.banner, &row.filter})
                if (text->capacity() > 15)
                    bytes += text->capacity() + 1;
        for (const auto& [name, text] : templates_)
            bytes += name.size() + text.capacity() + 64;
        return bytes;
    }
    // True only for another ListBlocks with the same page size, toolbar kind, picture folder, day,
    // templates and rows, all of which decide its blocks; any other kind of PageBlocks is never
    // the same.
    bool Same(const PageBlocks& other) const override
    {
        const auto* o = dynamic_cast<const ListBlocks*>(&other);
        return o && perPage == o->perPage && kind == o->kind && imagePath == o->imagePath && day == o->day &&
               templates_ == o->templates_ && rows == o->rows;
    }

    std::vector<Row> rows;
    size_t perPage = 1;
    std::string kind, imagePath, day;

private:
    // A text is plain when it holds no "<!--PAGE" opening and no NOT_RENEW_MAP_MARKERS in any
    // letter case, compared after cp1251 upper-casing.
    static bool Plain(const std::string& text)
    {
        return text.find("<!--PAGE") == std::string::npos &&
               cp1251::Upper(text).find("NOT_RENEW_MAP_MARKERS") == std::string::npos;
    }

    InfoPanelTemplateMap templates_;
    PageComposer composer_;
};

// The list as page blocks composed on demand, or as ComposeList's whole text when paged lists are
// off or the templates fail Composable. Everything a block needs is taken now, so a block composed
// later needs neither the database nor this composer.
PagedText PageComposer::FirmListPaged(const std::vector<FirmCard>& firms, int listMode,
                                      const std::string& addressFilter) const
{
    if (!pagedListsEnabled)
        return ComposeList(firms, listMode, addressFilter);
    auto blocks = std::make_shared<ListBlocks>(templates_, programDir_);
    // Set before Composable, which tests the picture folder as well as the templates.
    blocks->imagePath = ImagePath();
    if (!blocks->Composable())
        return ComposeList(firms, listMode, addressFilter);
    // As ComposeList reads them: the page size, the favourites, the day.
    const int perPage = pageSize_ ? pageSize_() : kDefaultItemsPerPage;
    blocks->perPage = size_t(perPage <= 0 ? kDefaultItemsPerPage : perPage);
    blocks->kind = ToolbarKind(listMode);
    std::set<int32_t> favorites;
    if (db_)
        db_->GetFavoriteBranchIds(favorites);
    // The same tm_wday + 1 numbering ComposeList writes.
    blocks->day = Num(Now().tm_wday + 1);
    blocks->rows.reserve(firms.size());
    // Each row takes its favourite flag from the single favourites read above and its filter from
    // CardFilter with the list's filter.
    for (const FirmCard& firm : firms)
        blocks->rows.push_back({firm.idBranch, !firm.userNote.empty(), favorites.count(firm.idBranch) != 0,
                                firm.name, firm.bannerFile, CardFilter(firm, addressFilter)});
    return PagedText(std::shared_ptr<const PageBlocks>(std::move(blocks)));
}

// A card's collapsed form: the firm_card template with its toolbar, the note and star buttons
// marked active when the firm has a note or is a favourite, its escaped name, its banner when it
// has one, and its id and filter. With no banner file the banner marker stays unfilled.
std::string PageComposer::BuildCollapsedFirmCard(const FirmCard& firm, const std::string& addressFilter,
                                                 const std::string& toolbarKind) const
{
    std::string card = T("firm_card");
    PutToolbar(card, templates_, toolbarKind);
    if (!firm.userNote.empty())
        MarkNoteButtonActive(card);
    // A set lent by ComposeList or ListBlocks::Block answers first; outside a list each card asks
    // the database, and with no database the star stays plain.
    if (listFavorites_ ? listFavorites_->count(firm.idBranch) != 0
                       : db_ && db_->IsFavoriteBranch(firm.idBranch))
        MarkFavoriteButtonActive(card);
    ReplaceAll(card, "<!--FIRM_NAME-->", EscapeHtml(firm.name));
    if (!firm.bannerFile.empty())
    {
        ReplaceAll(card, "<!--FIRM_BANNER-->", T("firm_banner"));
        ReplaceAll(card, "<!--BANNER_PATH-->", EscapeHtml(paths::ToUrlPath(firm.bannerFile)));
    }
    ReplaceAll(card, "<!--OBJECT_ID-->", Num(firm.idBranch));
    ReplaceAll(card, "<!--ADDRESS_FILTER-->", EscapeHtml(CardFilter(firm, addressFilter)));
    return card;
}

// The note is escaped before its line breaks become HTML, so the markup LineBreaksToHtml adds is
// not escaped itself.
std::string PageComposer::BuildUserInfoBlock(int firmId, const std::string& note) const
{
    std::string text = EscapeHtml(note);
    LineBreaksToHtml(text);
    std::string block = T("user_info");
    ReplaceAll(block, "<!--INFO-->", text);
    ReplaceAll(block, "<!--OBJECT_ID-->", Num(firmId));
    return block;
}

std::string PageComposer::BuildExpandedFirmCard(int firmId, const std::string& addressFilter,
                                                const std::string& bannerPath,
                                                const std::string& toolbarKind) const
{
    // Without a database the firm is empty, so only the template, toolbar, the caller's banner and
    // the id get filled.
    std::string card = T("firm_card_expanded");
    PutToolbar(card, templates_, toolbarKind);
    FirmCard firm;
    if (db_)
        db_->GetBranchInfo(firmId, firm, addressFilter);
    // The banner the caller passes replaces whatever the database gave, so an empty path drops the
    // banner.
    firm.bannerFile = bannerPath;
    ReplaceAll(card, "<!--FIRM_NAME-->", EscapeHtml(firm.name));
    if (!firm.bannerFile.empty())
    {
        ReplaceAll(card, "<!--FIRM_BANNER-->", T("firm_banner"));
        ReplaceAll(card, "<!--BANNER_PATH-->", EscapeHtml(paths::ToUrlPath(firm.bannerFile)));
    }
    if (!firm.info.empty())
    {
        // The description's escaped quotes are undone before it is read as HTML,
        // as for the card's own text (below).
        std::string text = firm.info;
        ReplaceAll(text, "\\\"", "\"");
        std::string info = T("info");
        ReplaceAll(info, "<!--INFO-->", SanitizeHtml(text));
        ReplaceAll(card, "<!--INFO-->", info);
    }
    // An article id of -1 means the firm has no article, and the button's marker is left as is.
    if (firm.idArticle != -1)
    {
        std::string button = T("article_button");
        ReplaceAll(button, "<!--ARTICLE_ID-->", Num(firm.idArticle));
        ReplaceAll(card, "<!--ARTICLE_BUTTON-->", button);
    }
    if (!firm.userNote.empty())
        ReplaceAll(card, "<!--USER_INFO-->", BuildUserInfoBlock(firmId, firm.userNote));
    if (db_ && db_->IsFavoriteBranch(firmId))
        MarkFavoriteButtonActive(card);
    // Undoes escaped quotes in everything put into the card so far; the keywords, rubrics,
    // contacts, services and offices added below are not touched by it.
    ReplaceAll(card, "\\\"", "\"");
    if (!firm.keywordList.empty())
        ReplaceAll(card, "<!--KEYWORDS-->", BuildKeywordsHtml(firm.keywordList));
    ReplaceAll(card, "<!--RUBRICS-->", BuildRubricsHtml(firm.rubrics));
    ReplaceAll(card, "<!--CONTACTS-->",
               BuildContactsHtml(firm.phones, firm.faxes, firm.sites, firm.emails, firm.dayHours, true));
    const std::string services = BuildServicesHtml(firm.services, true);
    if (!services.empty())
        ReplaceAll(card, "<!--SERVICES-->", services);
    // Counts the offices shown, the main office excluded, to tell whether the show-all link is
    // needed.
    int shown = 0;
    for (const OfficeRecord& office : firm.offices)
    {
        if (office.isMain == 1)
            continue;
        ++shown;
        InsertBefore(card, "<!--OFFICE_INSERT_POINT-->", BuildOfficeHtml(office));
    }
    // The link appears only when a filter was given and the firm has more offices than were shown.
    // Example: numOffices 5 with 2 non-main offices shown gives the link text " (5)".
    if (!addressFilter.empty() && firm.numOffices > shown)
    {
        std::string link = T("show_all_offices");
        ReplaceAll(link, "<!--NUM_OFFICES-->", " (" + Num(firm.numOffices) + ")");
        ReplaceAll(card, "<!--SHOW_ALL_OFFICES_LINK-->", link);
    }
    // Filled last so the id markers in the office blocks inserted above get the id too.
    ReplaceAll(card, "<!--OBJECT_ID-->", Num(firmId));
    return card;
}

std::string PageComposer::BuildAllOfficesHtml(int firmId) const
{
    // Every non-main office of the firm, read with no address filter, each preceded by CRLF; empty
    // with no database or no other office.
    FirmCard firm;
    if (db_)
        db_->GetBranchInfo(firmId, firm, "");
    std::string out;
    for (const OfficeRecord& office : firm.offices)
        if (office.isMain != 1)
            out += "\r\n" + BuildOfficeHtml(office);
    return out;
}

// One office's block. Name, room, info, rubrics and services go in only when present, so their
// markers otherwise stay; the activity indicator is added only when the office has work hours to
// show.
std::string PageComposer::BuildOfficeHtml(const OfficeRecord& office) const
{
    std::string block = T("office");
    if (!office.name.empty())
    {
        std::string name = T("office_name");
        ReplaceAll(name, "<!--NAME-->", EscapeHtml(office.name));
        ReplaceAll(block, "<!--OFFICE_NAME-->", name);
    }
    ReplaceAll(block, "<!--ADDRESS-->", EscapeHtml(office.addressText));
    ReplaceAll(block, "<!--ADDRESS_GUID-->", EscapeHtml(office.guid));
    if (!office.room.empty())
    {
        std::string room = T("office_room");
        ReplaceAll(room, "<!--ROOM-->", EscapeHtml(office.room));
        ReplaceAll(block, "<!--OFFICE_ROOM-->", room);
    }
    if (!office.info.empty())
    {
        std::string info = T("office_info");
        ReplaceAll(info, "<!--INFO-->", SanitizeHtml(office.info));
        ReplaceAll(block, "<!--OFFICE_INFO-->", info);
    }
    ReplaceAll(
        block, "<!--CONTACTS-->",
        BuildContactsHtml(office.phones, office.faxes, office.sites, office.emails, office.dayHours, false));
    if (!office.rubrics.empty())
        ReplaceAll(block, "<!--RUBRICS-->", BuildRubricsHtml(office.rubrics));
    const std::string services = BuildServicesHtml(office.services, false);
    if (!services.empty())
        ReplaceAll(block, "<!--SERVICES-->", services);
    const std::string worktime = BuildWorktimeHtml(office.dayHours);
    if (!worktime.empty())
    {
        ReplaceAll(block, "<!--WORKTIME-->", worktime);
        ReplaceAll(block, "<!--OFFICE_ACTIVITY_INDICATOR-->", T("office_activity_indicator"));
        // The status words put in are Russian for open, lunch and closed; an office at lunch and a
        // closed one share the status_close class.
        switch (GetOfficeActivityStatus(office.workIntervals))
        {
        case kOpen:
            ReplaceAll(block, "<!--ACTIVITY_STATUS-->", "status_open");
            ReplaceAll(block, "<!--ACTIVITY-->", "открыто");
            break;
        case kLunch:
            ReplaceAll(block, "<!--ACTIVITY_STATUS-->", "status_close");
            ReplaceAll(block, "<!--ACTIVITY-->", "обед");
            break;
        default:
            ReplaceAll(block, "<!--ACTIVITY_STATUS-->", "status_close");
            ReplaceAll(block, "<!--ACTIVITY-->", "закрыто");
        }
    }
    return block;
}

// Open, lunch or closed now, from today's intervals that contain the current minute of the day,
// both ends included. A later matching interval of type 1 or 2 overrides an earlier one, a
// matching interval of any other type returns closed at once, and no match gives closed. Example:
// at 13:30 (minute 810) an open 540–1080 followed by a lunch 780–840 gives lunch.
int PageComposer::GetOfficeActivityStatus(const std::vector<WorkInterval>& intervals) const
{
    const std::tm now = Now();
    const int today = now.tm_wday == 0 ? 7 : now.tm_wday;
    const int minute = now.tm_hour * 60 + now.tm_min;
    int status = kClosed;
    for (const WorkInterval& w : intervals)
    {
        if (w.day != today || minute < w.begin || minute > w.end)
            continue;
        if (w.type == 1)
            status = kOpen;
        else if (w.type == 2)
            status = kLunch;
        else
            return kClosed;
    }
    return status;
}

// The contacts block of a firm, an office or a service: phones, faxes, sites and e-mails each go
// in only when their list is not empty, while the work-time block always goes in, empty when there
// are no hours. withLink adds its link template.
std::string PageComposer::BuildContactsHtml(const std::vector<CTextPair>& phones,
                                            const std::vector<CTextPair>& faxes,
                                            const std::vector<WebAddress>& sites,
                                            const std::vector<CTextPair>& emails,
                                            const std::map<int32_t, DayHours>& worktime, bool withLink) const
{
    std::string block = T("contacts");
    auto numbers = [&](const std::vector<CTextPair>& list, const char* container, const char* placeholder)
    {
        if (list.empty())
            return;
        std::string part = T(container);
        for (size_t i = 0; i < list.size(); ++i)
        {
            // Faxes use the phone entry templates too; only the container template differs.
            std::string entry = T(i == 0 ? "phone_first" : "phone_next");
            ReplaceAll(entry, "<!--TEXT-->", EscapeHtml(list[i].first));
            if (!list[i].second.empty())
                ReplaceAll(entry, "<!--INFO-->", " (" + SanitizeHtml(list[i].second) + ")");
            InsertBefore(part, "<!--PHONE_INSERT_POINT-->", entry);
        }
        ReplaceAll(block, placeholder, part);
    };
    numbers(phones, "phones", "<!--PHONES-->");
    numbers(faxes, "faxes", "<!--FAXES-->");
    if (!sites.empty())
    {
        std::string part = T("sites");
        for (const WebAddress& site : sites)
        {
            std::string entry = T("site");
            ReplaceAll(entry, "<!--URL-->", EscapeHtml(site.http));
            // The masked form of the address is shown when there is one; the link always points at
            // the full address.
            ReplaceAll(entry, "<!--NAME-->", EscapeHtml(site.masked.empty() ? site.http : site.masked));
            ReplaceAll(entry, "<!--SITE_INFO-->",
                       site.info.empty() ? std::string()
                                         : "<font color=gray>(" + SanitizeHtml(site.info) + ")</font>");
            InsertBefore(part, "<!--SITE_INSERT_POINT-->", entry);
        }
        ReplaceAll(block, "<!--SITES-->", part);
    }
    if (!emails.empty())
    {
        std::string part = T("emails");
        for (const CTextPair& email : emails)
        {
            std::string entry = T("email");
            ReplaceAll(entry, "<!--EMAIL-->", EscapeHtml(email.first));
            InsertBefore(part, "<!--EMAIL_INSERT_POINT-->", entry);
        }
        ReplaceAll(block, "<!--EMAILS-->", part);
    }
    ReplaceAll(block, "<!--WORKTIME-->", BuildWorktimeHtml(worktime));
    if (withLink)
        ReplaceAll(block, "<!--LINK_TARVIX-->", T("link_tarvix"));
    return block;
}

// The services that are not office contacts, or an empty string when none is left, so the caller
// can leave its marker unfilled. Each service carries its own contacts without the link, its work
// time and, when it has an area, a service-area link.
std::string PageComposer::BuildServicesHtml(const std::vector<ServiceRecord>& services, bool firmLevel) const
{
    std::string block = T("services");
    bool any = false;
    for (const ServiceRecord& service : services)
    {
        if (service.isOfficeContact == 1)
            continue;
        std::string entry = T("service");
        // At firm level each service is shown opened with the serv_firm class and its openService
        // click handler removed; a template worded otherwise is left as it is.
        if (firmLevel)
        {
            ReplaceAll(entry, "<div class=\"serv\">", "<div class=\"serv open serv_firm\">");
            ReplaceAll(entry, "onclick=\"openService(this)\"", "");
        }
        ReplaceAll(entry, "<!--NAME-->", EscapeHtml(service.name));
        if (!service.description.empty())
            ReplaceAll(entry, "<!--INFO-->", SanitizeHtml(service.description));
        ReplaceAll(entry, "<!--CONTACTS-->",
                   BuildContactsHtml(service.phones, service.faxes, service.sites, service.emails,
                                     service.dayHours, false));
        ReplaceAll(entry, "<!--WORKTIME-->", BuildWorktimeHtml(service.dayHours));
        if (service.hasArea)
        {
            std::string area = T("service_area");
            ReplaceAll(area, "<!--OBJECT_ID-->", Num(service.idService));
            ReplaceAll(entry, "<!--SERVICE_AREA-->", area);
        }
        InsertBefore(block, "<!--SERVICE_INSERT_POS-->", entry);
        any = true;
    }
    return any ? block : std::string();
}

// The first two rubrics go to the first insert point and the rest to the second, with the expander
// shown only when there is a rest. Example: four rubrics put two at each point and add the
// expander.
std::string PageComposer::BuildRubricsHtml(const std::vector<RubricRecord>& rubrics) const
{
    std::string block = T("rubrics");
    for (size_t i = 0; i < rubrics.size(); ++i)
    {
        std::string entry = T(i == 0 ? "rubric_first" : "rubric_next");
        ReplaceAll(entry, "<!--NAME-->", EscapeHtml(rubrics[i].name));
        ReplaceAll(entry, "<!--RUBRIC_ID-->", Num(rubrics[i].idr));
        InsertBefore(block, i < 2 ? "<!--RUBRIC_INSERT_POINT_1-->" : "<!--RUBRIC_INSERT_POINT_2-->", entry);
    }
    if (rubrics.size() > 2)
        ReplaceAll(block, "<!--RUBRICS_EXPANDER-->", T("rubrics_expander"));
    return block;
}

std::string PageComposer::BuildKeywordsHtml(const std::vector<std::string>& keywords) const
{
    std::string block = T("keywords");
    for (size_t i = 0; i < keywords.size(); ++i)
    {
        std::string entry = T(i == 0 ? "keyword_first" : "keyword_next");
        ReplaceAll(entry, "<!--KEYWORD-->", EscapeHtml(keywords[i]));
        InsertBefore(block, "<!--KEYWORD_INSERT_POINT-->", entry);
    }
    return block;
}

// Work-time block keyed by days 1 Monday .. 7 Sunday: a line for today, then each day's text, its
// day-off marker and, for today only, its highlight class. A day with no entry gets empty text.
std::string PageComposer::BuildWorktimeHtml(const std::map<int32_t, DayHours>& worktime) const
{
    if (worktime.empty())
        return std::string();
    std::string block = T("worktime");
    const int today = Today();
    auto dayText = [&](int d) -> std::string
    {
        auto it = worktime.find(d);
        return it == worktime.end() ? std::string() : it->second.text;
    };
    std::string line = std::string(kWeekdays[today]) + ": " + dayText(today);
    // Capitalises the line's first byte by cp1251 rules, which takes the weekday names to be
    // single-byte cp1251 text.
    line[0] = cp1251::ToUpper(line[0]);
    ReplaceAll(block, "<!--WORKTIME_CURRENT-->", EscapeHtml(line));
    for (int d = 1; d <= 7; ++d)
    {
        auto it = worktime.find(d);
        const bool dayOff = it != worktime.end() && it->second.dayOff == 1;
        ReplaceAll(block, "<!--WORKTIME_" + Num(d) + "-->", EscapeHtml(dayText(d)));
        ReplaceAll(block, "<!--DAYOFF_MARKER_" + Num(d) + "-->", dayOff ? "dayoff" : "");
        std::string act;
        // Monday and Sunday, the row's two ends, get act_left and act_right besides act.
        if (d == today)
            act = today == 1 ? "act act_left" : today == 7 ? "act act_right" : "act";
        ReplaceAll(block, "<!--ACTUALITY_MARKER_" + Num(d) + "-->", act);
    }
    return block;
}

// ---- list queries ----

PagedText PageComposer::FirmByIdPage(int firmId, int* count, const std::string& addressFilter) const
{
    // Each list query reads its firms, reports their number through count when asked and composes
    // the list; with no database the list is empty and shows as one page with no cards.
    std::vector<FirmCard> firms;
    if (db_)
        db_->GetBranchById(firmId, firms);
    if (count)
        *count = int(firms.size());
    return FirmListPaged(firms, kListSearch, addressFilter);
}

PagedText PageComposer::FirmByIdPageWithOffices(int firmId, int* count,
                                                const std::set<std::string>& offices) const
{
    // The queries limited to offices pass no list filter: a card's filter then comes from its
    // office guids, or is "0".
    std::vector<FirmCard> firms;
    if (db_)
        db_->GetBranchByIdWithOffices(firmId, offices, firms);
    if (count)
        *count = int(firms.size());
    return FirmListPaged(firms, kListSearch, "");
}

PagedText PageComposer::RubricFirmsPage(int rubricId, int* count, const std::set<int32_t>& firmIds,
                                        const std::string& addressFilter) const
{
    std::vector<FirmCard> firms;
    if (db_)
        db_->GetBranchesByRubric(rubricId, firmIds, firms);
    if (count)
        *count = int(firms.size());
    return FirmListPaged(firms, kListSearch, addressFilter);
}

PagedText PageComposer::RubricFirmsPageWithOffices(int rubricId, int* count,
                                                   const std::set<std::string>& offices) const
{
    std::vector<FirmCard> firms;
    if (db_)
        db_->GetBranchesByRubricWithOffices(rubricId, offices, firms);
    if (count)
        *count = int(firms.size());
    return FirmListPaged(firms, kListSearch, "");
}

PagedText PageComposer::KeywordFirmsPage(const std::string& keyword, int* count) const
{
    std::vector<FirmCard> firms;
    if (db_)
        db_->GetBranchesByKeyword(keyword, firms);
    if (count)
        *count = int(firms.size());
    return FirmListPaged(firms, kListSearch, "");
}

PagedText PageComposer::TextSearchPage(const std::string& text, int* count, const std::set<int32_t>& firmIds,
                                       const std::string& addressFilter) const
{
    std::vector<FirmCard> firms;
    if (db_)
    {
        // A search by name that finds nothing is tried again over the firms' info text.
        db_->SearchBranchesByName(text, firmIds, firms);
        if (firms.empty())
            db_->SearchBranchesByInfo(text, firmIds, firms);
    }
    if (count)
        *count = int(firms.size());
    return FirmListPaged(firms, kListSearch, addressFilter);
}

PagedText PageComposer::TextSearchPageWithOffices(const std::string& text, int* count,
                                                  const std::set<std::string>& offices) const
{
    std::vector<FirmCard> firms;
    if (db_)
    {
        db_->SearchBranchesByNameWithOffices(text, offices, firms);
        if (firms.empty())
            db_->SearchBranchesByInfoWithOffices(text, offices, firms);
    }
    if (count)
        *count = int(firms.size());
    return FirmListPaged(firms, kListSearch, "");
}

std::string PageComposer::FirmsAtAddressPage(const std::string& guid, int* count) const
{
    // Lists at an address or on a street are built whole, not paged, with the guid as the filter
    // for cards that have no office guids of their own.
    std::vector<FirmCard> firms;
    if (db_)
        db_->GetBranchesAtAddress(guid, firms);
    if (count)
        *count = int(firms.size());
    return BuildFirmListPage(firms, kListSearch, guid);
}

void PageComposer::FirmsOnStreetPage(const std::string& guid, std::string& page, int* count) const
{
    std::deque<FirmCard> firms;
    if (db_)
        db_->GetBranchesOnStreet(guid, firms);
    if (count)
        *count = int(firms.size());
    BuildFirmListPageFromDeque(firms, kListSearch, guid, page);
}

std::string PageComposer::NetworksAtAddressPage(const std::string& guid, int* count) const
{
    std::vector<FirmCard> firms;
    if (db_)
        db_->GetNetworkProvidersAtAddress(guid, firms);
    if (count)
        *count = int(firms.size());
    return BuildFirmListPage(firms, kListSearch, "");
}

void PageComposer::NetworksOnStreetPage(const std::string& guid, std::string& page, int* count) const
{
    std::deque<FirmCard> firms;
    if (db_)
        db_->GetNetworkProvidersOnStreet(guid, firms);
    if (count)
        *count = int(firms.size());
    BuildFirmListPageFromDeque(firms, kListSearch, "", page);
}

// ---- special pages ----

namespace
{
std::string QueryMessage(const std::string& what, const std::string& where)
{
    // The search text in «» quotes, followed by the place in quotes when one is given, both
    // escaped.
    std::string message = "«" + EscapeHtml(what) + "»";
    if (!where.empty())
        message += ", «" + EscapeHtml(where) + "»";
    return message;
}
} // namespace

std::string PageComposer::BuildNotFoundPage(const std::string& what, const std::string& where) const
{
    // The special pages are the main template with one part at the card insert point; they carry
    // no page markers.
    std::string page = T("main");
    std::string part = T("not_found");
    ReplaceAll(part, "<!--MESSAGE-->", QueryMessage(what, where));
    InsertBefore(page, "<!--FIRM_CARD_INSERT_POINT-->", part);
    ReplaceAll(page, "<!--INFO_PANEL_IMG_PATH-->", ImagePath());
    return page;
}

std::string PageComposer::BuildSearchErrorPage(const std::string& what, const std::string& where,
                                               const std::string& error) const
{
    std::string page = T("main");
    std::string part = T("search_error");
    ReplaceAll(part, "<!--ERROR-->", EscapeHtml(error));
    ReplaceAll(part, "<!--MESSAGE-->", QueryMessage(what, where));
    InsertBefore(page, "<!--FIRM_CARD_INSERT_POINT-->", part);
    ReplaceAll(page, "<!--INFO_PANEL_IMG_PATH-->", ImagePath());
    return page;
}

std::string PageComposer::BuildNoFirmsPage(const std::string& address) const
{
    std::string page = T("main");
    std::string part = T("no_firms");
    ReplaceAll(part, "<!--ADDRESS-->", "«" + EscapeHtml(address) + "»");
    InsertBefore(page, "<!--FIRM_CARD_INSERT_POINT-->", part);
    ReplaceAll(page, "<!--INFO_PANEL_IMG_PATH-->", ImagePath());
    return page;
}

std::string PageComposer::BuildExternFirmPage(int firmId) const
{
    // The card window's page: the firm as a one-card list with the extern toolbar.
    std::vector<FirmCard> firms;
    if (db_)
        db_->GetBranchById(firmId, firms);
    return BuildFirmListPage(firms, kListExtern, "");
}

std::string PageComposer::InsertExternFirmCard(std::string page, int firmId) const
{
    // Adds the firm's card to a page already shown; an unknown firm or no database leaves the page
    // unchanged.
    std::vector<FirmCard> firms;
    if (db_)
        db_->GetBranchById(firmId, firms);
    if (firms.empty())
        return page;
    InsertBefore(page, "<!--FIRM_CARD_INSERT_POINT-->", CardText(firms.front(), "", "extern"));
    ReplaceAll(page, "<!--INFO_PANEL_IMG_PATH-->", ImagePath());
    // A page not starting with "<!" gets the XHTML doctype in front; one starting with a doctype
    // or a comment keeps its start.
    if (page.compare(0, 2, "<!") != 0)
        page = std::string(kXhtmlDoctype) + "\r\n" + page;
    return page;
}

// ---- public transport ----

std::string PageComposer::BuildRoutePage(const std::string& routeGuid) const
{
    // A guid shorter than 7 characters gives an empty page without asking the database.
    if (routeGuid.size() < 7)
        return std::string();
    RouteInfo route;
    // A route the directory does not hold counts as a failed query.
    if (!db_ || !db_->GetRouteDirections(routeGuid, route) || route.goid.empty())
        return std::string();
    return RoutePage(route);
}

std::string PageComposer::RoutePage(const RouteInfo& route) const
{
    std::string page = T("bus_main");
    static const char* const kIcons[] = {"bus_ico", "tbus_ico", "tram_ico", "utrain_ico"};
    // Route types 0 to 3 pick an icon from kIcons and any other leaves the icon marker empty; type
    // 3 also drops the number sign before the route's name.
    ReplaceAll(page, "<!--ROUTE_TYPE_ICO-->", route.type >= 0 && route.type <= 3 ? kIcons[route.type] : "");
    if (!route.backwardStops.empty())
        ReplaceAll(page, "<!--BACK_ROUTE_LINK-->", T("bus_back_route_link"));
    ReplaceAll(page, "<!--ROUTE_TYPE_NAME-->", EscapeHtml(route.typeName));
    ReplaceAll(page, "<!--ROUTE_NAME_PREFIX-->", route.type == 3 ? "" : "№");
    ReplaceAll(page, "<!--ROUTE_NUMBER-->", EscapeHtml(route.name));
    ReplaceAll(page, "<!--ROUTE_GUID-->", EscapeHtml(route.goid));
    auto stops = [&](const std::vector<StopBrief>& list, const char* insertPoint)
    {
        for (const StopBrief& stop : list)
        {
            std::string entry = T("stop_in_list");
            ReplaceAll(entry, "<!--OBJECT_ID-->", EscapeHtml(stop.goid));
            ReplaceAll(entry, "<!--NAME-->", EscapeHtml(stop.name));
            InsertBefore(page, insertPoint, entry);
        }
    };
    stops(route.forwardStops, "<!--FORWARD_STOP_INSERT_POINT-->");
    stops(route.backwardStops, "<!--BACKWARD_STOP_INSERT_POINT-->");
    // The first and last stops come from the forward direction only; with no forward stops their
    // markers stay.
    if (!route.forwardStops.empty())
    {
        ReplaceAll(page, "<!--FIRST_STOP_ID-->", EscapeHtml(route.forwardStops.front().goid));
        ReplaceAll(page, "<!--FIRST_STOP_NAME-->", EscapeHtml(route.forwardStops.front().name));
        ReplaceAll(page, "<!--LAST_STOP_ID-->", EscapeHtml(route.forwardStops.back().goid));
        ReplaceAll(page, "<!--LAST_STOP_NAME-->", EscapeHtml(route.forwardStops.back().name));
    }
    ReplaceAll(page, "<!--INFO_PANEL_IMG_PATH-->", ImagePath());
    return page;
}

std::string PageComposer::StopPage(const std::vector<StopInfo>& stops) const
{
    // One block per stop, each listing its routes. Stop types 29, 30 and 31 pick the icons named
    // below and any other gets none; routes at a type 31 stop get no number sign.
    std::string page = T("stops_main");
    for (const StopInfo& stop : stops)
    {
        std::string block = T("stop");
        const char* icon = stop.type == 29   ? "bus_ico_min_min"
                           : stop.type == 30 ? "tram_ico_min"
                           : stop.type == 31 ? "utrain_ico_min"
                                             : "";
        ReplaceAll(block, "<!--STOP_TYPE_ICO-->", icon);
        ReplaceAll(block, "<!--STOP_NAME-->", EscapeHtml(stop.name));
        for (const RouteBrief& route : stop.routes)
        {
            std::string entry = T("bus_in_list");
            ReplaceAll(entry, "<!--OBJECT_ID-->", EscapeHtml(route.goid));
            ReplaceAll(entry, "<!--ROUTE_TYPE-->", EscapeHtml(route.typeName));
            ReplaceAll(entry, "<!--ROUTE_NAME_PREFIX-->", stop.type == 31 ? "" : "№");
            ReplaceAll(entry, "<!--ROUTE_NAME-->", EscapeHtml(route.name));
            InsertBefore(block, "<!--ROUTE_INSERT_POINT-->", entry);
        }
        InsertBefore(page, "<!--STOP_INSERT_POINT-->", block);
    }
    ReplaceAll(page, "<!--INFO_PANEL_IMG_PATH-->", ImagePath());
    return page;
}

std::string PageComposer::BuildStopPageByGuid(const std::string& stopGuid) const
{
    // Both stop pages go through StopPage; with no database the page lists no stops.
    std::vector<StopInfo> stops;
    if (db_)
        db_->GetStopByGoid(stopGuid, stops);
    return StopPage(stops);
}

std::string PageComposer::BuildStopPageById(int stopId) const
{
    std::vector<StopInfo> stops;
    if (db_)
        db_->GetStopWithRoutes(stopId, stops);
    return StopPage(stops);
}

// ---- clipboard text ----

std::string PageComposer::BuildFirmCardText(int firmId, const std::string& addressFilter) const
{
    // Plain text of a card for the clipboard, one CRLF-ended line per part: name, rubrics, phones,
    // sites, e-mails, services with phones, then each non-main office.
    FirmCard firm;
    if (db_)
        db_->GetBranchInfo(firmId, firm, addressFilter);
    // Each number is followed by ", ", the last one too.
    auto numbers = [](const std::vector<CTextPair>& list)
    {
        std::string out;
        for (const CTextPair& p : list)
            out += p.first + ", ";
        return out;
    };
    // Empty when there are no phones, even when there are faxes. Example: phones 123 and 456 with
    // fax 789 give "Тел. 123, 456, факс 789, ".
    auto phoneText =
        [&](const std::vector<CTextPair>& phones, const std::vector<CTextPair>& faxes, const char* phoneLabel)
    {
        std::string out;
        if (phones.empty())
            return out;
        out = phoneLabel + numbers(phones);
        if (!faxes.empty())
            out += "факс " + numbers(faxes);
        return out;
    };
    std::string text = firm.name + "\r\n";
    if (!firm.rubrics.empty())
    {
        text += "Рубрики: ";
        for (size_t i = 0; i < firm.rubrics.size(); ++i)
            text += (i ? ", " : "") + firm.rubrics[i].name;
        text += "\r\n";
    }
    if (!firm.phones.empty())
        text += phoneText(firm.phones, firm.faxes, "Тел. ") + "\r\n";
    if (!firm.sites.empty())
    {
        text += "Сайт: ";
        for (size_t i = 0; i < firm.sites.size(); ++i)
            text += (i ? ", " : "") + firm.sites[i].http;
        text += "\r\n";
    }
    if (!firm.emails.empty())
    {
        text += "Email: ";
        for (size_t i = 0; i < firm.emails.size(); ++i)
            text += (i ? ", " : "") + firm.emails[i].first;
        text += "\r\n";
    }
    for (size_t i = 1; i < firm.services.size(); ++i)
    {
        const ServiceRecord& s = firm.services[i];
        if (s.phones.empty())
            continue;
        text += s.name + phoneText(s.phones, s.faxes, "тел. ") + "\r\n";
    }
    for (const OfficeRecord& office : firm.offices)
    {
        if (office.isMain == 1)
            continue;
        text += office.addressText;
        if (!office.room.empty())
            text += ", " + office.room;
        if (!office.name.empty())
            text += " (" + office.name + ")";
        if (!office.phones.empty())
            text += " " + phoneText(office.phones, office.faxes, "тел. ");
        // An office's services that are not office contacts follow its phones on the same line,
        // each preceded by its name when it has one.
        for (const ServiceRecord& s : office.services)
        {
            if (s.isOfficeContact == 1)
                continue;
            if (!s.name.empty())
                text += s.name + " - ";
            text += phoneText(s.phones, s.faxes, "тел. ");
        }
        text += "\r\n";
    }
    return text;
}
} // namespace infopanel
