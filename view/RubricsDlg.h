#pragma once
// The rubric catalogue: a modeless dialog with a filter field over the city's
// rubric tree. Selecting a leaf lists its firms; while a leaf is selected, a
// change of the map's radius circle lists them again inside the circle.
#include "controls/XHtmlTree.h"
#include "core/Records.h"
#include "platform/ui/dialog.h"
#include "view/RubricFilter.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// An edit control that shows a prompt while it is empty and unfocused.
class CPromptEdit : public CEdit
{
public:
    explicit CPromptEdit(std::string prompt = "<Enter Text Here>", bool restore = true, int colourMode = 0);

    virtual void SetPrompt(const std::string& prompt, bool restore, int colourMode);
    virtual void SetPromptText(const std::string& prompt);
    virtual std::string GetPromptText() const { return m_prompt; }
    // The window text, trimmed, equals the prompt (case ignored).
    virtual bool IsPromptShown() const;
    virtual void SetRestorePrompt(bool restore) { m_restore = restore; }
    virtual bool GetRestorePrompt() const { return m_restore; }
    // 0 window text, 1 highlight, 2 grey text, 3 hot-track.
    virtual void SetPromptColourMode(int mode);
    virtual int GetPromptColourMode() const { return m_colourMode; }
    virtual int GetTrimmedText(std::string& out) const;

    UINT m_defaultCommand = 0;
    HWND m_defaultWindow = nullptr;
    CPromptEdit* m_next = nullptr;
    CPromptEdit* m_prev = nullptr;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL PreTranslateMessage(MSG* msg) override;

private:
    void ShowPromptText();
    void ClearPrompt();
    void ApplyColour();

    std::string m_prompt;
    bool m_restore = true;
    int m_colourMode = 0;
    COLORREF m_promptColour = 0;
};

class CRubricsDlg : public CDialog
{
public:
    static constexpr UINT kTemplateId = 310;
    static constexpr UINT kTreeId = 1000;
    static constexpr UINT kFilterId = 1001;
    static constexpr UINT kLabelId = 1032;
    static constexpr const char* kPrompt = "Введите искомую рубрику";

    explicit CRubricsDlg(CWnd* parent = nullptr);
    // The dialog's layout, registered for its template id once.
    static void RegisterLayout();

    // Set by the main frame before the window is made.
    const std::vector<RubricRecord>* m_rubrics = nullptr;
    // Search mode and the rubric's firm list in the info panel.
    std::function<void(int32_t idr)> m_openRubric;
    // The rubric's firms inside the radius circle in the info panel.
    std::function<void(int32_t idr)> m_openRubricInCircle;
    // Puts OnRadiusChanged into the engine's callback map.
    std::function<void(CRubricsDlg*)> m_hookRadius;

    void FillTree();
    // The view's rubric list was replaced: items and sets that came from the
    // old list go first, then the tree is filled anew under the current filter
    // without opening anything.
    void OnRubricsReplaced();
    void OnRadiusChanged(std::string text);

    CXHtmlTree& Tree() { return m_tree; }
    CPromptEdit& FilterField() { return m_filter; }
    bool OpenOnSelect() const { return m_openOnSelect; }
    const rubrics::FilterState& State() const { return m_state; }
    // The rubric id behind a tree item; -1 for an alias line or none.
    int32_t RubricOf(HTREEITEM item) const;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {} // Enter keeps the window open: only its own buttons close it
    void OnCancel() override { ShowWindow(SW_HIDE); }
    void DoDataExchange(CDataExchange* dx) override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Layout(int width, int height);
    void OnFilterChanged();
    void OnSelChanged(HTREEITEM item);
    bool IsLeaf(int32_t idr) const;
    void Rematch();

    CXHtmlTree m_tree;
    CPromptEdit m_filter{"<Enter Text Here>", true, 0};
    CStatic m_label;
    bool m_openOnSelect = true;
    rubrics::FilterState m_state;
    std::string m_lastText;
    CImageList m_images;
    std::map<HTREEITEM, int32_t> m_itemRubric;
    // The tree tells a new selection twice (its own notice and the base
    // control's); the second for the same item opens nothing again.
    HTREEITEM m_lastNotified = nullptr;
};
