/*
 * Tests the window-message layer through CWnd subclasses created as message-only windows:
 * synchronous SendMessage, cross-thread PostMessage drained later by ui::PumpPostedMessages,
 * handle validity after destruction, registered message ids, parent/child links with notification
 * reflection, wheel forwarding, and table-driven dispatch through ui::DispatchMap. Recorder is the
 * shared probe: its WindowProc logs each message into seen before answering, so tests inspect
 * order and arguments afterwards. Tests read seen only on the test thread, after joining posters
 * or pumping.
 */
#include "platform/ui/wnd.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Logs every message its WindowProc receives. WM_USER + 1 returns the test-set answer, WM_USER + 2
// destroys the window inside the handler and returns 7, and anything else goes to the base CWnd
// handling.
struct Recorder : CWnd
{
    std::vector<MSG> seen;
    LRESULT answer = 0;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override
    {
        MSG m;
        m.message = msg;
        m.wParam = wp;
        m.lParam = lp;
        seen.push_back(m);
        if (msg == WM_USER + 1)
            return answer;
        if (msg == WM_USER + 2) // destroys itself while handling
        {
            DestroyWindow();
            return 7;
        }
        return CWnd::WindowProc(msg, wp, lp);
    }
    // Counts logged messages with the given id; the bool comparison adds 0 or 1 per entry.
    int Count(UINT msg) const
    {
        int n = 0;
        for (const MSG& m : seen)
            n += m.message == msg;
        return n;
    }
};
} // namespace

TEST(Dispatch, SendIsSynchronousAndReturnsTheHandlersResult)
{
    Recorder w;
    ASSERT_TRUE(w.CreateMessageOnly());
    w.answer = 42;
    // Getting answer back proves the handler ran before SendMessage returned.
    EXPECT_EQ(SendMessage(w.m_hWnd, WM_USER + 1, 3, 4), 42);
    ASSERT_FALSE(w.seen.empty());
    EXPECT_EQ(w.seen.back().wParam, 3u);
    EXPECT_EQ(w.seen.back().lParam, 4);
    // Non-ASCII text must round-trip through the window text unchanged.
    w.SetWindowText("Что");
    EXPECT_EQ(w.GetWindowText(), "Что");
}

TEST(Dispatch, PostedMessagesFromAnotherThreadArriveInOrderOnPump)
{
    Recorder w;
    ASSERT_TRUE(w.CreateMessageOnly());
    HWND h = w.m_hWnd;
    std::thread t(
        [h]
        {
            for (int i = 0; i < 100; ++i)
                PostMessage(h, WM_USER + 5, WPARAM(i), 0);
        });
    // Joining before the checks means all 100 posts are queued, yet none may have run on the
    // posting thread.
    t.join();
    EXPECT_EQ(w.Count(WM_USER + 5), 0) << "posting must not run the handler on the poster's thread";
    // Pumping runs the queued messages on this thread and reports 100; the loop below checks that
    // wParam 0..99 arrive in posting order.
    EXPECT_EQ(ui::PumpPostedMessages(), 100);
    std::vector<WPARAM> order;
    for (const MSG& m : w.seen)
        if (m.message == WM_USER + 5)
            order.push_back(m.wParam);
    ASSERT_EQ(order.size(), 100u);
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], i);
}

