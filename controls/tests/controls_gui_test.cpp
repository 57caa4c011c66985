/*
 * GUI tests for the drop button, the skinned button, the caption strips and the check box image
 * list. Each test builds the controls inside a uitest Host window, which records the messages it
 * receives in host.received. Mouse and Click deliver input to a control, or xdotool moves the real
 * pointer. Results are read back as posted messages, window rectangles and screen pixels, and Shot
 * saves a PNG picture of each state.
 */
#include "controls/DropButton.h"
#include "platform/ui/tests/uitest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <wx/app.h>

using namespace uitest;

namespace
{
// Host is declared before the button, so it is constructed first and destroyed last. The button is
// created as a child of the host with id 1019, and its list gets `entries` strings numbered from
// 1.
struct DropFixture
{
    Host host{300, 200};
    CDropButton button;
    explicit DropFixture(int entries)
    {
        EXPECT_TRUE(button.Create("Город", ui::MakeRect(20, 20, 180, 44), &host, 1019, CLR_NONE, CLR_NONE,
                                  CLR_NONE, nullptr, CLR_NONE));
        for (int i = 0; i < entries; ++i)
            button.GetList().AddString(("Набор данных " + std::to_string(i + 1)).c_str());
        // After a list is opened and then closed without a choice, later tests expect the caption
        // to read this first entry.
        button.GetList().SelectItem(0);
    }
};
} // namespace

// The list sizes to its items up to a 100-pixel cap. Three items give 3 × itemHeight with no
// scroll bar. Ten items with itemHeight above 10 would need more than 100 pixels, so the list is
// capped at 100 and scrolls.
TEST(DropButtonGui, ListOpensBelowTheButtonWithItsHeightCappedAt100)
{
    DropFixture f(3);
    int itemHeight = f.button.GetList().GetItemHeight(0);
    EXPECT_GT(itemHeight, 10);
    Mouse(&f.button, WM_LBUTTONDOWN, 10, 10);
    ASSERT_TRUE(f.button.GetPopup()->IsWindowVisible());
    RECT list, btn;
    f.button.GetList().GetClientRect(&list);
    EXPECT_EQ(list.bottom, 3 * itemHeight);
    EXPECT_FALSE(f.button.GetList().HasScrollBar());
    f.button.GetWindowRect(&btn);
    RECT pop;
    f.button.GetList().GetWindowRect(&pop);
    EXPECT_EQ(pop.left, btn.left);
    // The pop-up is aligned with the button's left edge and starts one pixel above its bottom,
    // overlapping the button's lower border.
    EXPECT_EQ(pop.top, btn.bottom - 1);
    Shot(f.button.GetPopup(), "droplist_open3.png");

    // A second fixture in the same test. The first one is still alive, so its host stays open
    // meanwhile.
    DropFixture g(10);
    Mouse(&g.button, WM_LBUTTONDOWN, 10, 10);
    g.button.GetList().GetClientRect(&list);
    EXPECT_EQ(list.bottom, 100);
    EXPECT_TRUE(g.button.GetList().HasScrollBar());
    Shot(g.button.GetPopup(), "droplist_open10.png");
}

TEST(DropButtonGui, ChoosingAnEntrySetsTheCaptionAndPostsItsIndex)
{
    DropFixture f(3);
    Mouse(&f.button, WM_LBUTTONDOWN, 10, 10);
    int h = f.button.GetList().GetItemHeight(0);
    // y = 2h + 3 lands three pixels into the third row, which is index 2.
    Mouse(&f.button.GetList(), WM_LBUTTONDOWN, 20, 2 * h + 3);
    EXPECT_FALSE(f.button.GetPopup()->IsWindowVisible());
    EXPECT_EQ(f.button.GetWindowText(), "Набор данных 3");
    EXPECT_EQ(f.button.GetList().m_selectedIndex, 2);
    // A count of zero straight after the click shows the choice was posted rather than sent.
    // RunUntil then pumps messages for up to 2000 ms until it arrives.
    EXPECT_EQ(CountMessages(f.host, WM_DROPLIST_CHOSEN), 0) << "posted, not sent";
    ASSERT_TRUE(ui::RunUntil([&] { return CountMessages(f.host, WM_DROPLIST_CHOSEN) == 1; }, 2000));
    for (const MSG& m : f.host.received)
        if (m.message == WM_DROPLIST_CHOSEN)
        {
            // wParam carries the control id given to Create, and lParam the chosen index.
            EXPECT_EQ(m.wParam, 1019u);
            EXPECT_EQ(m.lParam, 2);
        }
    Shot(&f.host, "dropbutton_chosen.png");
}

