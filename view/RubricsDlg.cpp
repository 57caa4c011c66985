/*
 * Runs the rubric catalogue dialog and its filter field, a CPromptEdit that shows a prompt text
 * while it is empty and unfocused. The dialog registers its layout and pictures once per process.
 * It rebuilds the tree from rubrics::BuildTreeLines whenever the filter text changes or the rubric
 * list is replaced, and it maps tree items back to rubric ids through m_itemRubric. m_openOnSelect
 * is off while the tree is rebuilt, so the selection changes this causes open nothing. A leaf the
 * user selects goes to m_openRubric, and a radius change sends the selected leaf to
 * m_openRubricInCircle.
 */
#include "view/RubricsDlg.h"

#include "platform/base/cp1251.h"
#include "platform/ui/gdi.h"
#include "view/HouseFilter.h"

#include <wx/image.h>
#include <wx/textctrl.h>

namespace
{
// The pictures of an open group (315) and of a rubric (316), 16 x 16, on the
// mask colour 0xFFFF00; the closed group (314) is the program's folder picture.
void RegisterRubricBitmaps()
{
    // done is set only once a GUI exists, so a call made before that still registers the pictures
    // later.
    static bool done = false;
    if (done || !ui::HaveGui())
        return;
    done = true;
    // paint fills a 16 x 16 image pixel by pixel with the row of colours whose index the shade
    // function returns, which must be 0 to 4.
    auto paint = [](const std::function<int(int, int)>& shade)
    {
        wxImage img(16, 16);
        const unsigned char colours[][3] = {
            {0, 255, 255}, {196, 150, 40}, {250, 222, 150}, {90, 120, 170}, {255, 255, 255}};
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const unsigned char* c = colours[shade(x, y)];
                img.SetRGB(x, y, c[0], c[1], c[2]);
            }
        return img;
    };
    // An open folder: the back leaf and a slanted front.
    ui::RegisterBitmapResource(315, paint(
                                        [](int x, int y)
                                        {
                                            // The back leaf covers rows 3 to 13 and columns 1 to
                                            // 12, with a notch above row 5 right of column 6. The
                                            // front's edges move one column left for every three
                                            // rows above row 13, which draws the slant.
                                            if (y >= 3 && y <= 13 && x >= 1 && x <= 12 && (y >= 5 || x <= 6))
                                            {
                                                const bool front =
                                                    y >= 7 && x >= 3 - (13 - y) / 3 && x <= 14 - (13 - y) / 3;
                                                if (front)
                                                    return y == 7 || y == 13 ? 1 : 2;
                                                return x == 1 || y == 3 || y == 5 ? 1 : 2;
                                            }
                                            if (y >= 7 && y <= 13 && x >= 3 && x <= 14 - (13 - y) / 3)
                                                return y == 7 || y == 13 ? 1 : 2;
                                            return 0;
                                        }));
    // A rubric: a sheet with lines.
    ui::RegisterBitmapResource(316, paint(
                                        [](int x, int y)
                                        {
                                            if (x < 3 || x > 12 || y < 1 || y > 14)
                                                return 0;
                                            if (x == 3 || x == 12 || y == 1 || y == 14)
                                                return 3;
                                            if ((y == 4 || y == 7 || y == 10) && x >= 5 && x <= 10)
                                                return 3;
                                            return 4;
                                        }));
}

// The prompt colour follows the system colours and is read again on WM_SYSCOLORCHANGE.
COLORREF PromptColour(int mode)
{
    switch (mode)
    {
    case 1:
        return GetSysColor(COLOR_HIGHLIGHT);
    case 2:
        return GetSysColor(COLOR_GRAYTEXT);
    case 3:
        return GetSysColor(COLOR_HOTLIGHT);
    default:
        return GetSysColor(COLOR_WINDOWTEXT);
    }
}
} // namespace

// --- prompt edit ---------------------------------------------------------------

CPromptEdit::CPromptEdit(std::string prompt, bool restore, int colourMode)
    : m_prompt(std::move(prompt)), m_restore(restore), m_colourMode(colourMode),
      m_promptColour(PromptColour(colourMode))
{
}

void CPromptEdit::SetPrompt(const std::string& prompt, bool restore, int colourMode)
{
    SetPromptText(prompt);
    m_restore = restore;
    SetPromptColourMode(colourMode);
}

