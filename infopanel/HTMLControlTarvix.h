#pragma once
// Window wrapper of one HTML display control: the control is created by its
// class id inside this window and every operation is one late-bound call by
// its fixed dispatch id. GUI thread only.
#include "platform/com/com.h"
#include "platform/ui/wnd.h"

#include <memory>
#include <string>

class HtmlControlSink;

namespace pagehost
{
struct IPagehostInPlace;
}

class CHTMLControlTarvix : public CWnd
{
public:
    CHTMLControlTarvix();
    ~CHTMLControlTarvix() override;

    static CLSID GetClsid();
    // The web process is started early: a control in a hidden window of its
    // own, made while the program sets itself up, so that the controls made
    // later share its process while it starts. Let go (EndEarlyWebProcess)
    // once the program's own controls exist; both do nothing when the web
    // views have a process each (TARVIX_WEB_PROCESS_PER_VIEW) or the start-up
    // runs its earlier way (TARVIX_STARTUP_AFTER_ENTER).
    static void StartWebProcessEarly();
    static void EndEarlyWebProcess();
    // Creates the window and the control in it; false when either fails.
    BOOL CreateControlEx(const char* windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // The control itself, or null when it could not be created.
    IDispatch* GetControlDispatch() const { return m_control.Get(); }
    IUnknown* GetControlUnknown() const;
    // Connects an event sink to the control's event interface; 0 on failure.
    DWORD Advise(IDispatch* sink);
    void Unadvise(DWORD cookie);

    // Dispatch members (ids 1, 7, 8, 10, 15, 22, 29, 30; 31, the local picture folders,
    // is set at creation). Texts are CP1251.
    com::ComPtr<IDispatch> get_Document();
    void put_DownloadControl(uint32_t flags);
    void put_Protocol(uint32_t type, int32_t value);
    void LoadFromString(const std::string& page);
    void put_AllowNavigation(int32_t value);
    int32_t get_hWnd();
    void MakeAnchorVisible(uint32_t index);
    void SetScrollbarShowMode(const std::string& mode);

    // The host set-up every owner makes once after creation: protocols, images
    // only, no navigation, the scroll mode.
    void SetUpHost(const std::string& scrollMode);

    // The page last handed to LoadFromString (CP1251).
    const std::string& LastPage() const { return m_lastPage; }
    // The policy put into every page given from now on (see ScriptPolicy); until one
    // is set, that of the program folder's templates.
    void SetScriptPolicy(std::string policy) { m_scriptPolicy = std::move(policy); }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void DestroyControl();

private:
    com::ComPtr<IDispatch> m_control;
    com::ComPtr<pagehost::IPagehostInPlace> m_inPlace;
    // Keeps the window layer's cursor position at the page's pointer input.
    std::unique_ptr<HtmlControlSink> m_pointerSink;
    DWORD m_pointerCookie = 0;
    std::string m_lastPage;
    std::string m_scriptPolicy;
};
