/*
 * Lays out and draws one line of HTML-subset markup as styled runs, and tracks the links in it.
 * PrepareOutput keeps the markup and measures it. DrawPreparedOutput lays it out again with the
 * current hover state, draws each run and records one rectangle per link. OnSetCursor,
 * OnLButtonDown and OnMouseMove hit-test only against those rectangles, so they find no link
 * before the first drawing. When the hot link changes, the registered repaint message is sent, and
 * the next Layout picks the hover style because it reads m_hotLink.
 */
#include "platform/ui/ppdrawer.h"

#include "platform/base/cp1251.h"
#include "platform/base/process.h"
#include "platform/ui/htmltext.h"

#include <wx/string.h>

#include <algorithm>
#include <cstring>

using htmltext::Tag;

CPPHtmlDrawer::CPPHtmlDrawer()
{
    // Read as a 0x00BBGGRR colour word, 0xFF0000 is pure blue. Plain and hovered links differ only
    // in the underline.
    m_link = ParseCss("color:0xFF0000; text-decoration:none");
    m_hover = ParseCss("color:0xFF0000; text-decoration:underline");
    // A negative height is a pixel height, the same form ParseCss stores for font-size. MakeFont
    // falls back to -11 when the body height is 0.
    m_body.height = -11;
    m_body.face = "Tahoma";
    m_disabledColour = GetSysColor(COLOR_BTNSHADOW);
}

void CPPHtmlDrawer::SetCallbackRepaint(HWND hwnd, UINT message)
{
    m_repaintWnd = hwnd;
    m_repaintMsg = message;
}

