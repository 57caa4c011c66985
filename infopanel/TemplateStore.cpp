/*
 * Loads the info panel's HTML templates from one folder into a name-to-text map and supplies small
 * text helpers that every page composer uses. LoadTemplates walks the fixed name list and asks
 * TemplateFileName for each file name. It reads each file and passes the text through
 * InlineStyleSheets before storing it, so stored templates already hold their local stylesheets as
 * <style> blocks. Both functions normalise the folder with FolderPrefix, so a folder given with or
 * without a trailing separator gives the same paths. Template is a read-only lookup; InsertBefore
 * and LineBreaksToHtml edit a text in place.
 */
#include "infopanel/TemplateStore.h"

#include "core/Helpers.h"

#include <algorithm>

namespace infopanel
{
// The list is a function-local static, built on the first call and kept for the program's life, so
// the returned reference never dangles. Its order is the order LoadTemplates reads the files. A
// name missing here is never loaded, and Template then returns an empty text for it.
const std::vector<std::string>& TemplateNames()
{
    // The names are the map keys the composers look up and the stems of the file names; a rename
    // here must match both the composer's lookups and the file on disk.
    static const std::vector<std::string> kNames = {"main",
                                                    "firm_card",
                                                    "firm_card_expanded",
                                                    "toolbar",
                                                    "toolbar_fav",
                                                    "toolbar_extern",
                                                    "paginator",
                                                    "paginator_page",
                                                    "paginator_main",
                                                    "firm_banner",
                                                    "info",
                                                    "article_button",
                                                    "user_info",
                                                    "keywords",
                                                    "keyword_first",
                                                    "keyword_next",
                                                    "rubrics",
                                                    "rubrics_expander",
                                                    "rubric_first",
                                                    "rubric_next",
                                                    "service_area",
                                                    "contacts",
                                                    "link_tarvix",
                                                    "phones",
                                                    "phone_first",
                                                    "phone_next",
                                                    "faxes",
                                                    "sites",
                                                    "site",
                                                    "emails",
                                                    "email",
                                                    "worktime",
                                                    "services",
                                                    "service",
                                                    "office",
                                                    "office_name",
                                                    "office_room",
                                                    "office_info",
                                                    "show_all_offices",
                                                    "office_activity_indicator",
                                                    "not_found",
                                                    "search_error",
                                                    "no_firms",
                                                    "bus_main",
                                                    "bus_back_route_link",
                                                    "bus_in_list",
                                                    "stops_main",
                                                    "stop_in_list",
                                                    "stop",
                                                    "pub_path_main",
                                                    "pub_path_variant",
                                                    "pub_path_line",
                                                    "pub_path_point",
                                                    "pub_path_segment",
                                                    "pub_path_segment_icon",
                                                    "pub_path_segment_info",
                                                    "pub_path_route",
                                                    "private_path_main",
                                                    "private_path_segment",
                                                    "ip_otzyvy",
                                                    "ip_otzyvy_otzyvy",
                                                    "ip_otzyvy_photo",
                                                    "otzyvy_main",
                                                    "otzyvy_otzyv",
                                                    "otzyvy_comments",
                                                    "otzyvy_comment",
                                                    "site_user",
                                                    "otzyv_add",
                                                    "photos_main",
                                                    "photos_photo",
                                                    "photo_main",
                                                    "photo_add_main",
                                                    "photo_add_item",
                                                    "sms",
                                                    "sms_office",
                                                    "error",
                                                    "about",
                                                    "address_photo_main"};
    return kNames;
}

// Example: "toolbar" gives "_toolbar.html" and "firm_card_expanded" gives
// "_firm_card_expanded.html", but "firm_card" reads the collapsed file
// "_firm_card_collapsed.html", and "about" has no leading underscore.
std::string TemplateFileName(const std::string& name)
{
    if (name == "firm_card")
        return "_firm_card_collapsed.html";
    if (name == "about")
        return "about.html";
    // The name is not checked, so any text is turned into a file name the same way; an empty name
    // gives "_.html".
    return "_" + name + ".html";
}

namespace
{
// Appends '/' only when the folder is non-empty and does not already end in '/' or '\'. Examples:
// "tpl" gives "tpl/", and "tpl\" stays as is. An empty folder stays empty, so files are then
// opened relative to the current directory.
std::string FolderPrefix(const std::string& folder)
{
    std::string base = folder;
    if (!base.empty() && base.back() != '/' && base.back() != '\\')
        base += '/';
    return base;
}

// A plain file name of the template folder ending in ".css".
bool IsStyleSheetName(const std::string& name)
{
    // The name needs at least one character before ".css" and must not start with a dot. So ".css"
    // and ".a.css" are refused, while "main.css" passes.
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".css") != 0 || name[0] == '.')
        return false;
    // Only ASCII letters, digits, '_', '-' and '.' pass. A name with a path separator, a colon, a
    // space, a query or any non-ASCII byte is refused, so only files lying directly in the
    // template folder are read.
    return std::all_of(name.begin(), name.end(),
                       [](char c)
                       {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
                       });
}
} // namespace

