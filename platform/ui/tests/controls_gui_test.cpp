/*
 * GUI tests that drive the platform's windows, controls, dialogs, tooltips, menus, painting and
 * pointer handling through the toolkit's real event loops. Most cases build a Host window, send
 * mouse or key input through the uitest helpers, then check the messages collected in the host's
 * received list, a widget's state or a screenshot. DoModal and TrackPopupMenu block, so the
 * actions inside them are queued first with CallAfter; a HangGuard whose fired flag is set counts
 * as a loop that was never ended. Hooks and the global ui::paintCoveredWindows flag are shared
 * state: each test that sets one puts it back to null or false before it returns.
 */
#include "platform/ui/controls.h"
#include "platform/ui/tests/uitest.h"

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace uitest;

TEST(UiGui, ButtonClickFromToolkitMouseReachesParentAsCommand)
{
    Host host(200, 80);
    CButton button;
    ASSERT_TRUE(button.Create("Кнопка", WS_CHILD | WS_VISIBLE, ui::MakeRect(10, 10, 110, 40), &host, 77));
    // The click is in the button's client coordinates. The host must get exactly one WM_COMMAND,
    // carrying the control id 77 in its low word and BN_CLICKED in its high word.
    Click(&button, 20, 10);
    ASSERT_EQ(CountMessages(host, WM_COMMAND), 1);
    EXPECT_EQ(LOWORD(host.received.back().wParam), 77);
    EXPECT_EQ(HIWORD(host.received.back().wParam), BN_CLICKED);

    // Pressed, moved off and released outside: no click.
    Mouse(&button, WM_LBUTTONDOWN, 20, 10);
    // The button runs from x 10 to 110 on the host, so it is 100 pixels wide. A release at x 300
    // is outside it, and the command count must stay at one.
    Mouse(&button, WM_MOUSEMOVE, 300, 10, true);
    Mouse(&button, WM_LBUTTONUP, 300, 10);
    EXPECT_EQ(CountMessages(host, WM_COMMAND), 1);
    Shot(&host, "ui_button.png");
}

TEST(UiGui, PostFromWorkerThreadRunsOnTheGuiLoop)
{
    Host host(50, 50);
    HWND h = host.m_hWnd;
    // Joining the worker before the loop runs means the post has already happened. RunUntil then
    // pumps the GUI loop for up to 2000 ms until the handler has counted the message.
    std::thread worker([h] { PostMessage(h, WM_USER + 9, 1, 2); });
    worker.join();
    EXPECT_TRUE(ui::RunUntil([&] { return CountMessages(host, WM_USER + 9) == 1; }, 2000));
}

TEST(UiGui, TimersArriveAsMessagesAndStopWhenKilled)
{
    Host host(50, 50);
    // Timer id 5 fires every 20 ms. The wait needs at least two ticks, which shows the timer
    // repeats.
    host.SetTimer(5, 20);
    EXPECT_TRUE(ui::RunUntil([&] { return CountMessages(host, WM_TIMER) >= 2; }, 3000));
    host.KillTimer(5);
    int n = CountMessages(host, WM_TIMER);
    // 100 ms covers five timer periods. After KillTimer, none of them may add a WM_TIMER.
    ui::RunFor(100);
    EXPECT_EQ(CountMessages(host, WM_TIMER), n);
}

TEST(UiGui, MessageBoxHookRecordsAndAnswers)
{
    std::string seen;
    // The hook stands in for the message box: MessageBox returns whatever the hook returns. Here
    // it joins the caption and the text with a colon and answers IDYES.
    ui::SetMessageBoxHook(
        [&](const std::string& text, const std::string& caption, UINT)
        {
            seen = caption + ":" + text;
            return IDYES;
        });
    EXPECT_EQ(MessageBox(nullptr, "Уже запущено", "Tarvix2", MB_YESNO), IDYES);
    EXPECT_EQ(seen, "Tarvix2:Уже запущено");
    // The lambda captures the local seen, so it must not outlive this test. Null brings back the
    // real box.
    ui::SetMessageBoxHook(nullptr);
}

TEST(UiGui, ClipboardCarriesCyrillicText)
{
    Start();
    // The text goes through the clipboard as UTF-8 and must come back byte for byte.
    ASSERT_TRUE(ui::SetClipboardText("Город"));
    EXPECT_EQ(ui::GetClipboardText(), "Город");
}

#include "platform/ui/dialog.h"

#include <wx/app.h>
#include <wx/window.h>

