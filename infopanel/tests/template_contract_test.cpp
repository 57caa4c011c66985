// Every shipped template against what the program relies on: the markers it
// fills, the insert points, element ids, attributes and page functions the
// handlers use, and the body offset from which card references are read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>

#include "core/Helpers.h"
#include "infopanel/PageComposer.h"
#include "infopanel/ScriptPolicy.h"
#include "infopanel/TemplateStore.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"

using namespace infopanel;

namespace
{
// TARVIX_SOURCE_DIR must be set; getenv returns null when it is not, and a std::string cannot be
// built from a null pointer.
std::string Folder()
{
    return std::string(std::getenv("TARVIX_SOURCE_DIR")) + "/resources/InfoPanelTemplates/";
}

// Templates are loaded once, on the first call, through a function-local static whose
// initialisation C++ runs only once; every later test reads the same map by reference.
const InfoPanelTemplateMap& Shipped()
{
    static const InfoPanelTemplateMap store = []
    {
        InfoPanelTemplateMap m;
        LoadTemplates(Folder(), m);
        return m;
    }();
    return store;
}

// One template's name and the substrings its text must hold; they are matched with plain find, so
// spacing, quoting and case must match exactly.
struct Contract
{
    const char* name;
    // An empty list, as for rubrics_expander, still subjects the template to the non-empty,
    // single-insert-point and encoding checks.
    std::vector<std::string> needs; // markers, ids, attributes, functions
};

// What the composers fill and the handlers read. Markers a template may drop
// on purpose are left out (the office's and service's own "<!--WORKTIME-->":
// their contact block carries the table already; the picture folder of a
// route page that shows no pictures).
const std::vector<Contract>& Contracts()
{
    // Both this list and TemplateNames() are checked to hold 78 entries, so a template added to
    // the store needs a row here and both counts raised.
    static const std::vector<Contract> c = {
        {"main",
         {"<!--FIRM_CARD_INSERT_POINT-->", "<!--INFO_PANEL_IMG_PATH-->", "<!--GO_BACK_LINK-->",
          "<!--CUR_DAY_OF_WEEK-->", "<!--CARDS_NUM-->", "function showFirm(el, html)",
          "function hideFirm(el, html)", "function overMark(el)", "function outMark(el)",
          "function openService(el)", "id=\"mshow_all\"", "object_type=\"show_all_link\"",
          "var top_banners = false;"}},
        {"firm_card",
         {"<!--TOOLBAR-->", "<!--FIRM_NAME-->", "<!--FIRM_BANNER-->", "id=\"firm_name_<!--OBJECT_ID-->\""}},
        {"firm_card_expanded",
         {"<!--TOOLBAR-->", "<!--FIRM_NAME-->", "<!--FIRM_BANNER-->", "<!--INFO-->", "<!--ARTICLE_BUTTON-->",
          "<!--USER_INFO-->", "<!--KEYWORDS-->", "<!--RUBRICS-->", "<!--CONTACTS-->", "<!--SERVICES-->",
          "<span id=\"offices_<!--OBJECT_ID-->\"><!--OFFICE_INSERT_POINT-->", "<!--SHOW_ALL_OFFICES_LINK-->",
          "id=\"firm_card_header_<!--OBJECT_ID-->\"", "object_type=\"card_top_expanded\"",
          "object_id=\"<!--OBJECT_ID-->\"", "id=\"firm_name_<!--OBJECT_ID-->\"",
          "id=\"site_info_<!--OBJECT_ID-->\"", "id=\"hide_info_<!--OBJECT_ID-->\""}},
        {"toolbar",
         {"<!--TOOLBAR_WIDTH-->", "id=\"toolbar\"", "toolbar_type=\"main\"", "object_id=\"<!--OBJECT_ID-->\"",
          "id=\"but_info_<!--OBJECT_ID-->\"", "object_type=\"but_user_info\"", "object_type=\"but_close\"",
          "object_type=\"but_add_favorites\"", "object_type=\"but_extern_window\""}},
        {"toolbar_fav",
         {"<!--TOOLBAR_WIDTH-->", "id=\"toolbar\"", "toolbar_type=\"fav\"",
          "id=\"but_info_<!--OBJECT_ID-->\"", "object_type=\"but_user_info\"", "object_type=\"but_close\""}},
        {"toolbar_extern",
         {"<!--TOOLBAR_WIDTH-->", "id=\"toolbar\"", "toolbar_type=\"extern\"",
          "id=\"but_info_<!--OBJECT_ID-->\"", "object_type=\"but_user_info\"", "object_type=\"but_close\""}},
        {"paginator", {"<!--PAGE_INSERT_PLACE-->"}},
        {"paginator_page",
         {"<!--PAGE_INDEX-->", "<!--PAGE_TEXT-->", "<!--PAGE_CLASS-->", "<li", "object_type=\"page_link\"",
          "page_index=\"<!--PAGE_INDEX-->\""}},
        {"paginator_main", {"<!--PAGINATOR-->", "<!--PAGE_BOX-->"}},
        {"firm_banner", {"id=\"banner_<!--OBJECT_ID-->\"", "src=\"<!--BANNER_PATH-->\""}},
        {"info", {"<!--INFO-->"}},
        {"article_button",
         {"article_id=\"<!--ARTICLE_ID-->\"", "object_id=\"<!--OBJECT_ID-->\"", "article_btn", "<div"}},
        {"user_info", {"<!--INFO-->", "id=\"user_info_<!--OBJECT_ID-->\""}},
        {"keywords", {"<!--KEYWORD_INSERT_POINT-->"}},
        {"keyword_first", {"<!--KEYWORD-->", "object_type=\"keyword_link\"", "keyword=\"<!--KEYWORD-->\""}},
        {"keyword_next", {"<!--KEYWORD-->", "object_type=\"keyword_link\"", "keyword=\"<!--KEYWORD-->\""}},
        {"rubrics",
         {"<!--RUBRIC_INSERT_POINT_1-->", "<!--RUBRIC_INSERT_POINT_2-->", "<!--RUBRICS_EXPANDER-->"}},
        {"rubrics_expander", {}},
        {"rubric_first", {"<!--NAME-->", "object_type=\"rubric_link\"", "object_id=\"<!--RUBRIC_ID-->\""}},
        {"rubric_next", {"<!--NAME-->", "object_type=\"rubric_link\"", "object_id=\"<!--RUBRIC_ID-->\""}},
        {"service_area", {"<span", "object_type=\"service_area_link\"", "object_id=\"<!--OBJECT_ID-->\""}},
        {"contacts",
         {"<!--PHONES-->", "<!--FAXES-->", "<!--SITES-->", "<!--EMAILS-->", "<!--WORKTIME-->",
          "<!--LINK_TARVIX-->"}},
        {"link_tarvix", {"object_type=\"firm_tarvix_link\"", "object_id=\"<!--OBJECT_ID-->\""}},
        {"phones", {"<!--PHONE_INSERT_POINT-->"}},
        {"phone_first", {"<!--TEXT-->", "<!--INFO-->"}},
        {"phone_next", {"<!--TEXT-->", "<!--INFO-->"}},
        {"faxes", {"<!--PHONE_INSERT_POINT-->"}},
        {"sites", {"<!--SITE_INSERT_POINT-->"}},
        {"site",
         {"<!--NAME-->", "<!--SITE_INFO-->", "object_type=\"site_link\"", "site_href=\"<!--URL-->\""}},
        {"emails", {"<!--EMAIL_INSERT_POINT-->"}},
        {"email", {"object_type=\"email_link\"", "email_href=\"<!--EMAIL-->\""}},
        {"worktime", {"<!--WORKTIME_CURRENT-->"}},
        {"services", {"<!--SERVICE_INSERT_POS-->"}},
        {"service",
         {"<!--NAME-->", "<!--INFO-->", "<!--CONTACTS-->", "<!--SERVICE_AREA-->", "<div class=\"serv\">",
          "onclick=\"openService(this)\""}},
        {"office",
         {"<!--OFFICE_NAME-->", "<!--ADDRESS-->", "<!--OFFICE_ROOM-->", "<!--OFFICE_INFO-->",
          "<!--CONTACTS-->", "<!--RUBRICS-->", "<!--SERVICES-->", "<!--OFFICE_ACTIVITY_INDICATOR-->",
          "object_type=\"address_link\"", "guid=\"<!--ADDRESS_GUID-->\"", "<span"}},
        {"office_name", {"<!--NAME-->"}},
        {"office_room", {"<!--ROOM-->"}},
        {"office_info", {"<!--INFO-->"}},
        {"show_all_offices",
         {"<!--NUM_OFFICES-->", "<div id=\"show_all_offices_link_<!--OBJECT_ID-->\"",
          "object_type=\"show_all_offices_link\""}},
        {"office_activity_indicator", {"<!--ACTIVITY_STATUS-->", "<!--ACTIVITY-->"}},
        {"not_found", {"<!--MESSAGE-->"}},
        {"search_error", {"<!--MESSAGE-->", "<!--ERROR-->"}},
        {"no_firms", {"<!--ADDRESS-->"}},
        {"bus_main",
         {"<!--ROUTE_TYPE_ICO-->", "<!--BACK_ROUTE_LINK-->", "<!--ROUTE_TYPE_NAME-->",
          "<!--ROUTE_NAME_PREFIX-->", "<!--ROUTE_NUMBER-->", "<!--ROUTE_GUID-->",
          "<!--FORWARD_STOP_INSERT_POINT-->", "<!--BACKWARD_STOP_INSERT_POINT-->", "<!--FIRST_STOP_ID-->",
          "<!--FIRST_STOP_NAME-->", "<!--LAST_STOP_ID-->", "<!--LAST_STOP_NAME-->",
          "<!--INFO_PANEL_IMG_PATH-->", "type=\"show_route_link\""}},
        {"bus_back_route_link", {}},
        {"bus_in_list",
         {"<!--OBJECT_ID-->", "<!--ROUTE_TYPE-->", "<!--ROUTE_NAME_PREFIX-->", "<!--ROUTE_NAME-->",
          "type=\"route_link\""}},
        {"stops_main", {"<!--STOP_INSERT_POINT-->", "<!--INFO_PANEL_IMG_PATH-->"}},
        {"stop_in_list", {"<!--OBJECT_ID-->", "<!--NAME-->", "type=\"stop_link\""}},
        {"stop", {"<!--STOP_TYPE_ICO-->", "<!--STOP_NAME-->", "<!--ROUTE_INSERT_POINT-->"}},
        {"pub_path_main",
         {"<!--START_POINT_GUID-->", "<!--START_POINT_NAME-->", "<!--ADDRESS_START_LINK_SUBTYPE-->",
          "<!--END_POINT_GUID-->", "<!--END_POINT_NAME-->", "<!--ADDRESS_END_LINK_SUBTYPE-->",
          "<!--PATH_VARIANT_INSERT_POINT-->", "type=\"pub_transport_address_link\""}},
        {"pub_path_variant",
         {"<!--SEGMENT_INSERT_POINT-->", "<!--LINE_INSERT_POINT-->", "<!--POINT_INSERT_POINT-->",
          "<!--VARIANT_TIME_TOTAL-->", "variant_index=\"<!--VARIANT_INDEX-->\"", "<!--VARIANT_INDEX+1-->",
          "<!--VARIANT_ACT_LI_CLASS-->", "<!--VARIANT_ACT_UL_STYLE-->"}},
        {"pub_path_line", {"<!--SEGMENT_TYPE-->", "<!--SEGMENT_WIDTH_PERCENTS-->"}},
        {"pub_path_point", {"<!--POINT_POSITION_PERCENT-->", "<!--POINT_TYPE-->"}},
        {"pub_path_segment",
         {"<!--START_POINT_GUID-->", "<!--START_POINT_NAME-->", "<!--ADDRESS_START_LINK_SUBTYPE-->",
          "<!--END_POINT_GUID-->", "<!--END_POINT_NAME-->", "<!--ADDRESS_END_LINK_SUBTYPE-->",
          "<!--SEGMENT_ICON_INSERT_POINT-->", "<!--SEGMENT_INFO-->", "<!--SEGMENT_TIME-->",
          "<!--STOPS_NUMBER-->"}},
        {"pub_path_segment_icon", {}},
        {"pub_path_segment_info", {}},
        {"pub_path_route",
         {"<!--ROUTE_NAME-->", "<!--ROUTE_ID-->", "<!--ROUTE_TYPE-->", "type=\"pub_transport_route_link\""}},
        {"private_path_main",
         {"<!--PATH_LENGTH-->", "<!--START_POINT_GUID-->", "<!--START_POINT_NAME-->",
          "<!--ADDRESS_START_LINK_SUBTYPE-->", "<!--END_POINT_GUID-->", "<!--END_POINT_NAME-->",
          "<!--ADDRESS_END_LINK_SUBTYPE-->", "<!--SEGMENT_INSERT_POINT-->", "<!--TAXI_COST-->",
          "type=\"priv_transport_address_link\""}},
        {"private_path_segment",
         {"<!--START_POINT_GUID-->", "<!--START_POINT_NAME-->", "<!--END_POINT_GUID-->",
          "<!--END_POINT_NAME-->", "<!--ADDRESS_START_LINK_SUBTYPE-->", "<!--ADDRESS_END_LINK_SUBTYPE-->",
          "<!--POINT_INDEX-->", "<!--PATH_LENGTH-->"}},
        {"ip_otzyvy",
         {"<!--OTZYVY-->", "<!--PHOTO-->", "<!--ID_BRANCH-->", "<!--RATING-->", "<!--RATING_WIDTH-->",
          "id=\"site_info_<!--OBJECT_ID-->\"", "object_type=\"add_otzyv_link\"",
          "object_type=\"add_photo_link\""}},
        {"ip_otzyvy_otzyvy", {"<!--NUM_OTZ-->", "object_type=\"otzyvy_link\""}},
        {"ip_otzyvy_photo", {"<!--NUM_PHOTO-->", "object_type=\"photo_link\""}},
        {"otzyvy_main",
         {"<!--A_SORT_NEW_CLASS-->", "<!--A_SORT_USEFUL_CLASS-->", "<!--OTZYV_INSERT_POINT-->",
          "<!--BRANCH_NAME-->", "<!--ID_BRANCH-->", "<!--INFO_PANEL_IMG_PATH-->"}},
        {"otzyvy_otzyv",
         {"<!--USER_NAME-->", "<!--USER_AVATAR-->", "<!--OTZYV_TEXT-->", "<!--USER_RATING-->",
          "<!--CABINET_LINK-->", "<!--FIRM_LINK-->", "<!--OTZYV_LINK-->",
          "<!--SHOW_FULL_OTZYV_DISPLAY_STYLE-->", "<!--OTZYV_SHORT_TEXT-->", "<!--OTZYV_DATE-->",
          "<!--OTZYV_RATING-->", "<!--OTZYV_RATING_WIDTH-->", "<!--OTZYV_ID-->",
          "<!--OTZYV_USEFUL_YES_NUM-->", "<!--OTZYV_USEFUL_NO_NUM-->", "<!--OTZYV_COMMENTS-->"}},
        {"otzyvy_comments",
         {"<!--SHOW_ALL_COMMENTS_STYLE-->", "<!--SHOW_ALL_COMMENTS_DISPLAY_STYLE-->",
          "<!--COMMENT_INSERT_POINT-->", "<!--COMMENTS_NUM-->"}},
        {"otzyvy_comment",
         {"<!--HIDDEN_MARK-->", "<!--COMMENT_TEXT-->", "<!--USER_NAME-->", "<!--USER_AVATAR-->",
          "<!--COMMENT_DATE-->"}},
        {"site_user", {"<!--INFO_PANEL_IMG_PATH-->"}},
        {"otzyv_add", {"<!--INFO_PANEL_IMG_PATH-->", "<!--OFFICE_INSERT_POINT-->"}},
        {"photos_main",
         {"<!--PHOTO_INSERT_POINT-->", "<!--FIRM_NAME-->", "<!--ID_BRANCH-->", "<!--INFO_PANEL_IMG_PATH-->"}},
        {"photos_photo",
         {"<!--PHOTO_URL-->", "<!--FULL_PHOTO_URL-->", "<!--FIRM_LINK-->", "<!--PHOTO_INDEX-->",
          "<!--TIMESTAMP-->"}},
        {"photo_main",
         {"<!--PHOTO_URL-->", "<!--FIRM_LINK-->", "<!--TIMESTAMP-->", "<!--FIRM_NAME-->", "<!--ID_BRANCH-->",
          "<!--USER_NAME-->", "<!--CABINET_LINK-->", "<!--INFO_PANEL_IMG_PATH-->"}},
        {"photo_add_main",
         {"<!--INFO_PANEL_IMG_PATH-->", "id=\"after_photo_items_div\"", "id=\"remote_file_status\""}},
        {"photo_add_item", {"<!--PREVIEW_PHOTO_PATH-->", "<!--PHOTO_PATH-->", "<!--ADDED_PHOTO_INDEX-->"}},
        {"sms", {"<!--INFO_PANEL_IMG_PATH-->", "<!--OFFICE_INSERT_POINT-->"}},
        {"sms_office", {"<!--ID_OFFICE-->", "<!--ADDRESS-->", "<!--SELECTION_MARK-->"}},
        {"error", {"<!--INFO_PANEL_IMG_PATH-->"}},
        {"about", {"<!--IMG_PATH-->", "<!--VERSION-->", "<!--DATE-->"}},
        {"address_photo_main",
         {"<!--PHOTO_URL-->", "<!--PHOTO_ADDRESS-->", "<!--ARROW_DISPLAY_STYLE-->",
          "<!--INFO_PANEL_IMG_PATH-->", "id=\"photo\"", "<div id=\"left_arrow\"", "<div id=\"right_arrow\""}},
    };
    return c;
}

// The update dialogs' own files, read by name.
const std::vector<std::pair<const char*, std::vector<std::string>>>& UpdateFiles()
{
    // The update dialogs' files are not part of the template map; they are read from Folder() by
    // file name and checked only for the markers listed.
    static const std::vector<std::pair<const char*, std::vector<std::string>>> f = {
        {"update_reminder_soft.html", {"<!--IMG_PATH-->"}},
        {"update_reminder_medium.html", {"<!--IMG_PATH-->"}},
        {"update_reminder_hard.html", {"<!--IMG_PATH-->"}},
        {"update_reminder_binary.html", {"<!--IMG_PATH-->"}},
        {"select_updates_no_updates.html", {"<!--IMG_PATH-->"}},
        {"select_updates_fetching.html", {"<!--IMG_PATH-->"}},
        {"select_updates_main.html",
         {"<!--ITEMS_INSTALLED-->", "<!--ITEMS_NEW-->", "<!--DISABLED-->", "<!--IMG_PATH-->"}},
        {"select_updates_installed.html", {"<!--UPDATE_ITEM_INSERT_POS-->"}},
        {"select_updates_new.html", {"<!--UPDATE_ITEM_INSERT_POS-->"}},
        {"select_updates_item.html",
         {"<!--CLASS_NAME-->", "<!--CLASS_VALUE-->", "<!--CHECKED_ATTR-->", "<!--ITEM_TYPE-->",
          "<!--ITEM_ARRAY_INDEX-->", "<!--ITEM_NAME-->", "<!--ITEM_INFO-->"}},
        {"download_updates_main.html",
         {"<!--ITEM_INSERT_POINT-->", "<!--IMG_PATH-->", "<!--PERCENT_LOADED-->", "<!--MB_LOADED-->",
          "<!--MB_TOTAL-->"}},
        {"download_updates_item.html",
         {"<!--IMG_NAME-->", "<!--ITEM_NAME-->", "<!--ITEM_INFO-->", "<!--ITEM_ARRAY_INDEX-->",
          "<!--CLASS_NAME-->", "<!--CLASS_VALUE-->"}},
    };
    return f;
}

// The next search starts one character past the previous match, not past its end, so overlapping
// matches are counted: "aa" in "aaa" gives 2.
int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// Markers of a text, "<!--NAME-->" with capitals, digits, "_" and "+".
std::set<std::string> Markers(const std::string& text)
{
    std::set<std::string> out;
    // Static, so the pattern is compiled once across all templates; it matches only markers
    // written in capitals, digits, "_" and "+", such as "<!--VARIANT_INDEX+1-->".
    static const std::regex marker("<!--[A-Z0-9_+]+-->");
    // A set keeps each distinct marker once; repetitions are counted separately with Count.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), marker); it != std::sregex_iterator(); ++it)
        out.insert(it->str());
    return out;
}
} // namespace