// The map is not cleared first: entries under other names stay, and each listed name overwrites
// its entry. Stylesheets are inlined from the same folder the template itself came from.
void LoadTemplates(const std::string& folder, InfoPanelTemplateMap& out)
{
    // The prefix is computed once for all templates. InlineStyleSheets normalises it again, which
    // changes nothing because the prefix already ends in a separator.
    const std::string base = FolderPrefix(folder);
    for (const std::string& name : TemplateNames())
    {
        std::string text = ReadFileToString(base + TemplateFileName(name));
        InlineStyleSheets(text, base);
        // The text is moved into the map, so each loaded page is stored without a further copy.
        out[name] = std::move(text);
    }
}

// Only the exact spelling in kOpen matches: rel before href, double quotes, single spaces. Any
// other form of the link tag is left alone. The href text runs up to the next "\">", so a tag with
// more attributes after href gets its name cut wrong and is left alone.
void InlineStyleSheets(std::string& page, const std::string& folder)
{
    static const std::string kOpen = "<link rel=\"stylesheet\" href=\"";
    static const std::string kClose = "\">";
    const std::string base = FolderPrefix(folder);
    // After a link is skipped, the next search starts at its closing "\">". After a replacement it
    // starts just past the inserted block, so CSS text that happens to contain kOpen is never
    // processed again.
    for (size_t at = page.find(kOpen); at != std::string::npos; at = page.find(kOpen, at))
    {
        const size_t name = at + kOpen.size();
        const size_t end = page.find(kClose, name);
        // A link without a closing "\">" ends the scan, and any later links in the page stay
        // untouched too.
        if (end == std::string::npos)
            break;
        // Example: <link rel="stylesheet" href="main.css"> gives "main.css", which is then read
        // from the template folder.
        const std::string file = page.substr(name, end - name);
        std::string style;
        if (IsStyleSheetName(file))
            style = ReadFileToString(base + file);
        // An empty style covers three cases: a refused name, a file that cannot be read, and an
        // empty CSS file. In each case the link tag stays as written.
        if (style.empty())
        {
            at = end;
            continue;
        }
        // Makes the closing tag start on its own line. Example: "a{}" becomes
        // "<style>\na{}\n</style>".
        if (style.back() != '\n')
            style += '\n';
        style = "<style>\n" + style + "</style>";
        // Replaces the whole tag, from '<' through the closing "\">": end + 2 - at characters.
        page.replace(at, end + kClose.size() - at, style);
        at += style.size();
    }
}

// Returns a reference either into the store or to a static empty string, so nothing is copied. A
// std::map entry keeps its address until it is erased, so the reference stays valid as long as
// that entry does.
const std::string& Template(const InfoPanelTemplateMap& store, const std::string& name)
{
    static const std::string kEmpty;
    auto it = store.find(name);
    return it == store.end() ? kEmpty : it->second;
}

// Only the first occurrence of the marker is used, and the marker stays in place after the item.
// Repeated calls therefore add items in call order: "a" then "b" before "<!--X-->" gives
// "ab<!--X-->". An empty marker is found at position 0, so the item goes at the very start.
bool InsertBefore(std::string& text, const std::string& marker, const std::string& item)
{
    const size_t at = text.find(marker);
    if (at == std::string::npos)
        return false;
    text.insert(at, item);
    return true;
}

// The order matters. "\r\n" is replaced first so that a Windows line break becomes one "<br>"; the
// other order would turn it into "<br><br>". Example: "a\r\nb\rc\nd" becomes "a<br>b<br>c<br>d".
void LineBreaksToHtml(std::string& text)
{
    ReplaceAll(text, "\r\n", "<br>");
    ReplaceAll(text, "\r", "<br>");
    ReplaceAll(text, "\n", "<br>");
}
} // namespace infopanel
