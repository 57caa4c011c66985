/*
 * Paints the flat-look dialog controls by handling WM_PAINT in each class's DefWindowProc and
 * passing every other message to the base class. Shapes are drawn anti-aliased through Graphics,
 * which works only when the paint context wraps a valid memory DC. The check box then skips its
 * box and the push button falls back to a flat fill. Labels go through DrawLabelText as single,
 * vertically centred lines. MeasureWith gives layout code a measurer that uses the same font as
 * the controls.
 */
#include "app/DialogControls.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
wxColour Wx(COLORREF c)
{
    return wxColour(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Anti-aliased drawing into a paint context's picture; null when it has none.
std::unique_ptr<wxGraphicsContext> Graphics(CDC& dc)
{
    // Returns null unless the paint context wraps a valid memory DC.
    auto* mem = dynamic_cast<wxMemoryDC*>(dc.Wx());
    if (!mem || !mem->IsOk())
        return nullptr;
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(*mem));
    if (gc)
        gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    return gc;
}

void DrawLabelText(CDC& dc, CWnd* wnd, const RECT& rc, COLORREF ink, UINT align)
{
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(ink);
    // DrawText works on a copy, so the caller's rectangle is left unchanged.
    RECT text = rc;
    dc.DrawText(wnd->GetWindowText(), &text, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}
} // namespace

void CreateDialogFont(CFont& font, int pixelHeight, bool bold)
{
    // The negative height asks for the character height in pixels rather than the cell height.
    font.CreateFont(-pixelHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, 0, 0, 0, 0, 0,
                    "Tahoma");
}

TextMeasure MeasureWith(const CFont& font)
{
    const wxFont* wxf = font.Wx();
    // Without a usable font, the measurer estimates 8 pixels per byte and 16 in height; "OK" gives
    // 16 x 16.
    if (!wxf || !wxf->IsOk())
        return [](const std::string& text) { return SIZE{LONG(text.size()) * 8, 16}; };
    // The DC and its 1 x 1 bitmap are captured by shared pointer, so they live as long as the
    // returned measurer.
    auto dc = std::make_shared<wxMemoryDC>();
    auto probe = std::make_shared<wxBitmap>(1, 1);
    dc->SelectObject(*probe);
    dc->SetFont(*wxf);
    return [dc, probe](const std::string& text)
    {
        wxCoord w = 0, h = 0;
        dc->GetTextExtent(ui::Wx(text), &w, &h);
        return SIZE{LONG(w), LONG(h)};
    };
}

LRESULT CDialogCheck::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg != WM_PAINT)
        return CButton::DefWindowProc(msg, wp, lp);
    CPaintDC dc(this);
    RECT rc;
    GetClientRect(&rc);
    dc.FillSolidRect(rc, m_face);
    const bool enabled = IsWindowEnabled();
    const int s = 16;
    // The 16-pixel box is centred vertically. Example: a control 24 pixels high gives top = 4.
    const int top = (rc.bottom - s) / 2;
    if (std::unique_ptr<wxGraphicsContext> gc = Graphics(dc))
    {
        const COLORREF fill = GetCheck() ? (enabled ? dialogface::kAccent : dialogface::kDisabled) : 0xFFFFFF;
        const COLORREF edge = GetCheck() ? fill : (enabled ? 0x9C948D : dialogface::kDisabled);
        gc->SetBrush(wxBrush(Wx(fill)));
        gc->SetPen(wxPen(Wx(edge), 1));
        gc->DrawRoundedRectangle(1.5, top + 0.5, s - 1, s - 1, 3.5);
        if (GetCheck())
        {
            gc->SetPen(wxPen(*wxWHITE, 2));
            wxGraphicsPath tick = gc->CreatePath();
            // The tick's points are fixed offsets from the box's top, so the tick moves with the
            // box.
            tick.MoveToPoint(5, top + 8.5);
            tick.AddLineToPoint(8, top + 11.5);
            tick.AddLineToPoint(13, top + 5.5);
            gc->StrokePath(tick);
        }
        if (GetFocusWnd() == this)
        {
            gc->SetBrush(*wxTRANSPARENT_BRUSH);
            gc->SetPen(wxPen(Wx(0xE8C9A8), 2));
            gc->DrawRoundedRectangle(0, top - 1, s + 2, s + 2, 4.5);
        }
    }
    RECT text = rc;
    // The label starts after the box, at kCheckBoxWidth.
    text.left = kCheckBoxWidth;
    DrawLabelText(dc, this, text, enabled ? dialogface::kInk : dialogface::kDisabled, DT_LEFT);
    return 0;
}