// For each named template: it exists and is non-empty, holds every needed string, has each insert
// point exactly once, and contains no UTF-8 Cyrillic; then the update files are checked for their
// markers.
TEST(TemplateContract, EveryTemplateHoldsWhatTheProgramUses)
{
    ASSERT_EQ(TemplateNames().size(), 78u);
    ASSERT_EQ(Contracts().size(), 78u);
    for (const Contract& c : Contracts())
    {
        SCOPED_TRACE(c.name);
        // ASSERT_FALSE returns from the whole test, not just this iteration, so one missing
        // template hides failures in every template listed after it.
        const std::string& text = Template(Shipped(), c.name);
        ASSERT_FALSE(text.empty()) << TemplateFileName(c.name) << " is missing or empty";
        for (const std::string& need : c.needs)
            EXPECT_NE(text.find(need), std::string::npos) << need;
        // Each insert point once, so items land in one place.
        for (const std::string& m : Markers(text))
        {
            // Any marker whose name contains "_INSERT_" counts, so "<!--PAGE_INSERT_PLACE-->" and
            // "<!--SERVICE_INSERT_POS-->" are held to a single occurrence as well as the
            // "_INSERT_POINT" markers.
            if (m.find("_INSERT_") == std::string::npos)
                continue;
            EXPECT_EQ(Count(text, m), 1) << m;
        }
        // Text is Windows-1251, not UTF-8: no two-byte Cyrillic sequences.
        static const std::regex utf8Cyrillic("[\xD0\xD1][\x80-\xBF]");
        // The regex is static, so it is built once for the whole loop; it matches the raw bytes of
        // the text.
        EXPECT_FALSE(std::regex_search(text, utf8Cyrillic));
    }
    for (const auto& [file, needs] : UpdateFiles())
    {
        SCOPED_TRACE(file);
        // Read fresh from disk each run rather than through the cached map; an empty result stands
        // for a missing or empty file.
        const std::string text = ReadFileToString(Folder() + file);
        ASSERT_FALSE(text.empty());
        for (const std::string& need : needs)
            EXPECT_NE(text.find(need), std::string::npos) << need;
    }
}