namespace
{
// Template id under which RegisterTestLayout stores its layout. Every dialog class below opens
// with this id.
constexpr UINT kDlg = 9100;

// Registers a 300×160 dialog: two edits (100 and 103), an auto check box (101), a static text
// (102) and an OK button.
void RegisterTestLayout()
{
    DialogLayout l;
    l.caption = "Настройки";
    l.size = SIZE{300, 160};
    auto add = [&](DialogLayout::Item::Kind k, UINT id, RECT rc, const char* text, DWORD style = 0)
    {
        DialogLayout::Item it;
        it.kind = k;
        it.id = id;
        it.rect = rc;
        it.text = text;
        // OR-ing keeps the item's default style bits and adds the given ones; the check box uses
        // this to get BS_AUTOCHECKBOX.
        it.style |= style;
        l.items.push_back(it);
    };
    add(DialogLayout::Item::Edit, 100, ui::MakeRect(10, 10, 200, 34), "");
    add(DialogLayout::Item::Edit, 103, ui::MakeRect(10, 40, 100, 64), "");
    add(DialogLayout::Item::Button, 101, ui::MakeRect(10, 70, 200, 90), "Инвертировать колесо",
        BS_AUTOCHECKBOX);
    add(DialogLayout::Item::Static, 102, ui::MakeRect(210, 10, 290, 30), "заглушка");
    add(DialogLayout::Item::Button, IDOK, ui::MakeRect(120, 120, 200, 148), "OK");
    ui::RegisterDialogLayout(kDlg, l);
}

struct SettingsDlg : CDialog
{
    SettingsDlg(CWnd* parent) : CDialog(kDlg, parent) {}
    // These initial values should appear in the controls once the dialog is set up. They are
    // overwritten only when OK passes the data exchange.
    std::string server = "http://upd.example/";
    int items = 10;
    int invert = 1;
    CButton attached;
    int inits = 0;
    BOOL OnInitDialog() override
    {
        ++inits;
        return CDialog::OnInitDialog();
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        // Attaching the static control means GetDlgItem(102) returns the attached member itself,
        // and the test checks that.
        DDX_Control(dx, 102, attached);
        DDX_Text(dx, 100, server);
        // Integer exchange: "abc" is refused and blocks OK, while " 25 " is accepted as 25.
        // Surrounding spaces are therefore tolerated.
        DDX_Text(dx, 103, items);
        // 1 means checked and 0 unchecked, in both directions.
        DDX_Check(dx, 101, invert);
    }
};
} // namespace

TEST(UiGui, ModalDialogExchangesDataAndEndsWithOkOrCancel)
{
    Host host(400, 300);
    RegisterTestLayout();
    SettingsDlg dlg(&host);
    bool checkedInit = false;
    // The lambda runs once the dialog's modal loop pumps events. Every check inside it sees the
    // dialog as it stands after set-up.
    wxTheApp->CallAfter(
        [&]
        {
            checkedInit = dlg.GetDlgItem(100)->GetWindowText() == "http://upd.example/" &&
                          dlg.GetDlgItem(103)->GetWindowText() == "10" &&
                          dlg.GetDlgItem(101)->SendMessage(BM_GETCHECK) == 1 &&
                          dlg.GetDlgItem(102) == &dlg.attached && dlg.attached.GetWindowText() == "заглушка";
            Shot(&dlg, "ui_dialog.png");
            EXPECT_FALSE(host.IsWindowEnabled()) << "the owner is disabled while the dialog runs";
            dlg.GetDlgItem(100)->SetWindowText("ftp://mirror/");
            dlg.GetDlgItem(103)->SetWindowText("abc");
            // Field 103 holds "abc", so the exchange fails and the dialog must stay open.
            dlg.SendMessage(WM_COMMAND, IDOK, 0); // refused: no number
            EXPECT_TRUE(dlg.IsWindowVisible());
            dlg.GetDlgItem(103)->SetWindowText(" 25 ");
            // The click toggles the box from checked to unchecked, so invert comes back as 0.
            Click(dlg.GetDlgItem(101), 3, 3);
            Click(dlg.GetDlgItem(IDOK), 5, 5);
        });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(checkedInit);
    // Set-up ran exactly once, even though OK was refused on the first try.
    EXPECT_EQ(dlg.inits, 1);
    EXPECT_EQ(dlg.server, "ftp://mirror/");
    EXPECT_EQ(dlg.items, 25);
    EXPECT_EQ(dlg.invert, 0);
    // Ending the loop re-enables the owner that was disabled while the dialog ran.
    EXPECT_TRUE(host.IsWindowEnabled());

    SettingsDlg again(&host);
    // Escape in an edit cancels the dialog. The exchange back into the members does not run, so
    // server keeps its default.
    wxTheApp->CallAfter([&] { Key(again.GetDlgItem(100), WXK_ESCAPE); });
    EXPECT_EQ(again.DoModal(), IDCANCEL);
    EXPECT_EQ(again.server, "http://upd.example/") << "cancel keeps the values";
    SettingsDlg none(&host);
    CDialog missing(4242, &host);
    // Template 4242 was never registered, so DoModal fails at once with -1 and no loop runs.
    EXPECT_EQ(missing.DoModal(), -1) << "no layout for the template";
}

