/*
 * Wraps the tree control so each item has a record in m_records, keyed by HTREEITEM, that holds
 * the item's markup text, its checked, enabled and separator flags, and, under smart check, counts
 * of its descendants. The native control holds only plain text. Custom draw hides that text, and
 * DrawItemPost redraws each row from the record through CXHtmlDraw. A check change runs
 * SetItemChecked, then setBranch, then HandChange, then RefreshStateImage, which keeps the counts
 * and the state images in step. State image indexes are 1 unchecked, 2 checked, 3 mixed, plus 4
 * when disabled and plus 8 when hot. While m_busy is set, GetItemRecord returns null, so item
 * methods do nothing while records are being cleared.
 */
#include "controls/XHtmlTree.h"

#include "controls/ThemeLibrary.h"
#include "platform/base/cp1251.h"
#include "platform/ui/htmltext.h"

#include <algorithm>
#include <cstring>

namespace
{
// kHotTimer polls whether the pointer has left the client area so hot checkbox and link state can
// be dropped. kEditTimer delays label editing after a click until the button is released.
constexpr uintptr_t kHotTimer = 1, kEditTimer = 2;

// Replaces the four entities case-insensitively. "&amp;" goes last so text that decodes to an
// entity stays as text: "&amp;lt;" does not match "&lt;", and the final step turns it into "&lt;",
// not "<".
std::string DecodeFourEntities(std::string s)
{
    htmltext::ReplaceNoCase(s, "&nbsp;", " ");
    htmltext::ReplaceNoCase(s, "&lt;", "<");
    htmltext::ReplaceNoCase(s, "&gt;", ">");
    htmltext::ReplaceNoCase(s, "&amp;", "&");
    return s;
}

// Tags removed only: entities stay as written.
std::string RemoveTags(std::string_view s)
{
    // Each "<" up to the next ">" is dropped. The first "<" with no ">" after it is kept, and so
    // is every later "<". For example, "a<b>c<d" gives "ac<d".
    std::string out;
    bool closeLeft = true; // once no ">" follows, none follows a later "<" either
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] == '<' && closeLeft)
        {
            size_t close = s.find('>', i + 1);
            if (close != std::string_view::npos)
            {
                i = close;
                continue;
            }
            closeLeft = false;
        }
        out += s[i];
    }
    return out;
}

// Any "<" or "&" counts as markup, so plain text that contains an ampersand also takes the HTML
// drawing path.
bool IsHtml(const std::string& s)
{
    return s.find('<') != std::string::npos || s.find('&') != std::string::npos;
}

// Whole-word search uses this test on the characters just before and just after a hit.
bool IsWordChar(char c)
{
    return c == '_' || cp1251::IsAlpha(c);
}

// The mouse pointer in the window's client coordinates.
POINT CursorIn(const CWnd& wnd)
{
    // Reads the live pointer position, not the one stored in the message being handled.
    POINT pt;
    GetCursorPos(&pt);
    wnd.ScreenToClient(&pt);
    return pt;
}
} // namespace

// The function-local static registers the four names on the first call only, and later calls
// return the same ids. The constructor calls it so the ids exist before anything is sent.
const XHtmlTreeMessages& RegisterXHtmlTreeMessages()
{
    static const XHtmlTreeMessages ids{RegisterWindowMessage("WM_XHTMLTREE_CHECKBOX_CLICKED"),
                                       RegisterWindowMessage("WM_XHTMLTREE_ITEM_EXPANDED"),
                                       RegisterWindowMessage("WM_XHTMLTREE_DISPLAY_TOOLTIP"),
                                       RegisterWindowMessage("WM_XHTMLTREE_INIT_TOOLTIP")};
    return ids;
}

XHTMLTREEDATA::XHTMLTREEDATA() = default;
XHTMLTREEDATA::~XHTMLTREEDATA() = default;

// Colours are resolved at once so drawing works before Initialize is called.
CXHtmlTree::CXHtmlTree()
{
    RegisterXHtmlTreeMessages();
    ReloadColours();
}

// Destroying the window here runs the WM_DESTROY handling, which clears m_records while the object
// is still whole.
CXHtmlTree::~CXHtmlTree()
{
    if (m_hWnd)
        DestroyWindow();
}

// Native tooltips are turned off; tips come from m_toolTip, whose tools RebuildTools lays out.
BOOL CXHtmlTree::PreCreateWindow(CREATESTRUCT& cs)
{
    cs.style |= TVS_NOTOOLTIPS;
    return TRUE;
}

// A TVS_CHECKBOXES style becomes the m_checkBoxes flag, and the style bit is removed. State images
// then come from the list that BuildCheckBoxes makes, which has the hot and disabled variants the
// indexes above refer to.
void CXHtmlTree::PreSubclassWindow()
{
    if (m_style & TVS_CHECKBOXES)
        m_checkBoxes = 1;
    m_style = (m_style & ~TVS_CHECKBOXES) | TVS_NOTOOLTIPS | TVS_DISABLEDRAGDROP;
    if (m_checkBoxes)
        BuildCheckBoxes();
}

// An override of CLR_NONE means the matching system colour is used. The other colours always come
// from the system, so WM_SYSCOLORCHANGE only needs to call this again.
void CXHtmlTree::ReloadColours()
{
    m_backColour = m_backOverride == CLR_NONE ? GetSysColor(COLOR_WINDOW) : m_backOverride;
    m_textColour = m_textOverride == CLR_NONE ? GetSysColor(COLOR_WINDOWTEXT) : m_textOverride;
    m_disabledTextColour = GetSysColor(COLOR_GRAYTEXT);
    m_selectionBackColour = GetSysColor(COLOR_HIGHLIGHT);
    m_selectionTextColour = GetSysColor(COLOR_HIGHLIGHTTEXT);
    m_separatorColour = GetSysColor(COLOR_GRAYTEXT);
    m_back = m_backColour;
}

// The images are drawn against m_backColour as it is at build time, in a memory DC that is
// compatible with the screen.
void CXHtmlTree::BuildCheckBoxes()
{
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    BuildCheckBoxImageList(&dc, m_checkBoxImages, m_checkBoxSize, m_backColour);
    SetImageList(&m_checkBoxImages, TVSIL_STATE);
}

// Resets every option and returns *this so calls can be chained.
CXHtmlTree& CXHtmlTree::Initialize(BOOL checkBoxes, BOOL toolTips)
{
    m_busy = 1;
    DeleteAllItems();
    // DeleteAllItems clears m_busy when it finishes, so the flag is set again to keep
    // GetItemRecord returning null until setup ends below.
    m_busy = 1;
    m_toolTip.reset();
    SetImageList(nullptr, TVSIL_STATE);
    m_checkBoxImages.DeleteImageList();
    m_checkBoxes = checkBoxes;
    m_toolTipsOn = toolTips;
    m_smartCheck = 0;
    m_selectOnCheck = 1;
    m_htmlDrawing = 1;
    m_rightMargin = 0;
    m_checkBoxSize = 16;
    m_layoutChanged = 1;
    m_hotLinkItem = m_hotCheckItem = nullptr;
    ReloadColours();
    if (m_toolTipsOn)
    {
        m_toolTip = std::make_unique<CToolTipCtrl>();
        m_toolTip->Create(this);
    }
    if (m_checkBoxes)
        BuildCheckBoxes();
    m_busy = 0;
    return *this;
}

// Returns the previous resolved colour, not the previous override. Passing CLR_NONE makes the tree
// follow the system window colour again.
COLORREF CXHtmlTree::SetBackColour(COLORREF c)
{
    COLORREF old = m_backColour;
    m_backOverride = c;
    m_backColour = c == CLR_NONE ? GetSysColor(COLOR_WINDOW) : c;
    m_back = m_backColour;
    Invalidate();
    return old;
}

