/*
 * Reduces an HTML fragment in CP1251 to an allow-listed subset, written back in CP1251. NUL bytes
 * are removed first. Text with no '<' or '&' is only escaped. Anything else is converted to UTF-8
 * under a wrapper element and parsed by libxml2's forgiving HTML parser. PutNode then walks the
 * tree and, element by element, keeps the tag, unwraps it to its children, or drops it with its
 * content. PutAttributes filters attributes, sending href and style through their own checks.
 * PutText writes every text and attribute value, turning HTML specials and characters the code
 * page lacks into references. One output string is passed down the recursion and appended to.
 */
#include "infopanel/HtmlSanitizer.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <unordered_map>
#include <unordered_set>

#include "platform/base/cp1251.h"

namespace infopanel
{
namespace
{
// Elements kept with their allowed attributes.
const std::unordered_set<std::string_view> kKeptElements = {
    "a",    "abbr",  "b",    "big",    "blockquote", "br",   "caption", "cite",   "code",  "dd",      "del",
    "dfn",  "div",   "dl",   "dt",     "em",         "font", "h1",      "h2",     "h3",    "h4",      "h5",
    "h6",   "hr",    "i",    "ins",    "kbd",        "li",   "ol",      "p",      "pre",   "q",       "s",
    "samp", "small", "span", "strike", "strong",     "sub",  "sup",     "table",  "tbody", "td",      "tfoot",
    "th",   "thead", "tr",   "tt",     "u",          "ul",   "var",     "center", "nobr",  "address", "mark"};

// Elements dropped with everything inside them: what runs, loads, embeds or
// asks for input, and what is no text to show.
const std::unordered_set<std::string_view> kDroppedElements = {
    "script", "style",  "iframe",   "frame",    "frameset", "object",    "embed",    "applet",
    "form",   "input",  "button",   "select",   "textarea", "option",    "optgroup", "datalist",
    "keygen", "output", "noscript", "noframes", "noembed",  "template",  "svg",      "math",
    "link",   "meta",   "base",     "title",    "xmp",      "plaintext", "img",      "image",
    "canvas", "audio",  "video",    "source",   "track",    "picture",   "map",      "area",
    "param",  "portal", "dialog",   "slot",     "listing",  "bgsound",   "marquee",  "isindex"};

// These are written as a start tag only; their children and end tag never are.
const std::unordered_set<std::string_view> kVoidElements = {"br", "hr"};

// Dropped elements that hold nothing: what the parser nested inside one is
// text that followed it, and stays.
const std::unordered_set<std::string_view> kEmptyDropped = {
    "img",  "image", "embed", "input", "keygen", "source", "track",   "param",  "area",
    "link", "meta",  "base",  "wbr",   "col",    "frame",  "bgsound", "isindex"};

// Attributes kept on any kept element, and those kept on some only.
const std::unordered_set<std::string_view> kCommonAttributes = {"title", "align", "dir", "lang", "style"};
// Extra attributes allowed on top of kCommonAttributes, looked up by the lowercased tag.
const std::unordered_map<std::string_view, std::unordered_set<std::string_view>> kElementAttributes = {
    {"a", {"href"}},
    {"font", {"color", "size", "face"}},
    {"table", {"border", "cellpadding", "cellspacing", "width", "bgcolor"}},
    {"td", {"colspan", "rowspan", "valign", "width", "bgcolor", "nowrap"}},
    {"th", {"colspan", "rowspan", "valign", "width", "bgcolor", "nowrap"}},
    {"tr", {"valign", "bgcolor"}},
    {"ol", {"start", "type"}},
    {"ul", {"type"}},
    {"li", {"value", "type"}},
    {"hr", {"width", "size", "noshade"}},
};

// Style properties that only shape text and boxes.
const std::unordered_set<std::string_view> kStyleProperties = {"color",          "background-color",
                                                               "font",           "font-family",
                                                               "font-size",      "font-style",
                                                               "font-variant",   "font-weight",
                                                               "text-align",     "text-decoration",
                                                               "text-indent",    "text-transform",
                                                               "letter-spacing", "word-spacing",
                                                               "line-height",    "vertical-align",
                                                               "white-space",    "margin",
                                                               "margin-top",     "margin-right",
                                                               "margin-bottom",  "margin-left",
                                                               "padding",        "padding-top",
                                                               "padding-right",  "padding-bottom",
                                                               "padding-left",   "border",
                                                               "border-top",     "border-right",
                                                               "border-bottom",  "border-left",
                                                               "border-color",   "border-style",
                                                               "border-width",   "list-style-type",
                                                               "width",          "height"};

// Past this depth elements give only their text (libxml2 nests no deeper than
// it allows, this keeps the walk short whatever it does).
constexpr int kMaxDepth = 64;

// ASCII letters only; bytes from 0x80 up are left as they are, so UTF-8 text passes through
// unchanged.
std::string Lower(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return r;
}

bool IsSpaceOrControl(unsigned char c)
{
    // NUL, every C0 control, space and DEL count; no byte from 0x80 up does.
    return c <= 0x20 || c == 0x7F;
}

// Code points of the code page's upper half, to the byte.
const std::unordered_map<char32_t, char>& UpperHalf()
{
    // Built once: each byte 0x80 to 0xFF is converted on its own, and it is kept only when it
    // gives exactly one UTF-16 unit that is not '?'.
    static const std::unordered_map<char32_t, char> table = []
    {
        std::unordered_map<char32_t, char> t;
        for (int b = 0x80; b < 0x100; ++b)
        {
            const char byte = char(b);
            const std::u16string u = cp1251::ToUtf16(std::string_view(&byte, 1));
            if (u.size() == 1 && u[0] != u'?')
                t.emplace(u[0], byte);
        }
        return t;
    }();
    return table;
}

// Escapes a UTF-8 text for a page in CP1251: the HTML specials and every
// character the code page lacks as references.
void PutText(std::string& out, std::string_view utf8)
{
    const auto& upper = UpperHalf();
    size_t i = 0;
    while (i < utf8.size())
    {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = c;
        size_t n = 1;
        // The length comes from the lead byte and the bytes left; continuation bytes are masked,
        // not checked. For example, Ж (bytes D0 96) decodes as (0x10 << 6) | 0x16 = 0x416, then is
        // written as its code-page byte if the table has one, else as "&#1046;".
        if (c >= 0xF0 && i + 3 < utf8.size())
        {
            cp = char32_t(c & 0x07) << 18 | char32_t(utf8[i + 1] & 0x3F) << 12 |
                 char32_t(utf8[i + 2] & 0x3F) << 6 | char32_t(utf8[i + 3] & 0x3F);
            n = 4;
        }
        else if (c >= 0xE0 && i + 2 < utf8.size())
        {
            cp = char32_t(c & 0x0F) << 12 | char32_t(utf8[i + 1] & 0x3F) << 6 | char32_t(utf8[i + 2] & 0x3F);
            n = 3;
        }
        else if (c >= 0xC0 && i + 1 < utf8.size())
        {
            cp = char32_t(c & 0x1F) << 6 | char32_t(utf8[i + 1] & 0x3F);
            n = 2;
        }
        else if (c >= 0x80)
            cp = 0xFFFD; // no lead byte where one was due: libxml2 gives none such
        i += n;
        switch (cp)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case 0:
            // NUL characters are dropped from the output.
            break;
        default:
            // ASCII goes out as is, other characters as their code-page byte, and the rest as
            // decimal references such as "&#65533;".
            if (cp < 0x80)
                out += char(cp);
            else if (auto it = upper.find(cp); it != upper.end())
                out += it->second;
            else
                out += "&#" + std::to_string(uint32_t(cp)) + ";";
        }
    }
}

// An address a link may keep: http, https or mailto, with the characters a
// browser drops from addresses taken out first.
bool SafeHref(std::string_view value, std::string& cleaned)
{
    cleaned.clear();
    for (char c : value)
        if (c != '\t' && c != '\n' && c != '\r')
            cleaned += c;
    size_t b = 0, e = cleaned.size();
    while (b < e && IsSpaceOrControl(static_cast<unsigned char>(cleaned[b])))
        ++b;
    while (e > b && IsSpaceOrControl(static_cast<unsigned char>(cleaned[e - 1])))
        --e;
    cleaned = cleaned.substr(b, e - b);
    const std::string low = Lower(cleaned.substr(0, 8));
    return low.rfind("http://", 0) == 0 || low.rfind("https://", 0) == 0 || low.rfind("mailto:", 0) == 0;
}

// The declarations of a style attribute that only shape text: allowed
// properties whose values hold no parentheses, escapes, comments or at-rules,
// so that nothing can be loaded or evaluated.
std::string SafeStyle(std::string_view style)
{
    std::string out;
    size_t i = 0;
    // Uses <= so the text after the last ';' is also a declaration; an empty style gives one empty
    // declaration, which has no colon and is skipped.
    while (i <= style.size())
    {
        size_t end = style.find(';', i);
        if (end == std::string_view::npos)
            end = style.size();
        const std::string_view decl = style.substr(i, end - i);
        i = end + 1;
        const size_t colon = decl.find(':');
        if (colon == std::string_view::npos)
            continue;
        auto trim = [](std::string_view s)
        {
            while (!s.empty() && IsSpaceOrControl(static_cast<unsigned char>(s.front())))
                s.remove_prefix(1);
            while (!s.empty() && IsSpaceOrControl(static_cast<unsigned char>(s.back())))
                s.remove_suffix(1);
            return s;
        };
        // The property name is lowercased for the list lookup and the output; the value keeps its
        // case.
        const std::string property = Lower(trim(decl.substr(0, colon)));
        const std::string_view value = trim(decl.substr(colon + 1));
        if (!kStyleProperties.count(property) || value.empty())
            continue;
        bool plain = true;
        for (char c : value)
        {
            const unsigned char u = static_cast<unsigned char>(c);
            // Parentheses, backslash, '/', ':', ';', '@' and '*' all fail, which rules out
            // functions, escapes, comments and at-rules. A failing declaration is dropped alone:
            // "COLOR:Red;width:calc(1px)" gives "color: Red".
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == ' ' || c == '#' || c == '%' || c == '.' || c == ',' || c == '-' ||
                            c == '+' || c == '"' || c == '\'' || c == '!' || u >= 0x80;
            if (!ok)
            {
                plain = false;
                break;
            }
        }
        if (!plain)
            continue;
        // Declarations are rewritten as "property: value" and joined with "; ".
        out += out.empty() ? "" : "; ";
        out += property;
        out += ": ";
        out += value;
    }
    return out;
}

std::string_view Name(const xmlChar* name)
{
    // A null libxml2 name gives an empty view.
    return name ? std::string_view(reinterpret_cast<const char*>(name)) : std::string_view();
}

void PutAttribute(std::string& out, std::string_view name, std::string_view value)
{
    // The value goes through PutText, so quotes come out as &quot; or &#39; and cannot close the
    // attribute early.
    out += ' ';
    out += name;
    out += "=\"";
    PutText(out, value);
    out += '"';
}

void PutAttributes(std::string& out, const std::string& tag, xmlNode* node)
{
    const auto own = kElementAttributes.find(tag);
    for (xmlAttr* a = node->properties; a; a = a->next)
    {
        // Names are lowercased for the checks and are also written lowercased.
        const std::string name = Lower(Name(a->name));
        if (!kCommonAttributes.count(name) && (own == kElementAttributes.end() || !own->second.count(name)))
            continue;
        // Joins the attribute's value nodes into one UTF-8 string, with entity references
        // replaced.
        xmlChar* raw = xmlNodeListGetString(node->doc, a->children, 1);
        const std::string value = raw ? reinterpret_cast<const char*>(raw) : "";
        xmlFree(raw);
        if (name == "href")
        {
            std::string cleaned;
            // A failing href is left out, but the element itself is kept.
            if (SafeHref(value, cleaned))
                PutAttribute(out, name, cleaned);
        }
        else if (name == "style")
        {
            const std::string style = SafeStyle(value);
            // A style with no declarations left is omitted altogether.
            if (!style.empty())
                PutAttribute(out, name, style);
        }
        else
            PutAttribute(out, name, value);
    }
}

// Declared ahead because PutNode and PutChildren call each other.
void PutChildren(std::string& out, xmlNode* first, int depth);

void PutNode(std::string& out, xmlNode* node, int depth)
{
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)
    {
        // Text and CDATA both go out as escaped text.
        if (node->content)
            PutText(out, Name(node->content));
        return;
    }
    if (node->type != XML_ELEMENT_NODE)
        return; // comments, processing instructions, declarations
    const std::string tag = Lower(Name(node->name));
    // A dropped element loses its whole content, except for kEmptyDropped tags, whose children are
    // written without the tag.
    if (kDroppedElements.count(tag))
    {
        if (kEmptyDropped.count(tag))
            PutChildren(out, node->children, depth + 1);
        return;
    }
    // Unknown tags, including html, body and the wrapper, and any element at depth 64 or more are
    // unwrapped: their children are written without the tag. Each tree level adds one to the
    // depth, unwrapped levels included.
    if (!kKeptElements.count(tag) || depth >= kMaxDepth)
    {
        PutChildren(out, node->children, depth + 1);
        return;
    }
    out += '<';
    out += tag;
    PutAttributes(out, tag, node);
    out += '>';
    if (kVoidElements.count(tag))
        return;
    PutChildren(out, node->children, depth + 1);
    out += "</";
    out += tag;
    out += '>';
}

