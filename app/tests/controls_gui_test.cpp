/*
 * GUI tests of the drop button. Each test builds a button holding numbered entries inside a host
 * window, opens its pop-up list with synthetic presses, and checks where the list sits and how
 * tall it is, what choosing or dismissing does, and the hover colour, taking screenshots as it
 * goes.
 */
#include "app/DropButton.h"
#include "platform/ui/tests/uitest.h"

#include <gtest/gtest.h>

using namespace uitest;

namespace
{
// Each test builds its own fixture. The id 1019 comes back as wParam of the chosen-entry message,
// and with item 0 selected the caption reads "Набор данных 1" until a choice is made.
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
        button.GetList().SelectItem(0);
    }
};
} // namespace

TEST(DropButtonGui, ListOpensBelowTheButtonWithItsHeightCappedAt100)
{
    DropFixture f(3);
    int itemHeight = f.button.GetList().GetItemHeight(0);
    EXPECT_GT(itemHeight, 10);
    Mouse(&f.button, WM_LBUTTONDOWN, 10, 10);
    ASSERT_TRUE(f.button.GetPopup()->IsWindowVisible());
    RECT list, btn;
    f.button.GetList().GetClientRect(&list);
    // With three entries the list is exactly three rows tall with no scroll bar. Because a row is
    // taller than 10 px, ten entries would pass 100 px, so the list is capped there and scrolls.
    EXPECT_EQ(list.bottom, 3 * itemHeight);
    EXPECT_FALSE(f.button.GetList().HasScrollBar());
    f.button.GetWindowRect(&btn);
    RECT pop;
    f.button.GetList().GetWindowRect(&pop);
    EXPECT_EQ(pop.left, btn.left);
    // The list's top overlaps the button's bottom edge by one pixel.
    EXPECT_EQ(pop.top, btn.bottom - 1);
    Shot(f.button.GetPopup(), "droplist_open3.png");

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
    // The y of 2*h+3 falls in the third row (index 2). For example, h=16 gives y=35, inside rows
    // 32..47.
    Mouse(&f.button.GetList(), WM_LBUTTONDOWN, 20, 2 * h + 3);
    EXPECT_FALSE(f.button.GetPopup()->IsWindowVisible());
    EXPECT_EQ(f.button.GetWindowText(), "Набор данных 3");
    EXPECT_EQ(f.button.GetList().m_selectedIndex, 2);
    // Zero right after the press shows the message was posted. RunUntil then pumps events for up
    // to 2000 ms until it arrives.
    EXPECT_EQ(CountMessages(f.host, WM_DROPLIST_CHOSEN), 0) << "posted, not sent";
    ASSERT_TRUE(ui::RunUntil([&] { return CountMessages(f.host, WM_DROPLIST_CHOSEN) == 1; }, 2000));
    for (const MSG& m : f.host.received)
        if (m.message == WM_DROPLIST_CHOSEN)
        {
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
    Mouse(&f.button, WM_LBUTTONDOWN, 10, 10); // on the button, outside the list
    EXPECT_FALSE(f.button.GetPopup()->IsWindowVisible());
    // Events are pumped for 30 ms so that any posted choice would have arrived before the count.
    ui::RunFor(30);
    EXPECT_EQ(CountMessages(f.host, WM_DROPLIST_CHOSEN), 0);
    EXPECT_EQ(f.button.GetWindowText(), "Набор данных 1");
}

TEST(DropButtonGui, HoverColourFollowsTheMouse)
{
    DropFixture f(2);
    Mouse(&f.button, WM_MOUSEMOVE, 30, 10);
    EXPECT_TRUE(f.button.IsHovered());
    // This pixel lies 3 px inside the button's top-left corner, since the button starts at (20,20)
    // in the host.
    EXPECT_EQ(PixelAt(&f.host, 20 + 3, 20 + 3), COLORREF(0xAEAEEF));
    Shot(&f.host, "dropbutton_hover.png");
    Mouse(&f.button, WM_MOUSEMOVE, 250, 10); // captured: the move arrives outside
    EXPECT_FALSE(f.button.IsHovered());
    EXPECT_EQ(PixelAt(&f.host, 20 + 3, 20 + 3), COLORREF(0xCDD9DD));
}
