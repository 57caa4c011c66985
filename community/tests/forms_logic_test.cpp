// The form dialogs' logic: login, error report, SMS request, and the layouts.
#include "community/FormsLogic.h"
#include "community/tests/FakeClient.h"
#include "community/tests/TestPages.h"
#include "platform/base/cp1251.h"
#include "platform/dom/memory_dom.h"

#include <gtest/gtest.h>

using namespace community;
using namespace community_test;

namespace
{
// Builds a fresh in-memory document from the markup for every call, so values typed or ticked in
// one case never carry into the next.
com::ComPtr<dom::MemoryDocument> Page(const char16_t* html)
{
    auto d = dom::MemoryDocument::Create();
    d->Load(html);
    return d;
}

// Both message divs start with display:none, so a test can tell a shown message from a hidden one
// by the display style alone, which StatusText relies on.
const char16_t* kLogin = u"<html><body><input id=\"login\"><input id=\"pass\" type=\"password\">"
                         u"<div id=\"login_status\" style=\"display:none\"></div>"
                         u"<div id=\"invalid_login\" style=\"display:none\">x</div></body></html>";

// Returns an empty string whenever the status div is hidden, even if it still holds an older text;
// otherwise its text goes through cp1251::FromUtf16 so it compares with the narrow expected
// strings.
std::string StatusText(dom::IDomDocument* d)
{
    dom::ElementPtr e = d->getElementById(u"login_status");
    return e->style(u"display") == u"none" ? std::string() : cp1251::FromUtf16(e->innerText());
}
} // namespace

TEST(SiteUserLogin, EmptyFieldsSendNothingUnansweredCallsSayWhy)
{
    FakeService service;
    CSiteUserInfo user;
    auto d = Page(kLogin);
    // With both fields empty the call gives Nothing.
    EXPECT_EQ(LogIn(d.Get(), service.Factory(), user), LoginOutcome::Nothing);
    d->getElementById(u"login")->setValue(u"ivan");
    // A login without a password still gives Nothing, and the empty call log on the next line
    // proves neither attempt reached the service.
    EXPECT_EQ(LogIn(d.Get(), service.Factory(), user), LoginOutcome::Nothing);
    EXPECT_TRUE(service.calls.empty());
    d->getElementById(u"pass")->setValue(u"pw");
    // No connection, a time-out of the login call: the reason is shown, the
    // form stays as typed and nobody is logged in.
    const struct
    {
        // connects says whether the fake service can be reached, failure is the text it reports
        // for a call that ends without an answer, and shown is what the status div must then
        // display: unreachable with no failure text gives the generic no-connection line,
        // otherwise the failure text is shown as it is.
        bool connects;
        std::string failure;
        std::string shown;
    } cases[] = {
        {false, "", "Нет связи с сервисом."},
        {false, "Сервис не ответил вовремя.", "Сервис не ответил вовремя."},
        {true, "Сервис сообщил об ошибке: база недоступна", "Сервис сообщил об ошибке: база недоступна"}};
    for (const auto& c : cases)
    {
        service.connects = c.connects;
        // answers is false in every row, yet the outcome must be Failed and not Refused: a call
        // that fails never counts as a refusal.
        service.answers = false;
        service.failure = c.failure;
        EXPECT_EQ(LogIn(d.Get(), service.Factory(), user), LoginOutcome::Failed) << c.shown;
        EXPECT_EQ(StatusText(d.Get()), c.shown);
        // A failed call keeps the typed password, unlike a refusal, which empties it.
        EXPECT_EQ(d->getElementById(u"pass")->value(), u"pw");
        // The invalid-login message belongs to refusals only, so it must stay hidden after a
        // failure.
        EXPECT_EQ(d->getElementById(u"invalid_login")->style(u"display"), u"none");
        EXPECT_FALSE(user.m_loggedIn);
    }
    // An answered refusal takes the reason away.
    service.connects = true;
    // With the failure text cleared and answers still false, the service answers and refuses,
    // which is the Refused path.
    service.failure.clear();
    EXPECT_EQ(LogIn(d.Get(), service.Factory(), user), LoginOutcome::Refused);
    // The status div was showing the last failure's text; an answered refusal must hide it, so
    // StatusText gives an empty string.
    EXPECT_EQ(StatusText(d.Get()), "");
}

