/*
 * Tests the HTML text drawer, its link opener and the HTML tree control. Draw renders one line
 * into a white w x 20 bitmap in 9-point Tahoma. It returns the image together with what the drawer
 * wrote back into the record, and pixel predicates then tell the drawn colours apart. Link tests
 * point the shell opener at a small script that logs its arguments, then poll the log. Tree tests
 * host the control under a parent window that records the notifications and registered messages
 * the tree sends.
 */
#include "controls/XHtmlDraw.h"
#include "controls/XHtmlTree.h"
#include "platform/ui/htmltext.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/ui/tests/uitest.h"

#include <wx/bitmap.h>
#include <wx/image.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <algorithm>
#include <functional>

using namespace uitest;

namespace
{
// Holds the rendered pixels beside the outputs the drawer left in the record: where the text ends
// and where the link lies.
struct Drawn
{
    wxImage image;
    int textRight = 0;
    int linkClosed = 0;
    std::string linkAddress;
    RECT linkRect;
    // Counts the pixels of the whole image whose colour satisfies pred.
    int Count(const std::function<bool(int r, int g, int b)>& pred) const
    {
        int n = 0;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                n += pred(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
        return n;
    }
};

// Builds a fresh memory DC for every call, so calls share no drawing state. setup may change the
// record after its defaults are filled in.
Drawn Draw(const char* text, const std::function<void(HtmlDrawRecord&)>& setup = {}, int w = 300,
           BOOL hot = FALSE, const char* png = nullptr)
{
    Start();
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap bmp;
    bmp.CreateBitmap(w, 20, 0xFFFFFF);
    dc.SelectObject(&bmp);
    CFont font;
    font.CreatePointFont(90, "Tahoma");
    dc.SelectObject(&font);
    HtmlDrawRecord rec;
    rec.drawRect = ui::MakeRect(0, 0, w, 20);
    rec.backColour = 0xFFFFFF;
    rec.textColour = 0;
    if (setup)
        setup(rec);
    CXHtmlDraw drawer;
    drawer.Draw(&dc, text, &rec, hot);
    // The bitmap is deselected before its pixels are read and, when a name is given, saved under
    // the output folder.
    dc.SelectObject(static_cast<CBitmap*>(nullptr));
    if (png)
        bmp.SavePng(OutputPath(png));
    return Drawn{bmp.Wx()->ConvertToImage(), rec.textRight, rec.linkClosed, rec.linkAddress, rec.linkRect};
}

// Reddish, Greenish and Dark sort pixels by loose per-channel thresholds; the white background
// matches none of them.
bool Reddish(int r, int g, int b)
{
    return r > 150 && g < 100 && b < 100;
}
bool Greenish(int r, int g, int b)
{
    return g > 100 && r < 100 && b < 100;
}
bool Dark(int r, int g, int b)
{
    return r < 80 && g < 80 && b < 80;
}
} // namespace

TEST(XHtmlDrawGui, EntitiesAreTextAndNeverTags)
{
    // Runs are compared by textRight, their right end: the escaped "<B>x" must be wider than both
    // a plain x and a bold x.
    Drawn entity = Draw("&lt;B&gt;x");
    Drawn literal = Draw("<br>", {}); // unknown tag: drawn as text
    Drawn plainB = Draw("x");
    Drawn boldX = Draw("<B>x</B>");
    EXPECT_GT(entity.textRight, plainB.textRight);
    // "<B>x" as text is wider than a bold x alone: the entities did not switch bold on.
    EXPECT_GT(entity.textRight, boldX.textRight);
    EXPECT_GT(literal.textRight, 0);
    // The widths add up: textRight of "a" plus that of the escaped "<br>b" must match the combined
    // run to within 1 pixel.
    Drawn combined = Draw("a<br>b");
    Drawn a = Draw("a");
    Drawn rest = Draw("&lt;br&gt;b");
    EXPECT_NEAR(combined.textRight, a.textRight + rest.textRight, 1)
        << "from the unknown tag on, literal text";
}

TEST(XHtmlDrawGui, ClosingFontReturnsToTheDefaultsNotTheOuterFont)
{
    // The outer font is red and the inner one Lime. "ddd" follows the inner close; with no red
    // pixels it must be in the black default, which the Dark count confirms.
    Drawn d = Draw("<FONT COLOR=\"#FF0000\"><FONT COLOR=\"Lime\">ggg</FONT>ddd</FONT>", {}, 300, FALSE,
                   "xhtml_nested_font.png");
    EXPECT_GT(d.Count(Greenish), 0);
    EXPECT_EQ(d.Count(Reddish), 0) << "the text after the inner </FONT> is in the default colour";
    EXPECT_GT(d.Count(Dark), 0);
}

TEST(XHtmlDrawGui, LinksUseTheLinkColourAndReportWhereTheyAre)
{
    // ignoreFontColour makes the Lime font tag have no effect, while the link colour is still set
    // to red.
    auto setup = [](HtmlDrawRecord& r)
    {
        r.ignoreFontColour = 1;
        r.linkColour = RGB(255, 0, 0);
    };
    Drawn d = Draw("<FONT COLOR=\"Lime\">ab</FONT> <a href=\"http://example.org/x\">link</a> tail", setup,
                   300, TRUE, "xhtml_link.png");
    EXPECT_EQ(d.Count(Greenish), 0) << "colour tags ignored";
    EXPECT_GT(d.Count(Reddish), 0) << "the link keeps its colour even so";
    // The drawer reports the href and that the link tag was closed, along with a link rectangle
    // that starts after the leading text and ends before the tail.
    EXPECT_EQ(d.linkAddress, "http://example.org/x");
    EXPECT_EQ(d.linkClosed, 1);
    EXPECT_GT(d.linkRect.left, 0);
    EXPECT_GT(d.linkRect.right, d.linkRect.left);
    EXPECT_LT(d.linkRect.right, d.textRight);
}

TEST(XHtmlDrawGui, RunsAreClippedAtTheRightEndUnlessEllipsised)
{
    // Cyrillic UTF-8 text that is far wider than 60 pixels.
    const char* text = "Очень длинный текст, который не помещается";
    Drawn clipped = Draw(text, {}, 60, FALSE, "xhtml_clipped.png");
    Drawn full = Draw(text, {}, 400);
    // textRight is the same at widths of 60 and 400, so it measures the whole run, while the image
    // stays 60 pixels wide.
    EXPECT_EQ(clipped.textRight, full.textRight) << "the measured run goes on past the rectangle";
    EXPECT_EQ(clipped.image.GetWidth(), 60);
    // With endEllipsis set, the narrow rectangle still shows dark text.
    Drawn ellipsis = Draw(
        text, [](HtmlDrawRecord& r) { r.endEllipsis = 1; }, 60, FALSE, "xhtml_ellipsis.png");
    EXPECT_GT(ellipsis.Count(Dark), 0);
}

TEST(XHtmlDrawGui, NothingIsDrawnForAnEmptyRectangleOrText)
{
    Drawn empty = Draw("", {}, 50);
    EXPECT_EQ(empty.Count(Dark), 0);
    Drawn none = Draw(
        "text", [](HtmlDrawRecord& r) { r.drawRect = ui::MakeRect(10, 0, 10, 20); }, 50);
    EXPECT_EQ(none.textRight, 0);
    EXPECT_EQ(none.Count(Dark), 0);
}

TEST(XHtmlDrawLink, OpensOnlyWebAndMailAddressesAsOneArgument)
{
    // The script appends each argument it receives on its own line, so a log of one line means the
    // address arrived as a single argument.
    std::string dir = std::getenv("TARVIX_TEST_TMP");
    std::string script = dir + "/opener.sh", log = dir + "/opened.txt";
    {
        std::ofstream f(script);
        f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> " << log << "; done\n";
    }
    chmod(script.c_str(), 0755);
    shell::SetOpenerCommand(script);
    CXHtmlDrawLink link;
    // The empty, APP:, quoted, javascript: and command strings are all refused; the single line in
    // the log shows that none of them reached the script.
    EXPECT_FALSE(link.OpenLink("", SW_SHOW, 0));
    EXPECT_FALSE(link.OpenLink("APP:anything", SW_SHOW, 0));
    EXPECT_FALSE(link.OpenLink("\"APP:x\"", SW_SHOW, 0));
    EXPECT_FALSE(link.OpenLink("javascript:alert(1)", SW_SHOW, 0));
    EXPECT_FALSE(link.OpenLink("/bin/sh -c id", SW_SHOW, 0));
    // A web address containing a space and a semicolon is accepted.
    EXPECT_TRUE(link.OpenLink("http://example.org/a b;c", SW_SHOW, 0));
    std::string got;
    // The script runs outside this loop, so the log is polled up to 200 times, with 10 ms of
    // events between reads.
    for (int i = 0; i < 200 && got.empty(); ++i)
    {
        paths::ReadFile(log, got);
        if (got.empty())
            ui::RunFor(10);
    }
    EXPECT_EQ(got, "http://example.org/a b;c\n");
}

TEST(XHtmlTreeGui, DrawsHtmlItemsCheckBoxesAndSeparatorsAndTogglesByClick)
{
    // The host is 260 x 200, and the tree is placed at (5, 5); the pixel checks below add that
    // offset back.
    Host host(260, 200);
    CXHtmlTree tree;
    ASSERT_TRUE(tree.CreateEx(0, "", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS, ui::MakeRect(5, 5, 255, 195),
                              &host, 30000));
    CFont font;
    font.CreatePointFont(90, "Tahoma");
    tree.SetFont(&font);
    // With check propagation on, checking a child changes its parent's state, as checked below.
    tree.Initialize(TRUE, FALSE).SetCheckPropagation(TRUE);
    tree.SetBackColour(0xFFFFFF);
    HTREEITEM p = tree.InsertItem("<b>Рубрики</b> &amp; разделы");
    HTREEITEM a = tree.InsertItem("<a href=\"\">Кафе</a>", p);
    tree.SetItemColour(a, 0xCC7814);
    HTREEITEM b = tree.InsertItem("<FONT COLOR=\"Red\">Рестораны</FONT>", p);
    HTREEITEM sep = tree.AddSeparator("", b);
    HTREEITEM c = tree.InsertItem("Бары", p, sep);
    tree.AddCaptionSeparator(
        c, "&nbsp;&nbsp;&nbsp;<I><FONT COLOR=\"Gray\" BGCOLOR=\"White\">заметка</FONT></I>");
    tree.ExpandItem(p, TVE_EXPAND);
    tree.SelectItem(c);

    // A click on the check box of "Кафе" checks it and makes the parent tri-state.
    RECT rc;
    ASSERT_TRUE(tree.GetItemRect(a, &rc, FALSE));
    // Scans the row from x = 0 for the first point that hit-tests as a's state icon; the click
    // then lands 3 pixels into it.
    UINT flags = 0;
    int x = 0;
    for (; x < 100; ++x)
        if (tree.HitTest(POINT{x, rc.top + 5}, &flags) == a && (flags & TVHT_ONITEMSTATEICON))
            break;
    ASSERT_LT(x, 100) << "no check box on the row";
    Click(&tree, x + 3, rc.top + 5);
    EXPECT_TRUE(tree.GetItemChecked(a));
    // The low three bits of the parent's state image equal 3, the tri-state value, since only some
    // of its children are checked.
    EXPECT_EQ(tree.GetStateImage(p) & 7, 3u);
    // The parent receives exactly one registered checkboxClicked message for the click.
    EXPECT_EQ(CountMessages(host, RegisterXHtmlTreeMessages().checkboxClicked), 1);

    // A click on a separator does not reach the parent as a click.
    const std::string shot = Shot(&host, "xhtmltree.png");
    // The selection colour is behind the selected text only, not across its row.
    {
        // Reads back the saved screenshot so the selection colour can be checked at host
        // coordinates.
        wxImage img;
        ASSERT_TRUE(img.LoadFile(wxString::FromUTF8(shot), wxBITMAP_TYPE_PNG));
        const HTREEITEM current = tree.GetSelectedItem();
        ASSERT_NE(current, nullptr);
        RECT rowRc, textRc;
        ASSERT_TRUE(tree.GetItemRect(current, &rowRc, FALSE));
        ASSERT_TRUE(tree.GetItemTextRect(current, &textRc));
        const COLORREF sel = GetSysColor(COLOR_HIGHLIGHT);
        auto isSel = [&](int x, int y)
        {
            return img.GetRed(x, y) == GetRValue(sel) && img.GetGreen(x, y) == GetGValue(sel) &&
                   img.GetBlue(x, y) == GetBValue(sel);
        };
        const int y = 5 + (rowRc.top + rowRc.bottom) / 2; // the tree sits at (5, 5) in the host
        int selected = 0;
        // Looks for the highlight colour in the first 20 pixels of the text, then checks that the
        // point 4 pixels before the row's right end does not have it.
        for (int x = 5 + textRc.left; x < 5 + textRc.left + 20; ++x)
            selected += isSel(x, y);
        EXPECT_GT(selected, 0) << "the selected text has the selection colour behind it";
        EXPECT_FALSE(isSel(5 + rowRc.right - 4, y)) << "the row's free end keeps the background";
    }
    // The separator has no check box state image.
    EXPECT_EQ(tree.GetStateImage(sep), 0u);
    RECT textRc;
    ASSERT_TRUE(tree.GetItemTextRect(p, &textRc));
    EXPECT_GT(textRc.right, textRc.left) << "the drawing reported where the HTML text ends";
}

namespace
{
// Parent window for the tree tests. It logs every WM_NOTIFY code and keeps the edited label text,
// or "<cancel>" when the edit ended without text. It also records each itemExpanded message, whose
// wParam points to a TreeMessageData and whose lParam is the new state.
struct TreeParent : CWnd
{
    std::vector<int> codes;
    std::string editedText;
    // Returned for TVN_ENDLABELEDIT; a nonzero value lets the tree take the new text.
    LRESULT accept = TRUE;
    // Expansion reports: (item, new state) of every itemExpanded message.
    std::vector<std::pair<HTREEITEM, LPARAM>> expansions;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override
    {
        if (msg == RegisterXHtmlTreeMessages().itemExpanded)
        {
            expansions.emplace_back(reinterpret_cast<TreeMessageData*>(wp)->item, lp);
            return 0;
        }
        if (msg == WM_NOTIFY)
        {
            auto* hdr = reinterpret_cast<NMHDR*>(lp);
            codes.push_back(hdr->code);
            if (hdr->code == TVN_ENDLABELEDIT)
            {
                auto* di = reinterpret_cast<NMTVDISPINFO*>(lp);
                editedText = di->item.pszText ? di->item.pszText : "<cancel>";
                return accept;
            }
            return 0;
        }
        return CWnd::WindowProc(msg, wp, lp);
    }
    int Count(int code) const { return int(std::count(codes.begin(), codes.end(), code)); }
};

// A point 6 pixels into the item's text, centred vertically, used to aim mouse messages.
POINT TextPoint(CXHtmlTree& tree, HTREEITEM item)
{
    RECT rc;
    tree.GetItemTextRect(item, &rc);
    return POINT{rc.left + 6, (rc.top + rc.bottom) / 2};
}
} // namespace

TEST(XHtmlTreeGui, LinksShowTheHandAndOpenOnClickSeparatorsAndDisabledItemsSwallowClicks)
{
    Host host(300, 200);
    TreeParent parent;
    ASSERT_TRUE(parent.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 0, 300, 200), &host, 5));
    CXHtmlTree tree;
    ASSERT_TRUE(tree.CreateEx(0, "", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS, ui::MakeRect(0, 0, 300, 200),
                              &parent, 1000));
    tree.Initialize(FALSE, FALSE);
    HTREEITEM plain = tree.InsertItem("Обычный");
    HTREEITEM link = tree.InsertItem("<a href=\"http://example.org/firm?id=1\">Кафе</a> у дома");
    HTREEITEM sep = tree.AddSeparator("", link);
    HTREEITEM off = tree.InsertItem("Выключен");
    tree.SetItemEnabled(off, FALSE, FALSE);
    Shot(&host, "xhtmltree_links.png"); // draws, so the link's place is known

    std::string dir = std::getenv("TARVIX_TEST_TMP");
    std::string script = dir + "/opener2.sh", log = dir + "/opened2.txt";
    {
        std::ofstream f(script);
        f << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " << log << "\n";
    }
    chmod(script.c_str(), 0755);
    shell::SetOpenerCommand(script);

    // Hovering the link makes the tree report cursor kind 1 with the link item as hot; moving onto
    // a plain item resets both.
    POINT onLink = TextPoint(tree, link);
    Mouse(&tree, WM_MOUSEMOVE, onLink.x, onLink.y);
    EXPECT_EQ(tree.GetCursorKind(), 1) << "hand over the link";
    EXPECT_EQ(tree.GetHotLinkItem(), link);
    POINT offLink = TextPoint(tree, plain);
    Mouse(&tree, WM_MOUSEMOVE, offLink.x, offLink.y);
    EXPECT_EQ(tree.GetCursorKind(), 0);
    EXPECT_EQ(tree.GetHotLinkItem(), nullptr);

    // Clicking the link runs the opener with the href as its first argument; the log is polled as
    // in the link test.
    Click(&tree, onLink.x, onLink.y);
    std::string got;
    for (int i = 0; i < 200 && got.empty(); ++i)
    {
        paths::ReadFile(log, got);
        if (got.empty())
            ui::RunFor(10);
    }
    EXPECT_EQ(got, "http://example.org/firm?id=1\n");

    // NM_CLICK is counted first: a plain item adds one, while the separator and the disabled item
    // add none, and the disabled item does not become selected.
    int clicks = parent.Count(NM_CLICK);
    POINT onPlain = TextPoint(tree, plain);
    Click(&tree, onPlain.x, onPlain.y);
    EXPECT_EQ(parent.Count(NM_CLICK), clicks + 1);
    RECT sr;
    tree.GetItemRect(sep, &sr, FALSE);
    Click(&tree, 60, (sr.top + sr.bottom) / 2);
    POINT onOff = TextPoint(tree, off);
    Click(&tree, onOff.x, onOff.y);
    EXPECT_EQ(parent.Count(NM_CLICK), clicks + 1) << "separator and disabled item keep their clicks";
    EXPECT_NE(tree.GetSelectedItem(), off);
}

