/*
 * Declares a tree control that keeps one owned XHTMLTREEDATA record per item in m_records, keyed
 * by the item handle and destroyed when its map entry is erased. TreeMessageData is what the four
 * registered messages carry, and XHtmlTreeMessages holds their ids as returned by
 * RegisterXHtmlTreeMessages. Setup runs through Initialize and the setters that return *this, so
 * one call chain can set the options. The protected handlers take the raw window messages, custom
 * draw and clicks, and update the records and the hot, clicked and selected item handles.
 */
#pragma once
// Tree control whose items carry HTML-subset text, optional three-state check
// boxes with the smart-check rule, disabled and separator items, per-item
// colours and links. Each item has its own record keyed by the item handle,
// so the item data word stays free for the user of the control.
#include "controls/XHtmlDraw.h"
#include "platform/ui/controls.h"
#include "platform/ui/treectrl.h"

#include <map>
#include <memory>
#include <string>

// Per-item record. The virtual destructor lets a record of a derived type be deleted correctly
// through the unique_ptr held in m_records.
struct XHTMLTREEDATA
{
    XHTMLTREEDATA();
    virtual ~XHTMLTREEDATA();
    std::string text;
    int checked = 0;
    int enabled = 1;
    int keepColours = 0;
    int separator = 0;
    // The tree window the item belongs to, so code that holds only the record can reach the
    // control.
    HWND treeWindow = nullptr;
    int expanded = 0;
    int everExpanded = 0;
    // Counts kept on the record. RecountAfterRemoval takes whether a removed item was checked or a
    // separator, so removing a child has to adjust the ancestors' checkedDescendants and
    // separatorDescendants as well as descendants.
    int descendants = 0;
    int checkedDescendants = 0;
    int separatorDescendants = 0;
    std::string note;
    int noteWidth = 0;
    // Drawing state kept with the record for the HTML-subset renderer.
    HtmlDrawRecord draw;
};

// wParam of the four registered tree messages.
struct TreeMessageData
{
    HWND tree = nullptr;
    UINT id = 0;
    HTREEITEM item = nullptr;
};

// Ids of the four registered window messages. They are obtained through RegisterXHtmlTreeMessages,
// which returns a const reference, so every caller sees the same ids.
struct XHtmlTreeMessages
{
    UINT checkboxClicked;
    UINT itemExpanded;
    UINT displayTooltip;
    UINT initTooltip;
};
// Registered once per process (at program start, or on first use).
const XHtmlTreeMessages& RegisterXHtmlTreeMessages();

class CXHtmlTree : public CTreeCtrl
{
public:
    CXHtmlTree();
    ~CXHtmlTree() override;

    // Returns *this, so it can start a chain such as Initialize(TRUE,
    // FALSE).SetCheckPropagation(TRUE).SetHtmlDrawing(FALSE).
    CXHtmlTree& Initialize(BOOL checkBoxes, BOOL toolTips);
    CXHtmlTree& SetCheckPropagation(BOOL smartCheck)
    {
        m_smartCheck = smartCheck;
        return *this;
    }
    CXHtmlTree& SetHtmlDrawing(BOOL html)
    {
        m_htmlDrawing = html;
        return *this;
    }
    CXHtmlTree& SetItemImages(BOOL images)
    {
        m_imagesOn = images;
        return *this;
    }
    // Unlike the three setters above, these return void and cannot be chained.
    void SetStripNativeTags(BOOL strip) { m_stripNativeTags = strip; }
    void SetReadOnly(BOOL readOnly) { m_readOnly = readOnly; }
    void SetSelectOnCheck(BOOL select) { m_selectOnCheck = select; }

    COLORREF SetBackColour(COLORREF c);
    COLORREF SetTextColour(COLORREF c);
    void SetSelectionBackColour(COLORREF c) { m_selectionBackColour = c; }
    void SetSelectionTextColour(COLORREF c) { m_selectionTextColour = c; }