// Checks that the body of the main template lies far enough into the page, and that a list
// composed from the shipped templates gives back its card ids and office guids through
// ExtractFirmCardIds.
TEST(TemplateContract, ListPagesKeepTheirCardsReadable)
{
    // The body of a list page lies past 50000 characters also once the
    // picture folder is filled in and the browser serialises the document
    // without its document type line.
    const std::string& main = Template(Shipped(), "main");
    std::string filled = main;
    // The marker is 26 characters and the path used here 18, so each replacement shortens the text
    // by 8; the offset is measured after filling for that reason.
    ReplaceAll(filled, "<!--INFO_PANEL_IMG_PATH-->", "/x/InfoPanelImages");
    const size_t body = filled.find("<body");
    ASSERT_NE(body, std::string::npos);
    // 51000 leaves 1000 characters of margin over the 50000 named above, to cover the document
    // type line the browser drops.
    EXPECT_GE(body, 51000u);
    // Both finds must return the same position, so the first "<body" in the template is the real
    // body tag with its data-day attribute, not an earlier string such as one inside a script.
    EXPECT_EQ(main.find("<body"), main.find("<body data-day=\"<!--CUR_DAY_OF_WEEK-->\""));

    // Composed with the shipped templates, a page yields its cards back.
    PageComposer composer(Shipped(), nullptr, "/opt/tarvix");
    // Three cards with branch ids 10, 11 and 12; only the middle one gets office guids, so the
    // expected sets show ids read from every card and guids only where offices exist.
    std::vector<FirmCard> firms(3);
    for (int i = 0; i < 3; ++i)
        firms[size_t(i)].idBranch = 10 + i;
    firms[1].officeGuids = {"{a}", "{b}"};
    const std::string page = composer.BuildFirmListPage(firms, kListSearch, "");
    std::set<std::string> ids, guids;
    ExtractFirmCardIds(page, ids, guids);
    EXPECT_EQ(ids, (std::set<std::string>{"10", "11", "12"}));
    EXPECT_EQ(guids, (std::set<std::string>{"{a}", "{b}"}));
    // The collapsed card carries no second element a marker click would count.
    EXPECT_EQ(Count(page, "object_type=\"card_top_"), 3);
}

