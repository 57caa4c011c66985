#pragma once
// The control's navigation, script and host-UI rules as pure functions; the
// web host applies them where the web view has an equivalent.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"

namespace pagehost
{
constexpr uint32_t DLCTL_DLIMAGES = 0x10;
constexpr uint32_t DLCTL_VIDEOS = 0x20;
constexpr uint32_t DLCTL_NO_SCRIPTS = 0x80;
constexpr uint32_t DLCTL_NO_JAVA = 0x100;
constexpr uint32_t DLCTL_NO_RUNACTIVEXCTLS = 0x200;
constexpr uint32_t DLCTL_NO_DLACTIVEXCTLS = 0x400;
constexpr uint32_t DLCTL_SILENT = 0x40000000;
constexpr uint32_t kDefaultDownloadControl = DLCTL_SILENT | DLCTL_VIDEOS | DLCTL_DLIMAGES;

constexpr uint32_t URLPOLICY_DISALLOW = 3;
constexpr uint32_t NWMF_USERINITED = 0x2;

// Scheme types: 0 ftp, 1 gopher, 2 http, 3 https, 4 file, 5 news, 6 mailto,
// 7 socks, -1 any other scheme. The allow table has 9 slots, -1 in the last.
constexpr int kSchemeOther = -1;
constexpr int kProtocolSlots = 9;
int ProtocolSlot(int64_t schemeType); // -1 when outside the table

// Scheme type of a URL; false when the text is not a URL (no scheme).
bool ClassifyUrl(std::string_view url, int& schemeType);

// Security id answer: INET_E_DEFAULT_ACTION when the URL's scheme is allowed,
// else INET_E_INVALID_URL. parsed tells whether an event is due.
HRESULT SecurityIdResult(std::string_view url, const bool (&allowed)[kProtocolSlots], int& schemeType,
                         bool& parsed);

struct UrlActionAnswer
{
    HRESULT result = INET_E_DEFAULT_ACTION;
    bool disallowed = false; // policy URLPOLICY_DISALLOW written
    bool scriptsForbidden = false;
};
UrlActionAnswer ProcessUrlAction(uint32_t action, uint32_t downloadControl);

// Scripts stay on for web pages, mail/script links and the blank page; any
// other address (local files, resources) loads without them.
bool ScriptsAllowedFor(std::string_view url);

// Host-UI flags of the view; the border is the one the web view can follow.
uint32_t HostInfoFlags(bool show3DBorder, bool allowInactiveScripts);
constexpr uint32_t kHostNo3DOuterBorder = 0x200000;
constexpr uint32_t kUrlActionScriptRun = 0x1400;

// Only windows the user opened may open.
inline bool NewWindowCancel(uint32_t flags)
{
    return (flags & NWMF_USERINITED) == 0;
}
// A window the host lets open is shown by the desktop's browser, and only
// for a web address (http or https).
bool OpensInBrowser(std::string_view url);
// E_NOTIMPL: the browser shows its own menu; S_OK: no menu.
inline HRESULT ContextMenuResult(bool allowRightClick)
{
    return allowRightClick ? E_NOTIMPL : S_OK;
}

// Script call parameters: split at ";", empty tokens skipped.
std::vector<std::u16string> SplitScriptParams(std::u16string_view params);

// CSS overflow of the page body for a scroll-bar mode; nothing for modes the
// page body does not know ("never").
std::optional<std::string> ScrollbarOverflow(std::u16string_view mode);

// Start and end of a selection in markup carrying the two selection markers:
// the positions of the first and last selected character without markers.
bool SelectionFromMarkers(std::string_view markup, uint32_t& start, uint32_t& end);
inline constexpr const char* kSelectionStartMarker = "sentrel:selection";
inline constexpr const char* kSelectionEndMarker = "/sentrel:selection";
} // namespace pagehost
