/*
 * Turns text written by other users into HTML for the community pages. Every address check goes
 * through IsHttpUrl, which SafeUrl, IsWebUrl and IsSiteUrl share. Nicks go through FormatNick,
 * which walks their tags and escapes the text between them one character at a time, keeping
 * character references already written. It keeps only icon images, rebuilt against the site's base
 * URL. The remaining helpers format dates, cut long texts and size the rating bar.
 */
#include "community/PageText.h"

#include <cstdio>
#include <ctime>

namespace community
{
namespace
{
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
    {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

bool IsHttpUrl(std::string_view url)
{
    const size_t rest = StartsWithNoCase(url, "http://") ? 7 : StartsWithNoCase(url, "https://") ? 8 : 0;
    if (!rest || url.size() == rest)
        return false;
    // The whole URL is checked, scheme included; bytes from 0x80 up pass, so CP1251 letters are
    // allowed.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' || c == '`')
            return false;
    return true;
}

// "&name;" or "&#123;" / "&#x1F;" starting at text[i].
bool IsEntityAt(std::string_view text, size_t i)
{
    // j skips the '&' and an optional '#'. The name that follows must be 1 to 10 ASCII letters or
    // digits and end in ';', so "&amp;" and "&#x1F;" qualify while "&;" and "& x;" do not.
    size_t j = i + 1;
    if (j < text.size() && text[j] == '#')
        ++j;
    const size_t start = j;
    while (j < text.size() && j - start < 10 &&
           ((text[j] >= 'a' && text[j] <= 'z') || (text[j] >= 'A' && text[j] <= 'Z') ||
            (text[j] >= '0' && text[j] <= '9')))
        ++j;
    return j > start && j < text.size() && text[j] == ';';
}

// Escapes nick text, keeping character references the site already wrote.
void AppendNickText(std::string& out, std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Only the '&' of a recognised reference is copied raw; every other character, the rest of
        // that reference included, goes through EscapeHtml one at a time.
        if (text[i] == '&' && IsEntityAt(text, i))
            out += '&';
        else
            out += EscapeHtml(text.substr(i, 1));
    }
}

// The src value of an <img ...> tag's text, or nullopt-like false.
bool ImgSource(std::string_view tag, std::string& src)
{
    // tag is the text between '<' and '>'.
    if (!StartsWithNoCase(tag, "img") || tag.size() < 4 ||
        !(tag[3] == ' ' || tag[3] == '\t' || tag[3] == '\n'))
        return false;
    // Attributes are scanned from just after "img", and the first one named src in any case wins:
    // for img class=x SRC='/a.png' the result is /a.png.
    size_t p = 3;
    while (p < tag.size())
    {
        while (p < tag.size() &&
               (tag[p] == ' ' || tag[p] == '\t' || tag[p] == '\n' || tag[p] == '\r' || tag[p] == '/'))
            ++p;
        const size_t nameStart = p;
        while (p < tag.size() && tag[p] != '=' && tag[p] != ' ' && tag[p] != '/' && tag[p] != '\t')
            ++p;
        std::string_view name = tag.substr(nameStart, p - nameStart);
        if (name.empty())
            break;
        std::string_view value;
        if (p < tag.size() && tag[p] == '=')
        {
            ++p;
            if (p < tag.size() && (tag[p] == '"' || tag[p] == '\''))
            {
                const char q = tag[p++];
                const size_t end = tag.find(q, p);
                // An unclosed quote makes the whole tag unusable rather than taking the rest of
                // the tag as the value.
                if (end == std::string_view::npos)
                    return false;
                value = tag.substr(p, end - p);
                p = end + 1;
            }
            else
            {
                const size_t vs = p;
                while (p < tag.size() && tag[p] != ' ' && tag[p] != '\t')
                    ++p;
                value = tag.substr(vs, p - vs);
            }
        }
        if (name.size() == 3 && StartsWithNoCase(name, "src"))
        {
            src.assign(value);
            return true;
        }
    }
    return false;
}

// An icon file name under the site's icon folder: plain path characters, no "..".
bool IsIconPath(std::string_view rest)
{
    // Refusing ".." and "//" keeps the rebuilt address inside the icon folder.
    if (rest.empty() || rest.find("..") != std::string_view::npos ||
        rest.find("//") != std::string_view::npos)
        return false;
    for (char c : rest)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-' || c == '.' || c == '/'))
            return false;
    return true;
}

std::string FormatNick(std::string_view nick, std::string_view siteBaseUrl, bool icons)
{
    static constexpr std::string_view kIconFolder = "/public/img/icons/";
    std::string out;
    size_t i = 0;
    while (i < nick.size())
    {
        // A '<' counts as a tag only when a letter, '/' or '!' follows it and a '>' comes later.
        // Otherwise everything from i on is escaped as text, as in "a<3".
        const size_t lt = nick.find('<', i);
        const bool tagFollows =
            lt != std::string_view::npos && lt + 1 < nick.size() &&
            ((nick[lt + 1] >= 'a' && nick[lt + 1] <= 'z') || (nick[lt + 1] >= 'A' && nick[lt + 1] <= 'Z') ||
             nick[lt + 1] == '/' || nick[lt + 1] == '!');
        const size_t gt = tagFollows ? nick.find('>', lt) : std::string_view::npos;
        if (gt == std::string_view::npos)
        {
            AppendNickText(out, nick.substr(i));
            break;
        }
        AppendNickText(out, nick.substr(i, lt - i));
        std::string src;
        // Every tag except an accepted icon is dropped. With a base B ending in '/', <img
        // src="/public/img/icons/star.gif"> becomes an img of B + public/img/icons/star.gif,
        // followed by a non-breaking space.
        if (icons && ImgSource(nick.substr(lt + 1, gt - lt - 1), src) && src.rfind(kIconFolder, 0) == 0 &&
            IsIconPath(src.substr(kIconFolder.size())))
        {
            const std::string url =
                std::string(siteBaseUrl) + "public/img/icons/" + src.substr(kIconFolder.size());
            // SafeUrl refuses the result unless the base makes it an absolute http(s) URL, so an
            // empty or relative base drops the icon.
            const std::string safe = SafeUrl(url);
            if (!safe.empty())
                out += "<img src=\"" + safe + "\" />&nbsp;";
        }
        i = gt + 1;
    }
    return out;
}
} // namespace

std::string SafeUrl(std::string_view url)
{
    return IsHttpUrl(url) ? EscapeHtml(url) : std::string();
}

bool IsWebUrl(std::string_view url)
{
    return IsHttpUrl(url);
}

// Both the base and url must pass IsHttpUrl. The match is a plain prefix compare, so case counts,
// and ".." anywhere after the base is refused.
bool IsSiteUrl(std::string_view url, std::string_view siteBaseUrl)
{
    // The base ends in "/", so a longer host name cannot pass as the site.
    return IsHttpUrl(siteBaseUrl) && siteBaseUrl.back() == '/' && IsHttpUrl(url) &&
           url.substr(0, siteBaseUrl.size()) == siteBaseUrl &&
           url.find("..", siteBaseUrl.size()) == std::string_view::npos;
}

std::string ShownNick(std::string_view nick, std::string_view siteBaseUrl)
{
    return FormatNick(nick, siteBaseUrl, true);
}

std::string PlainNick(std::string_view nick)
{
    return FormatNick(nick, "", false);
}

std::string FormatTimestamp(int32_t timestamp)
{
    // Genitive month names, as a date with its day reads.
    static const char* const kMonths[12] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                            "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
    const time_t t = timestamp;
    struct tm local = {};
    // A failed conversion or an out-of-range month yields an empty string rather than an index
    // outside the table.
    if (!localtime_r(&t, &local) || local.tm_mon < 0 || local.tm_mon > 11)
        return std::string();
    char buf[96];
    // Day, hour and minute are zero-padded; tm_year counts from 1900.
    std::snprintf(buf, sizeof buf, "%02d %s %04d, %02d:%02d", local.tm_mday, kMonths[local.tm_mon],
                  local.tm_year + 1900, local.tm_hour, local.tm_min);
    return buf;
}

std::string ShortText(const std::string& text, size_t maxChars)
{
    // maxChars counts bytes, which equal characters in CP1251. For example, "abc def" with 5 gives
    // "abc d", which is cut after its space to "abc ". The trailing space stays, and a cut with no
    // space keeps all maxChars.
    if (text.size() <= maxChars)
        return text;
    std::string cut = text.substr(0, maxChars);
    const size_t space = cut.rfind(' ');
    if (space != std::string::npos)
        cut.resize(space + 1);
    return cut;
}

int RatingWidth(int32_t rating)
{
    // The rating is clamped to 0..5. r*100/5 is integer math, then r*3.5 is taken off and the
    // total truncated: 3 gives 60-10.5, so 49; 5 gives 82; 0 gives 0.
    const int r = rating < 0 ? 0 : (rating > 5 ? 5 : rating);
    return int(double(r * 100 / 5) - r * 3.5);
}
} // namespace community
