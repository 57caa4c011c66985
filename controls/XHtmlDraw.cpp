/*
 * Draws a small HTML subset on one line and provides helpers around it. Draw tokenizes the text
 * and walks the tags with nesting counters and a current font and colour. It renders each text run
 * into an off-screen bitmap and then copies that bitmap onto the DC in one blit. HtmlDrawRecord
 * carries the drawing settings in and brings results back: the link address, the link rect and the
 * right edge of the text. The file also provides tag stripping, colour-name parsing, a link opener
 * for "APP:" commands and web or mail addresses, and case-insensitive find and replace.
 */
#include "controls/XHtmlDraw.h"

#include "platform/base/cp1251.h"
#include "platform/base/process.h"
#include "platform/ui/htmltext.h"

#include <wx/string.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using htmltext::Tag;

HtmlDrawRecord::HtmlDrawRecord() = default;

HtmlDrawRecord::~HtmlDrawRecord() = default;

// Copies the settings only. The saved background and the link results are not copied, so the
// target keeps its own cache and results.
void HtmlDrawRecord::CopyParameters(const HtmlDrawRecord& o)
{
    textColour = o.textColour;
    linkColour = o.linkColour;
    backColour = o.backColour;
    textBackColour = o.textBackColour;
    ignoreFontColour = o.ignoreFontColour;
    overSavedBack = o.overSavedBack;
    startBold = o.startBold;
    startItalic = o.startItalic;
    startUnderline = o.startUnderline;
    startStrike = o.startStrike;
    endEllipsis = o.endEllipsis;
    useOwnFont = o.useOwnFont;
    textFormat = o.textFormat;
    ownFont = o.ownFont;
    drawRect = o.drawRect;
}

CXHtmlDraw::CXHtmlDraw() = default;

namespace
{
// Guards against reentry: while one Draw is running, any other call returns without drawing.
bool g_drawing = false;

struct FontState
{
    LONG height;
    std::string face;
};

void GrowHeight(LONG& h, int by)
{
    // Magnitude grows (or shrinks) whatever the sign convention of the height.
    h = h > 0 ? h + by : h - by;
}
} // namespace

