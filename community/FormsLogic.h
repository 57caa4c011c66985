#pragma once
// The HTML form dialogs without their windows: the site-user login, the
// error report and the SMS request, and the layout of the frame they share.
#include "community/CommunityClient.h"
#include "community/ReviewPages.h"
#include "core/Records.h"
#include "platform/base/wintypes.h"
#include "platform/dom/dom.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace community
{
// The form page: the template with its image path put in.
std::string FormPage(const TemplateMap* templates, const std::string& name, const std::string& imagePath);

// ---- Site-user login ----
// The form is read on the GUI thread, the service is asked on a worker and
// the answer is shown in the page back on the GUI thread.
enum class LoginOutcome
{
    Nothing,  // a field empty: nothing sent, nothing changed
    LoggedIn, // user holds the login; the dialog ends with IDOK
    Refused,  // user reset, "invalid_login" shown, password emptied
    Failed,   // no answer (time-out, fault, no connection): the reason shown
};
struct LoginForm
{
    std::string login, password; // CP1251
    ~LoginForm();
};
// False (nothing to send) when the login or the password is empty.
bool ReadLoginForm(dom::IDomDocument* document, LoginForm& form);
struct LoginAnswer
{
    LoginOutcome outcome = LoginOutcome::Failed;
    int id = 0;
    std::string avatarUrl;
    std::string failure; // why no answer came (CP1251)
};
// Asks the service about the form's user; may run on any thread.
LoginAnswer AskSiteUser(const CommunityClientFactory& clients, const LoginForm& form);
// Shows the answer in the page and fills user when it logged in.
LoginOutcome ShowLoginAnswer(dom::IDomDocument* document, const LoginForm& form, const LoginAnswer& answer,
                             CSiteUserInfo& user);
// The page's status line ("login_status"): the text shown, hidden when empty.
void ShowLoginStatus(dom::IDomDocument* document, const std::string& text);
// The site's registration page, or empty when the base is no web address.
std::string RegistrationUrl(const std::string& siteBaseUrl);

// The service call a form's send click asks for, read from the page on the
// GUI thread and run on a worker: it owns what it uses (a client factory and
// the texts) and returns whether the dialog ends with IDOK.
using FormCall = std::function<bool()>;

// What the user is told when a form's call was not taken and nobody told
// him yet; written by the call on its worker, read once the call has ended.
using FormFailure = std::shared_ptr<std::string>;

// ---- Error report ----
// For a click on the send DIV: the call that offers the report to the
// service, true when the service took it; otherwise the dialog stays with its
// text and failure says why. Empty otherwise.
FormCall ErrorReportCall(dom::IDomEvent* event, dom::IDomDocument* document,
                         const CommunityClientFactory& clients, int firmId, FormFailure failure = nullptr);

// ---- SMS request ----
std::string BuildSmsPage(const TemplateMap* templates, const std::string& imagePath,
                         const std::vector<CIdText>& offices);
using MessageFunction = std::function<void(const std::string& text, const std::string& caption)>;
// For a click on the send DIV with a number typed and an office chosen: the
// call that asks the service, true when it took the request. Without a
// connection failure says so (the client itself tells what the service
// answered). Empty (after asking for the number where it is missing) otherwise.
FormCall SmsCall(dom::IDomEvent* event, dom::IDomDocument* document, const CommunityClientFactory& clients,
                 int firmId, const std::vector<CIdText>& offices, const MessageFunction& message,
                 FormFailure failure = nullptr);
// The captions of the SMS dialog's messages and of the error report's.
extern const char* const kSmsMessageCaption;
extern const char* const kErrorReportMessageCaption;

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
