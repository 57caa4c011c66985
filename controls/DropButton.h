/*
 * Declares the drop-down control's three parts. CDropButton owns a CListWnd pop-up through a
 * unique_ptr, and the pop-up holds the CDropList as a member. The list and the pop-up point back
 * to the button without owning it. WM_DROPLIST_CHOSEN travels from the pop-up to the button and
 * then on to the button's parent.
 */
#pragma once
// Flat owner-drawn button showing the current choice, with a pop-up list below it.
#include "platform/ui/controls.h"

#include <memory>
#include <string>

class CDropButton;
class CListWnd;

// Sent to the button with the item index as wParam; posted to the parent with the control id as
// wParam and the index as lParam.
constexpr UINT WM_DROPLIST_CHOSEN = 0x466;

class CDropList : public CListBox
{
public:
    CDropList();
    void SelectItem(int index);
    // Only the first font counts; the item height follows it.
    void SetListFont(CFont* font);
    void SetListColour(COLORREF colour);
    // The last confirmed choice, or -1 before any.
    int m_selectedIndex = -1;
    CDropButton* m_button = nullptr;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
    void DrawItem(DRAWITEMSTRUCT* dis) override;
    CFont* m_font = nullptr;
    CPen m_backPen;
    CBrush m_backBrush;
    CBrush m_selBrush;
};

class CListWnd : public CWnd
{
public:
    BOOL CreateList(CDropButton* button, CWnd* owner, UINT listId);
    CDropList m_list;
    CDropButton* m_button = nullptr;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

class CDropButton : public CButton
{
public:
    CDropButton();
    ~CDropButton() override;
    BOOL Create(const char* caption, const RECT& rect, CWnd* parent, UINT id, COLORREF normal, COLORREF hover,
                COLORREF text, CFont* font, COLORREF listColour);
    // Valid only after a successful Create, because it dereferences the pop-up.
    CDropList& GetList() { return m_popup->m_list; }
    CListWnd* GetPopup() { return m_popup.get(); }
    bool IsHovered() const { return m_hover; }
    void OpenList();
    void CloseList();
    // When false, a choice is still posted to the parent but the caption stays as it is.
    bool m_captionFollowsChoice = true;
    // Pixel cap on the list's height; longer lists scroll.
    int m_maxListHeight = 100;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void DrawItem(DRAWITEMSTRUCT* dis) override;
    void OnMouseMove();

    int m_width = 0;
    UINT m_controlId = 0;
    bool m_ownFont = false;
    bool m_hover = false;
    RECT m_clientRect;
    RECT m_popupRect;
    CPen m_borderPen;
    CBrush m_normalBrush, m_hoverBrush, m_arrowBrush;
    CPen m_arrowPen;
    COLORREF m_textColour = 0;
    CFont* m_font = nullptr;
    std::unique_ptr<CFont> m_myFont;
    std::unique_ptr<CListWnd> m_popup;
    CWnd* m_target = nullptr;
};
