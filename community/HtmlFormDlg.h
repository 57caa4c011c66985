#pragma once
// The frame of the small HTML form dialogs: a page under a caption strip,
// white background, Esc and the strip's close button end with IDCANCEL.
#include "controls/QorTab.h"
#include "community/CommunityUi.h"
#include "community/FormsLogic.h"
#include "community/ReviewPages.h"
#include "community/ServiceCalls.h"
#include "core/Records.h"
#include "infopanel/HTMLControlTarvix.h"
#include "platform/ui/dialog.h"

#include <memory>
#include <string>
#include <vector>

// Places a form dialog's HTML control and caption strip in its client area.
void LayoutHtmlDialog(CWnd* dialog, CWnd& html, CWnd& caption);

class CHtmlFormDlg : public CDialog
{
public:
    CHtmlFormDlg(UINT templateId, UINT htmlId, SIZE size, CWnd* parent);
    ~CHtmlFormDlg() override;
    // The form dialog made last and not yet gone, if any (tests drive it).
    static CHtmlFormDlg* Latest();
    // The page has loaded and the dialog has its final size and place.
    bool PageFitted() const { return m_fitted; }
    // A service call of the form is under way (on its worker).
    bool ServiceCallRunning() const;
    // Service calls of form dialogs still running, those of closed dialogs included.
    static int ServiceCallsRunning();

    CQorCameraTab m_caption;
    CHTMLControlTarvix m_html;
    community::ICommunityHost* m_pView = nullptr;
    CFont m_font;

protected:
    // The dialog's page and caption.
    virtual std::string ComposePage() = 0;
    virtual std::string CaptionText() const = 0;
    virtual void OnDocumentEvent(dom::IDomEvent* event) = 0;
    BOOL OnInitDialog() override;
    void OnCancel() override { EndDialog(IDCANCEL); }
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    // Enter and Esc typed in the page act as the dialog's keys; the rest goes
    // to the dialog's handler.
    void OnPageEvent(dom::IDomEvent* event);
    // Keeps the strip above the page, which overlaps it.
    void RaiseCaption();
    // Clicks the page's element "send" (its click comes back as an event).
    void ClickSend();
    // Grows the dialog until its page shows whole, and centres it on its owner.
    void FitToPage();
    void CentreOnOwner();
    const community::TemplateMap* Templates() const;
    // Runs the form's service call on a worker while the dialog stays usable
    // and closable; on the GUI thread the messages the client had for the
    // user are shown and OnServiceCallDone gets the call's result. A call
    // asked for while one runs is dropped.
    void StartServiceCall(community::FormCall call);
    // The strip's text while a call runs.
    virtual std::string RunningCaption() const { return CaptionText() + " - отправка..."; }
    virtual void OnServiceCallDone(bool ok) = 0;

    UINT m_htmlId;
    SIZE m_minSize;
    bool m_fitted = false;
    const char* m_scrollMode = "no";

private:
    static constexpr UINT kServiceCallDone = WM_USER + 0x364;
    // The worker of a call posts kServiceCallDone; a dialog closed while its
    // call runs leaves the worker to end on the client's time-outs.
    community::ServiceCalls m_calls;
    community::DocumentEventSink m_sink;
    DWORD m_sinkCookie = 0;
    CHtmlFormDlg* m_previous = nullptr;
};

class CSiteUserDlg : public CHtmlFormDlg
{
public:
    enum
    {
        IDD = 362
    };
    explicit CSiteUserDlg(CWnd* parent = nullptr);
    ~CSiteUserDlg() override;
    // The dialog now running, if any (tests drive it).
    static CSiteUserDlg* Active();
    CSiteUserInfo m_siteUser;
    const community::TemplateMap* m_pTemplates = nullptr;

    // Reads the form and asks the service on a worker; ends with IDOK once
    // the service took the login.
    void Login(dom::IDomDocument* document);

protected:
    std::string ComposePage() override;
    std::string CaptionText() const override { return "Войти как пользователь"; }
    std::string RunningCaption() const override { return CaptionText() + " - вход..."; }
    void OnDocumentEvent(dom::IDomEvent* event) override;
    void OnOK() override;
    void OnServiceCallDone(bool ok) override;

private:
    // Filled by the login's worker, read when its call has ended.
    struct LoginCall
    {
        community::LoginForm form;
        community::LoginAnswer answer;
    };
    std::shared_ptr<LoginCall> m_login;
};

class CSendErrorDlg : public CHtmlFormDlg
{
public:
    enum
    {
        IDD = 365
    };
    explicit CSendErrorDlg(CWnd* parent = nullptr);
    int m_firmId = 0;

protected:
    std::string ComposePage() override;
    std::string CaptionText() const override { return "Сообщить об ошибке в данных"; }
    void OnDocumentEvent(dom::IDomEvent* event) override;
    void OnOK() override { ClickSend(); }
    void OnServiceCallDone(bool ok) override;

private:
    community::FormFailure m_failure;
};

class CSmsDlg : public CHtmlFormDlg
{
public:
    enum
    {
        IDD = 364
    };
    explicit CSmsDlg(CWnd* parent = nullptr);
    int m_firmId = 0;
    std::vector<CIdText> m_offices;

protected:
    std::string ComposePage() override;
    std::string CaptionText() const override { return "Отправить контакты организации по СМС"; }
    void OnDocumentEvent(dom::IDomEvent* event) override;
    void OnOK() override { ClickSend(); }
    void OnServiceCallDone(bool ok) override;

private:
    community::FormFailure m_failure;
};
