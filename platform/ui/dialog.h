#pragma once
// Dialogs: modal and modeless, data exchange, OnInitDialog/OnOK/OnCancel.
// A dialog's controls come from a layout registered in code for its template
// id; DDX_Control puts a control object of the dialog in the place of the
// layout's control with the same id (as subclassing a dialog item would).
#include "platform/ui/controls.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDialog;

struct DialogLayout
{
    struct Item
    {
        enum Kind
        {
            Static,
            Button,
            Edit,
            ListBox,
            ComboBox,
            Custom // an empty window, for controls the dialog attaches itself
        } kind = Static;
        UINT id = 0;
        DWORD style = WS_CHILD | WS_VISIBLE;
        RECT rect;
        std::string text;
    };
    std::string caption;
    SIZE size;
    std::vector<Item> items;
};

namespace ui
{
void RegisterDialogLayout(UINT templateId, const DialogLayout& layout);
const DialogLayout* FindDialogLayout(UINT templateId);
} // namespace ui

class CDataExchange
{
public:
    CDataExchange(CDialog* dlg, BOOL save) : m_pDlgWnd(dlg), m_bSaveAndValidate(save) {}
    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
    bool m_failed = false;
};

class CDialog : public CWnd
{
public:
    explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);
    ~CDialog() override;
    // Runs the dialog until EndDialog; returns its result (-1 when it cannot be shown).
    virtual intptr_t DoModal();
    // Modeless: makes the window and calls OnInitDialog.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    void EndDialog(int result);
    BOOL UpdateData(BOOL save = TRUE);
    bool IsModal() const { return m_modal; }
    UINT GetTemplateId() const { return m_templateId; }

protected:
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* dx);
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL BuildWindow(DWORD style);
    // Modeless, as a bordered pop-up without a caption over parent.
    BOOL CreateBorderedPopup(CWnd* parent);
    // Runs the dialog as DoModal does, in a frame of the given style, raised
    // over owner, which is disabled meanwhile, with the focus on focus (when
    // given); ended runs once the loop is over, before the window goes.
    intptr_t RunModalOver(CWnd* owner, DWORD style, CWnd* focus, const std::function<void()>& ended = {});
    // The modal run: shown runs once the window is on screen, ended once the
    // loop is over, before the window goes.
    intptr_t RunModal(DWORD style, CWnd* owner, const std::function<void()>& shown,
                      const std::function<void()>& ended);

    friend void DDX_Control(CDataExchange*, UINT, CWnd&);
    UINT m_templateId;
    CWnd* m_parentWnd;
    bool m_modal = false;
    int m_result = 0;
    std::vector<std::unique_ptr<CWnd>> m_layoutControls;
};

void DDX_Text(CDataExchange* dx, UINT id, std::string& value);
// Numbers are parsed without a locale; a text that is no number fails the exchange.
void DDX_Text(CDataExchange* dx, UINT id, int& value);
void DDX_Check(CDataExchange* dx, UINT id, int& value);
void DDX_Control(CDataExchange* dx, UINT id, CWnd& control);
