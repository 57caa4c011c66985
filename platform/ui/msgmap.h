#pragma once
// Message maps: a class lists the messages and commands it handles in a
// static table; its WindowProc hands each message to the table first.
//
//   class CMyWnd : public CWnd {
//       LRESULT OnSize(WPARAM, LPARAM);
//       LRESULT OnBack(WPARAM, LPARAM);
//       static const ui::MessageEntry<CMyWnd> kMap[];
//       LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
//           LRESULT r = 0;
//           return ui::DispatchMap(this, kMap, m, w, l, r) ? r : CWnd::WindowProc(m, w, l);
//       }
//   };
//   const ui::MessageEntry<CMyWnd> CMyWnd::kMap[] = {
//       ui::OnMessage(WM_SIZE, &CMyWnd::OnSize), ui::OnCommand(32938, &CMyWnd::OnBack), {}};
#include "platform/ui/messages.h"

namespace ui
{
template <class T> struct MessageEntry
{
    UINT message = 0; // 0 ends the table
    UINT id = 0;      // command id (WM_COMMAND), notification code (WM_NOTIFY) or 0
    bool matchId = false;
    LRESULT (T::*handler)(WPARAM, LPARAM) = nullptr;
};

template <class T> constexpr MessageEntry<T> OnMessage(UINT message, LRESULT (T::*handler)(WPARAM, LPARAM))
{
    return MessageEntry<T>{message, 0, false, handler};
}

// WM_COMMAND with this command id in the low word.
template <class T> constexpr MessageEntry<T> OnCommand(UINT id, LRESULT (T::*handler)(WPARAM, LPARAM))
{
    return MessageEntry<T>{WM_COMMAND, id, true, handler};
}

// WM_NOTIFY with this notification code.
template <class T> constexpr MessageEntry<T> OnNotify(int code, LRESULT (T::*handler)(WPARAM, LPARAM))
{
    return MessageEntry<T>{WM_NOTIFY, UINT(code), true, handler};
}

// WM_TIMER of this timer id.
template <class T> constexpr MessageEntry<T> OnTimer(UINT id, LRESULT (T::*handler)(WPARAM, LPARAM))
{
    return MessageEntry<T>{WM_TIMER, id, true, handler};
}

// Runs the first matching entry; false when the table has none for the message.
template <class T>
bool DispatchMap(T* self, const MessageEntry<T>* map, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    for (const MessageEntry<T>* e = map; e && e->message; ++e)
    {
        if (e->message != msg)
            continue;
        if (e->matchId)
        {
            if (msg == WM_COMMAND && LOWORD(wp) != e->id)
                continue;
            if (msg == WM_NOTIFY && (!lp || UINT(reinterpret_cast<const NMHDR*>(lp)->code) != e->id))
                continue;
            if (msg == WM_TIMER && wp != e->id)
                continue;
        }
        result = (self->*(e->handler))(wp, lp);
        return true;
    }
    return false;
}
} // namespace ui
