/*
 * Implements a tree-view control in the Win32 style on top of this UI layer. CTreeItemStore owns
 * the items in a map keyed by made-up handles, keeps each item's ordered child list, and caches
 * the list of rows that expanded ancestors make visible, which every row, scroll and hit-test
 * computation uses. CTreeCtrl keeps the selection, the first shown row, the horizontal offset,
 * image lists and an in-place label editor apart from the items. It draws rows itself and reports
 * changes to its parent as WM_NOTIFY messages, and after each notification it checks that its
 * window and the item still exist, because the handler may delete either.
 */
#include "platform/ui/treectrl.h"

#include <algorithm>

// --- item store ------------------------------------------------------------

std::vector<HTREEITEM>& CTreeItemStore::SiblingsOf(HTREEITEM parent)
{
    // A null parent means the root list; for any other handle operator[] creates a record when
    // none exists, so callers check the parent first.
    return parent ? m_items[parent].children : m_roots;
}

const std::vector<HTREEITEM>& CTreeItemStore::Children(HTREEITEM parent) const
{
    // Null or TVI_ROOT gives the root list, an unknown handle an empty list that lives for the
    // whole program.
    static const std::vector<HTREEITEM> none;
    if (!parent || parent == TVI_ROOT)
        return m_roots;
    auto it = m_items.find(parent);
    return it == m_items.end() ? none : it->second.children;
}

HTREEITEM CTreeItemStore::Insert(HTREEITEM parent, HTREEITEM after, const Item& item)
{
    if (parent == TVI_ROOT)
        parent = nullptr;
    // An unknown parent gets no item and a null handle.
    if (parent && !Contains(parent))
        return nullptr;
    // Handles are counters cast to the handle type and step by 4, so each insert gets a handle not
    // used before in this store.
    HTREEITEM h = reinterpret_cast<HTREEITEM>(m_next);
    m_next += 4;
    // Every change of the tree's shape drops the cached rows; VisibleItems rebuilds them on the
    // next use.
    m_rowsValid = false;
    Item rec = item;
    rec.parent = parent;
    // Children given in the item argument are dropped; children join only through their own Insert
    // calls.
    rec.children.clear();
    m_items[h] = rec;
    auto& sib = SiblingsOf(parent);
    if (after == TVI_FIRST)
        sib.insert(sib.begin(), h);
    else if (after == TVI_LAST || !after)
        sib.push_back(h);
    else
    {
        auto it = std::find(sib.begin(), sib.end(), after);
        // An after handle that is not among the siblings puts the item at the end.
        sib.insert(it == sib.end() ? sib.end() : it + 1, h);
    }
    return h;
}

bool CTreeItemStore::Delete(HTREEITEM item, const std::function<void(HTREEITEM)>& onDelete)
{
    auto it = m_items.find(item);
    if (it == m_items.end())
        return false;
    m_rowsValid = false;
    // Copied because each recursive Delete erases its child from this very list.
    std::vector<HTREEITEM> children = it->second.children;
    // Children go first, so onDelete sees a subtree from the leaves up and the parent last.
    for (HTREEITEM c : children)
        Delete(c, onDelete);
    if (onDelete)
        onDelete(item);
    // Looked up again because onDelete may already have removed the item; that still counts as
    // success.
    it = m_items.find(item);
    if (it == m_items.end())
        return true;
    std::erase(SiblingsOf(it->second.parent), item);
    m_items.erase(item);
    return true;
}

void CTreeItemStore::Clear()
{
    m_rowsValid = false;
    m_items.clear();
    m_roots.clear();
}

CTreeItemStore::Item* CTreeItemStore::Get(HTREEITEM item)
{
    auto it = m_items.find(item);
    return it == m_items.end() ? nullptr : &it->second;
}

const CTreeItemStore::Item* CTreeItemStore::Get(HTREEITEM item) const
{
    auto it = m_items.find(item);
    return it == m_items.end() ? nullptr : &it->second;
}

HTREEITEM CTreeItemStore::Parent(HTREEITEM item) const
{
    const Item* i = Get(item);
    return i ? i->parent : nullptr;
}

HTREEITEM CTreeItemStore::FirstChild(HTREEITEM item) const
{
    const auto& c = Children(item);
    return c.empty() ? nullptr : c.front();
}

HTREEITEM CTreeItemStore::NextSibling(HTREEITEM item) const
{
    const Item* i = Get(item);
    if (!i)
        return nullptr;
    const auto& sib = Children(i->parent);
    auto it = std::find(sib.begin(), sib.end(), item);
    return (it == sib.end() || it + 1 == sib.end()) ? nullptr : *(it + 1);
}

HTREEITEM CTreeItemStore::PrevSibling(HTREEITEM item) const
{
    const Item* i = Get(item);
    if (!i)
        return nullptr;
    const auto& sib = Children(i->parent);
    auto it = std::find(sib.begin(), sib.end(), item);
    return (it == sib.end() || it == sib.begin()) ? nullptr : *(it - 1);
}