TEST(SiteUserLogin, RefusedThenAccepted)
{
    FakeService service;
    CSiteUserInfo user;
    // The id is preset to 5 so the check after the refusal can show that a refused login leaves
    // the user record untouched.
    user.m_id = 5;
    auto d = Page(kLogin);
    // A Cyrillic login checks that non-ASCII text passes unchanged into the service call and into
    // the user record.
    d->getElementById(u"login")->setValue(u"Иван");
    d->getElementById(u"pass")->setValue(u"wrong");
    service.answers = false;
    EXPECT_EQ(LogIn(d.Get(), service.Factory(), user), LoginOutcome::Refused);
    // A refusal shows the invalid-login message as a block, empties only the password and keeps
    // the login as typed.
    EXPECT_EQ(d->getElementById(u"invalid_login")->style(u"display"), u"block");
    EXPECT_EQ(d->getElementById(u"pass")->value(), u"");
    EXPECT_EQ(d->getElementById(u"login")->value(), u"Иван");
    EXPECT_FALSE(user.m_loggedIn);
    EXPECT_EQ(user.m_id, 5);

    service.answers = true;
    d->getElementById(u"pass")->setValue(u"пароль");
    EXPECT_EQ(LogIn(d.Get(), service.Factory(), user), LoginOutcome::LoggedIn);
    // The fake logs each login as "user <login>/<password>", so this proves the credentials were
    // sent exactly as typed.
    EXPECT_EQ(service.calls.back(), "user Иван/пароль");
    EXPECT_TRUE(user.m_loggedIn);
    EXPECT_EQ(user.m_login, "Иван");
    EXPECT_EQ(user.m_password, "пароль");
    // Id 31 and the avatar address replace the preset 5, so on acceptance the record is filled
    // from the service's answer.
    EXPECT_EQ(user.m_id, 31);
    EXPECT_EQ(user.m_avatarUrl, "http://a.test/me.png");

    // A page without the "invalid_login" element still empties the password.
    auto bare = Page(u"<input id=\"login\" value=\"a\"><input id=\"pass\" value=\"b\">");
    // The bare page has no html or body and no invalid_login element; the refusal must still work
    // and still empty the password.
    service.answers = false;
    EXPECT_EQ(LogIn(bare.Get(), service.Factory(), user), LoginOutcome::Refused);
    EXPECT_EQ(bare->getElementById(u"pass")->value(), u"");
}

TEST(SiteUserLogin, RegistrationAddressOnTheSiteOnly)
{
    // The registration address is the site root with "registration" appended; a javascript: root
    // or an empty root gives an empty string instead of an address.
    EXPECT_EQ(RegistrationUrl("https://site.test/"), "https://site.test/registration");
    EXPECT_EQ(RegistrationUrl("javascript:x/"), "");
    EXPECT_EQ(RegistrationUrl(""), "");
}