// For each of the three toolbars, MarkNoteButtonActive must add "but_info_act" exactly once,
// beside "but_info" in the class list, and leave the button's id attribute intact.
TEST(TemplateContract, NoteButtonKeepsItsIdWhenMarked)
{
    for (const char* toolbar : {"toolbar", "toolbar_fav", "toolbar_extern"})
    {
        std::string text = Template(Shipped(), toolbar);
        MarkNoteButtonActive(text);
        EXPECT_NE(text.find("id=\"but_info_<!--OBJECT_ID-->\""), std::string::npos) << toolbar;
        EXPECT_EQ(Count(text, "but_info_act"), 1) << toolbar;
        // \b needs word boundaries, so "but_info but_info_act" must stand as two adjacent words
        // with one space, while other classes may come before or after them.
        std::regex active("class=\"[^\"]*\\bbut_info but_info_act\\b[^\"]*\"");
        EXPECT_TRUE(std::regex_search(text, active)) << toolbar;
    }
}

TEST(TemplateContract, ShowAllOfficesLinkIsFoundInTheComposedCard)
{
    // The marker click takes the link from "<div id=\"show_all_offices_link"
    // to the next "</div>", and the offices from the offices span.
    const std::string& link = Template(Shipped(), "show_all_offices");
    // Mirrors the click handler's search: the link element is the text from this opening to the
    // next "</div>".
    const size_t open = link.find("<div id=\"show_all_offices_link");
    ASSERT_NE(open, std::string::npos);
    const size_t close = link.find("</div>", open);
    ASSERT_NE(close, std::string::npos);
    // The substring with the closing quote is the object_type attribute, not the id, which goes on
    // with "_<!--OBJECT_ID-->"; so this checks that the attribute lies inside the element before
    // its "</div>".
    EXPECT_NE(link.substr(open, close - open).find("show_all_offices_link\""), std::string::npos);
    // The first newline after the opening must be the text's last character: the element holds no
    // line break and the file ends with exactly one newline.
    EXPECT_EQ(link.find('\n', open), link.size() - 1); // one line
}

