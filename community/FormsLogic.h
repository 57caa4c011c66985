#pragma once
// The HTML form dialogs without their windows: the site-user login, the
// error report and the SMS request, and the layout of the frame they share.
#include "community/CommunityClient.h"
#include "community/ReviewPages.h"
#include "core/Records.h"
#include "platform/base/wintypes.h"
#include "platform/dom/dom.h"

#include <functional>
#include <string>
#include <vector>

namespace community
{
// The form page: the template with its image path put in.
std::string FormPage(const TemplateMap* templates, const std::string& name, const std::string& imagePath);

// ---- Site-user login ----
enum class LoginOutcome
{
    Nothing,  // a field empty or the service out of reach: nothing changed
    LoggedIn, // user holds the login; the dialog ends with IDOK
    Refused,  // user reset, "invalid_login" shown, password emptied
};
LoginOutcome SiteUserLogin(dom::IDomDocument* document, const CommunityClientFactory& clients,
                           CSiteUserInfo& user);
// The site's registration page, or empty when the base is no web address.
std::string RegistrationUrl(const std::string& siteBaseUrl);

// ---- Error report ----
// True when the event was a click on the send DIV: the report was offered to
// the service (whatever came of it) and the dialog ends with IDOK.
bool HandleErrorReportEvent(dom::IDomEvent* event, dom::IDomDocument* document,
                            const CommunityClientFactory& clients, int firmId);

// ---- SMS request ----
std::string BuildSmsPage(const TemplateMap* templates, const std::string& imagePath,
                         const std::vector<CIdText>& offices);
using MessageFunction = std::function<void(const std::string& text, const std::string& caption)>;
// True when the service took the request and the dialog ends with IDOK.
bool HandleSmsEvent(dom::IDomEvent* event, dom::IDomDocument* document, const CommunityClientFactory& clients,
                    int firmId, const std::vector<CIdText>& offices, const MessageFunction& message);

// ---- Keys ----
// Enter and Esc typed in a page: the page's control keeps the keys from the
// dialog, so they come back as document events. Enter stays with the page
// where it means something there (text areas, lists, links, buttons).
enum class FormKey
{
    None,
    Ok,
    Cancel,
};
FormKey FormKeyAction(dom::IDomEvent* event);

// ---- Layout ----
// The form dialogs: HTML control and caption strip in a cw x ch client area.
void LayoutHtmlDialogRects(int cw, int ch, RECT& html, RECT& caption);
// The client height at which a form dialog shows its whole page (pageHeight
// pixels of document), never below the dialog's own height nor above the
// room the screen gives it.
int FormClientHeightForPage(int pageHeight, int minimum, int maximum);
// The pop-ups over the map area (screen rectangle): the window, then inside
// its cw x ch client area the HTML control, the loading picture and the strip.
RECT PopupRectOverMap(const RECT& mapArea);
void LayoutPopupRects(int cw, int ch, RECT& html, RECT& loading, RECT& caption);
} // namespace community