TEST(ErrorReport, TypeTextAndStaysOpenWithTheTextWhenNotTaken)
{
    // error_1 is a radio and error_2 to error_4 are checkboxes; the span also carries
    // object_type="send" but not the id "send", so it checks that only the real send button
    // triggers a report.
    const char16_t* html =
        u"<html><body><input type=\"radio\" id=\"error_1\"><input type=\"checkbox\" id=\"error_2\">"
        u"<input type=\"checkbox\" id=\"error_3\"><input type=\"checkbox\" id=\"error_4\">"
        u"<textarea id=\"sms_text\"></textarea><div id=\"send\" object_type=\"send\">Send</div>"
        u"<span id=\"other\" object_type=\"send\"></span></body></html>";
    const struct
    {
        // ticked lists the boxes checked before sending and type is the number the call must
        // carry: nothing ticked gives 1, and with error_2 and error_4 both ticked, 2 is reported.
        std::vector<const char16_t*> ticked;
        int type;
    } cases[] = {{{}, 1}, {{u"error_3"}, 3}, {{u"error_2", u"error_4"}, 2}, {{u"error_4"}, 4}};
    for (const auto& c : cases)
    {
        FakeService service;
        auto d = Page(html);
        for (const char16_t* id : c.ticked)
            d->getElementById(id)->setChecked(true);
        d->getElementById(u"sms_text")->setValue(u"Телефон устарел");
        bool ended = false;
        d->SetEventHandler(
            [&](dom::IDomEvent* e)
            {
                // A send call is made only when ErrorReportCall returns one for the event; ended
                // is ORed so that once the dialog may close, later events cannot reset it.
                if (FormCall call = ErrorReportCall(e, d.Get(), service.Factory(), 8))
                    ended = call() || ended;
            });
        d->getElementById(u"other")->click();
        // Clicking the span must not end the dialog, even though it shares the object_type.
        EXPECT_FALSE(ended);
        d->getElementById(u"send")->click();
        EXPECT_TRUE(ended);
        // The fake logs "error <id> <type> <text>"; the 8 passed to ErrorReportCall appears as the
        // first number.
        EXPECT_EQ(service.calls.back(), "error 8 " + std::to_string(c.type) + " Телефон устарел");
    }
    // Not taken: the dialog stays with its text, and the user is told why.
    const struct
    {
        const char* name;
        bool connects, answers;
        const char* failure;
        const char* told;
    } failing[] = {
        {"offline", false, true, "", "Нет связи с сервисом."},
        {"silent", false, true, "Сервис не ответил вовремя.", "Сервис не ответил вовремя."},
        {"refused", true, false, "", "Сервис не принял сообщение."},
    };
    for (const auto& f : failing)
    {
        FakeService service;
        service.connects = f.connects;
        service.answers = f.answers;
        service.failure = f.failure;
        auto d = Page(html);
        d->getElementById(u"sms_text")->setValue(u"Телефон устарел");
        // ended starts true, so each row passes only if the handler really sets it false.
        bool ended = true;
        // FormFailure is a shared string the call fills with the message for the user; it is
        // created before the handler so the test can read it after the click.
        FormFailure failure = std::make_shared<std::string>();
        d->SetEventHandler(
            [&](dom::IDomEvent* e)
            {
                FormCall call = ErrorReportCall(e, d.Get(), service.Factory(), 8, failure);
                // An event that yields no call counts as not ended.
                ended = call && call();
            });
        d->getElementById(u"send")->click();
        EXPECT_FALSE(ended) << f.name;
        // The message has three lines: what failed, the reason (the same texts the login form
        // shows), and a note that the text is still in the window.
        EXPECT_EQ(*failure, std::string("Сообщение не отправлено.\n") + f.told +
                                "\nТекст остался в окне: отправьте его ещё раз.")
            << f.name;
        // The typed report must survive the failure so the user can send it again.
        EXPECT_EQ(d->getElementById(u"sms_text")->value(), u"Телефон устарел") << f.name;
    }
}

TEST(SmsRequest, PageEntriesInOrderFirstSelected)
{
    TemplateMap t = {
        {"sms", "<p><!--INFO_PANEL_IMG_PATH--></p><select id=\"sms_contacts\"><!--OFFICE_INSERT_POINT-->"
                "</select>"},
        {"sms_office", "<option value=\"<!--ID_OFFICE-->\" <!--SELECTION_MARK-->><!--ADDRESS--></option>"}};
    // The first office gets "selected" in place of its mark and the next gets an empty mark, which
    // leaves the space in `value="6" >`; "&" in an address becomes "&amp;"; the insert point stays
    // after the options, so an empty list leaves only the marker.
    EXPECT_EQ(BuildSmsPage(&t, "/img", {{4, "Ленина, 1"}, {6, "Мира & Ко"}}),
              "<p>/img</p><select id=\"sms_contacts\"><option value=\"4\" selected>Ленина, 1</option>"
              "<option value=\"6\" >Мира &amp; Ко</option><!--OFFICE_INSERT_POINT--></select>");
    EXPECT_EQ(BuildSmsPage(&t, "/img", {}),
              "<p>/img</p><select id=\"sms_contacts\"><!--OFFICE_INSERT_POINT--></select>");
}