void CPromptEdit::SetPromptText(const std::string& prompt)
{
    // The new prompt replaces an empty field or the old prompt, never typed text.
    const bool showing = IsPromptShown() || suggest::Trim(GetWindowText()).empty();
    m_prompt = prompt;
    // Only an existing, unfocused field shows the new prompt at once. A focused field gets it back
    // on losing focus, and only if m_restore is set.
    if (showing && m_hWnd && GetFocusWnd() != this)
        ShowPromptText();
}

bool CPromptEdit::IsPromptShown() const
{
    // The trimmed text is compared with the prompt ignoring case, so a typed copy of the prompt
    // also counts as the prompt.
    return m_hWnd && cp1251::CompareNoCase(suggest::Trim(GetWindowText()), m_prompt) == 0;
}

void CPromptEdit::SetPromptColourMode(int mode)
{
    m_colourMode = mode;
    m_promptColour = PromptColour(mode);
    ApplyColour();
}

int CPromptEdit::GetTrimmedText(std::string& out) const
{
    out = m_hWnd ? suggest::Trim(GetWindowText()) : std::string();
    return static_cast<int>(out.size());
}

void CPromptEdit::ShowPromptText()
{
    SetWindowText(m_prompt);
    ApplyColour();
}

void CPromptEdit::ClearPrompt()
{
    // Only the prompt is wiped; typed text stays.
    if (IsPromptShown())
        SetWindowText("");
    ApplyColour();
}

void CPromptEdit::ApplyColour()
{
    auto* t = dynamic_cast<wxTextCtrl*>(GetNative());
    if (!t)
        return;
    // The prompt colour is used only while the prompt is shown and the field lacks focus. Typed
    // text, or a focused field, uses the window text colour.
    const COLORREF c =
        IsPromptShown() && GetFocusWnd() != this ? m_promptColour : GetSysColor(COLOR_WINDOWTEXT);
    t->SetForegroundColour(wxColour(GetRValue(c), GetGValue(c), GetBValue(c)));
    t->Refresh();
}

LRESULT CPromptEdit::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    // Focus or a click wipes the prompt before the base edit handles the message.
    case WM_SETFOCUS:
    case WM_LBUTTONDOWN:
        ClearPrompt();
        break;
    case WM_KILLFOCUS:
    {
        std::string text;
        // On losing focus, an empty field gets the prompt back only with m_restore; otherwise only
        // the colour is refreshed.
        if (m_restore && GetTrimmedText(text) == 0)
            ShowPromptText();
        else
            ApplyColour();
        break;
    }
    case WM_SYSCOLORCHANGE:
        m_promptColour = PromptColour(m_colourMode);
        ApplyColour();
        break;
    default:
        break;
    }
    return CEdit::WindowProc(msg, wp, lp);
}

BOOL CPromptEdit::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN && msg->hwnd == m_hWnd)
    {
        if (msg->wParam == VK_TAB)
        {
            // Tab moves focus to m_next and Shift+Tab to m_prev, where the high bit of GetKeyState
            // means the key is held. The key still reaches the base class afterwards.
            CPromptEdit* target = (GetKeyState(VK_SHIFT) & 0x8000) ? m_prev : m_next;
            if (target)
                target->SetFocus();
        }
        else if (msg->wParam == VK_RETURN && m_defaultCommand)
        {
            // Return sends the parent m_defaultCommand as a WM_COMMAND, with m_defaultWindow as
            // lParam, but only when a command is set.
            if (CWnd* parent = GetParent())
                parent->SendMessage(WM_COMMAND, m_defaultCommand, LPARAM(m_defaultWindow));
        }
    }
    return CEdit::PreTranslateMessage(msg);
}

// --- dialog --------------------------------------------------------------------

void CRubricsDlg::RegisterLayout()
{
    // The layout is registered once per process under kTemplateId, before any dialog is created
    // from that template.
    static bool done = false;
    if (done)
        return;
    done = true;
    DialogLayout layout;
    layout.caption = "Каталог организаций";
    layout.size = SIZE{320, 520};
    using Item = DialogLayout::Item;
    layout.items.push_back(
        {Item::Static, kLabelId, WS_CHILD | WS_VISIBLE, ui::MakeRect(5, 8, 60, 23), "Рубрика:"});
    layout.items.push_back({Item::Edit, kFilterId, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP,
                            ui::MakeRect(60, 5, 315, 25), ""});
    layout.items.push_back({Item::Custom, kTreeId,
                            WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES |
                                TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                            ui::MakeRect(5, 30, 315, 515), ""});
    ui::RegisterDialogLayout(kTemplateId, layout);
}

CRubricsDlg::CRubricsDlg(CWnd* parent) : CDialog(kTemplateId, parent)
{
    RegisterLayout();
}

void CRubricsDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kTreeId, m_tree);
    DDX_Control(dx, kFilterId, m_filter);
    DDX_Control(dx, kLabelId, m_label);
}

BOOL CRubricsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Mode 2 draws the prompt in the grey-text system colour, and true brings it back when the
    // field is left empty.
    m_filter.SetPrompt(kPrompt, true, 2);
    RECT rc;
    GetClientRect(&rc);
    Layout(rc.right, rc.bottom);
    m_tree.Initialize(FALSE, FALSE).SetCheckPropagation(FALSE).SetHtmlDrawing(TRUE).SetItemImages(TRUE);
    RegisterRubricBitmaps();
    m_images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 1);
    // The order 314, 316, 315 gives image indexes 0, 1 and 2. The tree uses these as 0 for a
    // closed group, 1 for a rubric and 2 for an open group.
    for (UINT id : {314u, 316u, 315u})
    {
        // A missing picture keeps its place, so the indexes stay those of the tree.
        CBitmap bmp;
        if (!bmp.LoadBitmap(id))
            bmp.CreateBitmap(16, 16, 0xFFFF00);
        m_images.Add(&bmp, 0xFFFF00);
    }
    m_tree.SetImageList(&m_images, TVSIL_NORMAL);
    // The selection changes made by filling and clearing the tree must open no rubric.
    m_openOnSelect = false;
    FillTree();
    m_tree.SelectItem(nullptr);
    m_openOnSelect = true;
    m_filter.SetFocus();
    if (m_hookRadius)
        m_hookRadius(this);
    return TRUE;
}

void CRubricsDlg::Layout(int width, int height)
{
    // Each control moves only once its window exists. Sizes are held at 1 or more, so a client 50
    // wide still gives the filter width 1 rather than -15.
    if (m_label.GetSafeHwnd())
        m_label.MoveWindow(5, 8, 55, 15);
    if (m_filter.GetSafeHwnd())
        m_filter.MoveWindow(60, 5, std::max(1, width - 65), 20);
    if (m_tree.GetSafeHwnd())
        m_tree.MoveWindow(5, 30, std::max(1, width - 10), std::max(1, height - 35));
}

int32_t CRubricsDlg::RubricOf(HTREEITEM item) const
{
    // Items with no rubric behind them, such as alias lines, give -1.
    const auto it = m_itemRubric.find(item);
    return it == m_itemRubric.end() ? -1 : it->second;
}

bool CRubricsDlg::IsLeaf(int32_t idr) const
{
    // The id is looked up again in the current list and no pointer is kept, so a replaced list
    // cannot leave one dangling. An unknown id or no list gives false.
    const RubricRecord* r = m_rubrics ? rubrics::FindRubric(*m_rubrics, idr) : nullptr;
    return r && r->children.empty();
}

void CRubricsDlg::FillTree()
{
    if (!m_tree.GetSafeHwnd())
        return;
    m_tree.DeleteAllItems();
    m_itemRubric.clear();
    // The old items are gone, so the first selection in the new tree is never mistaken for a
    // repeat.
    m_lastNotified = nullptr;
    if (!m_rubrics)
        return;
    const std::vector<rubrics::TreeLine> lines = rubrics::BuildTreeLines(*m_rubrics, m_state);
    // items maps each line index to its tree item, so a line's parent index finds the item to
    // insert under.
    std::vector<HTREEITEM> items(lines.size(), nullptr);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const rubrics::TreeLine& line = lines[i];
        // Alias lines get no entry in m_itemRubric, so selecting one opens nothing. An alias line
        // is skipped when the line before it got no item.
        if (line.idr == -1)
        {
            // The alias line right after its rubric, under the same parent.
            if (i > 0 && items[i - 1])
                items[i] = m_tree.InsertHtmlItem(items[i - 1], line.html.c_str());
            continue;
        }
        // When a parent failed to insert, its slot holds nullptr and the child goes to the root
        // instead.
        const HTREEITEM parent = line.parent < 0 ? TVI_ROOT : items[size_t(line.parent)];
        const HTREEITEM item = m_tree.InsertItem(line.text.c_str(), parent ? parent : TVI_ROOT);
        items[i] = item;
        if (!item)
            continue;
        m_itemRubric[item] = line.idr;
        // The cast through uint32_t keeps -1 from being sign-extended into the item data.
        m_tree.SetItemData(item, uintptr_t(uint32_t(line.idr)));
        if (line.leaf)
        {
            m_tree.SetItemHtml(item, line.html.c_str());
            m_tree.SetItemColour(item, rubrics::kLeafColour);
            m_tree.SetItemImage(item, 1, 1);
        }
        else
            m_tree.SetItemImage(item, 0, 0);
    }
}