TEST(DropButtonGui, ClickOutsideTheOpenListClosesItWithoutAChoice)
{
    DropFixture f(3);
    Mouse(&f.button, WM_LBUTTONDOWN, 10, 10);
    ASSERT_TRUE(f.button.GetPopup()->IsWindowVisible());
    // The button itself lies outside the open list, so a second press there closes the list.
    Mouse(&f.button, WM_LBUTTONDOWN, 10, 10); // on the button, outside the list
    EXPECT_FALSE(f.button.GetPopup()->IsWindowVisible());
    // Pumps for 30 ms so that a posted choice, if one were made, would have arrived before the
    // count.
    ui::RunFor(30);
    EXPECT_EQ(CountMessages(f.host, WM_DROPLIST_CHOSEN), 0);
    EXPECT_EQ(f.button.GetWindowText(), "Набор данных 1");
}

// The pointer moved and clicked through the X server, as a user does: the
// window system may move the keyboard to the pop-up under the pointer.
TEST(DropButtonGui, ARealPointerClickOnAnEntryChoosesIt)
{
    DropFixture f(3);
    f.host.MoveWindow(100, 100, 300, 200); // on the screen, where the pointer reaches it
    ui::RunFor(100);
    RECT btn;
    f.button.GetWindowRect(&btn);
    // Runs xdotool through the shell. A nonzero exit status records a failure but the test goes
    // on.
    auto pointer = [](const std::string& args)
    {
        const std::string cmd = "xdotool " + args;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    };
    // Screen coordinates of the button's centre, taken from GetWindowRect.
    pointer("mousemove " + std::to_string((btn.left + btn.right) / 2) + " " +
            std::to_string((btn.top + btn.bottom) / 2) + " click 1");
    ASSERT_TRUE(ui::RunUntil([&] { return f.button.GetPopup()->IsWindowVisible(); }, 5000));
    RECT list;
    f.button.GetList().GetWindowRect(&list);
    const int h = f.button.GetList().GetItemHeight(0);
    // Moves the pointer to the middle of the third row, without clicking yet.
    pointer("mousemove " + std::to_string(list.left + 20) + " " + std::to_string(list.top + 2 * h + h / 2));
    // Waits 400 ms with the pointer resting over the list, so that a pop-up that closes on hover
    // or focus change would be caught by the next check.
    ui::RunFor(400);
    EXPECT_TRUE(f.button.GetPopup()->IsWindowVisible()) << "the list closed under the pointer";
    pointer("click 1");
    ASSERT_TRUE(ui::RunUntil([&] { return CountMessages(f.host, WM_DROPLIST_CHOSEN) == 1; }, 5000));
    EXPECT_FALSE(f.button.GetPopup()->IsWindowVisible());
    EXPECT_EQ(f.button.GetWindowText(), "Набор данных 3");
    for (const MSG& m : f.host.received)
    {
        if (m.message == WM_DROPLIST_CHOSEN)
        {
            EXPECT_EQ(m.lParam, 2);
        }
    }
    // Moves the host to x 2000, away from where the pointer was left.
    f.host.MoveWindow(2000, 100, 300, 200);
}

TEST(DropButtonGui, HoverColourFollowsTheMouse)
{
    DropFixture f(2);
    Mouse(&f.button, WM_MOUSEMOVE, 30, 10);
    EXPECT_TRUE(f.button.IsHovered());
    // Host pixel (23, 23) lies three pixels inside the button, whose top-left corner is at (20,
    // 20).
    EXPECT_EQ(PixelAt(&f.host, 20 + 3, 20 + 3), COLORREF(0xAEAEEF));
    Shot(&f.host, "dropbutton_hover.png");
    Mouse(&f.button, WM_MOUSEMOVE, 250, 10); // captured: the move arrives outside
    EXPECT_FALSE(f.button.IsHovered());
    EXPECT_EQ(PixelAt(&f.host, 20 + 3, 20 + 3), COLORREF(0xCDD9DD));
}

