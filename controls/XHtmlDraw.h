#pragma once
// One line of HTML-subset text drawn into a device context, with links.
#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

#include <memory>
#include <string>
#include <vector>

struct HtmlDrawRecord
{
    HtmlDrawRecord();
    ~HtmlDrawRecord();
    HtmlDrawRecord(const HtmlDrawRecord&) = delete;
    HtmlDrawRecord& operator=(const HtmlDrawRecord&) = delete;
    // Copies the parameters (not the saved background or the results).
    void CopyParameters(const HtmlDrawRecord& other);

    COLORREF textColour = CLR_NONE;
    COLORREF linkColour = 0xCC7814;
    COLORREF backColour = CLR_NONE;
    COLORREF textBackColour = CLR_NONE;
    std::unique_ptr<CDC> savedBackDC;
    std::unique_ptr<CBitmap> savedBackBitmap;
    int ignoreFontColour = 0;
    int overSavedBack = 0;
    int startBold = 0;
    int startItalic = 0;
    int startUnderline = 0;
    int startStrike = 0;
    int endEllipsis = 0;
    int useOwnFont = 0;
    int linkClosed = 0;
    int linkHot = 0;
    UINT textFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    std::string linkAddress;
    int textRight = 0;
    LOGFONT ownFont;
    RECT drawRect;
    RECT linkRect;
};

class CXHtmlDraw
{
public:
    CXHtmlDraw();
    virtual ~CXHtmlDraw() = default;
    void Draw(CDC* dc, const char* text, HtmlDrawRecord* record, BOOL hot);
    // Text without tags, entities as characters; see htmltext::StripTags.
    static size_t StripTags(const char* text, char* buffer, size_t bufferSize);
    int m_maxLength = 1000;
};

class CXNamedColors
{
public:
    explicit CXNamedColors(const char* text);
    COLORREF GetRGB() const;
    operator COLORREF() const { return GetRGB(); }

private:
    DWORD m_value = 0; // high bit: system colour index
};

class CXHtmlDrawLink
{
public:
    struct AppCommand
    {
        HWND window = nullptr;
        UINT message = 0;
        WPARAM wParam = 0;
        std::string name;
    };
    CXHtmlDrawLink();
    // http, https and mailto addresses go to the desktop's opener as one
    // argument; "APP:" names a registered application command.
    BOOL OpenLink(const char* address, int showCommand, LPARAM argument);
    BOOL ShowHandCursor(CWnd* wnd);
    std::vector<AppCommand> m_commands;
};

// Case-insensitive helpers of the HTML drawing.
const char* FindNoCase(const char* text, const char* pattern);
size_t ReplaceNoCase(const char* text, const char* pattern, const char* replacement, char* output);