void CXHtmlDraw::Draw(CDC* dc, const char* text, HtmlDrawRecord* rec, BOOL hot)
{
    if (g_drawing)
        return;
    if (!dc || !dc->IsValid() || !text || !rec || !*text)
        return;
    // A DC whose window no longer exists or is hidden draws nothing.
    if (CWnd* w = dc->GetWindow(); w && (!IsWindow(w->m_hWnd) || !w->IsWindowVisible()))
        return;
    RECT clip;
    if (dc->GetClipBox(&clip) == NULLREGION || ui::IsRectEmpty(rec->drawRect))
        return;
    g_drawing = true;
    const RECT dr = rec->drawRect;
    const int w = RectWidth(dr), h = RectHeight(dr);

    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap bmp;
    bmp.CreateBitmap(w, h);
    mem.SelectObject(&bmp);
    // On the first call, the screen area under drawRect is saved into the record. Later calls
    // start from that copy, so the text is drawn over the original backdrop rather than over the
    // previous text. The copy keeps the size it had on that first call.
    if (rec->overSavedBack)
    {
        if (!rec->savedBackDC)
        {
            rec->savedBackDC = std::make_unique<CDC>();
            rec->savedBackDC->CreateCompatibleDC(dc);
            rec->savedBackBitmap = std::make_unique<CBitmap>();
            rec->savedBackBitmap->CreateBitmap(w, h);
            rec->savedBackDC->SelectObject(rec->savedBackBitmap.get());
            rec->savedBackDC->BitBlt(0, 0, w, h, dc, dr.left, dr.top);
        }
        mem.BitBlt(0, 0, w, h, rec->savedBackDC.get(), 0, 0);
    }
    // The link rect starts as the whole drawRect. An anchor then sets its left and right edges,
    // and runs after the anchor's end set its bottom.
    rec->linkRect = dr;

    LOGFONT base;
    // Font order: the record's own font, then the DC's current font, and failing both, Tahoma at
    // height -11.
    if (rec->useOwnFont)
        base = rec->ownFont;
    else if (CFont* f = dc->GetCurrentFont(); f && f->GetLogFont(&base))
        ;
    else
    {
        base = LOGFONT();
        base.lfHeight = -11;
        std::strcpy(base.lfFaceName, "Tahoma");
    }
    FontState baseFont{base.lfHeight, base.lfFaceName};
    FontState font = baseFont;

    // The text is cut to m_maxLength bytes; a negative limit counts as 0, which leaves nothing to
    // draw but the background.
    std::string work(text, std::min(std::strlen(text), size_t(std::max(0, m_maxLength))));
    rec->linkAddress.clear();
    rec->linkClosed = 0;
    rec->linkHot = 0;
    rec->textRight = 0;

    // CLR_NONE stands for the system window text and window colours.
    const COLORREF defText = rec->textColour == CLR_NONE ? GetSysColor(COLOR_WINDOWTEXT) : rec->textColour;
    const COLORREF defBack = rec->backColour == CLR_NONE ? GetSysColor(COLOR_WINDOW) : rec->backColour;
    COLORREF textColour = defText, runBack = defBack;
    if (!rec->overSavedBack)
        mem.FillSolidRect(ui::MakeRect(0, 0, w, h), defBack);

    // These are counters, so <b><b>x</b></b> stays bold until the last close tag. Close tags
    // without a matching open tag never take a counter below zero.
    int bold = rec->startBold, italic = rec->startItalic, underline = rec->startUnderline,
        strike = rec->startStrike, sub = 0, sup = 0;
    bool inLink = false;
    int x = 0;

    for (const htmltext::Token& t : htmltext::Tokenize(htmltext::MarkEntities(work)))
    {
        switch (t.tag)
        {
        case Tag::Bold:
            ++bold;
            break;
        case Tag::Italic:
            ++italic;
            break;
        case Tag::Underline:
            ++underline;
            break;
        case Tag::Strike:
            ++strike;
            break;
        case Tag::EndBold:
            bold -= bold > 0;
            break;
        case Tag::EndItalic:
            italic -= italic > 0;
            break;
        case Tag::EndUnderline:
            underline -= underline > 0;
            break;
        case Tag::EndStrike:
            strike -= strike > 0;
            break;
        case Tag::Big:
        case Tag::EndSmall:
            // The size grows in magnitude: a height of -11 becomes -13, and 11 becomes 13. A
            // closing </small> grows the font just as <big> does.
            GrowHeight(font.height, 2);
            break;
        case Tag::EndBig:
        case Tag::Small:
            GrowHeight(font.height, -2);
            break;
        case Tag::Sub:
            ++sub;
            break;
        case Tag::Sup:
            ++sup;
            break;
        case Tag::EndSub:
            sub -= sub > 0;
            break;
        case Tag::EndSup:
            sup -= sup > 0;
            break;
        case Tag::Font:
            for (const htmltext::FontAttr& a : htmltext::ParseFontAttributes(t.attrs, true))
            {
                if (a.name == "COLOR")
                {
                    COLORREF c = htmltext::ParseColour(a.value, false);
                    if (!rec->ignoreFontColour)
                        textColour = c;
                }
                else if (a.name == "BGCOLOR")
                    runBack = htmltext::ParseColour(a.value, false);
                else if (a.name == "FACE")
                    font.face = a.value.substr(0, 31);
                else if (a.name == "SIZE")
                {
                    // Nested sizes add up: kept in a range where the sum cannot overflow.
                    const long step =
                        std::clamp(std::strtol(a.value.c_str(), nullptr, 10), -1000000L, 1000000L);
                    // The value is subtracted from the height. With a base of -11, SIZE=2 gives
                    // -13 (a larger font under negative heights) and SIZE=-1 gives -10.
                    font.height = LONG(std::clamp(long(font.height) - step, -1000000L, 1000000L));
                }
            }
            break;
        case Tag::EndFont:
            // The colours and font go back to the base values, not to those of an enclosing
            // <font>.
            textColour = defText;
            runBack = defBack;
            font = baseFont;
            break;
        case Tag::Anchor:
            // Each anchor replaces the previous address and left edge, so only the last link is
            // reported.
            rec->linkAddress = t.href;
            rec->linkRect.left = x + dr.left;
            textColour = rec->linkColour;
            runBack = defBack;
            font = baseFont;
            inLink = true;
            if (hot)
            {
                rec->linkHot = 1;
                ++underline;
            }
            break;
        case Tag::EndAnchor:
            // An </a> with no open anchor is ignored.
            if (inLink)
            {
                rec->linkRect.right = x + dr.left;
                rec->linkClosed = 1;
                if (hot)
                    underline -= underline > 0;
                textColour = defText;
                runBack = defBack;
                font = baseFont;
                inLink = false;
            }
            break;
        case Tag::VCenter:
        case Tag::EndVCenter:
            break;
        case Tag::Text:
        {
            htmltext::RunStyle st;
            st.height = font.height;
            st.face = font.face;
            st.weight = bold ? FW_BOLD : FW_NORMAL;
            st.italic = italic != 0;
            st.underline = underline != 0;
            st.strike = strike != 0;
            CFont runFont;
            htmltext::MakeRunFont(st, runFont);
            CFont* old = mem.SelectObject(&runFont);
            mem.SetTextColor(textColour);
            if (rec->textBackColour == CLR_NONE)
                mem.SetBkMode(TRANSPARENT);
            else
            {
                mem.SetBkMode(OPAQUE);
                mem.SetBkColor(rec->textBackColour);
            }
            wxString run = htmltext::RunToWx(t.text);
            int rw = mem.GetTextExtentW(run).cx;
            TEXTMETRIC tm;
            mem.GetTextMetrics(&tm);
            if (runBack != defBack && rec->textBackColour == CLR_NONE)
            {
                // The run's background is widened to cover overhang. It gets 1 extra pixel, plus 1
                // for italics, plus 2 for non-TrueType fonts. For example, an italic TrueType run
                // gets 2 extra pixels. The fill stops at the bitmap's width.
                int extra = 1 + (st.italic ? 1 : 0) + ((tm.tmPitchAndFamily & TMPF_TRUETYPE) ? 0 : 2);
                mem.FillSolidRect(ui::MakeRect(x, 0, std::min(x + rw + extra, w), h), runBack);
            }
            UINT format = rec->textFormat | (rec->endEllipsis ? DT_END_ELLIPSIS : 0);
            RECT rr = ui::MakeRect(x, 0, w, h);
            // Once a link has closed, the height of each later run, measured with DT_CALCRECT,
            // sets the link's bottom edge.
            if (rec->linkClosed)
            {
                RECT calc = rr;
                int th = mem.DrawTextW(run, &calc, format | DT_CALCRECT);
                rec->linkRect.bottom = rec->linkRect.top + th;
            }
            // Sub and sup move the run by half the ascent; when both are open, the two moves
            // cancel.
            int offset = tm.tmAscent / 2;
            if (sub)
                ui::OffsetRect(rr, 0, offset);
            if (sup)
                ui::OffsetRect(rr, 0, -offset);
            mem.DrawTextW(run, &rr, format);
            mem.SelectObject(old);
            // Runs are placed one after another on a single line from x=0, with no wrapping.
            x += rw;
            break;
        }
        }
    }
    // textRight is in the DC's coordinates, like linkRect.
    rec->textRight = x + dr.left;
    dc->BitBlt(dr.left, dr.top, w, h, &mem, 0, 0);
    mem.SelectObject(static_cast<CBitmap*>(nullptr));
    g_drawing = false;
}