namespace
{
// Posts itself a message while it is set up; the handler yields to the toolkit
// (as asking for the user's attention does) and ends the dialog.
struct PostingDlg : CDialog
{
    explicit PostingDlg(CWnd* parent) : CDialog(kDlg, parent) {}
    static constexpr UINT kPosted = WM_USER + 40;
    bool handled = false;
    bool loopActive = false;
    BOOL OnInitDialog() override
    {
        // Posted during set-up, so the message is already waiting when the modal loop starts.
        PostMessage(kPosted);
        return CDialog::OnInitDialog();
    }
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override
    {
        if (msg != kPosted)
            return CDialog::WindowProc(msg, wp, lp);
        handled = true;
        // If the message is handled before any loop is active, GetActive returns null and the
        // yield below is skipped. loopActive records which of the two happened.
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        loopActive = loop != nullptr;
        if (loop)
            loop->YieldFor(wxEVT_CATEGORY_UI);
        EndDialog(IDOK);
        return 0;
    }
};
} // namespace

// Messages waiting when a modal loop starts are handled before it runs. When
// the dialog is the program's first loop (the start dialog), their handlers
// still find an active loop to yield to.
TEST(UiGui, MessagesHandledBeforeAModalLoopRunsFindAnActiveLoop)
{
    Host host(200, 100);
    RegisterTestLayout();
    // The dialog must be the first loop, the way a start dialog is. Otherwise a surrounding loop
    // would make the check meaningless.
    ASSERT_EQ(wxEventLoopBase::GetActive(), nullptr) << "the test must run outside every loop";
    PostingDlg dlg(&host);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(dlg.handled);
    EXPECT_TRUE(dlg.loopActive);
    // Once DoModal returns, no loop may be left active.
    EXPECT_EQ(wxEventLoopBase::GetActive(), nullptr);
}

namespace
{
// A dialog whose set-up and posted message run the case's code.
struct HookDlg : CDialog
{
    explicit HookDlg(CWnd* parent) : CDialog(kDlg, parent) {}
    static constexpr UINT kPosted = WM_USER + 41;
    // Either hook may be empty. An empty onPosted lets kPosted fall through to the normal window
    // procedure.
    std::function<void(HookDlg&)> onInit, onPosted;
    BOOL OnInitDialog() override
    {
        if (onInit)
            onInit(*this);
        return CDialog::OnInitDialog();
    }
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override
    {
        if (msg == kPosted && onPosted)
        {
            onPosted(*this);
            return 0;
        }
        return CDialog::WindowProc(msg, wp, lp);
    }
};
} // namespace

