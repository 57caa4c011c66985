/*
 * Declares an abstract caption strip and its two concrete strips. CQorStrip holds the caption, the
 * HTML drawer and every colour, border, margin and font setting. Its subclasses supply the buttons
 * through three hooks: CreateButtons makes them, PlaceButtons lays them out for a given width and
 * height, and OnStripCommand handles their command ids. The ID_STRIP_* values are the command ids
 * of the strip buttons; ID_HISTORY_* are separate ids.
 */
#pragma once
// Caption strips: HTML captions on a vertical gradient with a line border and
// 15 x 15 skinned buttons at the right end. CQorCameraTab has a close button
// (pop-up dialogs); CQorTab has history back, forward and a third button
// (the main view's panels).
#include "controls/SkinButton.h"
#include "platform/ui/controls.h"
#include "platform/ui/ppdrawer.h"

#include <memory>
#include <string>

constexpr UINT WM_PPDRAWER_REPAINT = 0x8064;
constexpr UINT ID_STRIP_THIRD = 35011, ID_STRIP_BACK = 35012, ID_STRIP_FORWARD = 35013;
constexpr UINT ID_HISTORY_BACK = 32938, ID_HISTORY_FORWARD = 32939;

// Cannot be created on its own: a subclass must implement the three pure virtual button hooks.
class CQorStrip : public CStatic
{
public:
    CQorStrip();
    ~CQorStrip() override;
    void SetGradientBackground(COLORREF top, COLORREF bottom);
    void SetCaption(const std::string& text);
    void SetAlign(int flags);
    void SetMargins(int x, int y);
    void SetTextColour(COLORREF colour);
    void SetBackgroundColours(COLORREF first, COLORREF second, COLORREF third);
    // Gives all three background colours the same value, so one call sets a flat background.
    void SetBackgroundColour(COLORREF colour) { SetBackgroundColours(colour, colour, colour); }
    void SetBkMode(int mode);
    void SetEffect(int effect, BYTE granularity);
    void SetBorder(COLORREF colour, BOOL lineBorder, int width, int height);
    // Takes ownership of the brush; the previous brush, if any, is released when the pointer is
    // replaced.
    void SetBorderBrush(std::unique_ptr<CBrush> brush, int width, int height);
    // Takes ownership of the region in the same way as the border brush.
    void SetClipRegion(std::unique_ptr<CRgn> region);
    void SetRoundCorners(int width, int height);
    void SetLinkStyles(COLORREF link, BOOL linkUnderline, COLORREF hover, BOOL hoverUnderline);
    void SetDrawTopLine(BOOL on) { m_drawTopLine = on; }
    const std::string& GetCaption() const { return m_caption; }
    const RECT& GetTextRect() const { return m_textRect; }
    CPPHtmlDrawer& GetDrawer() { return m_drawer; }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    // Subclasses make their buttons here and place them for the current size in PlaceButtons;
    // button commands come back through OnStripCommand.
    virtual void CreateButtons() = 0;
    virtual void PlaceButtons(int w, int h) = 0;
    virtual void OnStripCommand(UINT id) = 0;
    // The gradient patch right of the text (camera strip only).
    virtual void PatchAfterText(CDC&, int, const RECT&) {}
    void Repaint();
    void Paint();
    void SetBodyStyleFromFont(CFont* font);
    // Frees the cached background bitmap, leaving m_cachedBackground empty.
    void DropBackground() { m_cachedBackground.reset(); }

    BYTE m_drawTopLine = 0;
    // Owned background bitmap, released by DropBackground.
    std::unique_ptr<CBitmap> m_cachedBackground;
    std::unique_ptr<CRgn> m_clipRegion;
    int m_roundCorners = 0, m_cornerWidth = 0, m_cornerHeight = 0;
    std::unique_ptr<CBrush> m_borderBrush;
    int m_borderWidth = 0, m_borderHeight = 0;
    int m_marginX = 0, m_marginY = 0;
    RECT m_textRect;
    SIZE m_textSize;
    CPPHtmlDrawer m_drawer;
    std::string m_caption;
    int m_alignment = 0;
    int m_enabled = 1;
    // Made with SS_NOTIFY: a click on the strip tells the owner (STN_CLICKED).
    bool m_notifyClicks = false;
    CFont* m_fontHandle = nullptr;
    COLORREF m_textColour;
    COLORREF m_backColour1, m_backColour2, m_backColour3;
    int m_backMode = 2;
    int m_effect = 0;
    BYTE m_granularity = 5;
    BYTE m_gradientOn = 0;
    COLORREF m_gradientTop = 0, m_gradientBottom = 0;
    BYTE m_lineBorder = 0;
    COLORREF m_borderColour = 0;
};

class CQorCameraTab : public CQorStrip
{
public:
    // For strips whose window exists already: makes the close button.
    void CreateCloseButton();
    void ShowCloseButton();
    void HideCloseButton();
    // A public flag that code outside the class may set directly.
    BYTE m_closeSendsCancel = 0;
    CxSkinButton& GetCloseButton() { return m_close; }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void CreateButtons() override;
    void PlaceButtons(int w, int h) override;
    void OnStripCommand(UINT id) override;
    void PatchAfterText(CDC& dc, int endX, const RECT& client) override;
    CxSkinButton m_close;
    RECT m_gradientPatch;
    int m_lastWidth = 0;
};

class CQorTab : public CQorStrip
{
public:
    void ShowButtons();
    void HideButtons();
    void HideThirdButton();
    // The "first" button is m_back and the "second" is m_forward; the third button has no enable
    // pair here.
    void EnableFirstButton() { m_back.EnableWindow(TRUE); }
    void DisableFirstButton() { m_back.EnableWindow(FALSE); }
    void EnableSecondButton() { m_forward.EnableWindow(TRUE); }
    void DisableSecondButton() { m_forward.EnableWindow(FALSE); }
    // Index 0 gives back and 1 gives forward; any other value, such as 2 or -1, gives the third
    // button.
    CxSkinButton& GetButton(int index) { return index == 0 ? m_back : (index == 1 ? m_forward : m_third); }

protected:
    void CreateButtons() override;
    void PlaceButtons(int w, int h) override;
    void OnStripCommand(UINT id) override;
    CxSkinButton m_back, m_forward, m_third;
};