#include "controls/ControlBitmaps.h"
#include "controls/QorTab.h"
#include "controls/SkinButton.h"

#include <wx/image.h>

namespace
{
// A red disc on white as mask and picture, registered as resources for the test.
void RegisterDisc()
{
    // The picture is solid red. The mask is black where the squared distance from (10, 10) is
    // below 64, a disc of radius 8, and white elsewhere. For example, (1, 1) gives 81 + 81 = 162
    // and so is outside the disc.
    wxImage pic(20, 20), mask(20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
        {
            bool in = (x - 10) * (x - 10) + (y - 10) * (y - 10) < 64;
            pic.SetRGB(x, y, 200, 30, 30);
            mask.SetRGB(x, y, in ? 0 : 255, in ? 0 : 255, in ? 0 : 255);
        }
    // Id 9001 is the picture and 9002 the mask. Both are used by SetSkin in the mask test.
    ui::RegisterBitmapResource(9001, pic);
    ui::RegisterBitmapResource(9002, mask);
}
} // namespace

TEST(SkinButtonGui, PushClickAndNoClickWhenReleasedOutside)
{
    Host host(200, 60);
    RegisterControlBitmaps();
    CxSkinButton b;
    ASSERT_TRUE(b.Create("OK", WS_CHILD | WS_VISIBLE, ui::MakeRect(10, 10, 25, 25), &host, 500));
    b.SetSkin(548, 550, 549, 551);
    // The kinds the tests observe: 0 for a plain push button, 4 for an auto radio button and 2 for
    // an auto check box.
    EXPECT_EQ(b.GetButtonKind(), 0);
    b.SendMessage(BM_SETCHECK, 1, 0);
    EXPECT_EQ(b.SendMessage(BM_GETCHECK), 0) << "a push button is never checked";
    Click(&b, 5, 5);
    EXPECT_EQ(CountMessages(host, WM_COMMAND), 1);
    Mouse(&b, WM_LBUTTONDOWN, 5, 5);
    EXPECT_TRUE(b.GetState() & BST_PUSHED);
    // Leaving the button with the left button still down and releasing outside it posts no second
    // WM_COMMAND and clears the pushed state.
    Mouse(&b, WM_MOUSEMOVE, 100, 40, true);
    Mouse(&b, WM_LBUTTONUP, 100, 40);
    EXPECT_EQ(CountMessages(host, WM_COMMAND), 1);
    EXPECT_FALSE(b.GetState() & BST_PUSHED);
    // Hover shows the over picture until the mouse leaves.
    Mouse(&b, WM_MOUSEMOVE, 5, 5);
    EXPECT_TRUE(b.IsHover());
    EXPECT_EQ(PixelAt(&host, 10 + 2, 10 + 2), COLORREF(RGB(0xD8, 0xE6, 0xF6)));
    // Sent directly, so the leave arrives without the pointer moving.
    b.SendMessage(WM_MOUSELEAVE);
    EXPECT_FALSE(b.IsHover());
    EXPECT_EQ(PixelAt(&host, 10 + 2, 10 + 2), COLORREF(RGB(0xEC, 0xE6, 0xE2)));
}

TEST(SkinButtonGui, RadioButtonsOfAGroupUncheckEachOther)
{
    Host host(200, 60);
    CxSkinButton r1, r2, r3, other;
    // WS_GROUP on r1 starts a group made of r1, r2 and r3. WS_GROUP on other starts a new group,
    // so clicks in the first group must not touch it.
    ASSERT_TRUE(r1.Create("1", WS_CHILD | WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON,
                          ui::MakeRect(0, 0, 20, 20), &host, 1));
    ASSERT_TRUE(
        r2.Create("2", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, ui::MakeRect(30, 0, 50, 20), &host, 2));
    ASSERT_TRUE(
        r3.Create("3", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, ui::MakeRect(60, 0, 80, 20), &host, 3));
    ASSERT_TRUE(other.Create("x", WS_CHILD | WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON,
                             ui::MakeRect(90, 0, 110, 20), &host, 4));
    EXPECT_EQ(r1.GetButtonKind(), 4);
    other.SendMessage(BM_SETCHECK, 1, 0);
    r1.SendMessage(BM_SETCHECK, 1, 0);
    // Lets posted messages run before the click and before the checks.
    ui::RunFor(20);
    Click(&r2, 5, 5);
    ui::RunFor(20);
    EXPECT_EQ(r2.SendMessage(BM_GETCHECK), 1);
    EXPECT_EQ(r1.SendMessage(BM_GETCHECK), 0) << "unchecked through 0x500";
    EXPECT_EQ(r3.SendMessage(BM_GETCHECK), 0);
    EXPECT_EQ(other.SendMessage(BM_GETCHECK), 1) << "another group is left alone";

    CxSkinButton check;
    ASSERT_TRUE(
        check.Create("c", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, ui::MakeRect(120, 0, 140, 20), &host, 5));
    EXPECT_EQ(check.GetButtonKind(), 2);
    Click(&check, 5, 5);
    EXPECT_EQ(check.SendMessage(BM_GETCHECK), 1);
    Click(&check, 5, 5);
    EXPECT_EQ(check.SendMessage(BM_GETCHECK), 0);
}

TEST(SkinButtonGui, MenuButtonPostsTheChosenCommandOrZeroAndNoClick)
{
    Host host(200, 60);
    CxSkinButton b;
    ASSERT_TRUE(b.Create("Меню", WS_CHILD | WS_VISIBLE, ui::MakeRect(100, 10, 180, 30), &host, 600));
    // Owner-drawn menu entries. Their text lives in these local SkinMenuItem objects, whose
    // addresses are passed to AddMenuItem.
    SkinMenuItem login{"Войти"}, help{"Справка"};
    b.AddMenuItem(MF_OWNERDRAW, 32001, &login);
    b.AddMenuItem(MF_OWNERDRAW, 32002, &help);
    UINT answer = 32002;
    int tracked = 0;
    // The hook replaces menu tracking: it checks the owner and the item count, then returns
    // `answer` as the chosen command. The button posts that command, 0 included, as WM_COMMAND
    // with the button's handle in lParam.
    ui::SetMenuHook(
        [&](const CMenu& menu, CWnd* owner)
        {
            ++tracked;
            EXPECT_EQ(owner, &b);
            EXPECT_EQ(menu.GetMenuItemCount(), 2);
            return answer;
        });
    Click(&b, 5, 5);
    ASSERT_TRUE(ui::RunUntil([&] { return CountMessages(host, WM_COMMAND) == 1; }, 2000));
    EXPECT_EQ(LOWORD(host.received.back().wParam), 32002);
    EXPECT_EQ(HWND(host.received.back().lParam), b.m_hWnd);
    answer = 0;
    Click(&b, 5, 5);
    ASSERT_TRUE(ui::RunUntil([&] { return CountMessages(host, WM_COMMAND) == 2; }, 2000));
    EXPECT_EQ(LOWORD(host.received.back().wParam), 0) << "closed without a choice";
    EXPECT_EQ(tracked, 2);
    // Clears the hook so that the next click shows the real pop-up menu.
    ui::SetMenuHook(nullptr);

    // The real pop-up: items measured 127 x 18 and drawn by the button; a click on the second chooses it.
    bool clicked = false;
    ui::SetMenuHook(nullptr);
    host.PostMessage(WM_USER + 50, 0, 0);
    std::thread([] {}).join();
    // Queued on the event loop, so the callback runs while Click is tracking the real menu. It
    // finds the window just below the button and releases on its second item: with 18-pixel rows,
    // y = 18 + 9 is the middle of row two.
    wxTheApp->CallAfter(
        [&]
        {
            CWnd* popup = WindowFromPoint(POINT{0, 0}); // not used; pick the pop-up below
            (void)popup;
            for (int i = 0; i < 1; ++i)
            {
                RECT rc;
                b.GetWindowRect(&rc);
                CWnd* menu = WindowFromPoint(POINT{rc.right - 60, rc.bottom + 18 + 9});
                if (menu && menu != &b)
                {
                    ui::SaveWindowPng(menu, OutputPath("skinbutton_menu.png"));
                    Mouse(menu, WM_MOUSEMOVE, 60, 18 + 9);
                    Mouse(menu, WM_LBUTTONUP, 60, 18 + 9);
                    clicked = true;
                }
            }
        });
    Click(&b, 5, 5);
    // Proves the queued callback ran before Click returned, that is, inside the menu's tracking
    // loop.
    EXPECT_TRUE(clicked);
    ASSERT_TRUE(ui::RunUntil([&] { return CountMessages(host, WM_COMMAND) == 3; }, 2000));
    EXPECT_EQ(LOWORD(host.received.back().wParam), 32002);
}

TEST(SkinButtonGui, MaskShapesTheButtonAndDrawModeZeroTakesItsSize)
{
    Host host(120, 60);
    RegisterDisc();
    CxSkinButton b;
    ASSERT_TRUE(b.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(10, 10, 60, 50), &host, 700));
    // With the mask 9002, the button takes the 20 × 20 size of picture 9001 even though it was
    // created 50 × 40, and gets a window region shaped like the disc.
    b.SetSkin(9001, 9001, 0, 0, 0, 9002, 0);
    RECT rc;
    b.GetClientRect(&rc);
    EXPECT_EQ(rc.right, 20);
    EXPECT_EQ(rc.bottom, 20);
    ASSERT_NE(b.GetWindowRgn(), nullptr);
    // The region holds the centre (10, 10) but not the corner (1, 1), as the squared distances 0
    // and 162 against 64 predict.
    EXPECT_TRUE(b.GetWindowRgn()->PtInRegion(10, 10));
    EXPECT_FALSE(b.GetWindowRgn()->PtInRegion(1, 1));
    // A click in a corner outside the disc goes to the window below.
    Click(&b, 1, 1);
    EXPECT_EQ(CountMessages(host, WM_COMMAND), 0);
    // The click outside the region falls through to the host, which records the button-down
    // itself.
    EXPECT_GE(CountMessages(host, WM_LBUTTONDOWN), 1);
    Click(&b, 10, 10);
    EXPECT_EQ(CountMessages(host, WM_COMMAND), 1);
    // The button sits at (10, 10), so host pixel (20, 20) is the disc's centre and host pixel (11,
    // 11) is the masked-out corner (1, 1).
    EXPECT_EQ(PixelAt(&host, 20, 20), COLORREF(RGB(200, 30, 30)));
    EXPECT_EQ(PixelAt(&host, 11, 11), GetSysColor(COLOR_BTNFACE)) << "outside the mask the parent shows";
    Shot(&host, "skinbutton_masked.png");
}