// Collects every template plus the update files with their stylesheets inlined, then checks none
// still links a stylesheet or names windows-1251, any declared charset is utf-8, palette users
// carry the palette, and the link colour appears only inside it.
TEST(TemplateContract, PagesCarryTheSharedStyleAndDeclareUtf8)
{
    // Pages reach the web view as UTF-8 text with their stylesheets put in.
    std::vector<std::pair<std::string, std::string>> pages;
    for (const std::string& name : TemplateNames())
        pages.emplace_back(name, Template(Shipped(), name));
    // Update files come straight from disk, so their stylesheets are inlined here before the same
    // checks that the map's templates get.
    for (const auto& [file, needs] : UpdateFiles())
    {
        std::string text = ReadFileToString(Folder() + file);
        InlineStyleSheets(text, Folder());
        pages.emplace_back(file, text);
    }
    int styled = 0;
    for (const auto& [name, text] : pages)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(text.find("<link rel=\"stylesheet\""), std::string::npos);
        // Lowercased first, so any spelling of the charset name, such as "Windows-1251", is
        // caught.
        EXPECT_EQ(cp1251::Lower(text).find("windows-1251"), std::string::npos);
        // Accepts charset=utf-8 with or without quotes, followed by a quote, space, ">" or ";"; it
        // is lowercase only, and a page that never mentions charset is not checked.
        static const std::regex utf8("charset=\"?utf-8\"?[\" >;]");
        if (text.find("charset") != std::string::npos)
        {
            EXPECT_TRUE(std::regex_search(text, utf8));
        }
        // Every page that uses the palette carries it.
        if (text.find("var(--") != std::string::npos)
        {
            EXPECT_NE(text.find(":root{--accent:"), std::string::npos);
            ++styled;
        }
    }
    // Guards against the palette check passing trivially: at least 20 pages must use variables.
    EXPECT_GE(styled, 20);
    // The colour of the links is written once, in the palette.
    EXPECT_EQ(Count(ReadFileToString(Folder() + "palette.css"), "#0f766e"), 1);
    // A page holding the palette has the colour exactly once and any other page none, so no page
    // writes the colour outside the palette.
    for (const auto& [name, text] : pages)
        EXPECT_EQ(Count(text, "#0f766e"), text.find(":root{--accent:") == std::string::npos ? 0 : 1) << name;
}