COLORREF CXHtmlTree::SetTextColour(COLORREF c)
{
    COLORREF old = m_textColour;
    m_textOverride = c;
    m_textColour = c == CLR_NONE ? GetSysColor(COLOR_WINDOWTEXT) : c;
    Invalidate();
    return old;
}

// Returns null while m_busy is set, for a null handle, and for items with no record, such as items
// inserted past these InsertItem overloads. All item methods check for that null.
XHTMLTREEDATA* CXHtmlTree::GetItemRecord(HTREEITEM item) const
{
    if (m_busy || !item)
        return nullptr;
    auto it = m_records.find(item);
    return it == m_records.end() ? nullptr : it->second.get();
}

// The state image index is kept in bits 12 to 15 of the item state, so the shift gives a value
// from 0 to 15.
UINT CXHtmlTree::GetStateImage(HTREEITEM item) const
{
    return GetItemState(item, TVIS_STATEIMAGEMASK) >> 12;
}

// Under smart check, a parent's image comes from its counts. Separators do not count toward the
// total. With 5 descendants, 1 of them a separator, 4 checked gives image 2, 0 gives 1, and 2
// gives 3. Plus 8 is kept only when the item is m_hotCheckItem and already shows the hot bit.
// Separators get 0, which means no image.
void CXHtmlTree::RefreshStateImage(HTREEITEM item)
{
    XHTMLTREEDATA* r = GetItemRecord(item);
    if (!r)
        return;
    UINT image = 0;
    if (!r->separator)
    {
        if (m_smartCheck && r->descendants > 0)
        {
            int all = r->descendants - r->separatorDescendants;
            image = r->checkedDescendants == 0 ? 1 : (r->checkedDescendants == all ? 2 : 3);
        }
        else
            image = r->checked ? 2 : 1;
        if (!r->enabled)
            image += 4;
        else if (item == m_hotCheckItem && (GetStateImage(item) & 8))
            image += 8;
    }
    SetItemState(item, INDEXTOSTATEIMAGEMASK(image), TVIS_STATEIMAGEMASK);
}

// Keeps the low three bits (check state and disabled) and sets or clears the hot bit 8. Separators
// and disabled items are left alone.
void CXHtmlTree::SetHotBit(HTREEITEM item, bool hot)
{
    XHTMLTREEDATA* r = GetItemRecord(item);
    if (!r || r->separator || !r->enabled)
        return;
    UINT image = GetStateImage(item) & 7;
    SetItemState(item, INDEXTOSTATEIMAGEMASK(image + (hot ? 8 : 0)), TVIS_STATEIMAGEMASK);
}

// Goes to the parent, or else the owner. The data lives on the stack, so the receiver may use it
// only while SendMessage is running.
void CXHtmlTree::SendRegistered(UINT msg, HTREEITEM item, LPARAM lp)
{
    CWnd* target = GetParent() ? GetParent() : GetOwner();
    if (!target || !IsWindow(target->m_hWnd))
        return;
    TreeMessageData data;
    data.tree = m_hWnd;
    data.id = m_id;
    data.item = item;
    target->SendMessage(msg, WPARAM(&data), lp);
}

// Hands a change of checked descendants up the ancestors of `from`; an
// ancestor whose own check flips adds itself to the change it hands on.
void CXHtmlTree::HandChange(int delta, HTREEITEM from)
{
    // Example: parent P has 2 non-separator descendants and 1 is checked. Checking the other one
    // sends delta +1, which makes P's count 2, equal to 2, so P becomes checked. P's grandparent
    // then receives +2, because P itself is now a checked descendant. The walk stops at the first
    // ancestor with no record.
    for (HTREEITEM p = GetParentItem(from); p; p = GetParentItem(p))
    {
        XHTMLTREEDATA* r = GetItemRecord(p);
        if (!r)
            break;
        r->checkedDescendants = std::max(0, r->checkedDescendants + delta);
        int before = r->checked;
        r->checked = r->checkedDescendants == r->descendants - r->separatorDescendants;
        RefreshStateImage(p);
        if (r->checked != before)
            delta += r->checked ? 1 : -1;
    }
}