TEST(CaptionStripGui, PanelStripButtonsForwardTheirCommands)
{
    Host host(320, 60);
    CQorTab tab;
    ASSERT_TRUE(tab.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 0, 300, 22), &host, 0xFFFF));
    CFont font;
    font.CreatePointFont(90, "Tahoma");
    tab.SetFont(&font);
    tab.SetBkMode(1);
    tab.SetGradientBackground(0xDED6CF, 0xF2EAE3);
    tab.SetBorder(0, TRUE, 1, 1);
    tab.SetAlign(12);
    tab.SetCaption("<b>Результаты</b> поиска");
    // SetCaption puts three spaces in front and wraps the text in <vcenter>. The empty caption at
    // the end of the test shows the same wrapping.
    EXPECT_EQ(tab.GetCaption(), "   <vcenter><b>Результаты</b> поиска</vcenter>");
    // The first two strip buttons start disabled, so clicking button 0 posts nothing.
    EXPECT_FALSE(tab.GetButton(0).IsWindowEnabled());
    EXPECT_FALSE(tab.GetButton(1).IsWindowEnabled());
    Click(&tab.GetButton(0), 7, 7);
    EXPECT_EQ(CountMessages(host, WM_COMMAND), 0) << "history back starts disabled";
    Click(&tab.GetButton(2), 7, 7);
    ASSERT_EQ(CountMessages(host, WM_COMMAND), 1);
    // The third button posts ID_STRIP_THIRD with lParam 0.
    EXPECT_EQ(host.received.back().wParam, WPARAM(ID_STRIP_THIRD));
    EXPECT_EQ(host.received.back().lParam, 0);
    tab.EnableFirstButton();
    tab.EnableSecondButton();
    Click(&tab.GetButton(0), 7, 7);
    Click(&tab.GetButton(1), 7, 7);
    // Three commands in all: the earlier ID_STRIP_THIRD, then one each from buttons 0 and 1, the
    // last being ID_HISTORY_FORWARD.
    ASSERT_EQ(CountMessages(host, WM_COMMAND), 3);
    EXPECT_EQ(host.received[host.received.size() - 1].wParam, WPARAM(ID_HISTORY_FORWARD));
    RECT b;
    tab.GetButton(2).GetWindowRect(&b);
    tab.ScreenToClient(&b);
    // The third button sits 20 pixels from the right edge of the 300-pixel strip and is centred
    // vertically: (22 − 15) / 2 = 3 for a 15-pixel button.
    EXPECT_EQ(b.left, 300 - 20);
    EXPECT_EQ(b.top, (22 - 15) / 2);
    Shot(&host, "qortab.png");
    // The line border runs along the bottom.
    EXPECT_EQ(PixelAt(&host, 5, 21), COLORREF(0));
    tab.SetCaption("");
    EXPECT_EQ(tab.GetCaption(), "   <vcenter></vcenter>");
}