// InlineStyleSheets replaces each stylesheet link whose href names a .css file directly inside the
// given folder with a style element holding that file's text; any other link is left as written.
TEST(TemplateStore, PutsInOnlyStyleSheetsOfItsOwnFolder)
{
    // A stylesheet, a second one ending in a newline, and a non-.css file are written into a fresh
    // folder under TARVIX_TEST_TMP.
    const std::string dir = std::string(std::getenv("TARVIX_TEST_TMP")) + "/styles/";
    ASSERT_TRUE(paths::MakeDirectories(dir));
    ASSERT_TRUE(WriteStringToFile("a{b}", dir + "a.css"));
    ASSERT_TRUE(WriteStringToFile("c{d}\n", dir + "c-2.css"));
    ASSERT_TRUE(WriteStringToFile("x{}", dir + "page.txt"));
    const struct
    {
        const char* page;
        // A null expected value means the page must come out unchanged.
        const char* expected;
    } cases[] = {
        {"<head><link rel=\"stylesheet\" href=\"a.css\"></head>", "<head><style>\na{b}\n</style></head>"},
        {"<link rel=\"stylesheet\" href=\"a.css\">\n<link rel=\"stylesheet\" href=\"c-2.css\">",
         "<style>\na{b}\n</style>\n<style>\nc{d}\n</style>"},
        // Outside the folder, not a stylesheet, missing or unfinished: left as they stand.
        {"<link rel=\"stylesheet\" href=\"../styles/a.css\">", nullptr},
        {"<link rel=\"stylesheet\" href=\"/etc/a.css\">", nullptr},
        {"<link rel=\"stylesheet\" href=\"page.txt\">", nullptr},
        {"<link rel=\"stylesheet\" href=\"missing.css\">", nullptr},
        {"<link rel=\"stylesheet\" href=\".css\">", nullptr},
        {"<link rel=\"stylesheet\" href=\"a.css", nullptr},
        {"<link rel=\"stylesheet\" href=\"missing.css\"><link rel=\"stylesheet\" href=\"a.css\">",
         "<link rel=\"stylesheet\" href=\"missing.css\"><style>\na{b}\n</style>"},
    };
    for (const auto& c : cases)
    {
        std::string page = c.page;
        InlineStyleSheets(page, dir);
        EXPECT_EQ(page, c.expected ? c.expected : c.page) << c.page;
    }
}