bool CTreeItemStore::IsExpanded(HTREEITEM item) const
{
    const Item* i = Get(item);
    return i && (i->state & TVIS_EXPANDED);
}

const std::vector<HTREEITEM>& CTreeItemStore::VisibleItems() const
{
    if (m_rowsValid)
        return m_rows;
    m_rows.clear();
    m_rowIndex.clear();
    std::function<void(const std::vector<HTREEITEM>&)> walk = [&](const std::vector<HTREEITEM>& items)
    {
        for (HTREEITEM h : items)
        {
            // Rows are numbered in preorder over expanded branches: roots A (expanded, with A1 and
            // A2) and B give rows A=0, A1=1, A2=2, B=3.
            m_rowIndex[h] = int(m_rows.size());
            m_rows.push_back(h);
            const Item* i = Get(h);
            if (i && (i->state & TVIS_EXPANDED))
                walk(i->children);
        }
    };
    walk(m_roots);
    m_rowsValid = true;
    return m_rows;
}

int CTreeItemStore::RowOf(HTREEITEM item) const
{
    // Called for its effect: it rebuilds m_rowIndex when the cache is stale.
    VisibleItems();
    auto it = m_rowIndex.find(item);
    return it == m_rowIndex.end() ? -1 : it->second;
}

HTREEITEM CTreeItemStore::NextVisible(HTREEITEM item) const
{
    const auto& v = VisibleItems();
    int row = RowOf(item);
    return (row < 0 || row + 1 >= int(v.size())) ? nullptr : v[size_t(row + 1)];
}

HTREEITEM CTreeItemStore::PrevVisible(HTREEITEM item) const
{
    const auto& v = VisibleItems();
    int row = RowOf(item);
    // Row 0 and items not shown both give null.
    return row <= 0 ? nullptr : v[size_t(row - 1)];
}

HTREEITEM CTreeItemStore::NextInOrder(HTREEITEM item) const
{
    // Walks all items in preorder whatever their expansion: first child, else the next sibling of
    // the item or of its nearest ancestor that has one.
    if (HTREEITEM c = FirstChild(item))
        return c;
    for (HTREEITEM h = item; h; h = Parent(h))
        if (HTREEITEM n = NextSibling(h))
            return n;
    return nullptr;
}

HTREEITEM CTreeItemStore::PrevInOrder(HTREEITEM item) const
{
    HTREEITEM prev = PrevSibling(item);
    // A first child is preceded by its parent; a root with no earlier sibling gives null.
    if (!prev)
        return Parent(item);
    // The last descendant of the previous sibling.
    while (!Children(prev).empty())
        prev = Children(prev).back();
    return prev;
}

HTREEITEM CTreeItemStore::LastInOrder() const
{
    if (m_roots.empty())
        return nullptr;
    HTREEITEM h = m_roots.back();
    while (!Children(h).empty())
        h = Children(h).back();
    return h;
}

int CTreeItemStore::Level(HTREEITEM item) const
{
    int n = 0;
    // Counts ancestors, so a root is level 0 and its children level 1.
    for (HTREEITEM p = Parent(item); p; p = Parent(p))
        ++n;
    return n;
}

// --- tree control ----------------------------------------------------------

CTreeCtrl::CTreeCtrl() = default;

CTreeCtrl::~CTreeCtrl()
{
    if (m_hWnd)
        DestroyWindow();
}

HTREEITEM CTreeCtrl::InsertItem(const TVINSERTSTRUCT* tvis)
{
    if (!tvis)
        return nullptr;
    CTreeItemStore::Item item;
    const TVITEM& tv = tvis->item;
    if (tv.mask & TVIF_TEXT)
        item.text = tv.pszText ? tv.pszText : "";
    if (tv.mask & TVIF_IMAGE)
        item.image = tv.iImage;
    // Without an explicit selected image, the selected image follows the normal one.
    item.selectedImage = (tv.mask & TVIF_SELECTEDIMAGE) ? tv.iSelectedImage : item.image;
    if (tv.mask & TVIF_STATE)
        item.state = tv.state & tv.stateMask & ~TVIS_SELECTED;
    if (tv.mask & TVIF_PARAM)
        item.data = tv.lParam;
    HTREEITEM h = m_store.Insert(tvis->hParent, tvis->hInsertAfter, item);
    if (h)
        Invalidate();
    return h;
}

HTREEITEM CTreeCtrl::InsertItem(const char* text, HTREEITEM parent, HTREEITEM after)
{
    TVINSERTSTRUCT tvis;
    tvis.hParent = parent;
    tvis.hInsertAfter = after;
    tvis.item.mask = TVIF_TEXT;
    tvis.item.pszText = text;
    return InsertItem(&tvis);
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item)
{
    if (item == TVI_ROOT)
        return DeleteAllItems();
    bool hadSelection = false;
    // The callback runs for each deleted item, so a selection or an edited label anywhere in the
    // subtree is noticed; the edit is ended as cancelled.
    bool ok = m_store.Delete(item,
                             [&](HTREEITEM h)
                             {
                                 if (h == m_selected)
                                     hadSelection = true;
                                 if (h == m_editItem)
                                     EndEditLabelNow(TRUE);
                             });
    // The selection is cleared without selection-change notifications.
    if (hadSelection)
        m_selected = nullptr;
    Invalidate();
    return ok;
}