LRESULT CDialogButton::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg != WM_PAINT)
        return CButton::DefWindowProc(msg, wp, lp);
    CPaintDC dc(this);
    RECT rc;
    GetClientRect(&rc);
    dc.FillSolidRect(rc, m_face);
    const bool pushed = (GetState() & BST_PUSHED) != 0;
    COLORREF fill =
        m_default ? (pushed ? dialogface::kAccentDark : dialogface::kAccent) : (pushed ? 0xE9E4E0 : 0xF7F5F3);
    COLORREF ink = m_default ? 0xFFFFFF : dialogface::kInk;
    if (!IsWindowEnabled())
    {
        fill = 0xF2F0EE;
        ink = dialogface::kDisabled;
    }
    if (std::unique_ptr<wxGraphicsContext> gc = Graphics(dc))
    {
        gc->SetBrush(wxBrush(Wx(fill)));
        // The default button's edge matches its fill; other buttons get a separate edge colour.
        gc->SetPen(m_default ? wxPen(Wx(fill), 1) : wxPen(Wx(0xCFC8C2), 1));
        gc->DrawRoundedRectangle(0.5, 0.5, rc.right - 1, rc.bottom - 1, 5);
        // Only non-default buttons get the focus ring.
        if (GetFocusWnd() == this && !m_default)
        {
            gc->SetBrush(*wxTRANSPARENT_BRUSH);
            gc->SetPen(wxPen(Wx(0xE8C9A8), 2));
            gc->DrawRoundedRectangle(1, 1, rc.right - 2, rc.bottom - 2, 5);
        }
    }
    else
        dc.FillSolidRect(rc, fill);
    DrawLabelText(dc, this, rc, ink, DT_CENTER);
    return 0;
}

LRESULT CDialogLabel::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg != WM_PAINT)
        return CStatic::DefWindowProc(msg, wp, lp);
    CPaintDC dc(this);
    RECT rc;
    GetClientRect(&rc);
    dc.FillSolidRect(rc, m_face);
    DrawLabelText(dc, this, rc, IsWindowEnabled() ? m_ink : dialogface::kDisabled, DT_LEFT);
    return 0;
}

LRESULT CDialogHeading::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg != WM_PAINT)
        return CStatic::DefWindowProc(msg, wp, lp);
    CPaintDC dc(this);
    RECT rc;
    GetClientRect(&rc);
    dc.FillSolidRect(rc, dialogface::kFace);
    RECT text = rc;
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(dialogface::kAccentDark);
    RECT measure = rc;
    // The DT_CALCRECT pass only measures the text, so the rule can start 10 pixels after where the
    // text ends.
    dc.DrawText(GetWindowText(), &measure, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    dc.DrawText(GetWindowText(), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    const int x = int(measure.right) + 10;
    // The rule is drawn one pixel high at the vertical middle, and only when there is room left.
    if (x < rc.right)
        dc.FillSolidRect(x, rc.bottom / 2, int(rc.right) - x, 1, dialogface::kLine);
    return 0;
}

wxWindow* CMultiLineEdit::CreateNative(wxWindow* parent, const RECT& rc)
{
    // Width and height are held at a minimum of 1 pixel.
    auto* t = new wxTextCtrl(parent, wxID_ANY, ui::Wx(GetWindowText()), wxPoint(rc.left, rc.top),
                             wxSize(std::max<LONG>(1, RectWidth(rc)), std::max<LONG>(1, RectHeight(rc))),
                             wxTE_MULTILINE | wxBORDER_SIMPLE);
    t->SetMargins(6, 4);
    return t;
}