TEST(SmsRequest, PhoneChecksOfficeChoiceAndResult)
{
    const char16_t* html =
        u"<html><body><input id=\"sms_phone\" title=\"Номер телефона\" value=\"Номер телефона\">"
        u"<select id=\"sms_contacts\"><option value=\"4\" selected>a</option><option value=\"6\">b"
        u"</option><option value=\"9\">c</option></select><div id=\"send\" object_type=\"send\">"
        u"</div></body></html>";
    // The office ids match the option values on the page, so choosing index 2 must send office 9.
    const std::vector<CIdText> offices = {{4, "a"}, {6, "b"}, {9, "c"}};
    FakeService service;
    std::vector<std::string> messages;
    auto d = Page(html);
    bool ended = false;
    d->SetEventHandler(
        [&](dom::IDomEvent* e)
        {
            // SmsCall reports input problems through the callback as text and caption; the test
            // records them as "caption: text".
            FormCall call = SmsCall(e, d.Get(), service.Factory(), 8, offices,
                                    [&](const std::string& text, const std::string& caption)
                                    { messages.push_back(caption + ": " + text); });
            ended = call && call();
        });
    // The phone field still holds its own title as the value, and that hint counts as no number.
    d->getElementById(u"send")->click(); // hint unchanged
    d->getElementById(u"sms_phone")->setValue(u"");
    d->getElementById(u"send")->click(); // empty
    // Both the unchanged hint and the emptied field give the same prompt, once each, and no call
    // is made.
    EXPECT_EQ(messages, std::vector<std::string>(2, "Тарвикс 2: Введите номер телефона"));
    EXPECT_TRUE(service.calls.empty());

    d->getElementById(u"sms_phone")->setValue(u"+7 900 000-00-00");
    d->getElementById(u"sms_contacts")->setSelectedIndex(2);
    service.answers = false;
    d->getElementById(u"send")->click();
    // A refusal keeps the dialog open, and the next line shows the number stays in the field.
    EXPECT_FALSE(ended); // refused: stays open with the number
    // The fake logs "sms <id> <office> <phone>": 8 is the id passed in, 9 the office at index 2,
    // and the number goes as typed, spaces included.
    EXPECT_EQ(service.calls.back(), "sms 8 9 +7 900 000-00-00");
    EXPECT_EQ(d->getElementById(u"sms_phone")->value(), u"+7 900 000-00-00");
    service.answers = true;
    d->getElementById(u"send")->click();
    EXPECT_TRUE(ended);

    // Offline: not sent, told why, the number stays.
    service.connects = false;
    ended = true;
    FormFailure failure = std::make_shared<std::string>();
    // The handler is replaced to pass a FormFailure and no message callback, so SmsCall must
    // accept a null callback.
    d->SetEventHandler(
        [&](dom::IDomEvent* e)
        {
            FormCall call = SmsCall(e, d.Get(), service.Factory(), 8, offices, nullptr, failure);
            ended = call && call();
        });
    d->getElementById(u"send")->click();
    EXPECT_FALSE(ended);
    // The SMS failure text has the same three-line shape as the error report's, with the number
    // instead of the text.
    EXPECT_EQ(*failure,
              "СМС не отправлено.\nНет связи с сервисом.\nНомер остался в окне: отправьте его ещё раз.");
    EXPECT_EQ(d->getElementById(u"sms_phone")->value(), u"+7 900 000-00-00");
    service.connects = true;

    // No office listed: nothing at all.
    service.calls.clear();
    ended = false;
    // Emptying the select leaves no office to send to: the click makes no call and does not end
    // the dialog.
    d->getElementById(u"sms_contacts")->setInnerHTML(u"");
    d->getElementById(u"send")->click();
    EXPECT_FALSE(ended);
    EXPECT_TRUE(service.calls.empty());
    EXPECT_EQ(messages.size(), 2u);
}

TEST(FormLayout, FrameAndPopupRectangles)
{
    RECT html, caption, loading;
    // For a 400 by 300 dialog the page starts at (-3, 22) and is 440 by 280, while the caption
    // strip is 400 by 25.
    LayoutHtmlDialogRects(400, 300, html, caption);
    EXPECT_EQ(html.left, -3);
    EXPECT_EQ(html.top, 22);
    EXPECT_EQ(RectWidth(html), 440);
    EXPECT_EQ(RectHeight(html), 280);
    EXPECT_EQ(RectWidth(caption), 400);
    EXPECT_EQ(RectHeight(caption), 25);

    // The popup is the map rectangle inset 5 pixels on each side: 100+5=105, 50+5=55, width
    // 800-10=790, height 600-10=590.
    const RECT popup = PopupRectOverMap(RECT{100, 50, 900, 650});
    EXPECT_EQ(popup.left, 105);
    EXPECT_EQ(popup.top, 55);
    EXPECT_EQ(RectWidth(popup), 790);
    EXPECT_EQ(RectHeight(popup), 590);
    LayoutPopupRects(790, 590, html, loading, caption);
    // Under the 25-pixel caption the page gets the rest of the height: 590-25=565.
    EXPECT_EQ(html.top, 25);
    EXPECT_EQ(RectHeight(html), 565);
    EXPECT_EQ(RectWidth(html), 790);
    // The loading sign is 16 pixels wide and centred: (790-16)/2=387 and (590-16)/2=287.
    EXPECT_EQ(loading.left, 387);
    EXPECT_EQ(loading.top, 287);
    EXPECT_EQ(RectWidth(loading), 16);
    EXPECT_EQ(RectHeight(caption), 25);
}