// Builds the record from the template, if there is one, and copies only the draw parameters. The
// record is stored only after the native insert succeeds, so a failed insert leaves no record.
HTREEITEM CXHtmlTree::InsertItem(const TVINSERTSTRUCT* tvis, const XHTMLTREEDATA* templ)
{
    if (!tvis)
        return nullptr;
    auto rec = std::make_unique<XHTMLTREEDATA>();
    if (templ)
    {
        rec->checked = templ->checked;
        rec->enabled = templ->enabled;
        rec->separator = templ->separator;
        rec->keepColours = templ->keepColours;
        rec->draw.CopyParameters(templ->draw);
    }
    rec->treeWindow = m_hWnd;
    TVINSERTSTRUCT ins = *tvis;
    // pszText ends up pointing into native, so native must outlive the CTreeCtrl::InsertItem call
    // below.
    std::string native = ins.item.pszText ? ins.item.pszText : "";
    if (m_stripNativeTags)
        native = htmltext::StripTags(native);
    if (ins.item.mask & TVIF_TEXT)
        ins.item.pszText = native.c_str();
    // Separators get no image. A checked item shows 2 only when checkboxes are on, and 4 is added
    // for a disabled item.
    UINT image = rec->separator ? 0 : ((rec->checked && m_checkBoxes) ? 2 : 1) + (rec->enabled ? 0 : 4);
    ins.item.mask |= TVIF_STATE;
    ins.item.state = (ins.item.state & ~TVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(image);
    ins.item.stateMask |= TVIS_STATEIMAGEMASK;
    // Without images, the item gets I_IMAGENONE_TREE. GetItemTextRect and DrawItemPost test for
    // that value when they work out where the text starts.
    if (!m_imagesOn)
    {
        ins.item.mask |= TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        ins.item.iImage = ins.item.iSelectedImage = I_IMAGENONE_TREE;
    }
    HTREEITEM h = CTreeCtrl::InsertItem(&ins);
    if (!h)
        return nullptr;
    bool checked = rec->checked != 0;
    // Smart-check example: a checked parent with one checked child (1 of 1) gets an unchecked
    // leaf. It then has 2 descendants, and HandChange(0) finds 1 is not 2, unchecks the parent,
    // and passes -1 further up.
    m_records[h] = std::move(rec);
    if (m_smartCheck)
    {
        for (HTREEITEM p = GetParentItem(h); p; p = GetParentItem(p))
            if (XHTMLTREEDATA* r = GetItemRecord(p))
                ++r->descendants;
        // The new leaf's state goes up like a check change: it may break a fully checked parent.
        HandChange(checked ? 1 : 0, h);
    }
    return h;
}

// The record keeps the text as given, tags included. The native copy may have been stripped,
// depending on m_stripNativeTags.
HTREEITEM CXHtmlTree::InsertItem(const char* text, HTREEITEM parent, HTREEITEM after)
{
    TVINSERTSTRUCT tvis;
    tvis.hParent = parent;
    tvis.hInsertAfter = after;
    tvis.item.mask = TVIF_TEXT;
    tvis.item.pszText = text;
    HTREEITEM h = InsertItem(&tvis, nullptr);
    if (XHTMLTREEDATA* r = GetItemRecord(h))
        r->text = text ? text : "";
    return h;
}

// Inserts the new item as the next sibling of an item that has a record. SetItemHtml then stores
// the markup and replaces the native text with its plain form.
HTREEITEM CXHtmlTree::InsertHtmlItem(HTREEITEM after, const char* html)
{
    if (!GetItemRecord(after))
        return nullptr;
    HTREEITEM parent = GetParentItem(after);
    HTREEITEM h = InsertItem(html, parent ? parent : TVI_ROOT, after);
    if (h)
        SetItemHtml(h, html);
    return h;
}

// Placement: with no after item, the separator is the first child of the root. If after has
// children and is expanded, it becomes after's first child (insertAfter stays TVI_FIRST).
// Otherwise it is the sibling right after after.
HTREEITEM CXHtmlTree::AddSeparator(const char* text, HTREEITEM after)
{
    std::string t = text ? text : "";
    HTREEITEM parent = TVI_ROOT, insertAfter = TVI_FIRST;
    if (after)
    {
        XHTMLTREEDATA* r = GetItemRecord(after);
        if (ItemHasChildren(after) && r && r->expanded)
            parent = after;
        else
        {
            HTREEITEM p = GetParentItem(after);
            parent = p ? p : TVI_ROOT;
            insertAfter = after;
        }
    }
    XHTMLTREEDATA templ;
    templ.separator = 1;
    std::string native = DecodeFourEntities(RemoveTags(t));
    TVINSERTSTRUCT tvis;
    tvis.hParent = parent;
    tvis.hInsertAfter = insertAfter;
    tvis.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    tvis.item.pszText = native.c_str();
    tvis.item.iImage = tvis.item.iSelectedImage = I_IMAGENONE_TREE;
    // Stripping is paused so the already decoded plain text reaches the control unchanged, and the
    // saved setting is restored right after.
    int strip = m_stripNativeTags;
    m_stripNativeTags = 0;
    HTREEITEM h = InsertItem(&tvis, &templ);
    m_stripNativeTags = strip;
    if (!h)
        return nullptr;
    // The record exists here because the insert succeeded. It keeps the raw text, which
    // DrawItemPost draws from.
    m_records[h]->text = t;
    // Clears the state image so a separator never shows a checkbox.
    SetItemState(h, 0, TVIS_STATEIMAGEMASK);
    // Each ancestor counts one more separator, which keeps separators out of the totals that smart
    // check compares.
    for (HTREEITEM p = GetParentItem(h); p; p = GetParentItem(p))
        if (XHTMLTREEDATA* r = GetItemRecord(p))
        {
            ++r->separatorDescendants;
            RefreshStateImage(p);
        }
    return h;
}

// Disabled with keepColours, the caption is drawn in its own colours and cannot be selected. The
// result is TRUE whatever AddSeparator returned, and for a null handle SetItemEnabled does
// nothing.
BOOL CXHtmlTree::AddCaptionSeparator(HTREEITEM after, const char* text)
{
    HTREEITEM h = AddSeparator(text, after);
    SetItemEnabled(h, FALSE, TRUE);
    return TRUE;
}

// Separators are refused. The record and the native control both get the same string, so any tags
// also appear in the native text that search and tips read.
BOOL CXHtmlTree::SetItemText(HTREEITEM item, const char* text)
{
    XHTMLTREEDATA* r = GetItemRecord(item);
    if (!r || r->separator)
        return FALSE;
    r->text = text ? text : "";
    return CTreeCtrl::SetItemText(item, text);
}

// The record keeps the markup. The native control gets the markup with tags removed and the four
// entities decoded, and that is the text search and GetItemPlainText read.
BOOL CXHtmlTree::SetItemHtml(HTREEITEM item, const char* html)
{
    XHTMLTREEDATA* r = GetItemRecord(item);
    if (!r || r->separator)
        return FALSE;
    r->text = html ? html : "";
    return CTreeCtrl::SetItemText(item, DecodeFourEntities(RemoveTags(r->text)).c_str());
}

// The colour lives in the record's draw parameters. CLR_NONE falls back to the tree's text colour
// at draw time. Returns 0 when the item has no record.
COLORREF CXHtmlTree::SetItemColour(HTREEITEM item, COLORREF colour)
{
    XHTMLTREEDATA* r = GetItemRecord(item);
    if (!r)
        return 0;
    COLORREF old = r->draw.textColour;
    r->draw.textColour = colour;
    Invalidate();
    return old;
}

// Returns the previous enabled flag. The low two bits keep the check look: image 10 (checked and
// hot) gives 2, and disabling it gives 6. The hot bit is dropped. A zero, as on an item that had
// no image, is rebuilt from the checked flag.
BOOL CXHtmlTree::SetItemEnabled(HTREEITEM item, BOOL enable, BOOL keepColours)
{
    XHTMLTREEDATA* r = GetItemRecord(item);
    if (!r)
        return FALSE;
    BOOL old = r->enabled;
    r->enabled = enable ? 1 : 0;
    r->keepColours = keepColours ? 1 : 0;
    if (!r->separator)
    {
        UINT image = GetStateImage(item) & 3;
        if (!image)
            image = r->checked ? 2 : 1;
        SetItemState(item, INDEXTOSTATEIMAGEMASK(image + (enable ? 0 : 4)), TVIS_STATEIMAGEMASK);
    }
    return old;
}

BOOL CXHtmlTree::GetItemEnabled(HTREEITEM item) const
{
    XHTMLTREEDATA* r = GetItemRecord(item);
    return r && r->enabled;
}

BOOL CXHtmlTree::GetItemChecked(HTREEITEM item) const
{
    XHTMLTREEDATA* r = GetItemRecord(item);
    return r && r->checked;
}

// Does nothing when checkboxes are off, or for a disabled item, a separator or an unknown item.
// change is how far the ancestors' checked counts move. Checking adds the item and its unchecked
// descendants: with 3 descendants, 1 of them checked, change is 3 - 1 + 1 = 3. Unchecking removes
// the item and its checked descendants.
void CXHtmlTree::SetItemChecked(HTREEITEM item, BOOL checkedIn)
{
    XHTMLTREEDATA* r = GetItemRecord(item);
    if (!m_checkBoxes || !r || !r->enabled || r->separator)
        return;
    int s = checkedIn ? 1 : 0;
    int before = r->checked;
    int change = s ? r->descendants - r->checkedDescendants + 1 : -(r->checkedDescendants + 1);
    r->checked = s;
    RefreshStateImage(item);
    if (m_smartCheck && before != s)
    {
        // The whole branch follows, disabled items excepted.
        std::function<void(HTREEITEM)> setBranch = [&](HTREEITEM h)
        {
            XHTMLTREEDATA* d = GetItemRecord(h);
            if (!d || !d->enabled || d->separator)
                return;
            d->checked = s;
            d->checkedDescendants = s ? std::max(0, d->descendants - d->separatorDescendants) : 0;
            UINT keep = GetStateImage(h) & 0xC;
            SetItemState(h, INDEXTOSTATEIMAGEMASK((s ? 2 : 1) | keep), TVIS_STATEIMAGEMASK);
            for (HTREEITEM c = GetChildItem(h); c; c = GetNextSiblingItem(c))
                setBranch(c);
        };
        setBranch(item);
        HandChange(change, item);
    }
    // Sent on every accepted call, even when the state did not change and when smart check is off.
    // lParam carries the new state as 0 or 1.
    SendRegistered(RegisterXHtmlTreeMessages().checkboxClicked, item, s);
}

// Reads the native text. Texts of three characters or fewer are returned without stripping.
std::string CXHtmlTree::GetItemPlainText(HTREEITEM item, BOOL stripTags) const
{
    if (!GetItemRecord(item))
        return {};
    std::string native = GetItemText(item);
    if (stripTags && native.size() > 3)
        return htmltext::StripTags(native);
    return native;
}

// Each ancestor loses one descendant, and one checked or separator descendant when that applies,
// with every count floored at zero. Unlike HandChange, the walk skips ancestors without a record
// instead of stopping there.
void CXHtmlTree::RecountAfterRemoval(HTREEITEM parent, bool wasChecked, bool wasSeparator)
{
    for (HTREEITEM p = parent; p; p = GetParentItem(p))
    {
        XHTMLTREEDATA* r = GetItemRecord(p);
        if (!r)
            continue;
        r->descendants = std::max(0, r->descendants - 1);
        if (wasChecked)
            r->checkedDescendants = std::max(0, r->checkedDescendants - 1);
        if (wasSeparator)
            r->separatorDescendants = std::max(0, r->separatorDescendants - 1);
        if (m_smartCheck && r->descendants > 0)
            r->checked = r->checkedDescendants == r->descendants - r->separatorDescendants;
        RefreshStateImage(p);
    }
}

// TVI_ROOT deletes everything, and a null handle returns FALSE. Children are deleted first, one at
// a time, so every count drops once per item. The loop stops if a child fails, instead of trying
// the same child again forever.
BOOL CXHtmlTree::DeleteItem(HTREEITEM item)
{
    if (!item || item == TVI_ROOT)
        return item == TVI_ROOT ? DeleteAllItems() : FALSE;
    while (HTREEITEM c = GetChildItem(item))
        if (!DeleteItem(c))
            break;
    XHTMLTREEDATA* r = GetItemRecord(item);
    if (r)
    {
        // Only non-separator items count as checked, matching how the counts were raised.
        bool checked = r->checked && !r->separator, separator = r->separator != 0;
        // Counts were kept only while smart check was on; they stay consistent either way.
        RecountAfterRemoval(GetParentItem(item), checked, separator);
        // Clears any stored handle that points at this item before the handle becomes invalid.
        if (m_hotLinkItem == item)
            m_hotLinkItem = nullptr;
        if (m_hotCheckItem == item)
            m_hotCheckItem = nullptr;
        if (m_lastSelectedItem == item)
            m_lastSelectedItem = nullptr;
        m_busy = 1;
        m_records.erase(item);
        m_busy = 0;
    }
    return CTreeCtrl::DeleteItem(item);
}

// Collapses first, which may select the root and notify the parent. After that, m_busy hides all
// records while the native delete and the clear run together.
BOOL CXHtmlTree::DeleteAllItems()
{
    if (GetCount())
        CollapseAll();
    m_busy = 1;
    CTreeCtrl::DeleteAllItems();
    m_records.clear();
    m_hotLinkItem = m_hotCheckItem = m_lastSelectedItem = m_clickedItem = nullptr;
    m_busy = 0;
    return TRUE;
}

// Selecting the current item returns TRUE and sends nothing.
BOOL CXHtmlTree::SelectItem(HTREEITEM item)
{
    if (!item)
    {
        // No item clears the selection, and the next selection of any item is allowed again.
        m_lastSelectedItem = nullptr;
        return CTreeCtrl::SelectItem(nullptr);
    }
    if (item == GetSelectedItem())
        return TRUE;
    XHTMLTREEDATA* r = GetItemRecord(item);
    if (r && r->enabled)
    {
        // A TVN_SELCHANGED with only the new item filled in is sent before the selection happens.
        // The parent's handler may destroy the window, so the handle is checked afterwards.
        NMTREEVIEW nm;
        nm.hdr.hwndFrom = m_hWnd;
        nm.hdr.idFrom = m_id;
        nm.hdr.code = TVN_SELCHANGED;
        nm.itemNew.hItem = item;
        CWnd* target = GetParent() ? GetParent() : GetOwner();
        HWND self = m_hWnd;
        if (target)
            target->SendMessage(WM_NOTIFY, m_id, LPARAM(&nm));
        if (!IsWindow(self))
            return FALSE;
        // The native selection is then reflected back as TVN_SELCHANGING, where OnChildNotify
        // records or vetoes it.
        return CTreeCtrl::SelectItem(item);
    }
    // For a disabled or unknown item, the current selection is set again and FALSE is returned.
    if (HTREEITEM cur = GetSelectedItem())
        CTreeCtrl::SelectItem(cur);
    return FALSE;
}

// The record's expanded flag is tracked only for enabled items with children. The parent hears
// itemExpanded only when the flag really changes. CTreeCtrl::Expand runs in every case.
BOOL CXHtmlTree::ExpandItem(HTREEITEM item, UINT code)
{
    XHTMLTREEDATA* r = GetItemRecord(item);
    if (r && r->enabled && ItemHasChildren(item))
    {
        int before = r->expanded;
        if (code == TVE_COLLAPSE || code == TVE_COLLAPSERESET)
            r->expanded = 0;
        else if (code == TVE_TOGGLE)
            r->expanded = !r->expanded;
        else if (code == TVE_EXPAND)
            r->expanded = 1;
        if (r->expanded)
            r->everExpanded = 1;
        if (r->expanded != before)
            SendRegistered(RegisterXHtmlTreeMessages().itemExpanded, item, r->expanded);
    }
    return CTreeCtrl::Expand(item, code);
}

// Parent before children, so each level is open before its children are expanded.
void CXHtmlTree::ExpandBranch(HTREEITEM item)
{
    if (!ItemHasChildren(item))
        return;
    ExpandItem(item, TVE_EXPAND);
    for (HTREEITEM c = GetChildItem(item); c; c = GetNextSiblingItem(c))
        ExpandBranch(c);
}

// Children before parent, so each inner level is collapsed while it is still shown.
void CXHtmlTree::CollapseBranch(HTREEITEM item)
{
    if (!ItemHasChildren(item))
        return;
    for (HTREEITEM c = GetChildItem(item); c; c = GetNextSiblingItem(c))
        CollapseBranch(c);
    ExpandItem(item, TVE_COLLAPSE);
}

void CXHtmlTree::ExpandSubtree(HTREEITEM item)
{
    ExpandBranch(item);
}

void CXHtmlTree::CollapseSubtree(HTREEITEM item)
{
    CollapseBranch(item);
}

// Keeps the selection, or the root if nothing is selected, and redraw is off during the expansion.
// Scroll bar 1 is the vertical one and 0 the horizontal one. The view goes to the top, is scrolled
// to the kept item, then goes to the left edge.
void CXHtmlTree::ExpandAll()
{
    HTREEITEM keep = GetSelectedItem() ? GetSelectedItem() : GetRootItem();
    if (!keep)
        return;
    SetRedraw(FALSE);
    for (HTREEITEM h = GetRootItem(); h; h = GetNextSiblingItem(h))
        ExpandBranch(h);
    SelectItem(keep);
    SetScrollPos(1, 0);
    EnsureVisible(keep);
    SetScrollPos(0, 0);
    SetRedraw(TRUE);
}

// Selecting the root goes through SelectItem, so the parent may receive a TVN_SELCHANGED.
void CXHtmlTree::CollapseAll()
{
    for (HTREEITEM h = GetRootItem(); h; h = GetNextSiblingItem(h))
        CollapseBranch(h);
    if (HTREEITEM root = GetRootItem())
        SelectItem(root);
    SetScrollPos(0, 0);
    UpdateWindow();
}

// Steps through items in the order m_store gives. The search starts after start, or after the
// selection, or at the first item when there is neither. It stops on reaching start again, so
// start itself is never returned, and it visits at most GetCount items.
HTREEITEM CXHtmlTree::SearchItems(const char* textIn, BOOL matchCase, BOOL down, BOOL wholeWord, BOOL wrap,
                                  HTREEITEM start)
{
    if (!textIn || !*textIn || !GetRootItem())
        return nullptr;
    std::string text = matchCase ? std::string(textIn) : cp1251::Lower(textIn);
    if (!start)
        start = GetSelectedItem();
    auto next = [&](HTREEITEM h) -> HTREEITEM
    {
        HTREEITEM n = h ? (down ? m_store.NextInOrder(h) : m_store.PrevInOrder(h)) : nullptr;
        return n;
    };
    const HTREEITEM first = down ? GetRootItem() : m_store.LastInOrder();
    HTREEITEM cand = start ? next(start) : first;
    if (!cand)
    {
        if (!wrap)
            return nullptr;
        cand = first;
    }
    for (size_t visited = 0, total = GetCount(); cand && visited < total; ++visited)
    {
        if (cand == start)
            return nullptr; // all the way round
        // Matches only the first 199 characters of the tag-stripped native text.
        std::string t = htmltext::StripTags(GetItemText(cand)).substr(0, 199);
        if (!matchCase)
            t = cp1251::Lower(t);
        size_t pos = t.find(text);
        // For whole words, each hit is tried in turn. In "concat cat", "cat" at 3 follows "n" and
        // is skipped. The next search starts at 6 and finds "cat" at 7, with a space before it and
        // the end after it, so it is accepted.
        while (pos != std::string::npos)
        {
            bool before = pos > 0 && IsWordChar(t[pos - 1]);
            bool after = pos + text.size() < t.size() && IsWordChar(t[pos + text.size()]);
            if (!wholeWord || (!before && !after))
                break;
            pos = t.find(text, pos + text.size());
        }
        // AcceptSearchHit may refuse a match, and the search then moves on.
        if (pos != std::string::npos && AcceptSearchHit(cand))
            return cand;
        HTREEITEM n = next(cand);
        if (!n)
        {
            if (!wrap)
                return nullptr;
            n = first;
        }
        cand = n;
    }
    return nullptr;
}

// For an item with no image while an image list exists, the native rectangle is moved left by the
// image width plus 3. The right edge becomes the textRight measured at the last draw, once that is
// set.
BOOL CXHtmlTree::GetItemTextRect(HTREEITEM item, RECT* rc) const
{
    if (!GetItemRect(item, rc, TRUE))
        return FALSE;
    int image = 0, sel = 0;
    GetItemImage(item, image, sel);
    if (image == I_IMAGENONE_TREE && m_normalImages && !m_normalImages->IsNull())
        ui::OffsetRect(*rc, -(m_normalImages->GetImageSize().cx + 3), 0);
    if (XHTMLTREEDATA* r = GetItemRecord(item); r && r->draw.textRight > 0)
        rc->right = r->draw.textRight;
    return TRUE;
}

// linkClosed and linkRect come from the item's last draw. The vertical extent comes from the text
// rectangle and the horizontal one from the link.
bool CXHtmlTree::PointOnLink(HTREEITEM item, POINT pt) const
{
    XHTMLTREEDATA* r = GetItemRecord(item);
    if (!r || !r->enabled || !r->draw.linkClosed)
        return false;
    RECT rc;
    if (!GetItemTextRect(item, &rc))
        return false;
    rc.left = r->draw.linkRect.left;
    rc.right = r->draw.linkRect.right;
    return PtInRect(rc, pt);
}

// --- tooltips ----------------------------------------------------------------

int CXHtmlTree::DefaultTipWidth() const
{
    // Order: a fixed width, then three quarters of the client width if that is at least 200, then
    // half the parent's width, then 200. A client width of 400 gives 300. A width of 240 gives
    // 180, so half the parent is used.
    if (m_fixedTipWidth)
        return m_fixedTipWidth;
    RECT rc;
    GetClientRect(&rc);
    if (rc.right * 3 / 4 >= 200)
        return int(rc.right * 3 / 4);
    CWnd* parent = GetParent();
    if (!parent)
        return 200;
    RECT p;
    parent->GetClientRect(&p);
    return int(p.right / 2);
}

// Needs m_toolTip to exist, and both callers check it. One callback tool per row strip is added,
// with ids starting at 10000. Rows are bottom / height + 1 so a partly shown last row is covered
// too: a height of 100 with rows of 16 gives 7 tools.
void CXHtmlTree::RebuildTools()
{
    m_toolTip->SetMaxTipWidth(DefaultTipWidth());
    m_toolTip->DeleteAllTools();
    RECT client;
    GetClientRect(&client);
    int h = GetItemHeight();
    int rows = h > 0 ? int(client.bottom) / h + 1 : 0;
    for (int n = 0; n < rows; ++n)
    {
        RECT rc = ui::MakeRect(0, n * h, client.right, (n + 1) * h);
        m_toolTip->AddTool(this, LPSTR_TEXTCALLBACK, &rc, UINT(10000 + n));
    }
    // The parent gets the tooltip control in lParam and a null item, so it can change the tooltip
    // settings.
    SendRegistered(RegisterXHtmlTreeMessages().initTooltip, nullptr, LPARAM(m_toolTip.get()));
}

BOOL CXHtmlTree::OnTipTextRequest(UINT id, NMHDR* hdr, LRESULT* result)
{
    *result = 0;
    auto* di = reinterpret_cast<NMTTDISPINFO*>(hdr);
    // Id 0 gets no text.
    if (id == 0)
        return TRUE;
    UINT flags = 0;
    HTREEITEM item = HitTest(di->pt, &flags);
    XHTMLTREEDATA* r = GetItemRecord(item);
    if (!r || r->separator || !(flags & TVHT_ONITEM))
        return FALSE;
    RECT client, text;
    GetClientRect(&client);
    GetItemTextRect(item, &text);
    // A tip shows only when the item has a note or its text runs past 3 pixels short of the
    // client's right edge.
    if (r->note.empty() && text.right <= client.right - 3)
        return FALSE; // the text is not cut off
    CWnd* target = GetParent() ? GetParent() : GetOwner();
    if (target)
    {
        TreeMessageData data;
        data.tree = m_hWnd;
        data.id = m_id;
        data.item = item;
        // A nonzero reply from the parent means it has handled the tip itself.
        if (target->SendMessage(RegisterXHtmlTreeMessages().displayTooltip, WPARAM(&data),
                                LPARAM(m_toolTip.get())))
            return FALSE;
    }
    // At most 78 characters plus the terminator go into the fixed szText buffer. Tags are stripped
    // and entities are decoded, which htmltext::StripTags does.
    std::string tip = htmltext::StripTags(r->note.empty() ? r->text : r->note).substr(0, 78);
    std::memcpy(di->szText, tip.c_str(), tip.size() + 1);
    di->lpszText = nullptr;
    if (m_toolTip)
        m_toolTip->SetMaxTipWidth(r->note.empty() ? DefaultTipWidth() : r->noteWidth);
    return TRUE;
}

// --- notifications -----------------------------------------------------------

BOOL CXHtmlTree::OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result)
{
    // Handles notifications reflected back from the parent. Returning TRUE keeps the parent from
    // seeing them.
    if (msg != WM_NOTIFY || !lp)
        return CTreeCtrl::OnChildNotify(msg, wp, lp, result);
    auto* hdr = reinterpret_cast<NMHDR*>(lp);
    switch (hdr->code)
    {
    case NM_CUSTOMDRAW:
        *result = OnCustomDraw(reinterpret_cast<NMTVCUSTOMDRAW*>(lp));
        return TRUE;
    case NM_CLICK:
        *result = 0;
        return OnClick();
    case NM_DBLCLK:
        *result = 0;
        return OnDoubleClick();
    case TVN_SELCHANGING:
    {
        auto* nm = reinterpret_cast<NMTREEVIEW*>(lp);
        XHTMLTREEDATA* r = GetItemRecord(nm->itemNew.hItem);
        if (r && !r->enabled)
        {
            // Vetoes selecting a disabled item. A private message is posted so the old item is
            // selected again once this change has unwound.
            if (HTREEITEM old = nm->itemOld.hItem)
                PostMessage(WM_USER + 0x7F0, 0, LPARAM(old)); // re-select the old item after this change
            *result = TRUE;
            return TRUE;
        }
        // Vetoes selecting the item that was last accepted again. SelectItem(nullptr) clears that
        // record.
        if (nm->itemNew.hItem && nm->itemNew.hItem == m_lastSelectedItem)
        {
            *result = TRUE;
            return TRUE;
        }
        m_lastSelectedItem = nm->itemNew.hItem;
        *result = FALSE;
        return FALSE;
    }
    case TVN_SELCHANGED:
    {
        auto* nm = reinterpret_cast<NMTREEVIEW*>(lp);
        XHTMLTREEDATA* r = GetItemRecord(nm->itemNew.hItem);
        *result = 0;
        // A change to a disabled item is not passed on to the parent.
        return r && !r->enabled;
    }
    case TVN_BEGINLABELEDIT:
    {
        const POINT pt = CursorIn(*this);
        HTREEITEM h = HitTest(pt, nullptr);
        XHTMLTREEDATA* r = GetItemRecord(h);
        // Separators under the pointer and read-only trees get no label edit.
        if ((r && r->separator) || m_readOnly)
        {
            *result = TRUE;
            return TRUE;
        }
        // Saved so that a horizontal scroll caused by editing can be undone when editing ends.
        m_savedHScroll = GetScrollPos(0);
        *result = FALSE;
        return FALSE;
    }
    case TVN_ENDLABELEDIT:
        // Returns to the left edge only if the view was there when editing began.
        if (m_savedHScroll == 0 && GetScrollPos(0) != 0)
            SetScrollPos(0, 0);
        return FALSE;
    default:
        return FALSE;
    }
}