TEST(CaptionStripGui, CameraStripClosesItsParentOrSendsCancel)
{
    Host host(320, 120);
    // Counts IDCANCEL commands reaching it and otherwise behaves as a plain CWnd, so the strip's
    // close button can be tested against both behaviours.
    struct Dialog : CWnd
    {
        int cancels = 0;
        LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override
        {
            if (msg == WM_COMMAND && wp == IDCANCEL)
                ++cancels;
            return CWnd::WindowProc(msg, wp, lp);
        }
    } dialog;
    ASSERT_TRUE(dialog.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(10, 10, 310, 110), &host, 1));
    CQorCameraTab tab;
    ASSERT_TRUE(tab.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 0, 300, 20), &dialog, 2));
    tab.CreateCloseButton();
    tab.ShowCloseButton();
    tab.SetBkMode(1);
    tab.SetGradientBackground(0xEFE9E6, 0xD6CDC7);
    tab.SetBorder(0x68655A, TRUE, 1, 1);
    tab.SetAlign(12);
    tab.SetCaption("О программе");
    Shot(&host, "qorcameratab.png");
    // With m_closeSendsCancel set, the close button sends IDCANCEL and the dialog stays visible.
    // With it cleared, the dialog is hidden and no cancel arrives.
    tab.m_closeSendsCancel = 1;
    Click(&tab.GetCloseButton(), 7, 7);
    EXPECT_EQ(dialog.cancels, 1);
    EXPECT_TRUE(dialog.IsWindowVisible());
    tab.m_closeSendsCancel = 0;
    Click(&tab.GetCloseButton(), 7, 7);
    EXPECT_FALSE(dialog.IsWindowVisible());
    EXPECT_EQ(dialog.cancels, 1);
}