BOOL CTreeCtrl::DeleteAllItems()
{
    if (m_edit)
        EndEditLabelNow(TRUE);
    m_store.Clear();
    m_selected = nullptr;
    m_topRow = 0;
    Invalidate();
    return TRUE;
}

std::string CTreeCtrl::GetItemText(HTREEITEM item) const
{
    const auto* i = m_store.Get(item);
    return i ? i->text : std::string();
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, const char* text)
{
    auto* i = m_store.Get(item);
    if (!i)
        return FALSE;
    i->text = text ? text : "";
    Invalidate();
    return TRUE;
}

uintptr_t CTreeCtrl::GetItemData(HTREEITEM item) const
{
    const auto* i = m_store.Get(item);
    return i ? uintptr_t(i->data) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, uintptr_t data)
{
    auto* i = m_store.Get(item);
    if (!i)
        return FALSE;
    i->data = LPARAM(data);
    return TRUE;
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const
{
    const auto* i = m_store.Get(item);
    if (!i)
        return 0;
    // TVIS_SELECTED is reported for the item in m_selected only.
    UINT s = i->state | (item == m_selected ? TVIS_SELECTED : 0);
    return s & mask;
}

BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask)
{
    auto* i = m_store.Get(item);
    if (!i)
        return FALSE;
    // Bits outside mask are kept; TVIS_SELECTED is never stored, so it cannot be set this way.
    i->state = (i->state & ~mask) | (state & mask & ~TVIS_SELECTED);
    // Only an expansion change alters which rows show.
    if (mask & TVIS_EXPANDED)
        m_store.RowsChanged();
    Invalidate();
    return TRUE;
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const
{
    const auto* i = m_store.Get(item);
    if (!i)
        return FALSE;
    image = i->image;
    selectedImage = i->selectedImage;
    return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage)
{
    auto* i = m_store.Get(item);
    if (!i)
        return FALSE;
    i->image = image;
    i->selectedImage = selectedImage;
    Invalidate();
    return TRUE;
}

BOOL CTreeCtrl::GetItem(TVITEM* tv) const
{
    const auto* i = tv ? m_store.Get(tv->hItem) : nullptr;
    if (!i)
        return FALSE;
    tv->state = GetItemState(tv->hItem, 0xFFFFFFFF);
    tv->iImage = i->image;
    tv->iSelectedImage = i->selectedImage;
    tv->lParam = i->data;
    // One means the item has children, zero that it has none; the count itself is not given.
    tv->cChildren = i->children.empty() ? 0 : 1;
    return TRUE;
}

HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM item, UINT code) const
{
    switch (code)
    {
    case TVGN_ROOT:
        return m_store.Root();
    case TVGN_NEXT:
        return m_store.NextSibling(item);
    case TVGN_PREVIOUS:
        return m_store.PrevSibling(item);
    case TVGN_PARENT:
        return m_store.Parent(item);
    case TVGN_CHILD:
        // A null item asks for the first root, as TVI_ROOT does.
        return m_store.FirstChild(item == nullptr ? TVI_ROOT : item);
    case TVGN_FIRSTVISIBLE:
        return GetFirstVisibleItem();
    case TVGN_NEXTVISIBLE:
        return m_store.NextVisible(item);
    case TVGN_PREVIOUSVISIBLE:
        return m_store.PrevVisible(item);
    case TVGN_CARET:
        return m_selected;
    case TVGN_LASTVISIBLE:
    {
        const auto& v = m_store.VisibleItems();
        return v.empty() ? nullptr : v.back();
    }
    default:
        return nullptr;
    }
}

