/*
 * Provides a visual-style API for check boxes on top of the toolkit's native renderer. The only
 * theme handle is the address of one static int, and OpenThemeData gives it out only for the
 * "BUTTON" class. Every call checks that handle and IsLoaded, and fails or returns null when the
 * library is off or no GUI is present. BuildCheckBoxImageList uses these calls to draw check-box
 * images into a single strip bitmap. It falls back to DrawFrameControl when theming is
 * unavailable.
 */
#include "controls/ThemeLibrary.h"

#include "platform/ui/wnd.h"

#include <wx/dc.h>
#include <wx/renderer.h>

#include <cwchar>

namespace
{
// The only theme class the program opens.
int g_buttonTheme = 0;
} // namespace

CThemeLibrary& CThemeLibrary::Instance()
{
    static CThemeLibrary lib;
    return lib;
}

bool CThemeLibrary::IsLoaded() const
{
    // Both the availability flag and a running GUI are needed.
    return m_available && ui::HaveGui();
}

HTHEME CThemeLibrary::OpenThemeData(HWND, const wchar_t* classList)
{
    // The class name must match "BUTTON" exactly, since wcscmp is case-sensitive; any other name,
    // or a null name, gives no handle.
    if (!IsLoaded() || !classList || std::wcscmp(classList, L"BUTTON") != 0)
        return nullptr;
    return &g_buttonTheme;
}

HRESULT CThemeLibrary::CloseThemeData(HTHEME theme)
{
    // Nothing is freed, since the handle is static; the call only checks that the handle is valid.
    return IsLoaded() && theme == &g_buttonTheme ? S_OK : E_FAIL;
}

HRESULT CThemeLibrary::DrawThemeBackground(HTHEME theme, CDC* dc, int part, int state, const RECT* rc,
                                           const RECT*)
{
    // Theme part 3 is the check box; states 1-4 unchecked, 5-8 checked, 9-12 mixed
    // (normal, hot, pressed, disabled in each group).
    if (!IsLoaded() || theme != &g_buttonTheme || !dc || !dc->Wx() || !rc || part != 3 || state < 1 ||
        state > 12)
        return E_FAIL;
    // States come in groups of four. For example, state 7 gives group 1 and look 2, so the flags
    // are checked and pressed. State 12 gives group 2 and look 3, so the flags are undetermined
    // and disabled.
    int group = (state - 1) / 4, look = (state - 1) % 4;
    int flags = 0;
    if (group == 1)
        flags |= wxCONTROL_CHECKED;
    else if (group == 2)
        flags |= wxCONTROL_UNDETERMINED;
    if (look == 1)
        flags |= wxCONTROL_CURRENT;
    else if (look == 2)
        flags |= wxCONTROL_PRESSED;
    else if (look == 3)
        flags |= wxCONTROL_DISABLED;
    wxRect r(rc->left, rc->top, RectWidth(*rc), RectHeight(*rc));
    wxRendererNative::Get().DrawCheckBox(nullptr, *dc->Wx(), r, flags);
    return S_OK;
}

HRESULT CThemeLibrary::DrawThemeEdge(HTHEME theme, CDC* dc, int, int, const RECT* rc, UINT edge, UINT flags,
                                     RECT* content)
{
    if (!IsLoaded() || theme != &g_buttonTheme || !dc || !rc)
        return E_FAIL;
    // The toolkit's check box carries its own edge; only the content rectangle is reported.
    (void)edge;
    (void)flags;
    // The content rectangle is rc itself, with no inset.
    if (content)
        *content = *rc;
    return S_OK;
}

BOOL CThemeLibrary::IsThemeActive()
{
    return IsLoaded() ? TRUE : FALSE;
}

BOOL CThemeLibrary::IsAppThemed()
{
    return IsLoaded() ? TRUE : FALSE;
}

BOOL BuildCheckBoxImageList(CDC* dc, CImageList& list, int s, COLORREF background)
{
    // The old list is cleared first, so any early FALSE return leaves the list empty.
    list.DeleteImageList();
    if (!dc || s <= 0)
        return FALSE;
    CDC mem;
    if (!mem.CreateCompatibleDC(dc))
        return FALSE;
    CBitmap bmp;
    // Slot i of the strip covers x from i*s up to but not including i*s+s. Slots that are not
    // listed below (0, 4, 8, 12 and 16) keep the background colour.
    if (!bmp.CreateBitmap(17 * s, s, background))
        return FALSE;
    mem.SelectObject(&bmp);
    if (!list.Create(s, s, ILC_COLOR32 | ILC_MASK, 17, 1))
        return FALSE;

    struct Image
    {
        int index;
        int themeState;
        UINT frameFlags;
    };
    static const Image kImages[] = {
        {1, 1, 0x4000}, {2, 5, 0x4400},  {3, 9, 0x4408},   {5, 4, 0x4100},  {6, 8, 0x4500},  {7, 12, 0x4508},
        {9, 2, 0x4000}, {10, 6, 0x4400}, {11, 10, 0x4408}, {13, 4, 0x4100}, {14, 8, 0x4500}, {15, 12, 0x4508},
    };
    CThemeLibrary& lib = CThemeLibrary::Instance();
    HTHEME theme = nullptr;
    // Both checks reduce to IsLoaded, so the theme is used only when the library is on and a GUI
    // exists.
    if (lib.IsThemeActive() && lib.IsAppThemed())
        theme = lib.OpenThemeData(nullptr, L"BUTTON");
    for (const Image& img : kImages)
    {
        // Each image is drawn inset by 1 pixel within its slot. For example, with s=16, index 2
        // gets the rect (33,1)-(47,15).
        RECT rc = ui::MakeRect(img.index * s + 1, 1, img.index * s + s - 1, s - 1);
        if (theme)
        {
            lib.DrawThemeBackground(theme, &mem, 3, img.themeState, &rc, nullptr);
            lib.DrawThemeEdge(theme, &mem, 3, img.themeState, &rc, 0, 0, nullptr);
        }
        else
            mem.DrawFrameControl(rc, DFC_BUTTON, img.frameFlags);
    }
    // The bitmap is deselected before being added to the list. In that bitmap, pixels of colour
    // 0xFF00FF become transparent.
    mem.SelectObject(static_cast<CBitmap*>(nullptr));
    list.Add(&bmp, 0xFF00FF);
    if (theme)
        lib.CloseThemeData(theme);
    return TRUE;
}