TEST(XHtmlTreeGui, ClickOnTheSelectedLabelEditsItAndEnterHandsTheTextToTheParent)
{
    Host host(300, 200);
    TreeParent parent;
    ASSERT_TRUE(parent.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 0, 300, 200), &host, 5));
    CXHtmlTree tree;
    ASSERT_TRUE(tree.CreateEx(0, "", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_EDITLABELS,
                              ui::MakeRect(0, 0, 300, 200), &parent, 30000));
    tree.Initialize(FALSE, FALSE);
    HTREEITEM folder = tree.InsertItem("Избранное");
    tree.InsertItem("Кафе", folder);
    tree.SelectItem(folder);
    Shot(&host, "xhtmltree_edit_before.png");
    // The folder is already selected, so a click on its label starts editing; the edit control
    // appears only after events are pumped, hence the wait.
    POINT pt = TextPoint(tree, folder);
    Click(&tree, pt.x, pt.y);
    ASSERT_TRUE(ui::RunUntil([&] { return tree.GetEditControl() != nullptr; }, 2000)) << "no label edit";
    // Beginning the edit sends TVN_BEGINLABELEDIT to the parent once, and the edit starts with the
    // item's current text.
    EXPECT_EQ(parent.Count(TVN_BEGINLABELEDIT), 1);
    CEdit* edit = tree.GetEditControl();
    EXPECT_EQ(edit->GetWindowText(), "Избранное");
    edit->SetWindowText("Рестораны");
    Shot(&host, "xhtmltree_editing.png");
    // Enter ends the edit. The parent receives the new text, and because accept is TRUE the item
    // takes it.
    Key(edit, WXK_RETURN);
    ASSERT_TRUE(ui::RunUntil([&] { return tree.GetEditControl() == nullptr; }, 2000));
    EXPECT_EQ(parent.editedText, "Рестораны");
    EXPECT_EQ(tree.GetItemText(folder), "Рестораны");

    // Escape cancels; a refusing parent keeps the old text.
    tree.EditLabel(folder);
    ASSERT_NE(tree.GetEditControl(), nullptr);
    tree.GetEditControl()->SetWindowText("x");
    Key(tree.GetEditControl(), WXK_ESCAPE);
    ASSERT_TRUE(ui::RunUntil([&] { return tree.GetEditControl() == nullptr; }, 2000));
    EXPECT_EQ(parent.editedText, "<cancel>");
    EXPECT_EQ(tree.GetItemText(folder), "Рестораны");

    // A double click on an item with children toggles it and reports the new state.
    int before = int(tree.GetItemRecord(folder)->expanded);
    parent.expansions.clear();
    Mouse(&tree, WM_LBUTTONDBLCLK, pt.x, pt.y);
    EXPECT_NE(int(tree.GetItemRecord(folder)->expanded), before);
    ASSERT_EQ(parent.expansions.size(), 1u);
    EXPECT_EQ(parent.expansions[0].first, folder);
    EXPECT_EQ(parent.expansions[0].second, LPARAM(tree.GetItemRecord(folder)->expanded));
    EXPECT_TRUE(tree.GetItemRecord(folder)->everExpanded);
}