HTREEITEM CTreeCtrl::GetFirstVisibleItem() const
{
    const auto& v = m_store.VisibleItems();
    // Null when m_topRow lies past the last row, e.g. with an empty tree.
    return m_topRow < int(v.size()) ? v[size_t(m_topRow)] : nullptr;
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const
{
    const auto* i = m_store.Get(item);
    return i && !i->children.empty();
}

UINT CTreeCtrl::GetVisibleCount() const
{
    RECT rc;
    GetClientRect(&rc);
    // Counts only whole rows: a client height of 100 with rows of 18 gives 5.
    return UINT(std::max<LONG>(0, rc.bottom / m_itemHeight));
}

LRESULT CTreeCtrl::Notify(int code, NMHDR* hdr)
{
    hdr->hwndFrom = m_hWnd;
    hdr->idFrom = m_id;
    hdr->code = code;
    // The answer of the parent (or owner) to WM_NOTIFY is returned, and callers read a nonzero
    // answer as a veto or as handled.
    CWnd* target = GetParent() ? GetParent() : GetOwner();
    if (target)
        return target->SendMessage(WM_NOTIFY, m_id, LPARAM(hdr));
    // Without a parent the control still sees its own notifications.
    LRESULT r = 0;
    OnChildNotify(WM_NOTIFY, m_id, LPARAM(hdr), &r);
    return r;
}

LRESULT CTreeCtrl::NotifyTree(int code, HTREEITEM oldItem, HTREEITEM newItem, UINT action)
{
    NMTREEVIEW nm;
    nm.action = action;
    nm.itemOld.hItem = oldItem;
    nm.itemNew.hItem = newItem;
    // Only the new item's handle, full state and data are filled in; the old item gets its handle
    // and data.
    nm.itemNew.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    if (const auto* i = m_store.Get(newItem))
    {
        nm.itemNew.state = GetItemState(newItem, 0xFFFFFFFF);
        nm.itemNew.lParam = i->data;
    }
    if (const auto* i = m_store.Get(oldItem))
        nm.itemOld.lParam = i->data;
    // The cursor position is passed in screen coordinates as the drag point.
    GetCursorPos(&nm.ptDrag);
    return Notify(code, &nm.hdr);
}

BOOL CTreeCtrl::SelectItem(HTREEITEM item)
{
    if (item && !m_store.Contains(item))
        return FALSE;
    // Reselecting the current item sends no notifications.
    if (item == m_selected)
        return TRUE;
    HTREEITEM old = m_selected;
    HWND self = m_hWnd;
    // A nonzero answer to TVN_SELCHANGING keeps the old selection.
    if (NotifyTree(TVN_SELCHANGING, old, item, TVC_UNKNOWN))
        return FALSE;
    // The handler may have destroyed the control; nothing more is touched then.
    if (self && !IsWindow(self))
        return FALSE;
    m_selected = item;
    if (item)
    {
        // Selecting an item shows it: its ancestors open and the rows scroll to it.
        for (HTREEITEM p = m_store.Parent(item); p; p = m_store.Parent(p))
            if (auto* pi = m_store.Get(p))
                pi->state |= TVIS_EXPANDED;
        // Ancestors were opened directly, so the row cache is dropped by hand before EnsureVisible
        // computes rows.
        m_store.RowsChanged();
        EnsureVisible(item);
    }
    Invalidate();
    NotifyTree(TVN_SELCHANGED, old, item, TVC_UNKNOWN);
    return TRUE;
}

BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code)
{
    auto* i = m_store.Get(item);
    if (!i)
        return FALSE;
    bool expanded = (i->state & TVIS_EXPANDED) != 0;
    bool want = expanded;
    // The low four bits choose the action; an unknown action leaves the state as it is, which
    // returns TRUE without notifications.
    switch (code & 0xF)
    {
    case TVE_COLLAPSE:
        want = false;
        break;
    case TVE_EXPAND:
        want = true;
        break;
    case TVE_TOGGLE:
        want = !expanded;
        break;
    default:
        break;
    }
    if (code & TVE_COLLAPSERESET)
        want = false;
    // An item without children gives FALSE; one already in the wanted state gives TRUE and sends
    // nothing.
    if (i->children.empty() || want == expanded)
        return i->children.empty() ? FALSE : TRUE;
    UINT action = want ? TVE_EXPAND : TVE_COLLAPSE;
    HWND self = m_hWnd;
    // A nonzero answer to TVN_ITEMEXPANDING stops the change.
    if (NotifyTree(TVN_ITEMEXPANDING, nullptr, item, action))
        return FALSE;
    // The record is fetched again because the handler may have deleted it.
    if ((self && !IsWindow(self)) || !(i = m_store.Get(item)))
        return FALSE;
    m_store.RowsChanged();
    if (want)
        i->state |= TVIS_EXPANDED;
    else
    {
        i->state &= ~TVIS_EXPANDED;
        // A selection inside a collapsed branch moves to the branch, with the usual notifications.
        for (HTREEITEM p = m_store.Parent(m_selected); p; p = m_store.Parent(p))
            if (p == item)
            {
                SelectItem(item);
                if ((self && !IsWindow(self)) || !(i = m_store.Get(item)))
                    return FALSE;
                break;
            }
    }
    // The first row is brought back in range when the rows are next drawn.
    Invalidate();
    NotifyTree(TVN_ITEMEXPANDED, nullptr, item, action);
    return TRUE;
}

int CTreeCtrl::RowOf(HTREEITEM item) const
{
    return m_store.RowOf(item);
}