// The shipped templates' policy denies by default; only a page that itself
// carries a picture from the web may load pictures from the web.
TEST(PagePolicy, DeniesAllButLocalPicturesAndWidensOnlyForAPagesOwnWebPictures)
{
    // The policy is derived from the shipped templates; it must begin with default-src 'none' and
    // a script-src listing sha256 hashes, and hold the fixed style, picture, form and base rules.
    const std::string policy = ScriptPolicy(Shipped());
    EXPECT_EQ(policy.rfind("default-src 'none'; script-src 'unsafe-hashes' 'sha256-", 0), 0u) << policy;
    EXPECT_NE(policy.find("; style-src 'unsafe-inline'; img-src file:; form-action 'none'; base-uri 'none'"),
              std::string::npos)
        << policy;
    struct Case
    {
        const char* page;
        const char* pictures; // the img-src the page gets
    };
    // Only an img tag whose src starts with http: or https:, in any case, widens img-src; the same
    // strings in escaped text or in an a tag's href or data-src do not.
    const Case cases[] = {
        {"<html><head></head><body><img src=\"/prog/InfoPanelImages/a.svg\"></body></html>",
         "img-src file:;"},
        {"<html><head></head><body><img class=\"avatar\" src=\"https://photos.example/1.jpg\"></body></html>",
         "img-src file: http: https:;"},
        {"<html><head></head><body><IMG SRC='HTTP://photos.example/1.jpg'></body></html>",
         "img-src file: http: https:;"},
        // Text of a page (escaped, so outside any tag) is no picture.
        {"<html><head></head><body>src=http://x.example/ src=&quot;https://x.example/</body></html>",
         "img-src file:;"},
        {"<html><head></head><body><a href=\"http://x.example/\" "
         "data-src=\"http://x.example/\">a</a></body></html>",
         "img-src file:;"},
    };
    for (const Case& c : cases)
    {
        std::string page = c.page;
        PutScriptPolicy(page, policy);
        const size_t meta = page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"");
        // The meta element must be put right after "<html><head>", at offset 12.
        ASSERT_EQ(meta, std::string("<html><head>").size()) << c.page;
        // The text from the meta tag up to, not including, its first ">" is searched for the
        // expected img-src part only.
        const std::string shown = page.substr(meta, page.find('>', meta) - meta);
        EXPECT_NE(shown.find(c.pictures), std::string::npos) << c.page << "\n" << shown;
    }
}
