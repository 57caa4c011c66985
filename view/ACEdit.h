#pragma once
// The text field with a grey prompt and a pop-up suggestion list used by the
// search band and the side panel. The suggestion logic lives in
// suggest::SuggestField; these windows draw it and feed it their events.
//
// CACEdit is a bordered child window holding the text entry, the clear
// button and the radius label; CACListWnd is a pop-up that never takes the
// keyboard focus from its field.
#include "controls/SkinButton.h"
#include "platform/ui/wnd.h"
#include "view/SuggestModel.h"

#include <memory>
#include <string>
#include <vector>

class CACEdit;

// Messages of the field and its list.
constexpr UINT WM_ACEDIT_CHANGED = 0x914;    // field to parent: text changed or a row was taken
constexpr UINT WM_ACLIST_ROWCLICKED = 0x8B0; // list to field: wParam 0x100, lParam the list's id
constexpr UINT WM_ACEDIT_RADIUS_OFF = 0x428; // radius label / clear button: remove the radius search

// Drawing of the list's columns: one font and text colour per column (the
// number of fonts is the number of columns drawn), owned by the view.
struct SuggestListLook
{
    std::vector<CFont*> fonts;
    std::vector<COLORREF> colours;
    COLORREF selectedRow = RGB(10, 36, 106);
    COLORREF oddRow = RGB(240, 240, 240);
};

class CACListWnd : public CWnd
{
public:
    static constexpr UINT kId = 1000;
    static constexpr COLORREF kSelectedText = RGB(250, 250, 250);
    static constexpr COLORREF kMetroText = RGB(255, 140, 0);
    static constexpr COLORREF kFrame = 0xA4A4A4;

    BOOL Create(CACEdit* owner);
    // Lays the model's shown rows out under the field and shows or hides the window.
    void Sync();
    int RowHeight() const { return m_rowHeight; }
    // Index of the row under a client point, or -1.
    int HitTest(POINT pt) const;
    bool ScrollBarShown() const;
    int ReservedWidth() const { return m_reservedWidth; }
    // The pointer is over the shown list.
    bool PointerInside() const;

    // The width kept for the kind labels measures each distinct label once;
    // off: every shown row's label is measured.
    static bool measureEachLabelOnce;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    suggest::SuggestList& Model() const;
    void Paint();
    void DrawRow(CDC& dc, int index, int width);
    RECT ScrollBarRect() const;
    void ScrollBarClick(POINT pt);
    void Hide();

    CACEdit* m_owner = nullptr;
    RECT m_fieldRect;
    int m_lineHeight = 16;
    int m_rowHeight = 42;
    int m_reservedWidth = 0;
    bool m_timer = false;
    bool m_closing = false; // a clicked row shows its highlight before the list closes
    int m_dragOffset = -1;  // thumb drag: cursor offset within the thumb, -1 when not dragging
};

// The text entry inside a field.
class CACTextBox : public CWnd
{
public:
    std::string GetText() const;
    void SetText(const std::string& text);
    void SetHint(const std::string& hint);
    void SetCaretToEnd();
    // Keys the list took for the entry (the keyboard followed the pointer onto it).
    void TypeText(const std::string& text);
    void Backspace();
    void Delete();
    // The caret a letter left (step -1) or right (1); a selection collapses to its edge.
    void MoveCaret(int step);
    void SetTextColour(COLORREF c);
    void ApplyFont(CFont* font);
    void Copy();
    void Cut();
    void Paste();
    bool CanCopy() const;
    bool HasFocus() const;

    CACEdit* m_owner = nullptr;

protected:
    wxWindow* CreateNative(wxWindow* parent, const RECT& rc) override;
};

