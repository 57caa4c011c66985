/*
 * Pure decision helpers for the web host. URLs are sorted into scheme types whose slots index an
 * allow table, and download-control bits settle URL actions and script use. Small parsers turn
 * control arguments (script parameters, scroll-bar modes, marked-up selections) into values the
 * host applies. No function keeps state, so they may be called in any order.
 */
#include "pagehost/Policy.h"

#include "platform/base/cp1251.h"

namespace pagehost
{
int ProtocolSlot(int64_t schemeType)
{
    // -1 arrives either signed or as its 32-bit unsigned form; both take the last slot, 8. Types
    // 0..7 keep their own slot, and anything else gives -1.
    if (schemeType == -1 || schemeType == 0xFFFFFFFF)
        return kProtocolSlots - 1;
    if (schemeType >= 0 && schemeType < kProtocolSlots - 1)
        return int(schemeType);
    return -1;
}

bool ClassifyUrl(std::string_view url, int& schemeType)
{
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const std::string scheme = cp1251::Lower(url.substr(0, colon));
    if (!((scheme[0] >= 'a' && scheme[0] <= 'z')))
        return false;
    for (char c : scheme)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return false;
    static const char* const kSchemes[] = {"ftp",  "gopher", "http",   "https",
                                           "file", "news",   "mailto", "socks"};
    schemeType = kSchemeOther;
    // The list order matches the scheme-type numbers in the header; a valid scheme not in the list
    // stays kSchemeOther.
    for (int i = 0; i < 8; ++i)
        if (scheme == kSchemes[i])
            schemeType = i;
    return true;
}

HRESULT SecurityIdResult(std::string_view url, const bool (&allowed)[kProtocolSlots], int& schemeType,
                         bool& parsed)
{
    parsed = ClassifyUrl(url, schemeType);
    if (!parsed)
        return INET_E_INVALID_URL;
    return allowed[ProtocolSlot(schemeType)] ? INET_E_DEFAULT_ACTION : INET_E_INVALID_URL;
}

UrlActionAnswer ProcessUrlAction(uint32_t action, uint32_t dl)
{
    uint32_t bits = 0;
    switch (action)
    {
    case 0x1400:
    case 0x1401:
    case 0x1405:
    case 0x1407:
        bits = DLCTL_NO_SCRIPTS;
        break;
    case 0x1200:
    case 0x1201:
        bits = DLCTL_NO_RUNACTIVEXCTLS | DLCTL_NO_DLACTIVEXCTLS | DLCTL_NO_JAVA;
        break;
    case 0x1001:
    case 0x1004:
        bits = DLCTL_NO_DLACTIVEXCTLS | DLCTL_NO_JAVA;
        break;
    case 0x1402:
    case 0x1605:
        bits = DLCTL_NO_JAVA;
        break;
    default:
        break;
    }
    UrlActionAnswer a;
    // An action not listed leaves bits at 0, so the default answer stands. Example: 0x1400 with
    // kDefaultDownloadControl shares no bit with 0x80 and defers; with 0x80 added, it is
    // disallowed and scripts count as forbidden.
    if (dl & bits)
    {
        a.result = S_OK;
        a.disallowed = true;
        a.scriptsForbidden = (bits == DLCTL_NO_SCRIPTS);
    }
    return a;
}

bool ScriptsAllowedFor(std::string_view url)
{
    const std::string lower = cp1251::Lower(url);
    for (const char* prefix : {"http://", "https://", "mailto:", "javascript:", "vbscript:", "about:blank"})
        if (lower.rfind(prefix, 0) == 0)
            return true;
    return false;
}

uint32_t HostInfoFlags(bool show3DBorder, bool allowInactiveScripts)
{
    uint32_t flags = 0x4082; // no help menu, flat scroll bars, form auto-completion
    if (!show3DBorder)
        flags |= kHostNo3DOuterBorder;
    // Example: (false, false) gives 0x4082 | 0x200000 | 0x10 = 0x204092.
    if (!allowInactiveScripts)
        flags |= 0x10;
    return flags;
}

std::vector<std::u16string> SplitScriptParams(std::u16string_view params)
{
    std::vector<std::u16string> out;
    size_t i = 0;
    // With <= an empty text or a trailing ";" still ends cleanly: "a;;b" gives ["a", "b"], and ""
    // gives nothing.
    while (i <= params.size())
    {
        size_t semi = params.find(u';', i);
        if (semi == std::u16string_view::npos)
            semi = params.size();
        if (semi > i)
            out.emplace_back(params.substr(i, semi - i));
        i = semi + 1;
    }
    return out;
}

std::optional<std::string> ScrollbarOverflow(std::u16string_view mode)
{
    std::string m = cp1251::Lower(cp1251::FromUtf16(mode));
    if (m == "no")
        return "hidden";
    if (m == "yes")
        return "scroll";
    if (m == "auto")
        return "auto";
    return std::nullopt;
}

bool SelectionFromMarkers(std::string_view markup, uint32_t& start, uint32_t& end)
{
    const size_t s = markup.find(kSelectionStartMarker);
    const size_t e = markup.find(kSelectionEndMarker);
    if (s == std::string_view::npos || e == std::string_view::npos)
        return false;
    // The end marker also contains the start marker's text one character in:
    // when it comes first, the first "sentrel:selection" found is inside it.
    const size_t markerLen = std::string_view(kSelectionStartMarker).size();
    if (e < s || e < markerLen + 1)
        return false;
    start = uint32_t(s);
    // Example: "X" + start marker + "AB" + end marker gives s = 1, e = 20, end = 20 - 17 - 1 = 2,
    // which is the index of B once the markers are removed.
    end = uint32_t(e - markerLen - 1);
    return true;
}
bool OpensInBrowser(std::string_view url)
{
    int type = kSchemeOther;
    return ClassifyUrl(url, type) && (type == 2 || type == 3);
}
} // namespace pagehost