LRESULT CXHtmlTree::OnCustomDraw(NMTVCUSTOMDRAW* cd)
{
    switch (cd->nmcd.dwDrawStage)
    {
    // Asks for item-level notifications so every row gets a pre-paint and a post-paint.
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
    {
        // The control's own text becomes invisible; the row starts in the background colour.
        cd->clrText = cd->clrTextBk;
        RECT row;
        GetItemRect(HTREEITEM(cd->nmcd.dwItemSpec), &row, FALSE);
        // The whole row is filled here, and the text colour is set to the background so the native
        // text cannot be seen. The visible row is drawn in the post-paint.
        cd->nmcd.hdc->FillSolidRect(row, m_backColour);
        cd->clrTextBk = m_backColour;
        cd->clrText = m_backColour;
        return CDRF_NOTIFYPOSTPAINT | CDRF_NEWFONT;
    }
    case CDDS_ITEMPOSTPAINT:
        // The row is drawn after the native drawing, on top of it.
        DrawItemPost(cd);
        return CDRF_DODEFAULT;
    default:
        return CDRF_DODEFAULT;
    }
}

void CXHtmlTree::DrawItemPost(NMTVCUSTOMDRAW* cd)
{
    // Work after WM_SIZE or Initialize waits until the next row is drawn. The tooltip tools are
    // rebuilt, and images are turned off when there is no image list.
    if (m_layoutChanged)
    {
        if (m_toolTipsOn && m_toolTip)
            RebuildTools();
        if (!m_normalImages)
            m_imagesOn = 0;
        m_layoutChanged = 0;
    }
    HTREEITEM item = HTREEITEM(cd->nmcd.dwItemSpec);
    CDC* dc = cd->nmcd.hdc;
    RECT rc;
    if (!GetItemTextRect(item, &rc))
        return;
    RECT row;
    GetItemRect(item, &row, FALSE);
    // The drawing runs to the row's right end so that old text past the new end is painted over.
    rc.right = row.right;
    if (XHTMLTREEDATA* r0 = GetItemRecord(item); r0 && r0->draw.textRight > 0)
    {
        // The drawing rectangle runs to the row's end, whatever the last text measured.
        RECT native;
        GetItemRect(item, &native, TRUE);
        rc.left = native.left;
        int image = 0, sel = 0;
        GetItemImage(item, image, sel);
        if (image == I_IMAGENONE_TREE && m_normalImages && !m_normalImages->IsNull())
            rc.left -= m_normalImages->GetImageSize().cx + 3;
    }

    // Picks the colours. A disabled item without keepColours takes the grey text even when
    // selected. A selected item takes the selection colours. ignoreColours tells the drawer to
    // ignore font colours in the markup.
    COLORREF text = m_textColour, link = m_linkColour, back = m_backColour, textBack = m_backColour;
    XHTMLTREEDATA* r = GetItemRecord(item);
    bool ignoreColours = false;
    if (r)
    {
        text = r->draw.textColour;
        textBack = r->draw.textBackColour;
        back = r->draw.backColour;
    }
    UINT state = GetItemState(item, TVIS_SELECTED | TVIS_DROPHILITED);
    bool selected = state != 0;
    if (selected)
        textBack = m_selectionBackColour;
    if (r && !r->enabled && !r->keepColours)
    {
        text = link = m_disabledTextColour;
        ignoreColours = true;
    }
    else if (selected)
    {
        text = link = m_selectionTextColour;
        ignoreColours = true;
    }
    if (back == CLR_NONE)
        back = m_backColour;

    // A separator with empty native text is drawn as a one-pixel line across the middle of the
    // row. The line uses the item's colour if one was set, and the separator colour otherwise.
    if (r && r->separator && GetItemText(item).empty())
    {
        dc->FillSolidRect(rc, selected ? m_selectionBackColour : back);
        COLORREF lineColour = text == CLR_NONE ? m_separatorColour : text;
        CPen pen(PS_SOLID, 1, lineColour);
        CPen* old = dc->SelectObject(&pen);
        int y = rc.top + RectHeight(rc) / 2;
        dc->MoveTo(rc.left - 2, y);
        dc->LineTo(rc.right - 1, y);
        dc->SelectObject(old);
        r->draw.textRight = rc.right - 1;
        return;
    }
    if (text == CLR_NONE)
        text = m_textColour;
    std::string str = r ? r->text : GetItemText(item);
    bool html = IsHtml(str);
    // With stripping on, markup text is replaced by the tag-stripped native text before drawing.
    if (m_stripNativeTags && html)
        str = htmltext::StripTags(GetItemText(item));
    // The per-paint colours are written into the record's parameters for this call only and
    // restored afterwards, so values from SetItemColour survive. Other fields of d are not
    // restored. PointOnLink, OnClick and GetItemTextRect read textRight, linkRect, linkClosed and
    // linkAddress.
    if (m_htmlDrawing && html && r)
    {
        HtmlDrawRecord& d = r->draw;
        COLORREF sText = d.textColour, sLink = d.linkColour, sBack = d.backColour,
                 sTextBack = d.textBackColour;
        int sIgnore = d.ignoreFontColour, sEllipsis = d.endEllipsis;
        d.textColour = text;
        d.linkColour = link;
        // The selection colour stays behind the text; the rest of the row keeps its own.
        d.backColour = back;
        // With a selection, its colour goes only behind the text. A text background equal to the
        // control's colour becomes CLR_NONE, which means no separate background.
        d.textBackColour =
            selected ? m_selectionBackColour : (textBack == m_backColour ? CLR_NONE : textBack);
        d.ignoreFontColour = ignoreColours ? 1 : 0;
        d.endEllipsis = 0;
        d.drawRect = rc;
        m_drawer.m_maxLength = 1000;
        // The link is drawn hot while this row is m_hotLinkItem.
        m_drawer.Draw(dc, str.c_str(), &d, item == m_hotLinkItem);
        d.textColour = sText;
        d.linkColour = sLink;
        d.backColour = sBack;
        d.textBackColour = sTextBack;
        d.ignoreFontColour = sIgnore;
        d.endEllipsis = sEllipsis;
        return;
    }
    COLORREF fill = textBack == CLR_NONE ? back : textBack;
    // When selected, fill already holds the selection colour. The row is filled with the plain
    // background, and the opaque text background below puts the selection colour behind the text
    // only.
    dc->FillSolidRect(rc, selected ? back : fill);
    LOGFONT lf;
    CFont* current = dc->GetCurrentFont();
    // With no font in the DC, an 11-pixel Tahoma is used as the base. The record's starting bold,
    // italic, underline and strike flags then go on top.
    if (!current || !current->GetLogFont(&lf))
    {
        lf = LOGFONT();
        lf.lfHeight = -11;
        std::strcpy(lf.lfFaceName, "Tahoma");
    }
    if (r)
    {
        lf.lfWeight = r->draw.startBold ? FW_BOLD : FW_NORMAL;
        lf.lfItalic = r->draw.startItalic != 0;
        lf.lfUnderline = r->draw.startUnderline != 0;
        lf.lfStrikeOut = r->draw.startStrike != 0;
    }
    CFont font;
    font.CreateFontIndirect(lf);
    CFont* old = dc->SelectObject(&font);
    dc->SetTextColor(text);
    dc->SetBkColor(fill);
    dc->SetBkMode(OPAQUE);
    RECT t = rc;
    dc->DrawText(str, &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SIZE ext = dc->GetTextExtent(str);
    dc->SelectObject(old);
    // The measured right edge plus m_rightMargin becomes the text rectangle's right edge for hit
    // tests and tips.
    if (r)
        r->draw.textRight = rc.left + ext.cx + m_rightMargin;
}

// Returning TRUE swallows the click so the parent does not see it. Clicks on a separator and on a
// disabled item are swallowed.
BOOL CXHtmlTree::OnClick()
{
    const POINT pt = CursorIn(*this);
    UINT flags = 0;
    HTREEITEM item = HitTest(pt, &flags);
    XHTMLTREEDATA* r = GetItemRecord(item);
    if (!r)
        return FALSE;
    if (r->separator)
        return TRUE;
    // A click on the checkbox toggles the check, selects the item if m_selectOnCheck is set, and
    // shows the box as hot under the pointer.
    if (flags & TVHT_ONITEMSTATEICON)
    {
        if (!r->enabled || m_readOnly)
            return TRUE;
        SetItemChecked(item, !r->checked);
        if (m_selectOnCheck)
            SelectItem(item);
        m_hotCheckItem = item;
        SetHotBit(item, true);
        return TRUE;
    }
    if (!r->enabled)
        return TRUE;
    // The item handle is the argument for an application command. FALSE lets the parent still see
    // the click.
    if (PointOnLink(item, pt))
        m_link.OpenLink(r->draw.linkAddress.c_str(), SW_SHOW, LPARAM(item));
    return FALSE;
}

// Only flips and reports the record's expanded flag without calling Expand, so the expansion
// itself is left to the control's default handling. A double click on a disabled item is
// swallowed.
BOOL CXHtmlTree::OnDoubleClick()
{
    const POINT pt = CursorIn(*this);
    UINT flags = 0;
    HTREEITEM item = HitTest(pt, &flags);
    XHTMLTREEDATA* r = GetItemRecord(item);
    if (!r || !(flags & (TVHT_ONITEM | TVHT_ONITEMBUTTON)))
        return FALSE;
    if (!r->enabled)
        return TRUE;
    if (ItemHasChildren(item))
    {
        r->expanded = !r->expanded;
        r->everExpanded = 1;
        SendRegistered(RegisterXHtmlTreeMessages().itemExpanded, item, r->expanded);
    }
    return FALSE;
}

// --- input -------------------------------------------------------------------

BOOL CXHtmlTree::PreTranslateMessage(MSG* msg)
{
    if (GetEditControl() &&
        (msg->message == WM_CHAR || msg->message == WM_KEYDOWN || (GetKeyState(VK_CONTROL) & 0x8000)))
        return FALSE; // the edit control gets Enter, Escape and the rest
    // Only messages for this window are filtered, and they are passed to the tooltip first.
    if (msg->hwnd != m_hWnd)
        return FALSE;
    if (m_toolTip)
        m_toolTip->RelayEvent(msg);
    HTREEITEM sel = GetSelectedItem();
    // Space toggles the selected item's check and is swallowed even when nothing can be toggled.
    if (msg->message == WM_CHAR && msg->wParam == ' ' && m_checkBoxes && !m_readOnly)
    {
        if (XHTMLTREEDATA* r = GetItemRecord(sel); r && !r->separator)
            SetItemChecked(sel, !r->checked);
        return TRUE;
    }
    if (msg->message != WM_KEYDOWN)
        return FALSE;
    XHTMLTREEDATA* r = GetItemRecord(sel);
    switch (msg->wParam)
    {
    case VK_RIGHT:
    case VK_LEFT:
        // The expanded flag is checked only for items with counted descendants, which happens only
        // under smart check. The key is swallowed only when it changes the state; otherwise the
        // control's default moves the focus.
        if (r && r->enabled && m_smartCheck && r->descendants > 0)
        {
            bool expand = msg->wParam == VK_RIGHT;
            if (bool(r->expanded) != expand)
            {
                ExpandItem(sel, expand ? TVE_EXPAND : TVE_COLLAPSE);
                return TRUE;
            }
        }
        return FALSE;
    case VK_DOWN:
    case VK_UP:
        // Skips disabled items and goes to the next enabled visible one. With none left, FALSE
        // leaves the key to the control.
        for (HTREEITEM h = sel; h;)
        {
            h = msg->wParam == VK_DOWN ? GetNextVisibleItem(h) : GetPrevVisibleItem(h);
            if (XHTMLTREEDATA* d = GetItemRecord(h); d && d->enabled)
            {
                SelectItem(h);
                return TRUE;
            }
        }
        return FALSE;
    case VK_MULTIPLY:
        if (!sel)
            return FALSE;
        // Opens the whole branch, keeps it in view and scrolls back to the left edge.
        ExpandBranch(sel);
        EnsureVisible(sel);
        SetScrollPos(0, 0);
        return TRUE;
    case VK_ADD:
    case VK_SUBTRACT:
        if (!sel)
            return FALSE;
        ExpandItem(sel, msg->wParam == VK_ADD ? TVE_EXPAND : TVE_COLLAPSE);
        return TRUE;
    default:
        return FALSE;
    }
}

// Returning TRUE makes WindowProc answer 0, so the native control never sees the press.
BOOL CXHtmlTree::OnLButtonDown(POINT pt)
{
    UINT flags = 0;
    HTREEITEM item = HitTest(pt, &flags);
    XHTMLTREEDATA* r = GetItemRecord(item);
    // A click on the expand button closes any open label edit. For an enabled item it expands or
    // collapses through ExpandItem so the record's flag follows.
    if (flags & TVHT_ONITEMBUTTON)
    {
        if (CEdit* e = GetEditControl())
            e->PostMessage(WM_CLOSE);
        if (!r)
            return FALSE;
        if (!r->enabled)
            return TRUE;
        if (ItemHasChildren(item))
        {
            ExpandItem(item, r->expanded ? TVE_COLLAPSE : TVE_EXPAND);
            return TRUE;
        }
        return FALSE;
    }
    if (!r || (flags & TVHT_ONITEMSTATEICON))
        return FALSE;
    // A separator is selected directly, and the edit timer starts; OnTimer does nothing more for a
    // separator.
    if (r->separator)
    {
        SelectItem(item);
        m_clickedItem = item;
        SetTimer(kEditTimer, 100);
        return TRUE;
    }
    // A second click on the selected item's label is held back. kEditTimer decides after release
    // whether to start editing.
    if (item == GetSelectedItem() && (flags & TVHT_ONITEM))
    {
        m_clickedItem = item;
        SetTimer(kEditTimer, 100);
        return TRUE;
    }
    return FALSE;
}

void CXHtmlTree::OnMouseMove(POINT pt)
{
    UINT flags = 0;
    HTREEITEM item = HitTest(pt, &flags);
    // The hot checkbox loses its mark as soon as the pointer leaves its icon or moves to another
    // item.
    if (m_hotCheckItem && (m_hotCheckItem != item || !(flags & TVHT_ONITEMSTATEICON)))
    {
        SetHotBit(m_hotCheckItem, false);
        m_hotCheckItem = nullptr;
    }
    XHTMLTREEDATA* r = GetItemRecord(item);
    if (r && r->enabled && (flags & TVHT_ONITEMSTATEICON) && m_checkBoxes)
    {
        SetHotBit(item, true);
        m_hotCheckItem = item;
        // Moves outside the client area do not arrive here, so the timer checks when the pointer
        // has left.
        SetTimer(kHotTimer, 100);
    }
    bool onLink = r && PointOnLink(item, pt);
    if (onLink)
        m_link.ShowHandCursor(this);
    else
        SetCursorKind(0);
    // The old hot row is redrawn without the hover look. The new one is redrawn with the link
    // drawn hot.
    if (m_hotLinkItem && (!onLink || m_hotLinkItem != item))
    {
        RECT row;
        if (GetItemRect(m_hotLinkItem, &row, FALSE))
            InvalidateRect(&row, FALSE);
        m_hotLinkItem = nullptr;
    }
    if (onLink && m_hotLinkItem != item)
    {
        m_hotLinkItem = item;
        RECT row;
        if (GetItemRect(item, &row, FALSE))
            InvalidateRect(&row, FALSE);
        SetTimer(kHotTimer, 80);
    }
}

void CXHtmlTree::OnTimer(uintptr_t id)
{
    if (id == kHotTimer)
    {
        const POINT pt = CursorIn(*this);
        RECT client;
        GetClientRect(&client);
        // While the pointer stays inside, the timer keeps running and nothing changes.
        if (PtInRect(client, pt))
            return;
        KillTimer(kHotTimer);
        if (m_hotCheckItem)
            SetHotBit(m_hotCheckItem, false);
        m_hotCheckItem = nullptr;
        if (m_hotLinkItem)
        {
            RECT row;
            if (GetItemRect(m_hotLinkItem, &row, FALSE))
                InvalidateRect(&row, TRUE);
        }
        m_hotLinkItem = nullptr;
        return;
    }
    if (id == kEditTimer)
    {
        // Waits for the primary button to be released. With swapped buttons that is virtual key 2,
        // the right button, and otherwise key 1.
        if (GetKeyState(GetSystemMetricSwapButton() ? 2 : 1) & 0x8000)
            return;
        KillTimer(kEditTimer);
        const POINT pt = CursorIn(*this);
        HTREEITEM item = HitTest(pt, nullptr);
        XHTMLTREEDATA* r = GetItemRecord(item);
        // Editing starts only if the pointer is still on the text of the selected non-separator
        // item and the style allows label edits. Otherwise any open edit is closed.
        if (item && item == GetSelectedItem() && r && !r->separator)
        {
            RECT rc;
            GetItemTextRect(item, &rc);
            if (PtInRect(rc, pt) && (m_style & TVS_EDITLABELS))
                EditLabel(item);
            else if (CEdit* e = GetEditControl())
                e->PostMessage(WM_CLOSE);
        }
    }
}

LRESULT CXHtmlTree::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    // Fills with the tree's own colour and reports the erase as done, so the control does not
    // erase the background itself.
    case WM_ERASEBKGND:
        if (wp)
        {
            RECT rc;
            GetClientRect(&rc);
            reinterpret_cast<CDC*>(wp)->FillSolidRect(rc, m_backColour);
        }
        return 1;
    case WM_SIZE:
        m_layoutChanged = 1;
        break;
    case WM_DESTROY:
        // Records are cleared with m_busy set so notifications during the clear find no record.
        m_busy = 1;
        m_records.clear();
        m_busy = 0;
        break;
    case WM_SYSCOLORCHANGE:
        ReloadColours();
        Invalidate();
        return 0;
    case WM_MOUSEWHEEL:
    {
        // The wheel is the parent's business: it routes it by the cursor position.
        CWnd* parent = GetParent();
        if (parent)
            parent->SendMessage(WM_MOUSEWHEEL, WPARAM(MAKELONG(0, HIWORD(wp))), lp);
        return 0;
    }
    case WM_RBUTTONDOWN:
        // Handled by Default and not passed to CTreeCtrl::WindowProc below.
        return Default();
    case WM_LBUTTONDOWN:
        m_lastClick = POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        if (OnLButtonDown(m_lastClick))
            return 0;
        break;
    case WM_MOUSEMOVE:
        if (m_toolTip)
        {
            // Asks for WM_MOUSELEAVE so the tip can be hidden when the pointer leaves.
            TRACKMOUSEEVENT t;
            t.dwFlags = TME_LEAVE;
            t.hwndTrack = m_hWnd;
            TrackMouseEvent(&t);
        }
        OnMouseMove(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        break;
    case WM_NOTIFY:
        // Text requests from the tooltip are answered here with a result of 0.
        if (lp && reinterpret_cast<NMHDR*>(lp)->code == TTN_NEEDTEXT)
        {
            LRESULT r = 0;
            OnTipTextRequest(UINT(wp), reinterpret_cast<NMHDR*>(lp), &r);
            return r;
        }
        break;
    case WM_MOUSELEAVE:
        if (m_toolTip)
            m_toolTip->Pop();
        return 0;
    case WM_TIMER:
        OnTimer(wp);
        return 0;
    case WM_USER + 0x7F0:
        // Carries out the re-selection posted when a disabled item was vetoed, and calls the base
        // selection directly.
        CTreeCtrl::SelectItem(HTREEITEM(lp));
        return 0;
    case WM_COMMAND:
        if (CEdit* e = GetEditControl();
            e && HWND(lp) == e->m_hWnd && (HIWORD(wp) == EN_SETFOCUS || HIWORD(wp) == EN_CHANGE))
        {
            RECT rc, client;
            GetItemTextRect(GetSelectedItem(), &rc);
            GetClientRect(&client);
            ui::InflateRect(rc, 1, 1);
            ui::OffsetRect(rc, -1, -1);
            rc.left = std::max<LONG>(0, rc.left);
            // Room to type: the toolkit's entry does not grow with its text.
            rc.right = std::max<LONG>(rc.right, rc.left + 120);
            rc.right = std::min<LONG>(rc.right, client.right - 1);
            e->MoveWindow(rc);
            return 0;
        }
        break;
    default:
        break;
    }
    return CTreeCtrl::WindowProc(msg, wp, lp);
}
