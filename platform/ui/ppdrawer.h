#pragma once
// The HTML-subset drawing kit of the caption strips: one line of styled runs
// with "<font color=...>", "<b>", "<i>", "<u>", "<vcenter>", links with
// hover, CSS-like styles for "body", "a:link" and "a:hover", and a repaint
// message to the owner when the hover state of a link changes.
#include "platform/ui/wnd.h"

#include <string>
#include <vector>

class CPPHtmlDrawer
{
public:
    CPPHtmlDrawer();
    // The window that gets `message` (0x8064) when the drawer needs a repaint.
    void SetCallbackRepaint(HWND hwnd, UINT message);
    void EnableOutput(BOOL enabled) { m_enabled = enabled != 0; }
    // "body", "a:link" or "a:hover": "color:0x..; font-size:..pt; font-family:..;
    // font-weight:..; font-style:italic; text-decoration:underline|none". A
    // 0x colour is a colour word 0x00BBGGRR, as the strips write them.
    void SetTagStyle(const std::string& tag, const std::string& css);
    void SetMaxWidth(int width) { m_maxWidth = width; }
    void SetDisabledColor(COLORREF c) { m_disabledColour = c; }
    // Measures the text in the context's terms; the text is kept for drawing.
    void PrepareOutput(CDC* dc, const std::string& html, SIZE* size);
    // Draws the prepared text into the rectangle; returns the x where the output ended.
    int DrawPreparedOutput(CDC* dc, const RECT* rc);
    // Link under a client point: sets the hand cursor on the window and answers TRUE.
    BOOL OnSetCursor(CWnd* wnd, POINT pt);
    // Follows the link at a point (http, https and mailto only).
    BOOL OnLButtonDown(POINT pt);
    // Hover state from the cursor; asks for a repaint when it changes.
    void OnMouseMove(POINT pt);
    int HotLink() const { return m_hotLink; }
    const std::vector<std::string>& Links() const { return m_links; }

private:
    struct Style
    {
        bool hasColour = false;
        COLORREF colour = 0;
        int height = 0; // font description height; 0: unchanged
        std::string face;
        int weight = 0;
        bool italic = false;
        int underline = -1; // -1 unchanged
    };
    struct Run
    {
        std::wstring text;
        COLORREF colour;
        int weight;
        bool italic, underline;
        int link; // -1 none
        int width;
        int x; // relative to the output's left edge
    };
    static Style ParseCss(const std::string& css);
    void Layout(CDC* dc);
    void MakeFont(const Run& r, CFont& font) const;

    HWND m_repaintWnd = nullptr;
    UINT m_repaintMsg = 0;
    bool m_enabled = true;
    int m_maxWidth = 0;
    COLORREF m_disabledColour = 0;
    Style m_body, m_link, m_hover;
    std::string m_html;
    std::vector<Run> m_runs;
    std::vector<std::string> m_links;
    std::vector<RECT> m_linkRects; // in the coordinates of the last drawing
    int m_height = 0;
    int m_hotLink = -1;
};