    // The base-class signature forwards with a null template, so inserts made through a CTreeCtrl
    // pointer take the same path as the two-argument overload.
    HTREEITEM InsertItem(const TVINSERTSTRUCT* tvis) override { return InsertItem(tvis, nullptr); }
    HTREEITEM InsertItem(const TVINSERTSTRUCT* tvis, const XHTMLTREEDATA* templ);
    HTREEITEM InsertItem(const char* text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    // A new HTML item right after the given one, under the same parent.
    HTREEITEM InsertHtmlItem(HTREEITEM after, const char* html);
    HTREEITEM AddSeparator(const char* text, HTREEITEM after);
    BOOL AddCaptionSeparator(HTREEITEM after, const char* text);
    BOOL SetItemText(HTREEITEM item, const char* text);
    BOOL SetItemHtml(HTREEITEM item, const char* html);
    COLORREF SetItemColour(HTREEITEM item, COLORREF colour);
    BOOL SetItemEnabled(HTREEITEM item, BOOL enable, BOOL keepColours);
    BOOL GetItemEnabled(HTREEITEM item) const;
    void SetItemChecked(HTREEITEM item, BOOL checked);
    BOOL GetItemChecked(HTREEITEM item) const;
    std::string GetItemPlainText(HTREEITEM item, BOOL stripTags) const;
    // The state image index (bits 12-15 of the item state) as the tree shows it.
    UINT GetStateImage(HTREEITEM item) const;
    XHTMLTREEDATA* GetItemRecord(HTREEITEM item) const;

    BOOL DeleteItem(HTREEITEM item) override;
    BOOL DeleteAllItems() override;
    BOOL SelectItem(HTREEITEM item) override;
    BOOL ExpandItem(HTREEITEM item, UINT code);
    void ExpandAll();
    void CollapseAll();
    void ExpandSubtree(HTREEITEM item);
    void CollapseSubtree(HTREEITEM item);

    // Virtual, so a derived tree can change the search. AcceptSearchHit returns TRUE by default
    // and can be overridden to reject a match and skip it.
    virtual HTREEITEM SearchItems(const char* text, BOOL matchCase, BOOL down, BOOL wholeWord, BOOL wrap,
                                  HTREEITEM start);
    virtual BOOL AcceptSearchHit(HTREEITEM) { return TRUE; }
    // Text of a tooltip tool: TRUE and the text, or FALSE when no tip shows.
    virtual BOOL OnTipTextRequest(UINT id, NMHDR* hdr, LRESULT* result);
    CToolTipCtrl* GetToolTips() const { return m_toolTip.get(); }
    void SetFixedTipWidth(int width) { m_fixedTipWidth = width; }

    // The text rectangle used for hit tests and label editing.
    BOOL GetItemTextRect(HTREEITEM item, RECT* rc) const;
    HTREEITEM GetHotLinkItem() const { return m_hotLinkItem; }
    HTREEITEM GetHotCheckItem() const { return m_hotCheckItem; }
    CImageList& GetCheckBoxImages() { return m_checkBoxImages; }
    CXHtmlDrawLink& GetLinkHandler() { return m_link; }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void PreSubclassWindow() override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    LRESULT OnCustomDraw(NMTVCUSTOMDRAW* cd);
    void DrawItemPost(NMTVCUSTOMDRAW* cd);
    BOOL OnClick();
    BOOL OnDoubleClick();
    BOOL OnLButtonDown(POINT pt);
    void OnMouseMove(POINT pt);
    void OnTimer(uintptr_t id);
    void ReloadColours();
    void BuildCheckBoxes();
    void RefreshStateImage(HTREEITEM item);
    void SetHotBit(HTREEITEM item, bool hot);
    void SendRegistered(UINT msg, HTREEITEM item, LPARAM lp);
    void HandChange(int delta, HTREEITEM from);
    void RecountAfterRemoval(HTREEITEM parent, bool wasChecked, bool wasSeparator);
    bool PointOnLink(HTREEITEM item, POINT pt) const;
    void CollapseBranch(HTREEITEM item);
    void RebuildTools();
    int DefaultTipWidth() const;
    void ExpandBranch(HTREEITEM item);

    CXHtmlDrawLink m_link;
    // Owns every item record. Erasing an entry destroys its record, so a pointer from
    // GetItemRecord must not be used after the item is deleted.
    std::map<HTREEITEM, std::unique_ptr<XHTMLTREEDATA>> m_records;
    int m_readOnly = 0;
    int m_smartCheck = 0;
    int m_checkBoxes = 0;
    int m_selectOnCheck = 1;
    int m_htmlDrawing = 1;
    int m_stripNativeTags = 0;
    int m_toolTipsOn = 0;
    int m_imagesOn = 1;
    int m_busy = 0;
    int m_layoutChanged = 1;
    HTREEITEM m_hotLinkItem = nullptr;
    HTREEITEM m_hotCheckItem = nullptr;
    HTREEITEM m_lastSelectedItem = nullptr;
    HTREEITEM m_clickedItem = nullptr;
    int m_rightMargin = 0;
    // Side length of a check box image in pixels, 16 by default.
    int m_checkBoxSize = 16;
    int m_fixedTipWidth = 0;
    CImageList m_checkBoxImages;
    int m_savedHScroll = 0;
    std::unique_ptr<CToolTipCtrl> m_toolTip;
    // CLR_NONE here means no colour has been set by the caller.
    COLORREF m_backOverride = CLR_NONE;
    COLORREF m_textOverride = CLR_NONE;
    COLORREF m_backColour = 0;
    COLORREF m_textColour = 0;
    COLORREF m_linkColour = 0xCC7814;
    COLORREF m_disabledTextColour = 0;
    COLORREF m_selectionBackColour = 0;
    COLORREF m_selectionTextColour = 0;
    COLORREF m_separatorColour = 0;
    CXHtmlDraw m_drawer;
    POINT m_lastClick;
};