BOOL CTreeCtrl::EnsureVisible(HTREEITEM item)
{
    if (!m_store.Contains(item))
        return FALSE;
    for (HTREEITEM p = m_store.Parent(item); p; p = m_store.Parent(p))
        if (auto* pi = m_store.Get(p))
            pi->state |= TVIS_EXPANDED;
    m_store.RowsChanged();
    int row = RowOf(item);
    int rows = std::max(1, int(GetVisibleCount()));
    // Scrolls as little as needed: with 5 rows shown, top 0 and target row 7, the top becomes 3 so
    // rows 3 to 7 show.
    if (row < m_topRow)
        m_topRow = row;
    else if (row >= m_topRow + rows)
        m_topRow = row - rows + 1;
    Invalidate();
    return TRUE;
}

BOOL CTreeCtrl::SelectSetFirstVisible(HTREEITEM item)
{
    int row = RowOf(item);
    // Only a currently shown row can become the first row; the top is not clamped here, Paint does
    // that.
    if (row < 0)
        return FALSE;
    m_topRow = row;
    Invalidate();
    return TRUE;
}

int CTreeCtrl::GetScrollPos(int bar) const
{
    // Any bar value other than 1 reads the horizontal offset.
    return bar == 1 /* SB_VERT */ ? m_topRow : m_hScroll;
}

void CTreeCtrl::SetScrollPos(int bar, int pos)
{
    if (bar == 1)
    {
        // The top row stays between 0 and rows minus whole rows shown: 20 rows with 5 shown allow
        // 0 to 15.
        int maxTop = std::max(0, int(m_store.VisibleItems().size()) - int(GetVisibleCount()));
        m_topRow = std::clamp(pos, 0, maxTop);
    }
    else
        m_hScroll = std::max(0, pos);
    Invalidate();
}

CImageList* CTreeCtrl::SetImageList(CImageList* list, int which)
{
    CImageList*& slot = which == TVSIL_STATE ? m_stateImages : m_normalImages;
    CImageList* old = slot;
    slot = list;
    if (which == TVSIL_NORMAL && list && !list->IsNull())
        m_itemHeight = std::max<int>(m_itemHeight, list->GetImageSize().cy + 2);
    Invalidate();
    return old;
}

CImageList* CTreeCtrl::GetImageList(int which) const
{
    return which == TVSIL_STATE ? m_stateImages : m_normalImages;
}

// Row layout: indent per level, then the button column, then the state image,
// then the normal image, then the text.
BOOL CTreeCtrl::GetItemRect(HTREEITEM item, RECT* rc, BOOL textOnly) const
{
    if (!rc)
        return FALSE;
    int row = RowOf(item);
    if (row < 0)
        return FALSE;
    RECT client;
    GetClientRect(&client);
    // Rows above the first shown row get negative y values.
    int y = (row - m_topRow) * m_itemHeight;
    if (!textOnly)
    {
        *rc = ui::MakeRect(0, y, client.right, y + m_itemHeight);
        return TRUE;
    }
    // The text starts after one indent per level plus the button column: at level 1 with indent 19
    // and 16-pixel normal images, x is 2 * 19 + 16 + 3 = 57, less the horizontal offset.
    int x = -m_hScroll + (m_store.Level(item) + 1) * m_indent;
    const auto* i = m_store.Get(item);
    // The state image index is held in bits 12 to 15 of the state; index 0 draws no state image
    // and takes no space.
    if (m_stateImages && !m_stateImages->IsNull() && ((i->state & TVIS_STATEIMAGEMASK) >> 12))
        x += m_stateImages->GetImageSize().cx;
    if (m_normalImages && !m_normalImages->IsNull())
        x += m_normalImages->GetImageSize().cx + 3;
    // Text width in the tree's font, measured in one context kept for the purpose.
    static CDC* measure = []
    {
        auto* dc = new CDC;
        // A one-pixel bitmap gives the memory context a surface; the context is created on first
        // use and shared by all tree controls.
        static CBitmap probe;
        if (dc->CreateCompatibleDC(nullptr) && probe.CreateBitmap(1, 1))
            dc->SelectObject(&probe);
        return dc;
    }();
    // The control's current font is selected before each measurement, since the context is shared.
    measure->SelectObject(GetFont());
    // Six pixels of padding: DrawText below starts 3 pixels inside the rectangle.
    int w = measure->GetTextExtent(i->text).cx + 6;
    *rc = ui::MakeRect(x, y, x + w, y + m_itemHeight);
    return TRUE;
}

HTREEITEM CTreeCtrl::HitTest(POINT pt, UINT* flags) const
{
    TVHITTESTINFO info;
    info.pt = pt;
    HTREEITEM h = HitTest(&info);
    if (flags)
        *flags = info.flags;
    return h;
}