size_t CXHtmlDraw::StripTags(const char* text, char* buffer, size_t bufferSize)
{
    if (!text)
        return 0;
    std::string s = htmltext::StripTags(text);
    // A null buffer asks only for the stripped length, without the terminator.
    if (!buffer)
        return s.size();
    if (bufferSize == 0)
        return 0;
    std::memset(buffer, 0, bufferSize);
    // The copy is cut to leave room for the terminator, and the memset makes sure it is there. For
    // example, a stripped length of 10 with bufferSize 5 copies 4 bytes and returns 4.
    size_t n = std::min(s.size(), bufferSize - 1);
    std::memcpy(buffer, s.data(), n);
    return n;
}

CXNamedColors::CXNamedColors(const char* text)
{
    std::string_view t = text ? text : "";
    DWORD v = 0;
    // Name lookup is tried only for text with no comma that is not a 7-character "#" value.
    // Everything else goes to the colour parser.
    if (t.find(',') == std::string_view::npos && !(t.size() == 7 && t[0] == '#') &&
        htmltext::LookupColourName(t, &v))
        m_value = v;
    else
        m_value = htmltext::ParseColour(t, false);
}

COLORREF CXNamedColors::GetRGB() const
{
    // A set high bit marks a system colour index. For example, 0x80000005 gives GetSysColor(5).
    return (m_value & 0x80000000u) ? GetSysColor(int(m_value & 0x7FFFFFFF)) : COLORREF(m_value);
}