TEST(CaptionStripGui, DisabledCaptionIsEmbossedAndWideningRepaintsTheGradient)
{
    Host host(420, 60);
    CQorCameraTab tab;
    ASSERT_TRUE(tab.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 0, 200, 24), &host, 2));
    CFont font;
    font.CreatePointFont(120, "Tahoma");
    tab.SetFont(&font);
    tab.SetBkMode(1);
    tab.SetGradientBackground(RGB(0, 0, 160), RGB(0, 0, 60));
    tab.SetTextColour(RGB(255, 255, 0));
    tab.SetCaption("Заголовок");
    tab.HideCloseButton();
    Shot(&host, "qorstrip_enabled.png");
    // Saves the host to a PNG, reloads it with wxImage and counts the pixels matching the
    // predicate in the strip's 200 × 24 area, which starts at the host's origin.
    auto countColour = [&](auto pred)
    {
        std::string path = Shot(&host, "qorstrip_probe.png");
        wxImage img(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
        int n = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 200; ++x)
                n += pred(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
        return n;
    };
    auto yellow = [](int r, int g, int b) { return r > 200 && g > 200 && b < 80; };
    auto white = [](int r, int g, int b) { return r > 230 && g > 230 && b > 230; };
    EXPECT_GT(countColour(yellow), 0);
    EXPECT_EQ(countColour(white), 0);
    // Disabling replaces the yellow caption with an embossed one, so white highlight pixels appear
    // and yellow ones vanish.
    tab.EnableWindow(FALSE);
    Shot(&host, "qorstrip_disabled.png");
    EXPECT_GT(countColour(white), 0) << "the highlight copy of the caption";
    EXPECT_EQ(countColour(yellow), 0);

    // Widening: the new part right of the caption shows the gradient, not the button face.
    tab.MoveWindow(0, 0, 400, 24);
    ui::RunFor(20);
    // x = 390 lies in the new part of the widened strip. The gradient runs from blue 160 at the
    // top to 60 at the bottom with red 0, so the top pixel is bluer than the bottom and red stays
    // low.
    COLORREF top = PixelAt(&host, 390, 1), bottom = PixelAt(&host, 390, 21);
    EXPECT_GT(GetBValue(top), GetBValue(bottom));
    EXPECT_LT(GetRValue(top), 30);
    COLORREF lastRow = PixelAt(&host, 390, 23);
    EXPECT_LT(GetRValue(lastRow), 30) << "the new part's last row is gradient too";
    EXPECT_LT(GetBValue(lastRow), GetBValue(top));
    Shot(&host, "qorstrip_widened.png");
}