// A modal dialog whose window is destroyed (its owner goes) while it runs
// ends as cancelled: nothing else could end it any more.
TEST(UiGui, ModalDialogEndsWhenItsWindowIsDestroyed)
{
    RegisterTestLayout();
    struct Case
    {
        const char* name;
        int expected;
        std::function<void(Host&, HookDlg&)> arrange;
    };
    // Each case arranges how the window goes away. Only a dialog that was already ended keeps its
    // result; every other case ends as IDCANCEL.
    const Case cases[] = {
        {"owner destroyed while the loop runs", IDCANCEL,
         [](Host& host, HookDlg&) { wxTheApp->CallAfter([&host] { host.DestroyWindow(); }); }},
        {"owner destroyed by a message handled before the loop runs", IDCANCEL,
         [](Host& host, HookDlg& dlg)
         {
             // The post made during set-up is handled before the loop runs. The owner is therefore
             // destroyed before the loop has started.
             dlg.onInit = [](HookDlg& d) { d.PostMessage(HookDlg::kPosted); };
             dlg.onPosted = [&host](HookDlg&) { host.DestroyWindow(); };
         }},
        {"its own window destroyed while the loop runs", IDCANCEL,
         [](Host&, HookDlg& dlg) { wxTheApp->CallAfter([&dlg] { dlg.DestroyWindow(); }); }},
        {"ended, then its owner destroyed: the end keeps its result", IDOK,
         [](Host& host, HookDlg& dlg)
         {
             wxTheApp->CallAfter(
                 [&host, &dlg]
                 {
                     // EndDialog runs first, so the later destruction of the owner must not
                     // overwrite IDOK.
                     dlg.EndDialog(IDOK);
                     host.DestroyWindow();
                 });
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case destroys its host or dialog, so every case gets a fresh pair.
        Host host(200, 100);
        HookDlg dlg(&host);
        c.arrange(host, dlg);
        HangGuard guard;
        EXPECT_EQ(dlg.DoModal(), c.expected);
        EXPECT_FALSE(guard.fired) << "the modal loop was never ended";
        // After DoModal, no window handle may be left, whichever window was destroyed.
        EXPECT_FALSE(dlg.GetSafeHwnd());
        EXPECT_EQ(wxEventLoopBase::GetActive(), nullptr);
    }
}

// The owner of a dialog that runs a second dialog goes: both loops end, the
// inner one first.
TEST(UiGui, NestedModalDialogsEndWhenTheirOwnerIsDestroyed)
{
    RegisterTestLayout();
    Host host(200, 100);
    HookDlg outer(&host);
    // The inner dialog is owned by the outer one. Destroying the host therefore takes both dialogs
    // with it.
    HookDlg inner(&outer);
    int innerResult = 0;
    std::vector<std::string> order;
    wxTheApp->CallAfter(
        [&]
        {
            // This is queued from inside the outer loop before the inner DoModal blocks. It
            // therefore runs while the inner loop is active.
            wxTheApp->CallAfter([&] { host.DestroyWindow(); });
            innerResult = int(inner.DoModal());
            order.push_back("inner");
        });
    HangGuard guard;
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    order.push_back("outer");
    EXPECT_FALSE(guard.fired) << "a modal loop was never ended";
    EXPECT_EQ(innerResult, IDCANCEL);
    // The inner DoModal returns first, and only then can the outer one return.
    EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));
}

TEST(UiGui, ComboBoxListsChoicesAndReportsAChange)
{
    Host host(300, 80);
    CComboBox combo;
    ASSERT_TRUE(combo.Create("", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, ui::MakeRect(10, 10, 234, 31),
                             &host, 35016));
    combo.AddString("Тарвиксбург");
    combo.AddString("Демоград");
    EXPECT_EQ(combo.GetCount(), 2);
    // A new combo box has no selection and reports -1.
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(combo.SetCurSel(1), 1);
    // Setting the selection from code sends no CBN_SELCHANGE; only a user's choice does.
    EXPECT_EQ(CountMessages(host, WM_COMMAND), 0) << "setting the selection is not a choice";
    // Index 5 is past the two items, so SetCurSel reports -1.
    EXPECT_EQ(combo.SetCurSel(5), -1);
    // A choice in the widget, as the toolkit reports it.
    wxCommandEvent e(wxEVT_CHOICE);
    e.SetInt(0);
    e.SetEventObject(combo.GetNative());
    combo.GetNative()->GetEventHandler()->ProcessEvent(e);
    ASSERT_EQ(CountMessages(host, WM_COMMAND), 1);
    EXPECT_EQ(LOWORD(host.received.back().wParam), 35016);
    EXPECT_EQ(HIWORD(host.received.back().wParam), CBN_SELCHANGE);
    EXPECT_EQ(combo.GetCurSel(), 0);
    EXPECT_EQ(combo.GetLBText(combo.GetCurSel()), "Тарвиксбург");
    // Clearing the items also clears the selection.
    combo.ResetContent();
    EXPECT_EQ(combo.GetCount(), 0);
    EXPECT_EQ(combo.GetCurSel(), -1);
}

TEST(UiGui, TooltipShowsATextAtAPointUntilPopped)
{
    Host host(200, 80);
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&host));
    tip.ShowText(POINT{100, 100}, "Добавить в избранное");
    EXPECT_EQ(tip.ShownText(), "Добавить в избранное");
    EXPECT_TRUE(tip.IsWindowVisible());
    RECT r;
    tip.GetWindowRect(&r);
    // The tip's window must straddle x 100 and lie at or below y 100, so it appears under the
    // given point.
    EXPECT_LT(r.left, 100);
    EXPECT_GT(r.right, 100);
    EXPECT_GE(r.top, 100);
    tip.Pop();
    EXPECT_TRUE(tip.ShownText().empty());
    EXPECT_FALSE(tip.IsWindowVisible());
    // Asking for an empty text shows nothing.
    tip.ShowText(POINT{10, 10}, "");
    EXPECT_TRUE(tip.ShownText().empty());
}