// Splits on ';' and each declaration at its first ':'. Only spaces are trimmed, and the property
// name is lower-cased. Declarations with no colon and unknown names are skipped. An empty string
// gives a default Style: no colour, height 0, underline -1.
CPPHtmlDrawer::Style CPPHtmlDrawer::ParseCss(const std::string& css)
{
    Style s;
    size_t pos = 0;
    while (pos < css.size())
    {
        size_t end = css.find(';', pos);
        if (end == std::string::npos)
            end = css.size();
        std::string decl = css.substr(pos, end - pos);
        // For the last declaration, end is css.size(), so pos moves past the end and the loop
        // stops.
        pos = end + 1;
        size_t colon = decl.find(':');
        if (colon == std::string::npos)
            continue;
        auto trim = [](std::string v)
        {
            while (!v.empty() && v.front() == ' ')
                v.erase(0, 1);
            while (!v.empty() && v.back() == ' ')
                v.pop_back();
            return v;
        };
        std::string name = cp1251::Lower(trim(decl.substr(0, colon)));
        std::string value = trim(decl.substr(colon + 1));
        if (name == "color")
        {
            bool ok = false;
            COLORREF c = 0;
            // The "0x" form needs exactly six hex digits, and strtoul must consume all of them.
            // For example, "0x00FF00" gives 0x00FF00 (green), while "0x0FF00" goes to
            // htmltext::ParseColour instead.
            if (value.size() == 8 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X'))
            {
                char* e = nullptr;
                unsigned long v = std::strtoul(value.c_str() + 2, &e, 16);
                ok = e && *e == 0;
                c = COLORREF(v & 0xFFFFFF);
            }
            else
                c = htmltext::ParseColour(value, false, &ok);
            if (ok)
            {
                s.hasColour = true;
                s.colour = c;
            }
        }
        else if (name == "font-size")
        {
            // The strips hand over the height of a font description: negative is pixels.
            int v = std::atoi(value.c_str());
            // A positive point size becomes pixels at 96 per inch, negated: "8pt" gives 8*96/72 =
            // 10, stored as -10. "0" or text that isn't a number gives -1. A negative value is
            // already a pixel height and is kept.
            s.height = v < 0 ? v : -std::max(1, v * 96 / 72);
        }
        else if (name == "font-family")
            s.face = value;
        else if (name == "font-weight")
            s.weight = std::atoi(value.c_str());
        else if (name == "font-style")
            s.italic = cp1251::Lower(value) == "italic";
        else if (name == "text-decoration")
            s.underline = cp1251::Lower(value) == "underline" ? 1 : 0;
    }
    return s;
}

// The tag name is lower-cased, and any tag other than body, a:link or a:hover is ignored.
void CPPHtmlDrawer::SetTagStyle(const std::string& tag, const std::string& css)
{
    Style s = ParseCss(css);
    std::string t = cp1251::Lower(tag);
    if (t == "body")
    {
        // Body replaces its whole style only when a face or a size is given. Otherwise only its
        // colour fields are copied, so a css without a colour clears the body colour, and weight
        // or style given alone are dropped.
        if (!s.face.empty() || s.height)
            m_body = s;
        else
            m_body.colour = s.colour, m_body.hasColour = s.hasColour;
    }
    else if (t == "a:link")
        m_link = s;
    else if (t == "a:hover")
        m_hover = s;
}

// Height and face always come from the body style, never from the run; only weight, italic and
// underline vary per run. The face name is copied to at most 31 characters.
void CPPHtmlDrawer::MakeFont(const Run& r, CFont& font) const
{
    LOGFONT lf;
    lf.lfHeight = m_body.height ? m_body.height : -11;
    lf.lfWeight = r.weight;
    lf.lfItalic = r.italic;
    lf.lfUnderline = r.underline;
    std::strncpy(lf.lfFaceName, m_body.face.empty() ? "Tahoma" : m_body.face.c_str(), 31);
    font.CreateFontIndirect(lf);
}

// Rebuilds m_runs and m_links from m_html on every call. Runs are placed left to right with
// cumulative x, and m_height becomes the tallest run's height. Bold, italic and underline are
// nesting counters that never drop below zero, so stray closing tags do nothing. Font colours form
// a stack whose base entry is never popped.
void CPPHtmlDrawer::Layout(CDC* dc)
{
    m_runs.clear();
    m_links.clear();
    COLORREF base = m_body.hasColour ? m_body.colour : GetSysColor(COLOR_WINDOWTEXT);
    std::vector<COLORREF> colours{base};
    // A body weight of 700 or more starts at one bold level, so a stray </b> can end the body's
    // bold.
    int bold = m_body.weight >= 700 ? 1 : 0, italic = m_body.italic ? 1 : 0, underline = 0;
    int link = -1;
    int x = 0;
    m_height = 0;
    for (const htmltext::Token& t : htmltext::Tokenize(htmltext::MarkEntities(m_html), {true}))
    {
        switch (t.tag)
        {
        case Tag::Bold:
            ++bold;
            break;
        case Tag::EndBold:
            bold -= bold > 0;
            break;
        case Tag::Italic:
            ++italic;
            break;
        case Tag::EndItalic:
            italic -= italic > 0;
            break;
        case Tag::Underline:
            ++underline;
            break;
        case Tag::EndUnderline:
            underline -= underline > 0;
            break;
        case Tag::Font:
        {
            COLORREF c = colours.back();
            for (const htmltext::FontAttr& a : htmltext::ParseFontAttributes(t.attrs, false))
                if (a.name == "COLOR")
                {
                    // The COLOR attribute goes through ParseCss, so both the 0x form and colour
                    // words are accepted. An unreadable value keeps the enclosing colour but is
                    // still pushed, so the matching </font> pops the right level.
                    Style s = ParseCss("color:" + a.value);
                    if (s.hasColour)
                        c = s.colour;
                }
            colours.push_back(c);
            break;
        }
        case Tag::EndFont:
            if (colours.size() > 1)
                colours.pop_back();
            break;
        case Tag::Anchor:
            // Links are numbered in order of appearance. A second <a> without a closing tag simply
            // makes the new link current.
            m_links.push_back(t.href);
            link = int(m_links.size()) - 1;
            break;
        case Tag::EndAnchor:
            link = -1;
            break;
        case Tag::Text:
        {
            Run r;
            r.text = htmltext::RunToWx(t.text).ToStdWstring();
            r.link = link;
            // The hover style applies only to the link whose index equals m_hotLink, which
            // OnMouseMove takes from the last drawing's rectangles.
            const Style* ls = link >= 0 ? (link == m_hotLink ? &m_hover : &m_link) : nullptr;
            r.colour = ls && ls->hasColour ? ls->colour : colours.back();
            r.weight = bold ? 700 : (m_body.weight ? m_body.weight : 400);
            r.italic = italic != 0;
            // The link style adds an underline only when its text-decoration was underline (1).
            // With none (0), only <u> underlines.
            r.underline = underline != 0 || (ls && ls->underline == 1);
            CFont font;
            MakeFont(r, font);
            CFont* old = dc->SelectObject(&font);
            // Each run is measured with its own font, so the widths match what DrawPreparedOutput
            // draws.
            SIZE s = dc->GetTextExtentW(wxString(r.text));
            dc->SelectObject(old);
            r.width = s.cx;
            r.x = x;
            x += s.cx;
            m_height = std::max<int>(m_height, s.cy);
            m_runs.push_back(r);
            break;
        }
        default:
            break; // <vcenter>: one line is always centred vertically
        }
    }
}

// The markup is kept even without a usable context, and the size is then zero. Otherwise the width
// is the right edge of the last run, cut to m_maxWidth when that is positive. For example, runs
// 0..40 and 40..90 give 90, or 80 with a maximum width of 80.
void CPPHtmlDrawer::PrepareOutput(CDC* dc, const std::string& html, SIZE* size)
{
    m_html = html;
    if (!dc || !dc->IsValid())
    {
        if (size)
            *size = SIZE();
        return;
    }
    Layout(dc);
    if (size)
    {
        int w = m_runs.empty() ? 0 : m_runs.back().x + m_runs.back().width;
        size->cx = m_maxWidth > 0 ? std::min(w, m_maxWidth) : w;
        size->cy = m_height;
    }
}

int CPPHtmlDrawer::DrawPreparedOutput(CDC* dc, const RECT* rc)
{
    if (!dc || !dc->IsValid() || !rc)
        return 0;
    Layout(dc); // the hover state may have changed since the measuring
    // Link rectangles are reset to empty, one per link, on every drawing.
    m_linkRects.assign(m_links.size(), RECT());
    int end = rc->left;
    dc->SetBkMode(TRANSPARENT);
    for (const Run& r : m_runs)
    {
        CFont font;
        MakeFont(r, font);
        CFont* old = dc->SelectObject(&font);
        dc->SetTextColor(m_enabled ? r.colour : m_disabledColour);
        // Each box reaches to rc->right and is centred vertically by DT_VCENTER. Runs are placed
        // by their measured x, not clipped to one another.
        RECT box = ui::MakeRect(rc->left + r.x, rc->top, rc->right, rc->bottom);
        dc->DrawTextW(wxString(r.text), &box, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        dc->SelectObject(old);
        end = std::min<int>(rc->right, rc->left + r.x + r.width);
        if (r.link >= 0)
        {
            RECT& lr = m_linkRects[size_t(r.link)];
            // A link split over several runs, as in "<a><b>x</b>y</a>", gets a single rectangle
            // from its first run's left edge to its last run's right edge. Runs come in rising x,
            // so only the right edge grows.
            if (ui::IsRectEmpty(lr))
                lr = ui::MakeRect(rc->left + r.x, rc->top, rc->left + r.x + r.width, rc->bottom);
            else
                lr.right = rc->left + r.x + r.width;
        }
    }
    // The result is rc->left when there are no runs, and it never exceeds rc->right.
    return end;
}

// Answers TRUE as soon as pt lies in any link rectangle of the last drawing. Without a window it
// still answers TRUE but changes no cursor.
BOOL CPPHtmlDrawer::OnSetCursor(CWnd* wnd, POINT pt)
{
    for (const RECT& r : m_linkRects)
        if (PtInRect(r, pt))
        {
            if (wnd)
                wnd->SetCursorKind(1);
            return TRUE;
        }
    return FALSE;
}

BOOL CPPHtmlDrawer::OnLButtonDown(POINT pt)
{
    for (size_t i = 0; i < m_linkRects.size(); ++i)
        if (PtInRect(m_linkRects[i], pt))
        {
            const std::string& a = m_links[i];
            // Schemes are compared without regard to case. A link with any other href answers
            // FALSE, and TRUE comes only when the shell reports that it started the target.
            if (htmltext::StartsNoCase(a, 0, "http://") || htmltext::StartsNoCase(a, 0, "https://") ||
                htmltext::StartsNoCase(a, 0, "mailto:"))
                return shell::ShellOpen(a) == shell::OpenResult::Started;
            return FALSE;
        }
    return FALSE;
}

// The loop does not stop at the first hit, so where rectangles overlap the last matching link
// becomes hot.
void CPPHtmlDrawer::OnMouseMove(POINT pt)
{
    int hot = -1;
    for (size_t i = 0; i < m_linkRects.size(); ++i)
        if (PtInRect(m_linkRects[i], pt))
            hot = int(i);
    // A repaint is asked for only on a change. With no repaint window, the new hover state shows
    // at the next drawing.
    if (hot != m_hotLink)
    {
        m_hotLink = hot;
        if (m_repaintWnd)
            ::SendMessage(m_repaintWnd, m_repaintMsg, 0, 0);
    }
}