#include "controls/ThemeLibrary.h"

namespace
{
// Compares two images of the list pixel by pixel and stops at the first difference.
bool SameImage(const CImageList& list, int a, int b)
{
    SIZE s = list.GetImageSize();
    for (int y = 0; y < s.cy; ++y)
        for (int x = 0; x < s.cx; ++x)
            if (list.GetPixel(a, x, y) != list.GetPixel(b, x, y))
                return false;
    return true;
}
} // namespace

TEST(CheckBoxImagesGui, ClassicLookWithoutTheThemeLibraryAndHotImagesWithIt)
{
    Start();
    CThemeLibrary& lib = CThemeLibrary::Instance();
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    CImageList list;
    // A size of zero, a negative size or a null DC is rejected before anything is built.
    EXPECT_FALSE(BuildCheckBoxImageList(&dc, list, 0, 0xFFFFFF));
    EXPECT_FALSE(BuildCheckBoxImageList(&dc, list, -3, 0xFFFFFF));
    EXPECT_FALSE(BuildCheckBoxImageList(nullptr, list, 16, 0xFFFFFF));

    // With the library marked unavailable, every theme call fails: null handles, FALSE or E_FAIL.
    // This forces the classic drawing path.
    lib.SetAvailable(false);
    EXPECT_EQ(lib.OpenThemeData(nullptr, L"BUTTON"), nullptr);
    EXPECT_FALSE(lib.IsThemeActive());
    EXPECT_FALSE(lib.IsAppThemed());
    EXPECT_EQ(lib.CloseThemeData(nullptr), E_FAIL);
    RECT r = ui::MakeRect(0, 0, 16, 16);
    EXPECT_EQ(lib.DrawThemeBackground(nullptr, &dc, 3, 1, &r, nullptr), E_FAIL);
    EXPECT_EQ(lib.DrawThemeEdge(nullptr, &dc, 3, 1, &r, 0, 0, nullptr), E_FAIL);
    ASSERT_TRUE(BuildCheckBoxImageList(&dc, list, 16, 0xFFFFFF));
    // 17 images. In the classic look each image i from 1 to 3 matches image i + 8, and the unused
    // images 0 and 16 keep the background colour.
    EXPECT_EQ(list.GetImageCount(), 17);
    for (int i : {1, 2, 3})
        EXPECT_TRUE(SameImage(list, i, i + 8)) << "the classic look has no hot variant: " << i;
    EXPECT_FALSE(SameImage(list, 1, 2));
    EXPECT_FALSE(SameImage(list, 1, 5)) << "disabled differs";
    EXPECT_TRUE(SameImage(list, 0, 16)) << "unused squares stay background";
    EXPECT_EQ(list.GetPixel(0, 8, 8), COLORREF(0xFFFFFF)) << "squares are filled with the given background";

    // With the theme available, at least one of images 9 to 11 must differ from its counterpart
    // among images 1 to 3.
    lib.SetAvailable(true);
    ASSERT_TRUE(lib.IsThemeActive());
    CImageList themed;
    ASSERT_TRUE(BuildCheckBoxImageList(&dc, themed, 16, 0xFFFFFF));
    EXPECT_FALSE(SameImage(themed, 1, 2));
    EXPECT_FALSE(SameImage(themed, 2, 3));
    int hotDiffers = 0;
    for (int i : {1, 2, 3})
        hotDiffers += !SameImage(themed, i, i + 8);
    EXPECT_GT(hotDiffers, 0) << "with the toolkit's theme the hot states show";
}
