#pragma once
// Push button drawn from bitmaps, optionally shaped by a mask, acting as a
// push button, check box or radio button, with an optional drop-down menu.
#include "platform/ui/controls.h"

#include <memory>
#include <string>

// Item data of an owner-drawn menu item of the button: the text shown.
struct SkinMenuItem
{
    std::string text;
};

constexpr UINT WM_SKIN_UNCHECK = 0x500;

class CxSkinButton : public CButton
{
public:
    CxSkinButton();
    ~CxSkinButton() override;
    // Bitmap resource ids (0: none); draw mode 0 normal, 1 stretch, 2 tile.
    void SetSkin(UINT normal, UINT down, UINT over = 0, UINT disabled = 0, UINT focus = 0, UINT mask = 0,
                 short drawMode = 1, short edges = 0, short focusMargin = 0);
    BOOL AddMenuItem(UINT flags, UINT id, SkinMenuItem* item);
    void SetTextColor(COLORREF c) { m_textColour = c; }
    int GetButtonKind() const { return m_buttonKind; }
    bool IsHover() const { return m_hover != 0; }
    bool IsPressed() const { return m_pressed != 0; }
    int GetMenuItemCount() const { return m_menuItemCount; }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void PreSubclassWindow() override;
    void DrawItem(DRAWITEMSTRUCT* dis) override;
    void DrawSkin(CDC* dc, const CBitmap& bmp, const RECT& rc);
    void DrawMenuItem(DRAWITEMSTRUCT* dis);
    bool CursorOverMe() const;

    CFont m_menuFont, m_menuFontHot;
    COLORREF m_menuText = RGB(17, 128, 192);
    COLORREF m_menuBack = RGB(250, 250, 250);
    CMenu m_menu;
    BYTE m_checked = 0;
    int m_buttonKind = 0;
    BYTE m_hover = 0;
    BYTE m_pressed = 0;
    int m_menuItemCount = 0;
    CBitmap m_skinNormal, m_skinDown, m_skinDisabled, m_skinMask, m_skinOver, m_skinFocus;
    short m_focusMargin = 0;
    COLORREF m_textColour;
    std::unique_ptr<CRgn> m_shapeRegion;
    short m_drawEdges = 0;
    short m_drawMode = 1;
};