namespace
{
// A window that relays its messages to a tooltip, as the program's windows do.
class RelayingWindow : public CWnd
{
public:
    CToolTipCtrl* tip = nullptr;

protected:
    // Every message is offered to the tip before it is dispatched. Returning FALSE lets the window
    // handle the message as usual.
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (tip)
            tip->RelayEvent(msg);
        return FALSE;
    }
};
} // namespace

// A tip goes once the pointer reaches a window other than its tool's (any
// window, for a tip shown at a point for a page) and when a menu opens; none
// shows while the menu is open.
TEST(UiGui, TooltipGoesWhenThePointerLeavesItsToolOrAMenuOpens)
{
    Host host(300, 100);
    RelayingWindow tool;
    CWnd other;
    ASSERT_TRUE(tool.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 0, 100, 100), &host, 1));
    ASSERT_TRUE(other.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(150, 0, 250, 100), &host, 2));
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&host));
    tool.tip = &tip;
    const RECT whole = ui::MakeRect(0, 0, 100, 100);
    tip.AddTool(&tool, "Убрать карточку из списка", &whole, 1);

    Mouse(&tool, WM_MOUSEMOVE, 10, 10);
    // The tip appears only after its pause, so the test pumps the loop until it does.
    ASSERT_TRUE(ui::RunUntil([&] { return tip.IsWindowVisible(); }, 3000));
    Mouse(&tool, WM_MOUSEMOVE, 12, 10);
    EXPECT_EQ(tip.ShownText(), "Убрать карточку из списка") << "moves over its tool keep it";
    // A move in a window other than the tool's hides the tip at once.
    Mouse(&other, WM_MOUSEMOVE, 5, 5);
    EXPECT_TRUE(tip.ShownText().empty());
    EXPECT_FALSE(tip.IsWindowVisible());
    // A tool waiting for its pause does not show once the pointer went elsewhere.
    Mouse(&tool, WM_MOUSEMOVE, 10, 10);
    Mouse(&other, WM_MOUSEMOVE, 5, 5);
    // Waiting twice the delay would give the pending tip time to show. It must not, because the
    // pointer has already left the tool.
    ui::RunFor(CToolTipCtrl::kDelayMs * 2);
    EXPECT_FALSE(tip.IsWindowVisible());

    // A tip shown at a point belongs to no tool, so a move over any window, even the tool, hides
    // it.
    tip.ShowText(POINT{100, 100}, "Добавить в избранное");
    EXPECT_TRUE(tip.IsWindowVisible());
    Mouse(&tool, WM_MOUSEMOVE, 50, 50);
    EXPECT_FALSE(tip.IsWindowVisible()) << "a page's tip stayed with the pointer on another window";

    tip.ShowText(POINT{100, 100}, "Добавить в избранное");
    bool shownDuringMenu = true;
    std::string askedDuringMenu = "?";
    // The hook runs while the menu would be open. It records whether the tip is still visible,
    // then tries to show one; returning 0 chooses no command.
    ui::SetMenuHook(
        [&](const CMenu&, CWnd*)
        {
            shownDuringMenu = tip.IsWindowVisible();
            tip.ShowText(POINT{100, 100}, "Добавить в избранное");
            askedDuringMenu = tip.ShownText();
            return 0u;
        });
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 1, "Работа");
    menu.TrackPopupMenu(0, 100, 100, &host);
    ui::SetMenuHook(nullptr);
    EXPECT_FALSE(shownDuringMenu) << "the tip stayed over the menu";
    EXPECT_EQ(askedDuringMenu, "") << "a tip showed while the menu was open";
    tip.ShowText(POINT{100, 100}, "Добавить в избранное");
    EXPECT_TRUE(tip.IsWindowVisible()) << "tips show again once the menu is closed";
}