void PutChildren(std::string& out, xmlNode* first, int depth)
{
    for (xmlNode* n = first; n; n = n->next)
        PutNode(out, n, depth);
}

} // namespace

std::string SanitizeHtml(std::string_view html)
{
    // NUL bytes are removed before either path, so neither the parser nor the plain-text path sees
    // them.
    std::string text;
    text.reserve(html.size());
    for (char c : html)
        if (c != '\0')
            text += c;
    // Plain text needs no parser: only the specials are escaped.
    if (text.find_first_of("<&") == std::string::npos)
    {
        std::string out;
        // Still converted to UTF-8 and back through PutText: "a>b" becomes "a&gt;b", and
        // characters the code page lacks become references.
        PutText(out, cp1251::ToUtf8(text));
        return out;
    }
    // Inside an element of ours: text at the top would be put in a paragraph.
    const std::string utf8 = "<tarvix-fragment>" + cp1251::ToUtf8(text);
    // Recovers from broken markup without reports, never uses the network, ignores encoding
    // declarations in the text so the given UTF-8 holds, and adds no default doctype.
    htmlDocPtr doc = htmlReadMemory(utf8.data(), int(utf8.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                        HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC | HTML_PARSE_NODEFDTD);
    std::string out;
    if (!doc)
        return out;
    // The document's own elements (html, body, ours) are not kept: their
    // contents are, wherever a stray end tag made the parser put them.
    PutChildren(out, doc->children, 0);
    // Freed only after the walk, because the names and texts read during it are views into the
    // tree's nodes.
    xmlFreeDoc(doc);
    return out;
}
} // namespace infopanel