// The radius label over the field's text: " Поиск в радиусе. " and the link
// "Убрать", whose click sends WM_ACEDIT_RADIUS_OFF to the field.
class CRadiusLabel : public CWnd
{
public:
    static constexpr COLORREF kBack = 0xD6D6FF;
    static constexpr COLORREF kLink = 0xFF7F00;
    CFont* m_font = nullptr;
    // Where "Убрать" was last drawn (client coordinates).
    const RECT& LinkRect() const { return m_linkRect; }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Paint();
    RECT m_linkRect{0, 0, 0, 0};
    bool m_hot = false;
};

class CACEdit : public CWnd, private suggest::SuggestFieldHost
{
public:
    static constexpr UINT kClearButtonId = 1;
    static constexpr UINT kTextId = 2;
    static constexpr UINT kRadiusLabelId = 0xFFFF;
    static constexpr COLORREF kPromptColour = 0x7F7F7F;

    CACEdit();
    ~CACEdit() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // After Create: the list window, the clear button and radius label (when
    // enabled) and the text entry's font.
    void Init();

    void SetPromptText(const std::string& prompt);
    const std::string& GetPromptText() const { return m_field.Prompt(); }
    void SetMode(int mode) { m_field.List().SetMode(mode); }
    int GetMode() const { return m_field.List().GetMode(); }
    void SetMinChars(int n) { m_field.SetMinChars(n); }
    void SetColumns(const SuggestListLook* look) { m_look = look; }
    const SuggestListLook* GetColumns() const { return m_look; }
    void SetCallbacks(suggest::Callback cb1, suggest::Callback cb2, suggest::Callback cb3,
                      suggest::Callback cb4);
    void SetNextField(CACEdit* field) { m_next = field; }
    void SetPrevField(CACEdit* field) { m_prev = field; }
    void SetDefaultButton(CWnd* button, UINT command);
    void EnableClearButton() { m_withClearButton = true; }
    void SetRequireSelection() { m_field.SetRequireSelection(true); }
    void SetFieldFont(CFont* font);

    void SetText(const std::string& text);
    std::string GetText();
    void ShowPrompt();
    void BeginUpdate() { m_field.BeginUpdate(); }
    void EndUpdate() { m_field.EndUpdate(); }
    suggest::Row GetMatches() const { return m_field.Matches(); }
    void HideList(bool ignoreSelection);
    void ShowRadiusLabel(bool show);
    bool IsRadiusLabelShown() const { return m_radiusShown; }
    void NotifyParentChanged() override;
    void FocusText();

    // The keyboard left the field's window for the list under the pointer
    // (the window system gives it to the window under the pointer): the list
    // stays open for the click on its row.
    bool FocusLeftForList() const { return m_focusLeftForList; }

    suggest::SuggestField& Field() { return m_field; }
    CACListWnd& List() { return m_list; }
    CRadiusLabel& RadiusLabel() { return m_radiusLabel; }
    CACTextBox& TextBox() { return m_text; }
    CxSkinButton* ClearButton() { return m_clearButton.get(); }

    // From the text entry.
    void OnTextChanged();
    void OnTextFocus(bool gained, wxWindow* other);
    void OnContextMenu(POINT screen);

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL PreTranslateMessage(MSG* msg) override;

private:
    std::string ReadText() override;
    void WriteText(const std::string& text) override;
    void FireDefaultCommand() override;
    void EnableClearButton(bool enable) override;
    void ListChanged() override;
    void Layout();
    void Paint();

    suggest::SuggestField m_field;
    suggest::Callbacks m_callbacks;
    CACListWnd m_list;
    CACTextBox m_text;
    std::unique_ptr<CxSkinButton> m_clearButton;
    CRadiusLabel m_radiusLabel;
    const SuggestListLook* m_look = nullptr;
    CWnd* m_defaultButton = nullptr;
    UINT m_defaultCommand = 0;
    CACEdit* m_next = nullptr;
    CACEdit* m_prev = nullptr;
    CFont* m_font = nullptr;
    bool m_withClearButton = false;
    bool m_radiusShown = false;
    bool m_clearWasEnabled = false;
    bool m_inContextMenu = false;
    bool m_focusLeftForList = false;
};
