#include "platform/ui/controls.h"
#include "platform/ui/tests/uitest.h"

#include <gtest/gtest.h>

#include <thread>

using namespace uitest;

TEST(UiGui, ButtonClickFromToolkitMouseReachesParentAsCommand)
{
    Host host(200, 80);
    CButton button;
    ASSERT_TRUE(button.Create("Кнопка", WS_CHILD | WS_VISIBLE, ui::MakeRect(10, 10, 110, 40), &host, 77));
    Click(&button, 20, 10);
    ASSERT_EQ(CountMessages(host, WM_COMMAND), 1);
    EXPECT_EQ(LOWORD(host.received.back().wParam), 77);
    EXPECT_EQ(HIWORD(host.received.back().wParam), BN_CLICKED);

    // Pressed, moved off and released outside: no click.
    Mouse(&button, WM_LBUTTONDOWN, 20, 10);
    Mouse(&button, WM_MOUSEMOVE, 300, 10, true);
    Mouse(&button, WM_LBUTTONUP, 300, 10);
    EXPECT_EQ(CountMessages(host, WM_COMMAND), 1);
    Shot(&host, "ui_button.png");
}

TEST(UiGui, PostFromWorkerThreadRunsOnTheGuiLoop)
{
    Host host(50, 50);
    HWND h = host.m_hWnd;
    std::thread worker([h] { PostMessage(h, WM_USER + 9, 1, 2); });
    worker.join();
    EXPECT_TRUE(ui::RunUntil([&] { return CountMessages(host, WM_USER + 9) == 1; }, 2000));
}

TEST(UiGui, TimersArriveAsMessagesAndStopWhenKilled)
{
    Host host(50, 50);
    host.SetTimer(5, 20);
    EXPECT_TRUE(ui::RunUntil([&] { return CountMessages(host, WM_TIMER) >= 2; }, 3000));
    host.KillTimer(5);
    int n = CountMessages(host, WM_TIMER);
    ui::RunFor(100);
    EXPECT_EQ(CountMessages(host, WM_TIMER), n);
}

TEST(UiGui, MessageBoxHookRecordsAndAnswers)
{
    std::string seen;
    ui::SetMessageBoxHook(
        [&](const std::string& text, const std::string& caption, UINT)
        {
            seen = caption + ":" + text;
            return IDYES;
        });
    EXPECT_EQ(MessageBox(nullptr, "Уже запущено", "Tarvix2", MB_YESNO), IDYES);
    EXPECT_EQ(seen, "Tarvix2:Уже запущено");
    ui::SetMessageBoxHook(nullptr);
}

TEST(UiGui, ClipboardCarriesCyrillicText)
{
    Start();
    ASSERT_TRUE(ui::SetClipboardText("Город"));
    EXPECT_EQ(ui::GetClipboardText(), "Город");
}