CXHtmlDrawLink::CXHtmlDrawLink() = default;

BOOL CXHtmlDrawLink::OpenLink(const char* address, int, LPARAM argument)
{
    if (!address || !*address)
        return FALSE;
    std::string_view a = address;
    if (htmltext::StartsNoCase(a, 0, "APP:") || htmltext::StartsNoCase(a, 0, "\"APP:"))
    {
        // The prefix may be inside quotes. For example, "\"APP:name\"" becomes name after the
        // prefix is skipped and the trailing quote is removed.
        std::string name(a.substr(a[0] == '"' ? 5 : 4));
        if (!name.empty() && name.front() == '"')
            name.erase(0, 1);
        if (!name.empty() && name.back() == '"')
            name.pop_back();
        // The first command whose name matches, ignoring case, and whose window still exists gets
        // the message, with the caller's argument as lParam. If no command matches, the result is
        // FALSE.
        for (const AppCommand& c : m_commands)
            if (cp1251::CompareNoCase(c.name, name) == 0 && IsWindow(c.window))
            {
                SendMessage(c.window, c.message, c.wParam, argument);
                return TRUE;
            }
        return FALSE;
    }
    // Only web and mail addresses are opened, and only by the desktop's opener.
    if (!(htmltext::StartsNoCase(a, 0, "http://") || htmltext::StartsNoCase(a, 0, "https://") ||
          htmltext::StartsNoCase(a, 0, "mailto:")))
        return FALSE;
    return shell::ShellOpen(a) == shell::OpenResult::Started ? TRUE : FALSE;
}

BOOL CXHtmlDrawLink::ShowHandCursor(CWnd* wnd)
{
    // A null window is rejected.
    if (!wnd)
        return FALSE;
    wnd->SetCursorKind(1);
    return TRUE;
}

const char* FindNoCase(const char* text, const char* pattern)
{
    if (!text)
        return nullptr;
    // A null text gives null; a null or empty pattern matches at the very start of the text.
    if (!pattern || !*pattern)
        return text;
    size_t pos = htmltext::FindNoCase(text, pattern);
    return pos == std::string_view::npos ? nullptr : text + pos;
}

size_t ReplaceNoCase(const char* text, const char* pattern, const char* replacement, char* output)
{
    // Empty or null inputs, and text with no match, return 0 and leave output untouched. Otherwise
    // output must hold the replaced text and its terminator, because the length is not checked.
    if (!text || !pattern || !replacement || !output || !*text || !*pattern)
        return 0;
    std::string s = text;
    if (htmltext::ReplaceNoCase(s, pattern, replacement) == 0)
        return 0;
    std::memcpy(output, s.c_str(), s.size() + 1);
    return s.size();
}
