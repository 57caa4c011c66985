#pragma once
// The control's window: a panel (what hWnd numbers) holding the web view,
// with the control's policy applied through WebKit's settings and signals.
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/dom/dom.h"

class wxWindow;
class wxPanel;
class wxWebView;
class wxWebViewEvent;
class wxWindowDestroyEvent;
typedef struct _WebKitWebView WebKitWebView;

namespace pagehost
{
class XHTMLControl;
class Bridge;

class WebHost
{
public:
    explicit WebHost(XHTMLControl& owner);
    ~WebHost();
    bool Create(wxWindow* parent, const RECT& rect);

    wxWindow* Window() const;
    // False once the window (or the web view in it) has been destroyed.
    bool Alive() const { return view_ != nullptr; }
    uint32_t WindowHandle() const { return handle_; }
    void SetRect(const RECT& rect);

    dom::DocumentPtr Document();
    std::u16string LocationURL();
    void Navigate(const std::u16string& url, const std::u16string& headers, const std::u16string& postData);
    bool GoBack();
    bool GoForward();
    void Stop();
    // Loads a page given as text into the view with a file:// base in the
    // program folder; no navigation rule applies to it.
    HRESULT LoadHtml(const std::u16string& html);
    std::u16string RootMarkup();
    // Root markup with the selection's start and end markers; false without a selection.
    bool MarkedSelectionMarkup(std::u16string& markup);
    HRESULT SetDesignMode(bool on);
    void SetDropTarget(bool on);
    bool DropTarget() const { return dropTarget_; }
    std::shared_ptr<Bridge> GetBridge() const { return bridge_; }

    // Signal handlers (GTK callbacks reach these).
    void OnLoadChanged(int loadEvent);
    void OnProgressChanged();
    bool OnContextMenu(int x, int y);
    void OnClose();
    void OnDownloadStarted(void* download);
    void OnScriptMessage(void* jsValue);
    void OnWindowMessage(void* jsValue);
    // The current load became a file download: it completes no document.
    void OnLoadTurnedDownload();

private:
    void OnNavigating(wxWebViewEvent& e);
    void OnNavigated(wxWebViewEvent& e);
    void OnError(wxWebViewEvent& e);
    void OnNewWindow(wxWebViewEvent& e);
    void OpenNewWindow(uint32_t flags, const std::string& url);
    void OnWindowDestroyed(wxWindowDestroyEvent& e);
    void Forget();
    void ApplySettings();     // scripts and images from the download-control bits
    void ApplyPresentation(); // border and scroll bars, at each load
    void Layout();
    // Tells the web process the folders the control's pages may load local files from.
    void SendLocalFolders();
    std::vector<std::string> sentFolders_;
    // The address our own load number `load` is given (0: the part before the number).
    std::string OwnLoadAddress(uint64_t load) const;
    bool loadTurnedDownload_ = false;
    std::string userLink_; // the address of a link to a window of its own the user just clicked

    XHTMLControl& owner_;
    wxPanel* panel_ = nullptr;
    wxWebView* view_ = nullptr;
    WebKitWebView* webkit_ = nullptr;
    uint32_t handle_ = 0;
    std::shared_ptr<Bridge> bridge_;
    std::string ownBase_; // base address of our own loads (UTF-8)
    // Our own loads are numbered; each one's address names it, so that its navigation
    // is told from any other and its document from the one it replaces.
    uint64_t lastOwnLoad_ = 0;    // the newest load requested
    uint64_t decidedOwnLoad_ = 0; // the newest load whose navigation has begun
    uint64_t startedOwnLoad_ = 0; // the newest load the view has started
    bool showingOwnPage_ = false;
    bool dropTarget_ = true;
    bool border_ = true;
    std::string overflow_;
    std::shared_ptr<bool> alive_;
};
} // namespace pagehost
