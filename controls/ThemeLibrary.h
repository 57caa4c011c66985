#pragma once
// The visual-style wrapper and the check-box images of the HTML tree. The
// "theme library" here is the desktop toolkit's native renderer; when it is
// not available every wrapper answers from its stub and the images are drawn
// in the classic flat look.
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"

typedef void* HTHEME;

class CThemeLibrary
{
public:
    static CThemeLibrary& Instance();
    HTHEME OpenThemeData(HWND hwnd, const wchar_t* classList);
    HRESULT CloseThemeData(HTHEME theme);
    HRESULT DrawThemeBackground(HTHEME theme, CDC* dc, int part, int state, const RECT* rc, const RECT* clip);
    HRESULT DrawThemeEdge(HTHEME theme, CDC* dc, int part, int state, const RECT* rc, UINT edge, UINT flags,
                          RECT* content);
    BOOL IsThemeActive();
    BOOL IsAppThemed();
    bool IsLoaded() const;
    // Tests turn the library off to see the stubs and the classic look.
    void SetAvailable(bool available) { m_available = available; }

private:
    CThemeLibrary() = default;
    bool m_available = true;
};

// (Re)builds the tree's 16 state images: 1-3 unchecked, checked, tri-state;
// 5-7 disabled; 9-11 hot. FALSE without a context or with a size below 1.
BOOL BuildCheckBoxImageList(CDC* dc, CImageList& list, int size, COLORREF background);
