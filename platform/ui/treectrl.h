/*
 * Declares the tree control's constants and message records, then two classes. CTreeItemStore owns
 * every item in a map keyed by handle values it mints itself, and keeps a cached list of the
 * visible rows. CTreeCtrl forwards structure and navigation queries to its store. On top of that
 * it keeps the selection, the first shown row, the horizontal scroll offset, the image lists and a
 * label editor, and it reports changes to its parent through the NMHDR-based records declared
 * here. Readers of the visible rows depend on the cache being marked stale after any change to
 * expansion.
 */
#pragma once
// Our own drawn tree control with the tree-view messages, notifications,
// custom-draw stages, state images and hit-test parts. The item store is
// plain C++ (CTreeItemStore) and works without a display.
#include "platform/ui/controls.h"
#include "platform/ui/wnd.h"

#include <map>
#include <unordered_map>
#include <memory>
#include <string>
#include <vector>

struct HTREEITEM__;
typedef HTREEITEM__* HTREEITEM;
// The three insert positions are fixed negative values cast to handles, so they differ from each
// other and are only ever compared, never dereferenced.
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(intptr_t(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(intptr_t(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(intptr_t(-0x0FFFE));

constexpr UINT TVIF_TEXT = 0x1, TVIF_IMAGE = 0x2, TVIF_PARAM = 0x4, TVIF_STATE = 0x8, TVIF_HANDLE = 0x10,
               TVIF_SELECTEDIMAGE = 0x20, TVIF_CHILDREN = 0x40;
constexpr UINT TVIS_SELECTED = 0x2, TVIS_DROPHILITED = 0x8, TVIS_BOLD = 0x10, TVIS_EXPANDED = 0x20,
               TVIS_STATEIMAGEMASK = 0xF000;
// Moves a state-image index into bits 12 to 15, the bits of TVIS_STATEIMAGEMASK: index 2 gives
// 0x2000, and an index above 15 falls outside the mask.
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT i)
{
    return i << 12;
}
// TVE_TOGGLE is exactly TVE_COLLAPSE | TVE_EXPAND, so a test for either bit also matches a toggle.
constexpr UINT TVE_COLLAPSE = 0x1, TVE_EXPAND = 0x2, TVE_TOGGLE = 0x3, TVE_COLLAPSERESET = 0x8000;
constexpr UINT TVGN_ROOT = 0x0, TVGN_NEXT = 0x1, TVGN_PREVIOUS = 0x2, TVGN_PARENT = 0x3, TVGN_CHILD = 0x4,
               TVGN_FIRSTVISIBLE = 0x5, TVGN_NEXTVISIBLE = 0x6, TVGN_PREVIOUSVISIBLE = 0x7, TVGN_CARET = 0x9,
               TVGN_LASTVISIBLE = 0xA;
// TVHT_ONITEM is a union of three parts, so test it with & rather than ==.
constexpr UINT TVHT_NOWHERE = 0x1, TVHT_ONITEMICON = 0x2, TVHT_ONITEMLABEL = 0x4, TVHT_ONITEMINDENT = 0x8,
               TVHT_ONITEMBUTTON = 0x10, TVHT_ONITEMRIGHT = 0x20, TVHT_ONITEMSTATEICON = 0x40,
               TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
constexpr DWORD TVS_HASBUTTONS = 0x1, TVS_HASLINES = 0x2, TVS_LINESATROOT = 0x4, TVS_EDITLABELS = 0x8,
                TVS_DISABLEDRAGDROP = 0x10, TVS_SHOWSELALWAYS = 0x20, TVS_NOTOOLTIPS = 0x80,
                TVS_CHECKBOXES = 0x100;
constexpr int TVSIL_NORMAL = 0, TVSIL_STATE = 2;
constexpr int I_IMAGENONE_TREE = 65534;

// Notification codes are negative ints, to fit the code field of NMHDR.
constexpr int NM_CLICK = -2, NM_DBLCLK = -3, NM_RCLICK = -5, NM_CUSTOMDRAW = -12;
constexpr int TVN_SELCHANGING = -401, TVN_SELCHANGED = -402, TVN_ITEMEXPANDING = -405,
              TVN_ITEMEXPANDED = -406, TVN_BEGINLABELEDIT = -410, TVN_ENDLABELEDIT = -411;
constexpr UINT TVC_UNKNOWN = 0, TVC_BYMOUSE = 1, TVC_BYKEYBOARD = 2;

// CDDS_ITEM is a flag OR-ed onto a stage, so CDDS_ITEMPREPAINT is 0x10001; testing stage &
// CDDS_ITEM separates item stages from stages of the whole control.
constexpr DWORD CDDS_PREPAINT = 0x1, CDDS_POSTPAINT = 0x2, CDDS_ITEM = 0x10000,
                CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT,
                CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;
// Custom-draw results combine by OR; CDRF_DODEFAULT is zero, so returning nothing special asks for
// default drawing.
constexpr LRESULT CDRF_DODEFAULT = 0, CDRF_NEWFONT = 0x2, CDRF_SKIPDEFAULT = 0x4, CDRF_NOTIFYPOSTPAINT = 0x10,
                  CDRF_NOTIFYITEMDRAW = 0x20;
constexpr UINT CDIS_SELECTED = 0x1, CDIS_FOCUS = 0x10;

// mask names the fields that carry meaning, and stateMask names the bits of state that do.
struct TVITEM
{
    UINT mask = 0;
    HTREEITEM hItem = nullptr;
    UINT state = 0;
    UINT stateMask = 0;
    const char* pszText = nullptr;
    int cchTextMax = 0;
    int iImage = 0;
    int iSelectedImage = 0;
    int cChildren = 0;
    LPARAM lParam = 0;
};

struct TVINSERTSTRUCT
{
    HTREEITEM hParent = nullptr;
    HTREEITEM hInsertAfter = nullptr;
    TVITEM item;
};

struct NMTREEVIEW
{
    NMHDR hdr;
    UINT action = 0;
    TVITEM itemOld;
    TVITEM itemNew;
    POINT ptDrag;
};

struct NMTVDISPINFO
{
    NMHDR hdr;
    TVITEM item;
};

// The device context travels as a CDC pointer, not as a raw handle.
struct NMCUSTOMDRAW
{
    NMHDR hdr;
    DWORD dwDrawStage = 0;
    CDC* hdc = nullptr;
    RECT rc;
    // Wide enough to carry an HTREEITEM as an integer.
    uintptr_t dwItemSpec = 0;
    UINT uItemState = 0;
    LPARAM lItemlParam = 0;
};

struct NMTVCUSTOMDRAW
{
    NMCUSTOMDRAW nmcd;
    COLORREF clrText = 0;
    COLORREF clrTextBk = 0;
    int iLevel = 0;
};

// pt is the point to test; flags and hItem receive the TVHT_ parts and the item found there.
struct TVHITTESTINFO
{
    POINT pt;
    UINT flags = 0;
    HTREEITEM hItem = nullptr;
};

// The items of a tree: plain records with parent and ordered children.
class CTreeItemStore
{
public:
    struct Item
    {
        HTREEITEM parent = nullptr; // null: a root item
        // The order of this vector is the sibling order used by navigation.
        std::vector<HTREEITEM> children;
        std::string text;
        int image = 0;
        int selectedImage = 0;
        UINT state = 0;
        LPARAM data = 0;
    };

    HTREEITEM Insert(HTREEITEM parent, HTREEITEM after, const Item& item);
    // Deletes the item and its branch; calls onDelete for each, children first.
    bool Delete(HTREEITEM item, const std::function<void(HTREEITEM)>& onDelete = {});
    void Clear();
    // A null handle answers false without a map lookup.
    bool Contains(HTREEITEM item) const { return item && m_items.count(item) != 0; }
    Item* Get(HTREEITEM item);
    const Item* Get(HTREEITEM item) const;
    size_t Count() const { return m_items.size(); }

    const std::vector<HTREEITEM>& Children(HTREEITEM parent) const;
    HTREEITEM Parent(HTREEITEM item) const;
    HTREEITEM FirstChild(HTREEITEM item) const;
    HTREEITEM NextSibling(HTREEITEM item) const;
    HTREEITEM PrevSibling(HTREEITEM item) const;
    // The first root item, or null for an empty tree.
    HTREEITEM Root() const { return m_roots.empty() ? nullptr : m_roots.front(); }
    bool IsExpanded(HTREEITEM item) const;
    // Rows shown: root items and the children of expanded items, in order.
    // Kept until the tree changes; call RowsChanged after expanding or collapsing.
    const std::vector<HTREEITEM>& VisibleItems() const;
    // Row of an item among the visible items; -1 when hidden.
    int RowOf(HTREEITEM item) const;
    // Only clears the flag; the cost of rebuilding falls on the next reader of the rows.
    void RowsChanged() { m_rowsValid = false; }
    HTREEITEM NextVisible(HTREEITEM item) const;
    HTREEITEM PrevVisible(HTREEITEM item) const;
    // Depth-first order over all items.
    HTREEITEM NextInOrder(HTREEITEM item) const;
    HTREEITEM PrevInOrder(HTREEITEM item) const;
    HTREEITEM LastInOrder() const;
    int Level(HTREEITEM item) const;

private:
    std::vector<HTREEITEM>& SiblingsOf(HTREEITEM parent);
    // Every item record, keyed by its handle; a handle counts as valid exactly while it is a key
    // here.
    std::map<HTREEITEM, Item> m_items;
    std::vector<HTREEITEM> m_roots;
    // The row cache is mutable so that const queries can rebuild it. m_rowIndex maps a handle to
    // its position in m_rows.
    mutable std::vector<HTREEITEM> m_rows;
    mutable std::unordered_map<HTREEITEM, int> m_rowIndex;
    mutable bool m_rowsValid = false;
    // Next handle value to hand out. It starts at 0x100, well away from null.
    uintptr_t m_next = 0x100;
};

class CImageList;

class CTreeCtrl : public CWnd
{
public:
    CTreeCtrl();
    ~CTreeCtrl() override;

    virtual HTREEITEM InsertItem(const TVINSERTSTRUCT* tvis);
    // With the defaults, a new item is appended at the root level.
    HTREEITEM InsertItem(const char* text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    virtual BOOL DeleteItem(HTREEITEM item);
    virtual BOOL DeleteAllItems();

    std::string GetItemText(HTREEITEM item) const;
    BOOL SetItemText(HTREEITEM item, const char* text);
    uintptr_t GetItemData(HTREEITEM item) const;
    BOOL SetItemData(HTREEITEM item, uintptr_t data);
    UINT GetItemState(HTREEITEM item, UINT mask) const;
    BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
    BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
    BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
    BOOL GetItem(TVITEM* item) const;

    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const;
    HTREEITEM GetRootItem() const { return m_store.Root(); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return m_store.Parent(item); }
    HTREEITEM GetChildItem(HTREEITEM item) const { return m_store.FirstChild(item); }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return m_store.NextSibling(item); }
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return m_store.PrevSibling(item); }
    HTREEITEM GetNextVisibleItem(HTREEITEM item) const { return m_store.NextVisible(item); }
    HTREEITEM GetPrevVisibleItem(HTREEITEM item) const { return m_store.PrevVisible(item); }
    HTREEITEM GetFirstVisibleItem() const;
    // Returns the cached m_selected directly; it does not scan the items' state bits.
    HTREEITEM GetSelectedItem() const { return m_selected; }
    BOOL ItemHasChildren(HTREEITEM item) const;
    // The store's size_t count narrowed to UINT.
    UINT GetCount() const { return UINT(m_store.Count()); }
    UINT GetVisibleCount() const;

    // Selection with TVN_SELCHANGING / TVN_SELCHANGED to the parent.
    virtual BOOL SelectItem(HTREEITEM item);
    // Expansion with TVN_ITEMEXPANDING / TVN_ITEMEXPANDED.
    virtual BOOL Expand(HTREEITEM item, UINT code);
    BOOL EnsureVisible(HTREEITEM item);
    BOOL SelectSetFirstVisible(HTREEITEM item);

    BOOL GetItemRect(HTREEITEM item, RECT* rc, BOOL textOnly) const;
    HTREEITEM HitTest(POINT pt, UINT* flags) const;
    HTREEITEM HitTest(TVHITTESTINFO* info) const;

    CImageList* SetImageList(CImageList* list, int which);
    CImageList* GetImageList(int which) const;
    int GetItemHeight() const { return m_itemHeight; }
    int GetIndent() const { return m_indent; }
    int GetScrollPos(int bar) const;
    void SetScrollPos(int bar, int pos);

    CEdit* EditLabel(HTREEITEM item);
    CEdit* GetEditControl() const;
    void EndEditLabelNow(BOOL cancel);

    // Read-only access to the items, which lets callers walk the tree without going through the
    // control.
    const CTreeItemStore& Store() const { return m_store; }

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    LRESULT Notify(int code, NMHDR* hdr);
    LRESULT NotifyTree(int code, HTREEITEM oldItem, HTREEITEM newItem, UINT action);
    void Paint();
    void DrawRow(CDC& dc, HTREEITEM item, int row, const RECT& client);
    int RowOf(HTREEITEM item) const;
    int ContentWidth() const;

    CTreeItemStore m_store;
    HTREEITEM m_selected = nullptr;
    // The item whose label m_edit is editing.
    HTREEITEM m_editItem = nullptr;
    // Set through SetImageList; TVSIL_NORMAL and TVSIL_STATE choose between the two.
    CImageList* m_normalImages = nullptr;
    CImageList* m_stateImages = nullptr;
    std::unique_ptr<CEdit> m_edit;
    // Row height and per-level indent, in pixels.
    int m_itemHeight = 18;
    int m_indent = 19;
    // Index of the first row shown, and the horizontal scroll offset in pixels.
    int m_topRow = 0;
    int m_hScroll = 0;
    COLORREF m_back = CLR_NONE;
    HTREEITEM m_pressed = nullptr;
};