TEST(Dispatch, DestroyedHandleIsDetected)
{
    auto* w = new Recorder;
    ASSERT_TRUE(w->CreateMessageOnly());
    HWND h = w->m_hWnd;
    EXPECT_TRUE(IsWindow(h));
    EXPECT_TRUE(PostMessage(h, WM_USER + 6, 0, 0));
    // The WM_USER + 6 posted above is still queued when the window is destroyed and the object
    // deleted.
    w->DestroyWindow();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(CWnd::FromHandle(h), nullptr);
    delete w;
    // The message posted before the window died is dropped, not delivered to freed memory.
    EXPECT_EQ(ui::PumpPostedMessages(), 0);
    // A dead handle answers SendMessage with 0 and refuses new posts.
    EXPECT_EQ(SendMessage(h, WM_USER + 1, 0, 0), 0);
    EXPECT_FALSE(PostMessage(h, WM_USER + 1, 0, 0));

    // A window may destroy itself inside its own handler.
    Recorder self;
    ASSERT_TRUE(self.CreateMessageOnly());
    HWND hs = self.m_hWnd;
    // The 7 comes from the handler after its own DestroyWindow, so the send completes although the
    // window died during it, and WM_DESTROY is logged exactly once.
    EXPECT_EQ(SendMessage(hs, WM_USER + 2, 0, 0), 7);
    EXPECT_FALSE(IsWindow(hs));
    EXPECT_EQ(self.Count(WM_DESTROY), 1);
}

TEST(Dispatch, RegisteredMessagesAreOnePerNameCaseInsensitive)
{
    // Registered ids must lie in 0xC000..0xFFFF, differ per name, match regardless of case, be 0
    // for an empty name, and agree when eight threads register one name at once.
    UINT a = RegisterWindowMessage("WM_XHTMLTREE_CHECKBOX_CLICKED");
    UINT b = RegisterWindowMessage("WM_XHTMLTREE_ITEM_EXPANDED");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_NE(a, b);
    EXPECT_EQ(RegisterWindowMessage("wm_xhtmltree_checkbox_clicked"), a);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
    std::vector<UINT> fromThreads(8);
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i)
        ts.emplace_back([&, i] { fromThreads[i] = RegisterWindowMessage("WM_XHTMLTREE_INIT_TOOLTIP"); });
    for (auto& t : ts)
        t.join();
    for (UINT id : fromThreads)
        EXPECT_EQ(id, fromThreads[0]);
}

TEST(Dispatch, ChildrenParentsAndNotificationReflection)
{
    struct Child : Recorder
    {
        bool stop = false;
        int reflected = 0;
        // Counts WM_NOTIFY, sets the result to 5 and returns stop: FALSE lets the parent handle
        // the notification too, TRUE ends it at the child.
        BOOL OnChildNotify(UINT msg, WPARAM, LPARAM, LRESULT* result) override
        {
            if (msg != WM_NOTIFY)
                return FALSE;
            ++reflected;
            *result = 5;
            return stop;
        }
    };
    Recorder parent;
    Child child, other;
    ASSERT_TRUE(parent.CreateMessageOnly());
    // WS_GROUP on child starts the group, so stepping from child reaches other and stepping from
    // other wraps back to child.
    ASSERT_TRUE(child.CreateMessageOnly(&parent, 100, WS_GROUP));
    ASSERT_TRUE(other.CreateMessageOnly(&parent, 101));
    EXPECT_EQ(child.GetParent(), &parent);
    EXPECT_EQ(parent.GetDlgItem(101), &other);
    EXPECT_EQ(parent.GetNextDlgGroupItem(&child), &other);
    EXPECT_EQ(parent.GetNextDlgGroupItem(&other), &child);

    NMHDR hdr;
    hdr.hwndFrom = child.m_hWnd;
    hdr.idFrom = 100;
    hdr.code = -402;
    parent.answer = 0;
    // Stop is false here, so reflected becomes 1 and the parent also logs the WM_NOTIFY; with stop
    // true below, reflected becomes 2, the parent count stays 1 and the child's 5 is returned.
    parent.SendMessage(WM_NOTIFY, 100, LPARAM(&hdr));
    EXPECT_EQ(child.reflected, 1);
    EXPECT_EQ(parent.Count(WM_NOTIFY), 1);
    child.stop = true;
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 100, LPARAM(&hdr)), 5);
    EXPECT_EQ(parent.Count(WM_NOTIFY), 1) << "a reflected notification that the control handled stops there";

    // Destroying the parent destroys its children.
    HWND hc = child.m_hWnd;
    parent.DestroyWindow();
    EXPECT_FALSE(IsWindow(hc));
}