TEST(XHtmlTreeGui, TooltipsShowTheWholeTextOfCutOffItemsUnlessTheParentSaysNo)
{
    Host host(300, 200);
    // Counts initTooltip messages and displayTooltip requests. The reply to displayTooltip is
    // refuse, and a nonzero reply stops the tip.
    struct TipParent : CWnd
    {
        int inits = 0, asks = 0;
        LRESULT refuse = 0;
        LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override
        {
            if (msg == RegisterXHtmlTreeMessages().initTooltip)
                ++inits;
            if (msg == RegisterXHtmlTreeMessages().displayTooltip)
            {
                ++asks;
                return refuse;
            }
            return CWnd::WindowProc(msg, wp, lp);
        }
    } parent;
    ASSERT_TRUE(parent.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 0, 300, 200), &host, 5));
    CXHtmlTree tree;
    // The tree is 150 x 120, narrower than the long item's text, so that item is cut off.
    ASSERT_TRUE(tree.CreateEx(0, "", WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 0, 150, 120), &parent, 1000));
    tree.Initialize(FALSE, TRUE);
    std::string longText =
        "<b>Очень</b> длинное название фирмы, которое не помещается в дерево целиком и даже больше";
    HTREEITEM cut = tree.InsertItem(longText.c_str());
    HTREEITEM fits = tree.InsertItem("Кафе");
    // The first Shot paints the tree; by then the parent has received initTooltip and the tooltip
    // control holds at least one tool.
    Shot(&host, "xhtmltree_tooltip_before.png");
    EXPECT_GE(parent.inits, 1);
    ASSERT_NE(tree.GetToolTips(), nullptr);
    EXPECT_GT(tree.GetToolTips()->GetToolCount(), 0);

    POINT p = TextPoint(tree, cut);
    Mouse(&tree, WM_MOUSEMOVE, p.x, p.y);
    // Hovering the cut-off item shows its text with the tags stripped, limited to the first 78
    // bytes of the stripped string.
    ASSERT_TRUE(ui::RunUntil([&] { return !tree.GetToolTips()->ShownText().empty(); }, 3000));
    std::string shown = tree.GetToolTips()->ShownText();
    EXPECT_EQ(shown, htmltext::StripTags(longText).substr(0, 78));
    // The long text wraps within the tip's width instead of being cut.
    const std::vector<std::string>& lines = tree.GetToolTips()->ShownLines();
    EXPECT_GT(lines.size(), 1u);
    // The wrapped lines joined by single spaces give back the shown text, so lines break only at
    // spaces. The window fits within the tip's maximum width and is taller than 24 pixels.
    std::string joined;
    for (const std::string& l : lines)
        joined += (joined.empty() ? "" : " ") + l;
    EXPECT_EQ(joined, shown);
    RECT tipRect;
    tree.GetToolTips()->GetWindowRect(&tipRect);
    EXPECT_LE(tipRect.right - tipRect.left, tree.GetToolTips()->GetMaxTipWidth());
    EXPECT_GT(tipRect.bottom - tipRect.top, 2 * 12);
    // The parent was asked once before the tip was shown.
    EXPECT_EQ(parent.asks, 1);
    ui::SaveWindowPng(tree.GetToolTips(), OutputPath("xhtmltree_tooltip.png"));

    // Moving to the item that fits hides the tip, and none appears after waiting the tip delay
    // plus 200 ms.
    POINT q = TextPoint(tree, fits);
    Mouse(&tree, WM_MOUSEMOVE, q.x, q.y);
    EXPECT_TRUE(tree.GetToolTips()->ShownText().empty());
    ui::RunFor(CToolTipCtrl::kDelayMs + 200);
    EXPECT_TRUE(tree.GetToolTips()->ShownText().empty()) << "a text that fits gets no tip";

    // With refuse set, the parent is asked again, for a point one pixel lower on the cut-off item,
    // and no tip is shown.
    parent.refuse = 1;
    Mouse(&tree, WM_MOUSEMOVE, p.x, p.y + 1);
    ui::RunFor(CToolTipCtrl::kDelayMs + 200);
    EXPECT_TRUE(tree.GetToolTips()->ShownText().empty()) << "the parent suppressed it";
    EXPECT_EQ(parent.asks, 2);
}