namespace
{
// A key event as the page's control reports it.
class KeyEvent : public com::SimpleObject<dom::IDomEvent>
{
public:
    // Keeps only type, key code and source; the mouse fields always give 0.
    KeyEvent(std::u16string type, long key, dom::ElementPtr source)
        : SimpleObject(dom::IID_IDomEvent), type_(std::move(type)), key_(key), source_(std::move(source))
    {
    }
    std::u16string type() override { return type_; }
    dom::ElementPtr srcElement() override { return source_; }
    long clientX() override { return 0; }
    long clientY() override { return 0; }
    long button() override { return 0; }
    long keyCode() override { return key_; }
    // returnValue is always true and setReturnValue does nothing, so the test checks only what
    // FormKeyAction returns, not whether it suppresses the event's default.
    bool returnValue() override { return true; }
    void setReturnValue(bool) override {}

private:
    std::u16string type_;
    long key_;
    dom::ElementPtr source_;
};
} // namespace

TEST(FormKeys, EnterAndEscFromThePage)
{
    auto d = Page(u"<html><body><input id=\"text\"><input id=\"pass\" type=\"password\">"
                  u"<input id=\"go\" type=\"button\" value=\"go\"><textarea id=\"area\"></textarea>"
                  u"<select id=\"list\"><option>a</option></select><a id=\"link\">x</a>"
                  u"<input id=\"tick\" type=\"radio\"></body></html>");
    struct Case
    {
        const char16_t* type;
        long key;
        const char16_t* source; // null: the document
        FormKey expected;
    } cases[] = {
        {u"keydown", 13, u"text", FormKey::Ok},     {u"keydown", 13, u"pass", FormKey::Ok},
        {u"keydown", 13, u"tick", FormKey::Ok},     {u"keydown", 13, nullptr, FormKey::Ok},
        {u"keydown", 13, u"area", FormKey::None}, // a new line in the text
        {u"keydown", 13, u"list", FormKey::None},   {u"keydown", 13, u"link", FormKey::None},
        {u"keydown", 13, u"go", FormKey::None}, // the button clicks itself
        {u"keydown", 27, u"area", FormKey::Cancel}, {u"keydown", 27, nullptr, FormKey::Cancel},
        {u"keyup", 13, u"text", FormKey::None},     {u"keypress", 27, u"text", FormKey::None},
        {u"keydown", 65, u"text", FormKey::None},   {u"click", 0, u"go", FormKey::None},
    };
    for (const Case& c : cases)
    {
        // A null source stands for an event raised on the document itself.
        dom::ElementPtr source = c.source ? d->getElementById(c.source) : nullptr;
        com::ComPtr<KeyEvent> e(new KeyEvent(c.type, c.key, source));
        EXPECT_EQ(FormKeyAction(e.Get()), c.expected) << cp1251::FromUtf16(c.type) << " " << c.key << " "
                                                      << (c.source ? cp1251::FromUtf16(c.source) : "");
    }
    // A null event gives None.
    EXPECT_EQ(FormKeyAction(nullptr), FormKey::None);
}

TEST(FormLayout, ClientHeightFollowsThePage)
{
    struct Case
    {
        int page, minimum, maximum, expected;
    } cases[] = {
        {200, 160, 900, 222},                        // the whole page under the strip
        {100, 160, 900, 160},                        // a short page keeps the dialog's height
        {0, 160, 900, 160},                          // nothing measured
        {-5, 160, 900, 160},  {2000, 160, 900, 900}, // a long page scrolls in the screen's room
        {300, 160, 100, 160},                        // a tiny screen still gets the dialog's height
    };
    // The result is the page height plus 22, clamped to the range: 200 gives 222, 100 gives 122
    // and is raised to 160, and 2000 is cut to 900; when the maximum (100) is below the minimum
    // (160), the minimum wins.
    for (const Case& c : cases)
        EXPECT_EQ(FormClientHeightForPage(c.page, c.minimum, c.maximum), c.expected)
            << c.page << " " << c.minimum << " " << c.maximum;
}
