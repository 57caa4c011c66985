// The shell's windows in the running program on the demo city: the about
// window with its page and a web link, the settings window (its server rule,
// the empty-server refusal, values written and the wheel direction used,
// cancel writing nothing, a settings folder that takes nothing said so with
// the dialog kept open), two cards taken out into the card window and the
// window cleared, and the note dialog storing a note on OK only.
// Screenshots of each window go to the test output folder.
//
// The test program lives in its own program folder (build/dialogs) that links
// the real one's pieces, so the program finds its data beside itself.
#include <gtest/gtest.h>

#include "app/AboutDlg.h"
#include "app/DialogRules.h"
#include "app/FirmCardDlg.h"
#include "app/FirmInfoDlg.h"
#include "app/MainFrame.h"
#include "app/SettingsDlg.h"
#include "app/StartDlg.h"
#include "app/Tarvix2App.h"
#include "app/tests/JourneyKit.h"
#include "core/Helpers.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/registry.h"
#include "platform/dom/dom.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/uitest.h"
#include "view/ChildView.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{
using journey::Doc;
using journey::Pause;
using journey::Screenshot;

using Script = journey::OneStepAtATime;

std::u16string U(const std::string& s)
{
    // Test strings are CP1251; the DOM calls take UTF-16.
    return cp1251::ToUtf16(s);
}

// False while no document is loaded, so a step can poll on it.
bool Complete(CHTMLControlTarvix& control)
{
    dom::DocumentPtr doc = Doc(control);
    return doc && doc->readyState() == u"complete";
}

// Body text converted back to CP1251 for comparison with the test's strings; empty when there is
// no document or no body.
std::string Text(dom::DocumentPtr doc)
{
    dom::ElementPtr body = doc ? doc->body() : nullptr;
    return body ? cp1251::FromUtf16(body->innerText()) : std::string();
}

// The first element under root whose "object_type" is the given one.
dom::ElementPtr ChildOfType(dom::ElementPtr root, const std::u16string& type)
{
    // A null root gives null, so Card's result can be passed straight in.
    if (!root)
        return nullptr;
    // Only div descendants are searched, in document order; another element carrying the attribute
    // is never found.
    dom::CollectionPtr divs = root->getElementsByTagName(u"div");
    for (long i = 0; divs && i < divs->length(); ++i)
    {
        dom::ElementPtr e = divs->item(i);
        std::u16string v;
        if (e && e->getAttribute(u"object_type", v) && v == type)
            return e;
    }
    return nullptr;
}

dom::ElementPtr Card(CHTMLControlTarvix& control, int firmId)
{
    dom::DocumentPtr doc = Doc(control);
    // Cards carry the id firm_card_ followed by the firm number, for example firm_card_12.
    return doc ? doc->getElementById(U("firm_card_" + std::to_string(firmId))) : nullptr;
}

std::string ReadAll(const std::string& path)
{
    // A file that does not exist yet reads as an empty string, so a step polling on it just waits.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ClickCheck(CButton& check)
{
    RECT rc;
    check.GetClientRect(&rc);
    // Clicks 8 pixels from the left at half the control's height, whatever size the check box was
    // laid out at.
    uitest::Click(&check, 8, int(rc.bottom / 2));
}
} // namespace

using ProgramDialogs = journey::ProgramTest;