HTREEITEM CTreeCtrl::HitTest(TVHITTESTINFO* info) const
{
    info->flags = TVHT_NOWHERE;
    info->hItem = nullptr;
    RECT client;
    GetClientRect(&client);
    if (!PtInRect(client, info->pt))
        return nullptr;
    const auto& v = m_store.VisibleItems();
    // The row is the first shown row plus whole row heights down; with rows of 18 and top 4, y =
    // 40 gives row 6.
    int row = m_topRow + int(info->pt.y) / m_itemHeight;
    if (row < 0 || row >= int(v.size()))
        return nullptr;
    HTREEITEM h = v[size_t(row)];
    const auto* i = m_store.Get(h);
    // Zones are measured in unscrolled x, the same layout GetItemRect uses.
    int x = int(info->pt.x) + m_hScroll;
    int level = m_store.Level(h);
    int buttonLeft = level * m_indent;
    info->hItem = h;
    if (x < buttonLeft)
        info->flags = TVHT_ONITEMINDENT;
    else if (x < buttonLeft + m_indent)
        info->flags = i->children.empty() ? TVHT_ONITEMINDENT : TVHT_ONITEMBUTTON;
    else
    {
        int pos = buttonLeft + m_indent;
        if (m_stateImages && !m_stateImages->IsNull() && ((i->state & TVIS_STATEIMAGEMASK) >> 12))
        {
            int w = m_stateImages->GetImageSize().cx;
            if (x < pos + w)
            {
                info->flags = TVHT_ONITEMSTATEICON;
                return h;
            }
            pos += w;
        }
        if (m_normalImages && !m_normalImages->IsNull())
        {
            int w = m_normalImages->GetImageSize().cx + 3;
            if (x < pos + w)
            {
                info->flags = TVHT_ONITEMICON;
                return h;
            }
        }
        RECT text;
        GetItemRect(h, &text, TRUE);
        // The point's own x is compared with the text rectangle, which already has the offset
        // subtracted, so both sides are in client coordinates.
        info->flags = info->pt.x < text.right ? TVHT_ONITEMLABEL : TVHT_ONITEMRIGHT;
    }
    return h;
}

int CTreeCtrl::ContentWidth() const
{
    int w = 0;
    for (HTREEITEM h : m_store.VisibleItems())
    {
        RECT rc;
        if (GetItemRect(h, &rc, TRUE))
            w = std::max<int>(w, rc.right + m_hScroll);
    }
    return w;
}

void CTreeCtrl::DrawRow(CDC& dc, HTREEITEM item, int row, const RECT& client)
{
    const auto* i = m_store.Get(item);
    int y = (row - m_topRow) * m_itemHeight;
    RECT rowRc = ui::MakeRect(0, y, client.right, y + m_itemHeight);
    HWND self = m_hWnd;
    bool selected = item == m_selected;

    NMTVCUSTOMDRAW cd;
    cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    cd.nmcd.hdc = &dc;
    cd.nmcd.rc = rowRc;
    cd.nmcd.dwItemSpec = uintptr_t(item);
    cd.nmcd.uItemState = selected ? CDIS_SELECTED : 0;
    cd.nmcd.lItemlParam = i->data;
    cd.iLevel = m_store.Level(item);
    // The handler may change clrText and clrTextBk through the notification; the values left there
    // are used for the text below.
    cd.clrText = selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT);
    cd.clrTextBk =
        selected ? GetSysColor(COLOR_HIGHLIGHT) : (m_back == CLR_NONE ? GetSysColor(COLOR_WINDOW) : m_back);
    LRESULT r = Notify(NM_CUSTOMDRAW, &cd.nmcd.hdr);
    // The handler may destroy the control or delete the item; drawing stops in either case.
    if (!IsWindow(self) || !(i = m_store.Get(item)))
        return;
    if (r & CDRF_SKIPDEFAULT)
        return;

    int x = -m_hScroll + cd.iLevel * m_indent;
    // Expand button: a boxed plus or minus.
    if (!i->children.empty() && (m_style & TVS_HASBUTTONS))
    {
        int cx = x + m_indent / 2, cy = y + m_itemHeight / 2;
        // A 9 by 9 box centred in the button column; the horizontal bar always shows, and the
        // vertical bar added for collapsed items turns the minus into a plus.
        RECT box = ui::MakeRect(cx - 4, cy - 4, cx + 5, cy + 5);
        dc.FillSolidRect(box, GetSysColor(COLOR_WINDOW));
        CBrush frame(GetSysColor(COLOR_BTNSHADOW));
        dc.FrameRect(box, &frame);
        dc.FillSolidRect(cx - 2, cy, 5, 1, GetSysColor(COLOR_WINDOWTEXT));
        if (!(i->state & TVIS_EXPANDED))
            dc.FillSolidRect(cx, cy - 2, 1, 5, GetSysColor(COLOR_WINDOWTEXT));
    }
    x += m_indent;
    UINT stateImage = (i->state & TVIS_STATEIMAGEMASK) >> 12;
    if (m_stateImages && !m_stateImages->IsNull() && stateImage)
    {
        SIZE s = m_stateImages->GetImageSize();
        m_stateImages->Draw(&dc, int(stateImage), POINT{x, y + (m_itemHeight - s.cy) / 2}, ILD_TRANSPARENT);
        x += s.cx;
    }
    if (m_normalImages && !m_normalImages->IsNull())
    {
        SIZE s = m_normalImages->GetImageSize();
        int image = selected ? i->selectedImage : i->image;
        m_normalImages->Draw(&dc, image, POINT{x, y + (m_itemHeight - s.cy) / 2}, ILD_TRANSPARENT);
        x += s.cx + 3;
    }
    RECT text;
    GetItemRect(item, &text, TRUE);
    dc.SetBkMode(OPAQUE);
    dc.SetBkColor(cd.clrTextBk);
    dc.SetTextColor(cd.clrText);
    dc.FillSolidRect(text, cd.clrTextBk);
    RECT t = text;
    t.left += 3;
    dc.DrawText(i->text, &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);

    // The post-paint stage is sent only when the item pre-paint answer asked for it.
    if (r & CDRF_NOTIFYPOSTPAINT)
    {
        cd.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
        cd.nmcd.rc = rowRc;
        Notify(NM_CUSTOMDRAW, &cd.nmcd.hdr);
    }
}

