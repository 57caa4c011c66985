// The card fields' HTML allow-list: whatever comes in, what goes out is tags
// and attributes of the list only, every link to http, https or mailto.
#include "infopanel/HtmlSanitizer.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace
{
// The sanitizer's kept elements; any tag in the output outside this list fails.
const std::set<std::string_view> kTags = {
    "a",    "abbr",  "b",    "big",    "blockquote", "br",   "caption", "cite",   "code",  "dd",      "del",
    "dfn",  "div",   "dl",   "dt",     "em",         "font", "h1",      "h2",     "h3",    "h4",      "h5",
    "h6",   "hr",    "i",    "ins",    "kbd",        "li",   "ol",      "p",      "pre",   "q",       "s",
    "samp", "small", "span", "strike", "strong",     "sub",  "sup",     "table",  "tbody", "td",      "tfoot",
    "th",   "thead", "tr",   "tt",     "u",          "ul",   "var",     "center", "nobr",  "address", "mark"};
// The union of every allowed attribute, not checked per tag, so an attribute on the wrong tag
// still passes here.
const std::set<std::string_view> kAttributes = {
    "title",  "align",  "dir",         "lang",        "style", "href",    "color",   "size",
    "face",   "border", "cellpadding", "cellspacing", "width", "bgcolor", "colspan", "rowspan",
    "valign", "nowrap", "start",       "type",        "value", "noshade"};

void Check(bool ok)
{
    // Aborting makes the fuzzer save the input as a crash.
    if (!ok)
        std::abort();
}

// Output is text with every special escaped, and tags <name attr="value" ...>
// or </name>; values hold no quote.
void CheckOutput(std::string_view out)
{
    size_t i = 0;
    while (i < out.size())
    {
        // Outside tags, '>' and quotes never appear because the sanitizer escapes them; a '<'
        // starts a tag.
        Check(out[i] != '>' && out[i] != '"' && out[i] != '\'');
        if (out[i] != '<')
        {
            ++i;
            continue;
        }
        // Values cannot hold '>', since it is escaped, so the first '>' always ends the tag.
        const size_t end = out.find('>', i);
        Check(end != std::string_view::npos);
        std::string_view tag = out.substr(i + 1, end - i - 1);
        i = end + 1;
        if (!tag.empty() && tag[0] == '/')
            tag.remove_prefix(1);
        // The name runs to the first space, or to the end for tags with no attributes and for end
        // tags.
        const size_t nameEnd = std::min(tag.find(' '), tag.size());
        Check(kTags.count(tag.substr(0, nameEnd)) == 1);
        std::string_view rest = tag.substr(nameEnd);
        while (!rest.empty())
        {
            // Each attribute must be written as a space, then name="value".
            Check(rest[0] == ' ');
            const size_t eq = rest.find("=\"");
            Check(eq != std::string_view::npos);
            const std::string_view name = rest.substr(1, eq - 1);
            Check(kAttributes.count(name) == 1);
            // A value cannot hold '"', since quotes are escaped, so the next quote closes it.
            const size_t close = rest.find('"', eq + 2);
            Check(close != std::string_view::npos);
            const std::string_view value = rest.substr(eq + 2, close - eq - 2);
            if (name == "href")
            {
                // The first 8 characters, lowercased, are compared the same way the sanitizer
                // compares them.
                std::string scheme(value.substr(0, 8));
                for (char& c : scheme)
                    c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
                Check(scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0 ||
                      scheme.rfind("mailto:", 0) == 0);
            }
            if (name == "style")
                Check(value.find('(') == std::string_view::npos &&
                      value.find('\\') == std::string_view::npos);
            rest = rest.substr(close + 1);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input bytes are taken as a CP1251 fragment, the form the sanitizer expects.
    const std::string out =
        infopanel::SanitizeHtml(std::string_view(reinterpret_cast<const char*>(data), size));
    CheckOutput(out);
    return 0;
}