void CRubricsDlg::Rematch()
{
    m_state.Clear();
    // A field still showing its prompt is not matched, so the state stays cleared and the tree is
    // unfiltered.
    if (m_rubrics && m_lastText != m_filter.GetPromptText())
        rubrics::MatchRubrics(*m_rubrics, m_lastText, m_state);
}

void CRubricsDlg::OnRubricsReplaced()
{
    // The item handles, m_lastNotified and the old state all belong to the old list, so they are
    // dropped. The last filter text is then matched again against the new list.
    m_openOnSelect = false;
    if (m_tree.GetSafeHwnd())
        m_tree.DeleteAllItems();
    m_itemRubric.clear();
    m_lastNotified = nullptr;
    m_state.Clear();
    Rematch();
    FillTree();
    if (m_tree.GetSafeHwnd())
    {
        // A filter that matched opens the whole tree; otherwise the tree stays collapsed.
        if (m_state.shown.empty())
            m_tree.CollapseAll();
        else
            m_tree.ExpandAll();
    }
    m_openOnSelect = true;
}

void CRubricsDlg::OnFilterChanged()
{
    const std::string text = m_filter.GetWindowText();
    // When the last text was the prompt, the change is only recorded. Wiping the prompt to "" on
    // focus therefore triggers no filtering, and neither does writing the prompt back.
    if (m_lastText == m_filter.GetPromptText())
    {
        m_lastText = text;
        return;
    }
    m_lastText = text;
    if (text == m_filter.GetPromptText())
        return;
    m_openOnSelect = false;
    // One character or none shows the whole tree, collapsed.
    if (text.size() <= 1)
    {
        m_state.Clear();
        FillTree();
        m_tree.CollapseAll();
    }
    else
    {
        // With no match shown stays empty, so the full tree is listed, but collapsed.
        const bool matched = m_rubrics && rubrics::MatchRubrics(*m_rubrics, text, m_state);
        FillTree();
        if (matched)
            m_tree.ExpandAll();
        else
            m_tree.CollapseAll();
    }
    m_openOnSelect = true;
}

void CRubricsDlg::OnSelChanged(HTREEITEM item)
{
    // m_lastNotified is updated even while opening is off. Selecting the same item again, or a
    // second notice for it, therefore opens nothing.
    const bool repeated = item == m_lastNotified;
    m_lastNotified = item;
    if (!m_openOnSelect || !item || repeated)
        return;
    const int32_t idr = RubricOf(item);
    if (idr != -1 && IsLeaf(idr) && m_openRubric)
        m_openRubric(idr);
}

void CRubricsDlg::OnRadiusChanged(std::string)
{
    // This acts only while the dialog is visible, and only for a selected leaf.
    if (!m_hWnd || !IsWindowVisible() || !m_tree.GetSafeHwnd())
        return;
    const int32_t idr = RubricOf(m_tree.GetSelectedItem());
    if (idr != -1 && IsLeaf(idr) && m_openRubricInCircle)
        m_openRubricInCircle(idr);
}

LRESULT CRubricsDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_SIZE:
        Layout(LOWORD(lp), HIWORD(lp));
        break;
    // Wheel messages are swallowed here and never reach CDialog::WindowProc.
    case WM_MOUSEWHEEL:
        return 0;
    case WM_COMMAND:
        if (LOWORD(wp) == kFilterId && HIWORD(wp) == EN_CHANGE)
        {
            OnFilterChanged();
            return 0;
        }
        break;
    case WM_NOTIFY:
    {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
        if (hdr && hdr->idFrom == kTreeId && hdr->code == TVN_SELCHANGED)
        {
            OnSelChanged(reinterpret_cast<const NMTREEVIEW*>(lp)->itemNew.hItem);
            return 0;
        }
        break;
    }
    default:
        // wp points to the item's TreeMessageData. A non-zero lp gives the group image 2 and zero
        // gives it image 0, and items without children keep their image.
        if (msg == RegisterXHtmlTreeMessages().itemExpanded && wp)
        {
            const auto* data = reinterpret_cast<const TreeMessageData*>(wp);
            if (data->item && m_tree.ItemHasChildren(data->item))
                m_tree.SetItemImage(data->item, lp ? 2 : 0, lp ? 2 : 0);
            return 0;
        }
        break;
    }
    return CDialog::WindowProc(msg, wp, lp);
}