TEST(UiGui, TooltipHeadingIsDrawnAboveItsRuleAndText)
{
    Host host(200, 80);
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&host));
    tip.ShowText(POINT{100, 100}, "Поиск провайдеров для данного адреса");
    RECT plain;
    tip.GetWindowRect(&plain);
    EXPECT_TRUE(tip.ShownHeading().empty());
    // The markup gives an h2 heading and an hr rule. The remaining lines must come out with every
    // tag stripped.
    tip.ShowText(POINT{100, 100}, "<center><h2>Поиск сетей</h2></center><br><hr color=green><br>Поиск "
                                  "провайдеров для данного адреса");
    EXPECT_EQ(tip.ShownHeading(), "Поиск сетей");
    EXPECT_TRUE(tip.ShownRule());
    ASSERT_EQ(tip.ShownLines().size(), 1u);
    EXPECT_EQ(tip.ShownLines()[0], "Поиск провайдеров для данного адреса"); // no tags left
    RECT headed;
    tip.GetWindowRect(&headed);
    // The heading and rule add more than 15 pixels of height to the tip.
    EXPECT_GT(headed.bottom - headed.top, plain.bottom - plain.top + 15);
    // The heading's orange and the rule's green are on the tip.
    const wxImage img(wxString::FromUTF8(uitest::Shot(&tip, "tooltip_heading.png")));
    ASSERT_TRUE(img.IsOk());
    bool orange = false, green = false;
    for (int y = 0; y < img.GetHeight(); ++y)
        for (int x = 0; x < img.GetWidth(); ++x)
        {
            const int r = img.GetRed(x, y), g = img.GetGreen(x, y), b = img.GetBlue(x, y);
            // Loose colour ranges, so any pixel in the orange range or the green range counts as
            // found.
            orange = orange || (r > 200 && g > 120 && g < 190 && b < 80);
            green = green || (r < 40 && g > 100 && g < 160 && b < 40);
        }
    EXPECT_TRUE(orange);
    EXPECT_TRUE(green);
    tip.Pop();
}

TEST(UiGui, PopupMenuOpensItsSubMenuBesideTheItemAndReturnsASubItem)
{
    Host host(300, 200);
    CMenu sub;
    sub.CreatePopupMenu();
    sub.AppendMenu(MF_STRING, 1001, "Работа");
    sub.AppendMenu(MF_STRING, 1002, "Дом");
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 1, "Копировать");
    // Appending a menu object makes a pop-up entry. It gets the MF_POPUP flag and copies of the
    // sub-menu's two items.
    menu.AppendMenu(0, sub, "Добавить в Избранное");
    menu.AppendMenu(MF_STRING, 3, "Печатать");
    ASSERT_EQ(menu.GetMenuItemCount(), 3);
    EXPECT_EQ(menu.Entries()[1].flags & MF_POPUP, UINT(MF_POPUP));
    EXPECT_EQ(menu.Entries()[1].subEntries.size(), 2u);

    // Each case: where the pointer goes on which level, and the command the menu returns.
    struct Case
    {
        const char* name;
        std::function<void(CWnd* top, CWnd* subLevel)> choose;
        UINT expected;
    };
    // Items are 20 pixels tall here, so y 30 falls on the second item of a level and y 10 on the
    // first. A click on the first level's pop-up item opens nothing and returns 0.
    const Case cases[] = {
        {"second sub-item", [](CWnd*, CWnd* s) { Click(s, 20, 30); }, 1002},
        {"first sub-item", [](CWnd*, CWnd* s) { Click(s, 20, 10); }, 1001},
        {"the sub-menu's own item chooses nothing", [](CWnd* t, CWnd*) { Click(t, 20, 30); }, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        bool subOpened = false, subClosedByNeighbour = false;
        wxTheApp->CallAfter(
            [&]
            {
                CWnd* top = ui::OpenMenuLevel(0);
                ASSERT_TRUE(top);
                // Before the pointer reaches the pop-up item, only the first level is open.
                EXPECT_FALSE(ui::OpenMenuLevel(1));
                // Pointer on the sub-menu item: its items open beside it.
                Mouse(top, WM_MOUSEMOVE, 20, 30);
                CWnd* s = ui::OpenMenuLevel(1);
                subOpened = s && s->IsWindowVisible();
                if (!s)
                {
                    // A press far outside dismisses the menu, so TrackPopupMenu returns instead of
                    // waiting.
                    Mouse(top, WM_LBUTTONDOWN, -50, -50); // dismiss
                    return;
                }
                RECT topRc, subRc;
                top->GetWindowRect(&topRc);
                s->GetWindowRect(&subRc);
                // The sub-menu opens to the right of the first level, allowing 4 pixels of
                // overlap. Its top is level with the second item, 20 pixels down, within 2.
                EXPECT_GE(subRc.left, topRc.right - 4);
                EXPECT_NEAR(subRc.top, topRc.top + 20, 2);
                // The next item of the first level closes it; back on the item it opens again.
                Mouse(top, WM_MOUSEMOVE, 20, 50);
                subClosedByNeighbour = ui::OpenMenuLevel(1) == nullptr;
                Mouse(top, WM_MOUSEMOVE, 20, 30);
                c.choose(top, ui::OpenMenuLevel(1));
                // The menu can still be open after the case's click, as when the pop-up item
                // itself is clicked. It is dismissed so the loop can end.
                if (ui::OpenMenuLevel(0))
                    Mouse(top, WM_LBUTTONDOWN, -50, -50);
            });
        HangGuard guard;
        // TPM_RETURNCMD returns the chosen id, and TPM_NONOTIFY sends no WM_COMMAND to the host.
        const UINT cmd = menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD | TPM_NONOTIFY, 100, 100, &host);
        EXPECT_FALSE(guard.fired);
        EXPECT_TRUE(subOpened);
        EXPECT_TRUE(subClosedByNeighbour);
        EXPECT_EQ(cmd, c.expected);
        // Once TrackPopupMenu returns, every level is closed.
        EXPECT_FALSE(ui::OpenMenuLevel(0));
        EXPECT_FALSE(ui::OpenMenuLevel(1));
    }
}