void CTreeCtrl::Paint()
{
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    HWND self = m_hWnd;
    NMTVCUSTOMDRAW cd;
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    cd.nmcd.hdc = &dc;
    cd.nmcd.rc = client;
    LRESULT r = Notify(NM_CUSTOMDRAW, &cd.nmcd.hdr);
    if (!IsWindow(self))
        return;
    const auto& rows = m_store.VisibleItems();
    // The top row is clamped here because expansions and deletions change the row count without
    // doing so.
    m_topRow = std::clamp(m_topRow, 0, std::max(0, int(rows.size()) - int(GetVisibleCount())));
    for (int row = m_topRow; row < int(rows.size()); ++row)
    {
        // Stops at the first row that starts below the client area; a partly covered last row is
        // still drawn.
        if ((row - m_topRow) * m_itemHeight >= client.bottom)
            break;
        if (r & CDRF_NOTIFYITEMDRAW)
            DrawRow(dc, rows[size_t(row)], row, client);
        else
        {
            // No custom drawing asked for: default row drawing without item notifications.
            NMTVCUSTOMDRAW none;
            (void)none;
            DrawRow(dc, rows[size_t(row)], row, client);
        }
        if (!IsWindow(self))
            return;
    }
}

CEdit* CTreeCtrl::EditLabel(HTREEITEM item)
{
    auto* i = m_store.Get(item);
    if (!i || !m_hWnd)
        return nullptr;
    // A running edit is ended as accepted before a new one starts.
    if (m_edit)
        EndEditLabelNow(FALSE);
    NMTVDISPINFO di;
    di.item.hItem = item;
    di.item.pszText = i->text.c_str();
    di.item.lParam = i->data;
    HWND self = m_hWnd;
    // A nonzero answer to TVN_BEGINLABELEDIT refuses the edit.
    if (Notify(TVN_BEGINLABELEDIT, &di.hdr) || !IsWindow(self) || !(i = m_store.Get(item)))
        return nullptr;
    // The item is scrolled into view first so that the editor's rectangle lies on the rows shown.
    EnsureVisible(item);
    RECT rc;
    GetItemRect(item, &rc, TRUE);
    m_edit = std::make_unique<CEdit>();
    m_editItem = item;
    if (!m_edit->Create(i->text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER, rc, this, 1))
    {
        m_edit.reset();
        m_editItem = nullptr;
        return nullptr;
    }
    m_edit->SetWindowText(i->text);
    m_edit->SetFocus();
    m_edit->SetSel(0, -1);
    return m_edit.get();
}

CEdit* CTreeCtrl::GetEditControl() const
{
    return m_edit.get();
}

void CTreeCtrl::EndEditLabelNow(BOOL cancel)
{
    if (!m_edit)
        return;
    // m_edit and m_editItem are cleared before any notification, so a nested call here, from
    // DeleteItem or WM_DESTROY, finds no edit and returns.
    std::unique_ptr<CEdit> edit = std::move(m_edit);
    HTREEITEM item = m_editItem;
    m_editItem = nullptr;
    // The text is read before the editor's window is destroyed.
    std::string text = edit->GetWindowText();
    edit->DestroyWindow();
    // If the item was deleted during the edit, no TVN_ENDLABELEDIT is sent.
    if (!m_store.Contains(item))
        return;
    NMTVDISPINFO di;
    di.item.hItem = item;
    di.item.mask = TVIF_TEXT;
    // A null text tells the parent that the edit was cancelled.
    di.item.pszText = cancel ? nullptr : text.c_str();
    di.item.lParam = m_store.Get(item)->data;
    // The parent accepts the new text by answering TRUE.
    if (Notify(TVN_ENDLABELEDIT, &di.hdr) && !cancel && m_store.Contains(item))
        SetItemText(item, text.c_str());
    Invalidate();
}

