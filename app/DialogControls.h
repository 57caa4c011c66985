#pragma once
// Drawn controls of the shell's small dialogs (settings, note): check boxes,
// push buttons, labels and section headings in one flat look, a multi-line
// edit and the text measurer of a font. GUI thread only.
#include "app/DialogRules.h"
#include "pagehost/PagehostIds.h"
#include "platform/com/com.h"
#include "platform/dom/dom.h"
#include "platform/ui/controls.h"

#include <functional>

// Colours of the dialogs (0x00BBGGRR).
namespace dialogface
{
constexpr COLORREF kFace = 0xFFFFFF;
constexpr COLORREF kInk = 0x332B26;
constexpr COLORREF kMuted = 0x857A70;
constexpr COLORREF kDisabled = 0xB8B2AC;
constexpr COLORREF kLine = 0xE6E0DC;
constexpr COLORREF kAccent = 0x2828C4;
constexpr COLORREF kAccentDark = 0x181696;
constexpr COLORREF kNoteFace = 0xE0E0E0;
} // namespace dialogface

// The dialogs' text font: Tahoma at the given pixel height.
void CreateDialogFont(CFont& font, int pixelHeight, bool bold = false);
// Measures texts in a font, as the controls that show them will.
TextMeasure MeasureWith(const CFont& font);

// A check box with a rounded box, the accent colour when checked.
class CDialogCheck : public CButton
{
public:
    COLORREF m_face = dialogface::kFace;

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

// A push button: the default one filled with the accent colour.
class CDialogButton : public CButton
{
public:
    bool m_default = false;
    COLORREF m_face = dialogface::kFace;

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

// One line of text, vertically centred; greyed while disabled.
class CDialogLabel : public CStatic
{
public:
    COLORREF m_face = dialogface::kFace;
    COLORREF m_ink = dialogface::kInk;

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

// A section heading: its text and a thin rule to the right edge.
class CDialogHeading : public CStatic
{
protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

// A multi-line edit that takes the Enter key as a new line.
class CMultiLineEdit : public CEdit
{
protected:
    wxWindow* CreateNative(wxWindow* parent, const RECT& rc) override;
};