namespace
{
// A child that paints itself one colour and counts its paints.
class Tile : public CWnd
{
public:
    int paints = 0;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override
    {
        // Returning 1 marks the background as erased, so the paint below draws the only picture.
        if (msg == WM_ERASEBKGND)
            return 1;
        if (msg != WM_PAINT)
            return CWnd::WindowProc(msg, wp, lp);
        ++paints;
        CPaintDC dc(this);
        RECT rc;
        GetClientRect(&rc);
        dc.FillSolidRect(rc, RGB(200, 30, 30));
        return 0;
    }
};
} // namespace

// What the screen shows of a window's client area.
wxImage OnScreen(CWnd* wnd)
{
    wxWindow* w = wnd->GetNative();
    const wxSize size = w->GetClientSize();
    const wxPoint origin = w->ClientToScreen(wxPoint(0, 0));
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxScreenDC screen;
        wxMemoryDC dc(bitmap);
        dc.Blit(0, 0, size.x, size.y, &screen, origin.x, origin.y);
    }
    return bitmap.ConvertToImage();
}

// A window that opaque children of this layer hide whole is not painted (no
// erase or paint message) unless the earlier way is asked for; it is once a
// part of it shows, when a child has a shape of its own, or when the child
// is a window of another kind (a web view) that may let it show through. The
// screen shows the same picture either way.
TEST(UiGui, WindowHiddenByItsOpaqueChildrenIsNotPaintedAndTheScreenIsTheSame)
{
    enum Child
    {
        kTile,
        kShapedTile,
        kForeign, // the toolkit's own window painting only a dot
    };
    struct Case
    {
        const char* name;
        Child child;
        RECT rect;
        bool hostPainted;
    } cases[] = {
        {"covered", kTile, {0, 0, 120, 60}, false},
        {"a strip shows", kTile, {0, 0, 120, 50}, true},
        {"shaped child", kShapedTile, {0, 0, 120, 60}, true},
        {"covered by a window of another kind", kForeign, {0, 0, 120, 60}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        wxImage pictures[2];
        // Each case runs in both modes. Only the mode without the earlier way checks whether the
        // host was painted, and the two screen pictures must match.
        for (const bool earlierWay : {true, false})
        {
            ui::paintCoveredWindows = earlierWay;
            Host host(120, 60);
            Tile tile;
            wxWindow* foreign = nullptr;
            bool foreignPainted = false;
            if (c.child == kForeign)
            {
                // A plain toolkit window whose parent is the host's native window. The toolkit
                // destroys it along with the host.
                foreign = new wxWindow(host.GetNative(), wxID_ANY, wxPoint(0, 0), wxSize(120, 60));
                foreign->SetBackgroundStyle(wxBG_STYLE_PAINT);
                foreign->Bind(wxEVT_PAINT,
                              [&](wxPaintEvent&)
                              {
                                  wxPaintDC dc(foreign);
                                  dc.SetPen(*wxTRANSPARENT_PEN);
                                  dc.SetBrush(*wxBLUE_BRUSH);
                                  dc.DrawRectangle(5, 5, 10, 10);
                                  foreignPainted = true;
                              });
            }
            else
            {
                ASSERT_TRUE(tile.CreateEx(0, "", WS_CHILD | WS_VISIBLE, c.rect, &host, 1));
                if (c.child == kShapedTile)
                {
                    CRgn round;
                    // The rounded corners, with radius 40, leave parts of the host uncovered.
                    round.CreateRoundRectRgn(0, 0, 120, 60, 40, 40);
                    tile.SetWindowRgn(&round, TRUE);
                }
            }
            host.received.clear();
            // Both windows are invalidated, so the host would be repainted unless it is skipped
            // because it is hidden.
            host.Invalidate(FALSE);
            if (foreign)
                foreign->Refresh();
            else
                tile.Invalidate(FALSE);
            EXPECT_TRUE(ui::RunUntil([&] { return foreign ? foreignPainted : tile.paints > 0; }, 3000));
            // Extra pumping lets any late paint of the host arrive before the count.
            ui::RunFor(150);
            if (!earlierWay)
            {
                EXPECT_EQ(CountMessages(host, WM_PAINT) > 0, c.hostPainted);
            }
            pictures[earlierWay ? 0 : 1] = OnScreen(&host);
        }
        ASSERT_TRUE(pictures[0].IsOk() && pictures[1].IsOk());
        ASSERT_EQ(pictures[0].GetSize(), pictures[1].GetSize());
        // Three bytes per pixel, since the images come from 24-bit bitmaps.
        const size_t bytes = size_t(pictures[0].GetWidth()) * size_t(pictures[0].GetHeight()) * 3;
        EXPECT_EQ(std::memcmp(pictures[0].GetData(), pictures[1].GetData(), bytes), 0);
    }
    // The flag is global, so it goes back to its default for later tests.
    ui::paintCoveredWindows = false;
}

// Records the points of the pointer's moves that reach it.
class PointerPad : public CWnd
{
public:
    std::vector<POINT> moves;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override
    {
        if (msg == WM_MOUSEMOVE)
            moves.push_back(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        return CWnd::WindowProc(msg, wp, lp);
    }
};

TEST(UiGui, PointerJumpedIntoAWindowIsSeenThereAtOnce)
{
    Host host(400, 200);
    // On the screen, where the pointer can reach it.
    host.MoveWindow(100, 100, 400, 200);
    PointerPad left, right;
    ASSERT_TRUE(left.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(10, 30, 190, 190), &host, 1));
    ASSERT_TRUE(right.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(210, 30, 390, 190), &host, 2));
    ASSERT_TRUE(ui::RunUntil([&] { return host.GetNative()->IsShownOnScreen(); }, 3000));
    // A further pause lets the window manager finish placing the window before the pointer moves.
    ui::RunFor(200);

    auto centre = [](CWnd& w)
    {
        RECT r;
        w.GetWindowRect(&r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    auto moveTo = [](POINT p)
    {
        // xdotool moves the real pointer to screen coordinates and must exit with status 0.
        EXPECT_EQ(
            std::system(("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y)).c_str()), 0);
    };
    RECT hostRect;
    host.GetWindowRect(&hostRect);
    // One jump of the pointer (no move in between) from where it rests into a pad.
    struct Case
    {
        const char* name;
        std::function<POINT()> from;
        PointerPad* into;
    };
    const Case cases[] = {
        {"from the window's own area",
         [&] {
             // A point near the window's top edge, above where the pads begin.
             return POINT{hostRect.left + 200, hostRect.top + 10};
         },
         &right},
        {"from its neighbour", [&] { return centre(right); }, &left},
        {"from outside the window",
         [&] {
             return POINT{hostRect.left - 50, hostRect.top - 50};
         },
         &right},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        moveTo(c.from());
        ui::RunFor(200);
        // The records are cleared after the starting move has settled, so only the jump's moves
        // are counted.
        c.into->moves.clear();
        host.received.clear();
        const POINT target = centre(*c.into);
        moveTo(target);
        ASSERT_TRUE(ui::RunUntil([&] { return !c.into->moves.empty(); }, 3000))
            << "the pad never saw the pointer";
        POINT inPad = target;
        c.into->ScreenToClient(&inPad);
        // The pad's last move must land on the target, converted to the pad's client coordinates,
        // within a pixel.
        EXPECT_NEAR(c.into->moves.back().x, inPad.x, 1);
        EXPECT_NEAR(c.into->moves.back().y, inPad.y, 1);
        POINT cursor{};
        GetCursorPos(&cursor);
        EXPECT_NEAR(cursor.x, target.x, 1);
        EXPECT_NEAR(cursor.y, target.y, 1);
        // The pad's parent, passed through on the way, is not where the pointer is.
        for (const MSG& m : host.received)
            EXPECT_NE(m.message, UINT(WM_MOUSEMOVE))
                << "the window under the pad saw a move at " << GET_X_LPARAM(m.lParam) << ","
                << GET_Y_LPARAM(m.lParam);
    }
}