LRESULT CTreeCtrl::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        // wp carries the CDC to fill; returning 1 reports the background as erased.
        if (wp)
        {
            RECT rc;
            GetClientRect(&rc);
            reinterpret_cast<CDC*>(wp)->FillSolidRect(rc, m_back == CLR_NONE ? GetSysColor(COLOR_WINDOW)
                                                                             : m_back);
        }
        return 1;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    {
        POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        UINT flags = 0;
        HTREEITEM h = HitTest(pt, &flags);
        SetFocus();
        m_pressed = h;
        if (msg == WM_LBUTTONDOWN && h && (flags & TVHT_ONITEMBUTTON))
        {
            // The press is cleared, so the button-up after a click on a button sends no NM_CLICK.
            Expand(h, TVE_TOGGLE);
            m_pressed = nullptr;
            return 0;
        }
        // A right click leaves the selection alone; the parent gets NM_RCLICK.
        if (msg == WM_LBUTTONDOWN && h && (flags & (TVHT_ONITEM | TVHT_ONITEMRIGHT)))
            SelectItem(h);
        return 0;
    }
    case WM_LBUTTONUP:
    {
        // NM_CLICK goes out only when the press landed on a row.
        if (!m_pressed)
            return 0;
        m_pressed = nullptr;
        NMHDR hdr;
        Notify(NM_CLICK, &hdr);
        return 0;
    }
    case WM_RBUTTONUP:
    {
        m_pressed = nullptr;
        NMHDR hdr;
        Notify(NM_RCLICK, &hdr);
        return 0;
    }
    case WM_LBUTTONDBLCLK:
    {
        NMHDR hdr;
        HWND self = m_hWnd;
        // A nonzero NM_DBLCLK answer means the parent handled it, and the item is not toggled.
        if (Notify(NM_DBLCLK, &hdr) || !IsWindow(self))
            return 0;
        UINT flags = 0;
        HTREEITEM h = HitTest(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, &flags);
        if (h && (flags & TVHT_ONITEM))
            Expand(h, TVE_TOGGLE);
        return 0;
    }
    case WM_MOUSEWHEEL:
    {
        int delta = short(HIWORD(wp));
        // One row per 40 units of wheel delta: a notch of 120 away from the user moves the top 3
        // rows up.
        SetScrollPos(1, m_topRow - delta / 40);
        return 0;
    }
    case WM_KEYDOWN:
    {
        HTREEITEM next = nullptr;
        switch (wp)
        {
        case VK_DOWN:
            // With no selection, Down selects the first root and Up does nothing.
            next = m_selected ? m_store.NextVisible(m_selected) : m_store.Root();
            break;
        case VK_UP:
            next = m_selected ? m_store.PrevVisible(m_selected) : nullptr;
            break;
        case VK_HOME:
            next = m_store.Root();
            break;
        case VK_END:
            next = GetNextItem(nullptr, TVGN_LASTVISIBLE);
            break;
        case VK_RIGHT:
            if (m_selected && ItemHasChildren(m_selected))
            {
                // Right opens a closed branch, or moves to the first child of an open one.
                if (!m_store.IsExpanded(m_selected))
                    Expand(m_selected, TVE_EXPAND);
                else
                    next = m_store.FirstChild(m_selected);
            }
            break;
        case VK_LEFT:
            // Left closes an open branch, or moves to the parent of a closed one or a leaf.
            if (m_selected && m_store.IsExpanded(m_selected))
                Expand(m_selected, TVE_COLLAPSE);
            else if (m_selected)
                next = m_store.Parent(m_selected);
            break;
        case VK_ADD:
            if (m_selected)
                Expand(m_selected, TVE_EXPAND);
            break;
        case VK_SUBTRACT:
            if (m_selected)
                Expand(m_selected, TVE_COLLAPSE);
            break;
        case VK_F2:
            if (m_selected && (m_style & TVS_EDITLABELS))
                EditLabel(m_selected);
            break;
        default:
            break;
        }
        if (next)
            SelectItem(next);
        return 0;
    }
    case WM_SIZE:
    {
        int maxTop = std::max(0, int(m_store.VisibleItems().size()) - int(GetVisibleCount()));
        // After a resize more rows may fit, so the top row is pulled back to keep the last row at
        // the bottom.
        m_topRow = std::clamp(m_topRow, 0, maxTop);
        return 0;
    }
    case WM_DESTROY:
        if (m_edit)
        {
            m_edit->DestroyWindow();
            m_edit.reset();
        }
        return 0;
    case WM_COMMAND:
        // Only the live editor's end codes are handled; EN_ENDEDIT_CANCEL discards the typed text.
        if (m_edit && HWND(lp) == m_edit->m_hWnd &&
            (HIWORD(wp) == EN_ENDEDIT_OK || HIWORD(wp) == EN_ENDEDIT_CANCEL))
            EndEditLabelNow(HIWORD(wp) == EN_ENDEDIT_CANCEL);
        return 0;
    default:
        return CWnd::DefWindowProc(msg, wp, lp);
    }
}