TEST(Dispatch, UnhandledWheelGoesToTheParent)
{
    Recorder parent;
    CWnd child;
    ASSERT_TRUE(parent.CreateMessageOnly());
    ASSERT_TRUE(child.CreateMessageOnly(&parent, 1));
    // The delta -120 sits in the high word of wParam; the plain CWnd child leaves it unhandled, so
    // the parent receives it with its sign intact.
    child.SendMessage(WM_MOUSEWHEEL, WPARAM(MAKELONG(0, WORD(short(-120)))), MAKELPARAM(10, 20));
    ASSERT_EQ(parent.Count(WM_MOUSEWHEEL), 1);
    EXPECT_EQ(short(HIWORD(parent.seen.back().wParam)), -120);
}

#include "platform/ui/msgmap.h"

namespace
{
// Offers each message to kMap before its own fallback. Handlers return 1 to 4 so a send shows
// which entry answered, and fallthrough counts WM_COMMAND, WM_NOTIFY and WM_TIMER that no entry
// claimed.
class Mapped : public CWnd
{
public:
    int sized = 0, back = 0, notified = 0, fallthrough = 0;
    LRESULT OnSize(WPARAM, LPARAM lp)
    {
        sized = LOWORD(lp);
        return 1;
    }
    LRESULT OnBack(WPARAM, LPARAM)
    {
        ++back;
        return 2;
    }
    LRESULT OnSelChanged(WPARAM, LPARAM)
    {
        ++notified;
        return 3;
    }
    LRESULT OnTick(WPARAM, LPARAM)
    {
        ++ticks;
        return 4;
    }
    int ticks = 0;
    static const ui::MessageEntry<Mapped> kMap[];

protected:
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override
    {
        LRESULT r = 0;
        if (ui::DispatchMap(this, kMap, m, w, l, r))
            return r;
        if (m == WM_COMMAND || m == WM_NOTIFY || m == WM_TIMER)
            ++fallthrough;
        return CWnd::WindowProc(m, w, l);
    }
};
// OnCommand matches wParam, OnNotify the NMHDR code behind lParam, OnTimer the timer id in wParam;
// the empty entry ends the table.
const ui::MessageEntry<Mapped> Mapped::kMap[] = {ui::OnMessage(WM_SIZE, &Mapped::OnSize),
                                                 ui::OnCommand(32938, &Mapped::OnBack),
                                                 ui::OnNotify(-402, &Mapped::OnSelChanged),
                                                 ui::OnTimer(7, &Mapped::OnTick),
                                                 {}};
} // namespace

TEST(Dispatch, MessageMapsRouteMessagesCommandsAndNotifications)
{
    Mapped w;
    ASSERT_TRUE(w.CreateMessageOnly());
    EXPECT_EQ(w.SendMessage(WM_SIZE, 0, MAKELPARAM(120, 40)), 1);
    EXPECT_EQ(w.sized, 120);
    EXPECT_EQ(w.SendMessage(WM_COMMAND, 32938, 0), 2);
    // Command 32939, notify code -401 and timer 8 match no entry, so each returns 0 from the base
    // and adds one to fallthrough, making 3.
    EXPECT_EQ(w.SendMessage(WM_COMMAND, 32939, 0), 0);
    EXPECT_EQ(w.back, 1);
    NMHDR hdr;
    hdr.code = -402;
    EXPECT_EQ(w.SendMessage(WM_NOTIFY, 0, LPARAM(&hdr)), 3);
    hdr.code = -401;
    w.SendMessage(WM_NOTIFY, 0, LPARAM(&hdr));
    EXPECT_EQ(w.notified, 1);
    EXPECT_EQ(w.SendMessage(WM_TIMER, 7, 0), 4);
    w.SendMessage(WM_TIMER, 8, 0);
    EXPECT_EQ(w.ticks, 1);
    EXPECT_EQ(w.fallthrough, 3) << "unmapped commands, notifications and timers reach the base";
}