// Each step either acts and returns true to move on, or returns false while what it waits for is
// not there yet. Dialog steps post or click and let a later step look at the result, since the
// dialogs run on the same message loop.
TEST_F(ProgramDialogs, AboutSettingsCardWindowAndNote)
{
    ASSERT_TRUE(EnterProgramFolder(Data::Built));
    // The about page must later show this version.
    ASSERT_TRUE(profile::WriteText(profile::kAppVersion, "2.0.7"));

    // The desktop's opener, replaced by a script that records what it gets.
    const std::string opened = journey::Env("TARVIX_TEST_TMP") + "/opened.txt";
    const std::string opener = journey::Env("TARVIX_TEST_TMP") + "/opener.sh";
    {
        std::ofstream script(opener);
        // The script appends its first argument as one line, so the file holds one line per opened
        // address, and a second open would break the exact comparison below.
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened << "'\n";
    }
    // Made executable, as the opener is run as a command.
    ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
    shell::SetOpenerCommand(opener);

    ASSERT_TRUE(StartOnDemoCity());
    // The card window exists from the start with no cards, so its title already carries 0.
    CFirmCardDlg* cards = view->m_firmCardWindow.get();
    ASSERT_TRUE(cards);
    EXPECT_EQ(cards->GetWindowText(), "Список вынесенных фирм: 0");

    std::vector<FirmCard> banners;
    view->m_db.GetBannerFirms(banners);
    ASSERT_GE(banners.size(), 2u);
    // The branch ids of the first two banner firms serve as the firm ids whose cards are taken out
    // and annotated below.
    const int first = banners[0].idBranch, second = banners[1].idBranch;
    // A wheel turn towards the user at the map's smallest and largest zoom:
    // the zoom each leaves.
    auto wheelDownAt = [&](double zoom)
    {
        Engine* engine = view->m_mapView.m_pEngine;
        engine->SetZoom(zoom);
        // The zoom after SetZoom is taken rather than the one asked for, since 0 and 1e9 land on
        // the engine's limits.
        const float before = engine->GetZoom();
        // The high word of wParam carries the delta: −240, two notches of 120, negative being
        // towards the user.
        view->m_mapView.SendMessage(WM_MOUSEWHEEL, WPARAM(uint16_t(-240)) << 16, MAKELPARAM(600, 400));
        return std::pair<float, float>(before, engine->GetZoom());
    };

    // The current user's settings folder; a later step swaps it for a plain file so that saving
    // fails, then puts it back.
    const std::string settingsDir = registry::HiveDirectory(registry::Hive::CurrentUser);
    Script main;
    // On a timeout, whichever of the three dialogs is open gets IDCANCEL before the frame is asked
    // to close, so the run does not stay inside a dialog.
    main.onTimeout = [&]
    {
        for (CDialog* d : std::initializer_list<CDialog*>{CAboutDlg::Active(), CSettingsDlg::Active(),
                                                          CFirmInfoDlg::Active()})
            if (d)
                d->SendMessage(WM_COMMAND, IDCANCEL, 0);
        frame->PostMessage(WM_CLOSE);
    };
    main.steps = {
        {"info panel ready", [&] { return view->m_pageReady.load() && Card(view->m_infoPanel, first); }},
        {"settle", Pause(1500)},

        // ---- about ----
        {"open about",
         [&]
         {
             // Posted rather than sent, so this step returns before the dialog runs; the next step
             // waits for it.
             view->PostMessage(WM_COMMAND, 32909, 0);
             return true;
         }},
        {"about page loaded",
         [&]
         {
             // The text checks read the live document, so this waits until it has fully loaded.
             return CAboutDlg::Active() && CAboutDlg::Active()->IsWindowVisible() &&
                    Complete(CAboutDlg::Active()->m_html);
         }},
        {"about page filled",
         [&]
         {
             CAboutDlg* about = CAboutDlg::Active();
             const std::string text = Text(Doc(about->m_html));
             EXPECT_NE(text.find("2.0.7"), std::string::npos) << text;
             // The profile's date shown day first.
             EXPECT_NE(text.find("20.10.2010"), std::string::npos) << text;
             // No placeholder comment is left in the composed page.
             EXPECT_EQ(about->m_page.find("<!--"), std::string::npos);
             EXPECT_NE(about->m_caption.GetCaption().find("О программе ИСС «ТарВикс»"), std::string::npos);
             return true;
         }},
        {"paint", Pause(1200)},
        {"about screenshot",
         [&]
         {
             Screenshot("about_dialog.png");
             dom::CollectionPtr links = Doc(CAboutDlg::Active()->m_html)->getElementsByTagName(u"a");
             EXPECT_GE(links->length(), 1);
             // The opener script must then receive the address once.
             links->item(0)->click();
             return true;
         }},
        {"link opened in the browser", [&] { return ReadAll(opened) == "http://www.tarvix2.invalid/\n"; }},
        {"close about with the strip's button",
         [&]
         {
             // The caption strip's own close button, not cancel, must end the dialog.
             uitest::Click(&CAboutDlg::Active()->m_caption.GetCloseButton(), 7, 7);
             return true;
         }},
        {"about closed", [&] { return CAboutDlg::Active() == nullptr; }},

        // ---- settings ----
        {"wheel before",
         [&]
         {
             EXPECT_FALSE(frame->m_settings.m_invertMouseWheel);
             // Towards the user the map zooms out: from the smallest zoom it moves.
             const auto [least, after] = wheelDownAt(0);
             EXPECT_GT(after, least);
             view->PostMessage(WM_COMMAND, 32919, 0);
             return true;
         }},
        {"settings shown",
         [&] { return CSettingsDlg::Active() && CSettingsDlg::Active()->IsWindowVisible(); }},
        {"settings read",
         [&]
         {
             CSettingsDlg* s = CSettingsDlg::Active();
             EXPECT_EQ(s->GetWindowText(), "Настройки");
             // A fresh profile: the default server, no server line to fill.
             EXPECT_EQ(s->m_defaultServerCheck.GetCheck(), 1);
             EXPECT_EQ(s->m_invertCheck.GetCheck(), 0);
             EXPECT_FALSE(s->m_serverEdit.IsWindowEnabled());
             EXPECT_FALSE(s->m_serverLabel.IsWindowEnabled());
             // OK with nothing changed passes and stores no server.
             messages.clear();
             uitest::Click(&s->m_okButton, 10, 10);
             return true;
         }},
        {"untouched settings accepted", [&] { return CSettingsDlg::Active() == nullptr; }},
        {"nothing refused, no server stored",
         [&]
         {
             EXPECT_TRUE(messages.empty()) << testing::PrintToString(messages);
             // With the default in use the alternative server stays empty, not a bare scheme.
             EXPECT_EQ(profile::GetText(profile::kAlternativeUpdateServer), "");
             EXPECT_EQ(profile::GetInt(profile::kUseDefaultUpdateServer), 1);
             view->PostMessage(WM_COMMAND, 32919, 0);
             return true;
         }},
        {"settings again, as stored",
         [&]
         {
             CSettingsDlg* s = CSettingsDlg::Active();
             // The reopened dialog may not be shown yet; false keeps this step waiting.
             if (!s || !s->IsWindowVisible())
                 return false;
             EXPECT_EQ(s->m_defaultServerCheck.GetCheck(), 1);
             EXPECT_EQ(s->m_serverEdit.GetWindowText(), "");
             // Back to the server line, as the steps below begin.
             ClickCheck(s->m_defaultServerCheck);
             EXPECT_TRUE(s->m_serverEdit.IsWindowEnabled());
             return true;
         }},
        {"paint", Pause(800)},
        {"settings screenshot",
         [&]
         {
             Screenshot("settings_dialog.png");
             CSettingsDlg* s = CSettingsDlg::Active();
             // The default server turns the server line off, and back on.
             ClickCheck(s->m_defaultServerCheck);
             EXPECT_EQ(s->m_defaultServerCheck.GetCheck(), 1);
             EXPECT_FALSE(s->m_serverEdit.IsWindowEnabled());
             EXPECT_FALSE(s->m_serverLabel.IsWindowEnabled());
             return true;
         }},
        {"paint", Pause(500)},
        {"server line off",
         [&]
         {
             Screenshot("settings_dialog_default_server.png");
             CSettingsDlg* s = CSettingsDlg::Active();
             ClickCheck(s->m_defaultServerCheck);
             EXPECT_TRUE(s->m_serverEdit.IsWindowEnabled());
             EXPECT_TRUE(s->m_serverLabel.IsWindowEnabled());
             // No server and no default: refused, nothing written.
             messages.clear();
             // Invert is turned on now so that it would be written had OK passed; the refusal must
             // write nothing, server included.
             ClickCheck(s->m_invertCheck);
             uitest::Click(&s->m_okButton, 10, 10);
             return true;
         }},
        {"empty server refused",
         [&]
         {
             EXPECT_EQ(messages,
                       std::vector<std::string>{"Поле \"Альтернативный сервер\" не должно быть пустым"});
             EXPECT_TRUE(CSettingsDlg::Active());
             EXPECT_EQ(profile::GetText(profile::kAlternativeUpdateServer), "");
             CSettingsDlg::Active()->m_serverEdit.SetWindowText("  updates.example/packs ");
             uitest::Click(&CSettingsDlg::Active()->m_okButton, 10, 10);
             return true;
         }},
        // The frame writes the record once the dialog has ended.
        {"settings closed",
         [&] { return !CSettingsDlg::Active() && profile::GetInt(profile::kInvertMouseWheel) == 1; }},
        {"settings written and used",
         [&]
         {
             EXPECT_EQ(profile::GetText(profile::kAlternativeUpdateServer), "file://updates.example/packs");
             EXPECT_EQ(profile::GetInt(profile::kUseDefaultUpdateServer), 0);
             EXPECT_EQ(profile::GetInt(profile::kInvertMouseWheel), 1);
             // The frame's settings in memory follow what was written.
             EXPECT_TRUE(frame->m_settings.m_invertMouseWheel);
             // The same turn now zooms in: nothing from the smallest zoom, in from the largest.
             const auto [least, after] = wheelDownAt(0);
             // Inverted, the turn zooms in: nothing changes at the lowest zoom, but from the
             // highest the value drops.
             EXPECT_EQ(after, least);
             const auto [most, afterMost] = wheelDownAt(1e9);
             EXPECT_LT(afterMost, most);
             view->PostMessage(WM_COMMAND, 32919, 0);
             return true;
         }},
        {"settings again",
         [&] { return CSettingsDlg::Active() && CSettingsDlg::Active()->IsWindowVisible(); }},
        {"cancel writes nothing",
         [&]
         {
             CSettingsDlg* s = CSettingsDlg::Active();
             // The dialog reopens with what was saved.
             EXPECT_EQ(s->m_serverEdit.GetWindowText(), "file://updates.example/packs");
             EXPECT_EQ(s->m_invertCheck.GetCheck(), 1);
             // Both boxes are changed, then cancel must leave the profile and the frame's settings
             // as they were.
             ClickCheck(s->m_defaultServerCheck);
             ClickCheck(s->m_invertCheck);
             uitest::Click(&s->m_cancelButton, 10, 10);
             return true;
         }},
        {"settings cancelled", [&] { return CSettingsDlg::Active() == nullptr; }},
        {"nothing changed",
         [&]
         {
             EXPECT_EQ(profile::GetInt(profile::kUseDefaultUpdateServer), 0);
             EXPECT_TRUE(frame->m_settings.m_invertMouseWheel);
             // A file where the settings folder should be: OK must not close as if saved.
             std::filesystem::rename(settingsDir, settingsDir + ".aside");
             // A plain file at the folder's path, so nothing can be written there.
             std::ofstream(settingsDir) << "not a folder";
             view->PostMessage(WM_COMMAND, 32919, 0);
             return true;
         }},
        {"settings over an unwritable folder",
         [&] { return CSettingsDlg::Active() && CSettingsDlg::Active()->IsWindowVisible(); }},
        {"ok there",
         [&]
         {
             CSettingsDlg* s = CSettingsDlg::Active();
             // No settings to read there: the default server shows as in use.
             EXPECT_EQ(s->m_defaultServerCheck.GetCheck(), 1);
             messages.clear();
             uitest::Click(&s->m_okButton, 10, 10);
             return true;
         }},
        {"not saved, and said so",
         [&]
         {
             // Exactly one message naming the folder, and the dialog stays open for another try.
             EXPECT_EQ(messages, std::vector<std::string>{SettingsNotSavedMessage(settingsDir)});
             EXPECT_TRUE(CSettingsDlg::Active());
             // Guarded so a failed expectation above does not lead to a click through a null
             // dialog.
             if (CSettingsDlg::Active())
                 uitest::Click(&CSettingsDlg::Active()->m_cancelButton, 10, 10);
             return true;
         }},
        {"closed by cancel", [&] { return CSettingsDlg::Active() == nullptr; }},
        {"saved settings kept",
         [&]
         {
             // The blocking file goes and the folder comes back; the values saved earlier must
             // read again.
             std::filesystem::remove(settingsDir);
             std::filesystem::rename(settingsDir + ".aside", settingsDir);
             EXPECT_EQ(profile::GetInt(profile::kUseDefaultUpdateServer), 0);
             EXPECT_EQ(profile::GetText(profile::kAlternativeUpdateServer), "file://updates.example/packs");
             // Take the first card out.
             ChildOfType(Card(view->m_infoPanel, first), u"but_extern_window")->click();
             return true;
         }},

        // ---- card window ----
        {"first card out", [&] { return cards->Count() == 1 && cards->IsWindowVisible(); }},
        {"card page loaded", [&] { return Complete(cards->m_html) && Card(cards->m_html, first); }},
        {"second card out",
         [&]
         {
             ChildOfType(Card(view->m_infoPanel, second), u"but_extern_window")->click();
             return true;
         }},
        {"two cards",
         [&] { return cards->Count() == 2 && Card(cards->m_html, second) && Card(cards->m_html, first); }},
        {"card window titled",
         [&]
         {
             EXPECT_EQ(cards->GetWindowText(), "Список вынесенных фирм: 2");
             // FirmIds reports the same two ids.
             EXPECT_EQ(cards->FirmIds(), (std::set<int>{first, second}));
             // The same firm again changes nothing.
             ChildOfType(Card(view->m_infoPanel, first), u"but_extern_window")->click();
             return true;
         }},
        {"paint", Pause(1500)},
        {"card window screenshot",
         [&]
         {
             // After the pause the count is still two, so the repeated click was ignored.
             EXPECT_EQ(cards->Count(), 2u);
             EXPECT_EQ(cards->GetWindowText(), "Список вынесенных фирм: 2");
             Screenshot("firm_card_window.png");
             // The third button; the next step waits for list and page to be empty.
             uitest::Click(&cards->m_buttons[2], 12, 12);
             return true;
         }},
        {"cleared",
         [&] { return cards->Count() == 0 && !Card(cards->m_html, first) && !Card(cards->m_html, second); }},
        {"paint", Pause(800)},
        {"cleared screenshot",
         [&]
         {
             EXPECT_EQ(cards->GetWindowText(), "Список вынесенных фирм: 0");
             // The page is emptied along with the ids.
             EXPECT_TRUE(cards->CurrentPage().empty());
             Screenshot("firm_card_window_cleared.png");
             // Closing hides the window; it stays for the next card.
             cards->SendMessage(WM_CLOSE);
             EXPECT_FALSE(cards->IsWindowVisible());
             EXPECT_TRUE(cards->GetSafeHwnd());
             // A card taken out after hiding must show the same window again with one card.
             ChildOfType(Card(view->m_infoPanel, second), u"but_extern_window")->click();
             return true;
         }},
        {"a card again after clearing",
         [&] { return cards->Count() == 1 && cards->IsWindowVisible() && Card(cards->m_html, second); }},

        // ---- note ----
        {"open note",
         [&]
         {
             // The card window is hidden before the note dialog opens.
             cards->SendMessage(WM_CLOSE);
             // The card's but_user_info div opens the note dialog for that firm.
             ChildOfType(Card(view->m_infoPanel, first), u"but_user_info")->click();
             return true;
         }},
        {"note shown", [&] { return CFirmInfoDlg::Active() && CFirmInfoDlg::Active()->IsWindowVisible(); }},
        {"paint", Pause(600)},
        {"note typed",
         [&]
         {
             CFirmInfoDlg* note = CFirmInfoDlg::Active();
             // No note is stored for this firm yet.
             EXPECT_EQ(note->m_edit.GetWindowText(), "");
             note->m_edit.SetWindowText("Заказ по пятницам");
             return true;
         }},
        {"paint", Pause(500)},
        {"note screenshot",
         [&]
         {
             Screenshot("note_dialog.png");
             uitest::Click(&CFirmInfoDlg::Active()->m_okButton, 10, 10);
             return true;
         }},
        {"note stored",
         [&]
         {
             // Waits until the dialog is gone, then reads the note back from the database.
             if (CFirmInfoDlg::Active())
                 return false;
             std::string stored;
             view->m_db.GetUserFirmInfo(first, stored);
             EXPECT_EQ(stored, "Заказ по пятницам");
             // Reopening must show the stored note.
             ChildOfType(Card(view->m_infoPanel, first), u"but_user_info")->click();
             return true;
         }},
        {"note shown again",
         [&] { return CFirmInfoDlg::Active() && CFirmInfoDlg::Active()->IsWindowVisible(); }},
        {"note cancelled",
         [&]
         {
             CFirmInfoDlg* note = CFirmInfoDlg::Active();
             EXPECT_EQ(note->m_edit.GetWindowText(), "Заказ по пятницам");
             note->m_edit.SetWindowText("другое");
             // The text is changed and the dialog cancelled, so the stored note must stay as it
             // was.
             uitest::Click(&note->m_cancelButton, 10, 10);
             return true;
         }},
        {"note unchanged",
         [&]
         {
             if (CFirmInfoDlg::Active())
                 return false;
             std::string stored;
             view->m_db.GetUserFirmInfo(first, stored);
             EXPECT_EQ(stored, "Заказ по пятницам");
             // Closing the frame ends the run.
             frame->PostMessage(WM_CLOSE);
             return true;
         }},
    };
    // Runs the steps until the frame closes; the check after it sees the record the frame wrote on
    // closing.
    RunAndExit(main);
    // The record was written again when the frame went.
    EXPECT_EQ(profile::GetInt(profile::kInvertMouseWheel), 1);
}
