/*
 * Holds the page logic of the login, error-report and SMS dialogs so it can run without a window.
 * Each form is read from the page on the GUI thread into plain values. A send click becomes a
 * FormCall closure that owns those values and a client factory, runs on a worker and writes any
 * message for the user into a shared FormFailure string. The login is split into ReadLoginForm,
 * AskSiteUser on the worker and ShowLoginAnswer back on the GUI thread. The layout helpers compute
 * the rectangles the dialogs and pop-ups place their controls in.
 */
#include "community/FormsLogic.h"

#include "community/PageText.h"
#include "community/ReviewsLogic.h"
#include "core/Helpers.h"
#include "platform/base/cp1251.h"

#include <algorithm>

namespace community
{
std::string FormPage(const TemplateMap* templates, const std::string& name, const std::string& imagePath)
{
    // Without templates the page is empty; the image-path placeholder is replaced everywhere it
    // occurs.
    std::string page = templates ? TemplateText(*templates, name) : std::string();
    ReplaceAll(page, "<!--INFO_PANEL_IMG_PATH-->", imagePath);
    return page;
}

LoginForm::~LoginForm()
{
    // The password text is wiped before the string's memory is released.
    WipeString(password);
}

bool ReadLoginForm(dom::IDomDocument* document, LoginForm& form)
{
    if (!document)
        return false;
    form.login = Value(document->getElementById(u"login").Get());
    form.password = Value(document->getElementById(u"pass").Get());
    // Both fields are read even when the first is empty, so form always holds what was typed.
    return !form.login.empty() && !form.password.empty();
}

LoginAnswer AskSiteUser(const CommunityClientFactory& clients, const LoginForm& form)
{
    // outcome starts as Failed, so every early return below reports a failure.
    LoginAnswer answer;
    std::unique_ptr<ICommunityClient> client = clients ? clients() : nullptr;
    if (!client || !client->Connect())
    {
        answer.failure = client ? client->LastFailure() : std::string();
        // With no client, or a failed connect that gave no reason, the fixed no-connection text is
        // used.
        if (answer.failure.empty())
            answer.failure = "Нет связи с сервисом.";
        return answer;
    }
    CSiteUserInfo user;
    if (client->GetSiteUser(form.login, form.password, user))
    {
        answer.outcome = LoginOutcome::LoggedIn;
        answer.id = user.m_id;
        answer.avatarUrl = user.m_avatarUrl;
        return answer;
    }
    // A false answer with no failure text means the service answered but knows no such user, which
    // gives Refused. With a failure text the outcome stays Failed and that text is shown.
    answer.failure = client->LastFailure();
    if (answer.failure.empty())
        answer.outcome = LoginOutcome::Refused; // answered: no such user
    return answer;
}

void ShowLoginStatus(dom::IDomDocument* document, const std::string& text)
{
    dom::ElementPtr status = document ? document->getElementById(u"login_status") : nullptr;
    if (!status)
        return;
    status->setInnerText(cp1251::ToUtf16(text));
    status->setStyle(u"display", text.empty() ? u"none" : u"block");
}

LoginOutcome ShowLoginAnswer(dom::IDomDocument* document, const LoginForm& form, const LoginAnswer& answer,
                             CSiteUserInfo& user)
{
    // The status line shows only a failure reason; every other outcome hides it.
    ShowLoginStatus(document, answer.outcome == LoginOutcome::Failed ? answer.failure : std::string());
    switch (answer.outcome)
    {
    case LoginOutcome::LoggedIn:
        user.m_login = form.login;
        user.m_password = form.password;
        user.m_avatarUrl = answer.avatarUrl;
        user.m_loggedIn = true;
        user.m_id = answer.id;
        break;
    case LoginOutcome::Refused:
        // A refusal also clears a user who was logged in before. Only the password field is
        // emptied, so the login can be corrected.
        user.Reset();
        if (document)
        {
            if (dom::ElementPtr invalid = document->getElementById(u"invalid_login"))
                invalid->setStyle(u"display", u"block");
            if (dom::ElementPtr pass = document->getElementById(u"pass"))
                pass->setValue(u"");
        }
        break;
    case LoginOutcome::Failed:
    case LoginOutcome::Nothing:
        break; // the form stays as typed for another try
    }
    return answer.outcome;
}

std::string RegistrationUrl(const std::string& siteBaseUrl)
{
    const std::string url = siteBaseUrl + "registration";
    // The joined address is kept only when IsSiteUrl accepts it for this base; otherwise the
    // caller gets empty and opens nothing.
    return IsSiteUrl(url, siteBaseUrl) ? url : std::string();
}

namespace
{
bool IsSendClick(dom::IDomEvent* event, dom::ElementPtr& source)
{
    source = ClickedElement(event);
    // Only a DIV whose object_type attribute is send counts; source receives the clicked element
    // either way.
    return source && source->tagName() == u"DIV" && Attr(source.Get(), "object_type") == "send";
}
} // namespace

const char* const kSmsMessageCaption = "Тарвикс 2";
const char* const kErrorReportMessageCaption = "Сообщить об ошибке в данных";

namespace
{
void Fail(const FormFailure& failure, const std::string& text)
{
    // A null failure pointer lets callers ignore the message.
    if (failure)
        *failure = text;
}

std::string NoAnswer(const std::unique_ptr<ICommunityClient>& client)
{
    const std::string why = client ? client->LastFailure() : std::string();
    // Falls back to the fixed no-connection text when there is no client or it gave no reason.
    return why.empty() ? std::string("Нет связи с сервисом.") : why;
}
} // namespace

FormCall ErrorReportCall(dom::IDomEvent* event, dom::IDomDocument* document,
                         const CommunityClientFactory& clients, int firmId, FormFailure failure)
{
    dom::ElementPtr source;
    if (!IsSendClick(event, source))
        return nullptr;
    // Type 1 stays when no box is checked; otherwise the first checked box of error_1 to error_4
    // wins. For example, error_3 checked alone gives 3.
    int type = 1;
    for (int i = 1; i <= 4 && document; ++i)
        if (dom::ElementPtr box = document->getElementById(U16("error_" + std::to_string(i)));
            box && box->checked())
        {
            type = i;
            break;
        }
    const std::string text = document ? Value(document->getElementById(u"sms_text").Get()) : std::string();
    // Everything the worker needs is copied here, so the closure never touches the page.
    return [clients, firmId, type, text, failure]
    {
        std::unique_ptr<ICommunityClient> client = clients ? clients() : nullptr;
        const bool connected = client && client->Connect();
        if (connected && client->ErrorFirmData(firmId, type, text))
            return true;
        // Connected with no failure text means the service answered and declined; otherwise the
        // reason is why no answer came.
        const std::string why =
            connected && client->LastFailure().empty() ? "Сервис не принял сообщение." : NoAnswer(client);
        Fail(failure, "Сообщение не отправлено.\n" + why + "\nТекст остался в окне: отправьте его ещё раз.");
        return false;
    };
}

std::string BuildSmsPage(const TemplateMap* templates, const std::string& imagePath,
                         const std::vector<CIdText>& offices)
{
    std::string page = FormPage(templates, "sms", imagePath);
    const std::string entry = templates ? TemplateText(*templates, "sms_office") : std::string();
    for (size_t i = 0; i < offices.size(); ++i)
    {
        // Each entry starts from a fresh copy of the template. InsertBefore keeps the marker after
        // the new text, so the offices appear in list order and the page's list index matches
        // offices. Only the first entry is marked selected.
        std::string one = entry;
        ReplaceAll(one, "<!--ID_OFFICE-->", std::to_string(offices[i].id));
        ReplaceAll(one, "<!--ADDRESS-->", EscapeHtml(offices[i].text));
        ReplaceAll(one, "<!--SELECTION_MARK-->", i == 0 ? "selected" : "");
        InsertBefore(page, "<!--OFFICE_INSERT_POINT-->", one);
    }
    return page;
}

FormCall SmsCall(dom::IDomEvent* event, dom::IDomDocument* document, const CommunityClientFactory& clients,
                 int firmId, const std::vector<CIdText>& offices, const MessageFunction& message,
                 FormFailure failure)
{
    dom::ElementPtr source;
    if (!IsSendClick(event, source) || !document)
        return nullptr;
    dom::ElementPtr phoneInput = document->getElementById(u"sms_phone");
    const std::string phone = Value(phoneInput.Get());
    const std::string hint = Attr(phoneInput.Get(), "title");
    // A value equal to the field's title attribute counts as no number typed.
    if (phone.empty() || phone == hint)
    {
        if (message)
            message("Введите номер телефона", kSmsMessageCaption);
        return nullptr;
    }
    dom::ElementPtr list = document->getElementById(u"sms_contacts");
    const long index = list ? list->selectedIndex() : -1;
    // An index outside offices gives no call and no message.
    if (index < 0 || size_t(index) >= offices.size())
        return nullptr;
    const int officeId = offices[size_t(index)].id;
    return [clients, firmId, officeId, phone, failure]
    {
        std::unique_ptr<ICommunityClient> client = clients ? clients() : nullptr;
        if (!client || !client->Connect())
        {
            Fail(failure, "СМС не отправлено.\n" + NoAnswer(client) +
                              "\nНомер остался в окне: отправьте его ещё раз.");
            return false;
        }
        // A refusal here writes no failure, so the dialog adds no message of its own.
        return client->RequestSMS(firmId, officeId, phone);
    };
}

void LayoutHtmlDialogRects(int cw, int ch, RECT& html, RECT& caption)
{
    // The control starts 3 pixels left of the client area and is 40 pixels wider. Starting at y 22
    // with height ch - 20, its bottom lies at ch + 2. The 25-pixel caption strip overlaps its top
    // 3 pixels.
    html = RECT{-3, 22, -3 + cw + 40, 22 + ch - 20};
    caption = RECT{0, 0, cw, 25};
}

FormKey FormKeyAction(dom::IDomEvent* event)
{
    if (!event || event->type() != u"keydown")
        return FormKey::None;
    const long key = event->keyCode();
    // Key code 27 is Esc and 13 is Enter.
    if (key == 27)
        return FormKey::Cancel;
    if (key != 13)
        return FormKey::None;
    dom::ElementPtr source = event->srcElement();
    // Enter with no source element still confirms the form.
    if (!source)
        return FormKey::Ok;
    const std::u16string tag = source->tagName();
    if (tag == u"TEXTAREA" || tag == u"SELECT" || tag == u"A" || tag == u"BUTTON")
        return FormKey::None;
    if (tag == u"INPUT")
    {
        // The type is compared in lower case, so "Submit" and "submit" both leave Enter with the
        // page.
        const std::string type = cp1251::Lower(Attr(source.Get(), "type"));
        if (type == "button" || type == "submit" || type == "reset" || type == "image")
            return FormKey::None;
    }
    return FormKey::Ok;
}

int FormClientHeightForPage(int pageHeight, int minimum, int maximum)
{
    // The page starts 22 pixels down and reaches 2 pixels below the client area.
    const int wanted = pageHeight > 0 ? pageHeight + 22 : minimum;
    // Example: page 300, minimum 160 and maximum 700 give wanted 322 and result 322. Page 0 gives
    // 160. A maximum below the minimum is raised to it, so the result is never below minimum.
    return std::max(minimum, std::min(wanted, std::max(minimum, maximum)));
}

RECT PopupRectOverMap(const RECT& mapArea)
{
    const int w = mapArea.right - mapArea.left, h = mapArea.bottom - mapArea.top;
    // (w - (w - 10)) / 2 is always 5, so the pop-up is inset 5 pixels on each side: a map area
    // from 0 to 800 gives left 5 and right 795.
    const int x = mapArea.left + (w - (w - 10)) / 2, y = mapArea.top + (h - (h - 10)) / 2;
    return RECT{x, y, x + w - 10, y + h - 10};
}

void LayoutPopupRects(int cw, int ch, RECT& html, RECT& loading, RECT& caption)
{
    html = RECT{0, 25, cw, 25 + ch - 25};
    // Centres the 16 by 16 loading picture: a 400 by 300 client area puts it at 192, 142.
    const int lx = (cw - 16) / 2, ly = (ch - 16) / 2;
    loading = RECT{lx, ly, lx + 16, ly + 16};
    caption = RECT{0, 0, cw, 25};
}
} // namespace community
