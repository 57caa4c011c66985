#include "pagehost/WebHost.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/webview.h>
#include <wx/weakref.h>

#include "pagehost/DomBridge.h"
#include "pagehost/Handles.h"
#include "pagehost/Policy.h"
#include "pagehost/Resources.h"
#include "pagehost/SharedProcess.h"
#include "pagehost/XHTMLControl.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/timeline.h"
#include "platform/com/text.h"

namespace pagehost
{
namespace
{
constexpr int kBorder = 2;

// The control's panel: draws the 3D border around the view when it is on.
class ControlPanel : public wxPanel
{
public:
    ControlPanel(wxWindow* parent, const RECT& r)
        : wxPanel(parent, wxID_ANY, wxPoint(r.left, r.top), wxSize(RectWidth(r), RectHeight(r)),
                  wxTAB_TRAVERSAL | wxBORDER_NONE)
    {
        Bind(wxEVT_PAINT,
             [this](wxPaintEvent&)
             {
                 wxPaintDC dc(this);
                 if (!border)
                     return;
                 const wxSize s = GetClientSize();
                 dc.SetPen(wxPen(wxColour(128, 128, 128)));
                 dc.DrawLine(0, 0, s.x - 1, 0);
                 dc.DrawLine(0, 0, 0, s.y - 1);
                 dc.SetPen(wxPen(wxColour(64, 64, 64)));
                 dc.DrawLine(1, 1, s.x - 2, 1);
                 dc.DrawLine(1, 1, 1, s.y - 2);
                 dc.SetPen(wxPen(wxColour(255, 255, 255)));
                 dc.DrawLine(0, s.y - 1, s.x, s.y - 1);
                 dc.DrawLine(s.x - 1, 0, s.x - 1, s.y);
                 dc.SetPen(wxPen(wxColour(212, 208, 200)));
                 dc.DrawLine(1, s.y - 2, s.x - 1, s.y - 2);
                 dc.DrawLine(s.x - 2, 1, s.x - 2, s.y - 1);
             });
    }
    bool border = true;
};

void ServeResource(WebKitURISchemeRequest* request, gpointer)
{
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const Resource* r = uri ? ResourceForUrl(uri) : nullptr;
    if (!r)
    {
        GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such resource");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(r->data, gssize(r->size), nullptr);
    webkit_uri_scheme_request_finish(request, stream, gint64(r->size), ResourceMimeType(r->name));
    g_object_unref(stream);
}

void RegisterResourceScheme(WebKitWebContext* ctx)
{
    static WebKitWebContext* done = nullptr; // one registration per context
    if (done == ctx)
        return;
    webkit_web_context_register_uri_scheme(ctx, "res", ServeResource, nullptr, nullptr);
    done = ctx;
}

void LoadChangedCb(WebKitWebView*, WebKitLoadEvent ev, gpointer self)
{
    if (timeline::Enabled())
        timeline::Mark(ev == WEBKIT_LOAD_STARTED     ? "pagehost: load started"
                       : ev == WEBKIT_LOAD_COMMITTED ? "pagehost: load committed"
                       : ev == WEBKIT_LOAD_FINISHED  ? "pagehost: load finished"
                                                     : "pagehost: load redirected");
    static_cast<WebHost*>(self)->OnLoadChanged(int(ev));
}

void ProgressCb(GObject*, GParamSpec*, gpointer self)
{
    static_cast<WebHost*>(self)->OnProgressChanged();
}

gboolean ContextMenuCb(WebKitWebView*, WebKitContextMenu*, GdkEvent* ev, WebKitHitTestResult*, gpointer self)
{
    gdouble x = 0, y = 0;
    if (ev)
        gdk_event_get_coords(ev, &x, &y);
    return static_cast<WebHost*>(self)->OnContextMenu(int(x), int(y)) ? FALSE : TRUE;
}

// While drops are refused, the view is told nothing of a drag over it.
gboolean DragMotionCb(GtkWidget*, GdkDragContext* ctx, gint, gint, guint time, gpointer self)
{
    if (static_cast<WebHost*>(self)->DropTarget())
        return FALSE;
    gdk_drag_status(ctx, GdkDragAction(0), time);
    return TRUE;
}

gboolean DragDropCb(GtkWidget*, GdkDragContext* ctx, gint, gint, guint time, gpointer self)
{
    if (static_cast<WebHost*>(self)->DropTarget())
        return FALSE;
    gtk_drag_finish(ctx, FALSE, FALSE, time);
    return TRUE;
}

// What the view cannot show becomes a download (which the host is asked about).
gboolean DecidePolicyCb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer self)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE ||
        webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
        return FALSE;
    static_cast<WebHost*>(self)->OnLoadTurnedDownload();
    webkit_policy_decision_download(decision);
    return TRUE;
}

// The control's view is silent: page dialogs (alert, confirm, prompt) are
// answered as dismissed without being shown.
gboolean ScriptDialogCb(WebKitWebView*, WebKitScriptDialog* dialog, gpointer)
{
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
        webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, webkit_script_dialog_get_dialog_type(dialog) ==
                                                               WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM);
    return TRUE;
}

void DownloadStartedCb(WebKitWebContext*, WebKitDownload* download, gpointer self)
{
    static_cast<WebHost*>(self)->OnDownloadStarted(download);
}

void CloseCb(WebKitWebView*, gpointer self)
{
    static_cast<WebHost*>(self)->OnClose();
}

void ScriptMessageCb(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
    static_cast<WebHost*>(self)->OnScriptMessage(webkit_javascript_result_get_js_value(result));
}

void WindowMessageCb(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
    static_cast<WebHost*>(self)->OnWindowMessage(webkit_javascript_result_get_js_value(result));
}

// The folders of the control last given some: a web process that starts later
// (another view's, or one started again after a crash) gets them at its start.
std::vector<std::string>& LaunchFolders()
{
    static std::vector<std::string> folders;
    return folders;
}

GVariant* FoldersVariant(const std::vector<std::string>& folders)
{
    std::vector<const char*> list;
    for (const std::string& f : folders)
        list.push_back(f.c_str());
    return g_variant_new_strv(list.data(), gssize(list.size()));
}

// The web process loads the local-files guard (pagehost/webext) from the program
// folder. That folder takes the place of the toolkit's own extensions, which serve
// only view calls this control does not make (selection and page text).
void InitializeWebExtensions(WebKitWebContext* context, gpointer)
{
    const std::string dir = paths::ToOs(paths::ProgramDir()) + "/web-extensions";
    webkit_web_context_set_web_extensions_directory(context, dir.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context, FoldersVariant(LaunchFolders()));
}

void LoadLocalFilesGuard()
{
    static bool connected = false;
    if (connected)
        return;
    connected = true;
    // After the toolkit's own handler, which names its folder.
    g_signal_connect_after(webkit_web_context_get_default(), "initialize-web-extensions",
                           G_CALLBACK(InitializeWebExtensions), nullptr);
}

std::string FileBase()
{
    std::string dir = paths::ToOs(paths::ProgramDir());
    gchar* uri = g_filename_to_uri((dir + "/").c_str(), nullptr, nullptr);
    std::string r = uri ? uri : "file:///";
    g_free(uri);
    return r;
}
} // namespace

WebHost::WebHost(XHTMLControl& owner) : owner_(owner), alive_(std::make_shared<bool>(true)) {}

WebHost::~WebHost()
{
    *alive_ = false;
    if (panel_)
        panel_->Unbind(wxEVT_DESTROY, &WebHost::OnWindowDestroyed, this);
    if (view_)
        view_->Unbind(wxEVT_DESTROY, &WebHost::OnWindowDestroyed, this);
    Forget();
    if (panel_)
        panel_->Destroy();
}

// Drops every tie to the web view; the windows themselves stay to their owner.
void WebHost::Forget()
{
    if (bridge_)
        bridge_->Detach();
    if (webkit_)
    {
        g_signal_handlers_disconnect_by_data(webkit_, this);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(webkit_), this);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_context(webkit_), this);
        webkit_ = nullptr;
    }
    if (handle_)
        handles::RemoveWindow(handle_);
    handle_ = 0;
    if (view_)
    {
        view_->Unbind(wxEVT_WEBVIEW_NAVIGATING, &WebHost::OnNavigating, this);
        view_->Unbind(wxEVT_WEBVIEW_NAVIGATED, &WebHost::OnNavigated, this);
        view_->Unbind(wxEVT_WEBVIEW_ERROR, &WebHost::OnError, this);
        view_->Unbind(wxEVT_WEBVIEW_NEWWINDOW, &WebHost::OnNewWindow, this);
        view_ = nullptr;
    }
}

void WebHost::OnWindowDestroyed(wxWindowDestroyEvent& e)
{
    e.Skip();
    if (e.GetWindow() == panel_)
    {
        if (view_)
            view_->Unbind(wxEVT_DESTROY, &WebHost::OnWindowDestroyed, this);
        Forget();
        panel_ = nullptr;
    }
    else if (e.GetWindow() == view_)
    {
        view_->Unbind(wxEVT_DESTROY, &WebHost::OnWindowDestroyed, this);
        Forget();
    }
}

// webkit_web_view_get_user_content_manager under the name it has in this API.
static WebKitUserContentManager* Ucm(WebKitWebView* v)
{
    return webkit_web_view_get_user_content_manager(v);
}

bool WebHost::Create(wxWindow* parent, const RECT& rect)
{
    // The DMA-BUF renderer may never show a loaded page on a virtual display;
    // the pages here need no more than the shared-memory renderer. It is chosen
    // when the first web process starts, so before the first view exists.
    static const bool rendererChosen = setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0) == 0;
    (void)rendererChosen;
    LoadLocalFilesGuard();
    auto* panel = new ControlPanel(parent, rect);
    panel_ = panel;
    timeline::Mark("pagehost: making a web view");
    {
        SharedWebProcess::Scope related;
        view_ = wxWebView::New(panel_, wxID_ANY, "about:blank", wxDefaultPosition, wxDefaultSize,
                               wxWebViewBackendDefault, wxBORDER_NONE);
    }
    timeline::Mark("pagehost: web view made");
    if (!view_)
    {
        panel_->Destroy();
        panel_ = nullptr;
        return false;
    }
    webkit_ = static_cast<WebKitWebView*>(view_->GetNativeBackend());
    SharedWebProcess::Adopt(webkit_);
    ownBase_ = FileBase();

    // The bridge's handlers and scripts live in a world of their own; the page's
    // world gets only the window.open guard, which has no handler to post to.
    WebKitUserContentManager* ucm = Ucm(webkit_);
    g_signal_connect(ucm, "script-message-received::pagehost", G_CALLBACK(ScriptMessageCb), this);
    webkit_user_content_manager_register_script_message_handler_in_world(ucm, "pagehost", kBridgeWorld);
    g_signal_connect(ucm, "script-message-received::pagehostwindow", G_CALLBACK(WindowMessageCb), this);
    webkit_user_content_manager_register_script_message_handler_in_world(ucm, "pagehostwindow", kBridgeWorld);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    WebKitUserScript* watcher = webkit_user_script_new_for_world(
        kWindowWatcher, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, watcher);
    webkit_user_script_unref(watcher);
    WebKitUserScript* guard =
        webkit_user_script_new(kWindowOpenGuard, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, guard);
    webkit_user_script_unref(guard);
    RegisterResourceScheme(webkit_web_view_get_context(webkit_));
    g_signal_connect(webkit_web_view_get_context(webkit_), "download-started", G_CALLBACK(DownloadStartedCb),
                     this);

    g_signal_connect(webkit_, "load-changed", G_CALLBACK(LoadChangedCb), this);
    g_signal_connect(webkit_, "notify::estimated-load-progress", G_CALLBACK(ProgressCb), this);
    g_signal_connect(webkit_, "context-menu", G_CALLBACK(ContextMenuCb), this);
    g_signal_connect(webkit_, "close", G_CALLBACK(CloseCb), this);
    g_signal_connect(webkit_, "decide-policy", G_CALLBACK(DecidePolicyCb), this);
    g_signal_connect(webkit_, "script-dialog", G_CALLBACK(ScriptDialogCb), this);
    g_signal_connect(webkit_, "drag-motion", G_CALLBACK(DragMotionCb), this);
    g_signal_connect(webkit_, "drag-drop", G_CALLBACK(DragDropCb), this);

    view_->Bind(wxEVT_WEBVIEW_NAVIGATING, &WebHost::OnNavigating, this);
    view_->Bind(wxEVT_WEBVIEW_NAVIGATED, &WebHost::OnNavigated, this);
    view_->Bind(wxEVT_WEBVIEW_ERROR, &WebHost::OnError, this);
    view_->Bind(wxEVT_WEBVIEW_NEWWINDOW, &WebHost::OnNewWindow, this);
    panel_->Bind(wxEVT_SIZE, [this](wxSizeEvent&) { Layout(); });
    panel_->Bind(wxEVT_DESTROY, &WebHost::OnWindowDestroyed, this);
    view_->Bind(wxEVT_DESTROY, &WebHost::OnWindowDestroyed, this);

    std::weak_ptr<bool> alive = alive_;
    wxWeakRef<wxPanel> panelRef(panel_);
    bridge_ = std::make_shared<Bridge>(
        webkit_, [this](IDispatch* ev) { owner_.FireDocumentEvent(ev); },
        [panelRef](std::function<void()> f)
        {
            if (panelRef)
                panelRef->CallAfter(std::move(f));
        });
    bridge_->SetScreenOrigin(
        [panelRef]()
        {
            POINT p;
            if (panelRef)
            {
                wxPoint s = panelRef->ClientToScreen(wxPoint(0, 0));
                p.x = s.x;
                p.y = s.y;
            }
            return p;
        });
    handle_ = handles::AddWindow(panel_);
    ApplySettings();
    ApplyPresentation();
    return true;
}

wxWindow* WebHost::Window() const
{
    return panel_;
}

void WebHost::SetRect(const RECT& r)
{
    if (panel_)
        panel_->SetSize(r.left, r.top, RectWidth(r), RectHeight(r));
}

void WebHost::Layout()
{
    if (!panel_ || !view_)
        return;
    const wxSize s = panel_->GetClientSize();
    const int b = border_ ? kBorder : 0;
    view_->SetSize(b, b, std::max(0, s.x - 2 * b), std::max(0, s.y - 2 * b));
    panel_->Refresh();
}

void WebHost::ApplySettings()
{
    WebKitSettings* s = webkit_web_view_get_settings(webkit_);
    const uint32_t dl = owner_.downloadControl();
    // Page scripts follow the no-scripts bit; the bridge's own scripts always run.
    webkit_settings_set_enable_javascript(s, TRUE);
    webkit_settings_set_enable_javascript_markup(
        s, ProcessUrlAction(kUrlActionScriptRun, dl).disallowed ? FALSE : TRUE);
    webkit_settings_set_auto_load_images(s, (dl & DLCTL_DLIMAGES) ? TRUE : FALSE);
}

void WebHost::ApplyPresentation()
{
    DebugLine(owner_.show3DBorder() ? "GetHostInfo 3D" : "GetHostInfo no3D");
    const bool border = (HostInfoFlags(owner_.show3DBorder(), true) & kHostNo3DOuterBorder) == 0;
    if (border_ != border)
    {
        border_ = border;
        static_cast<ControlPanel*>(panel_)->border = border_;
        Layout();
    }
    auto overflow = ScrollbarOverflow(owner_.scrollbarMode());
    const std::string want = overflow ? *overflow : std::string();
    if (want != overflow_)
    {
        overflow_ = want;
        WebKitUserContentManager* ucm = Ucm(webkit_);
        webkit_user_content_manager_remove_all_style_sheets(ucm);
        if (!want.empty())
        {
            const std::string css = "body { overflow: " + want + " !important; }";
            WebKitUserStyleSheet* sheet =
                webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
            webkit_user_content_manager_add_style_sheet(ucm, sheet);
            webkit_user_style_sheet_unref(sheet);
        }
    }
}

dom::DocumentPtr WebHost::Document()
{
    return bridge_ ? bridge_->Document() : nullptr;
}

std::u16string WebHost::LocationURL()
{
    // Pages given as text replace the blank page's content, so the address stays blank.
    if (showingOwnPage_)
        return u"about:blank";
    const char* uri = webkit_ ? webkit_web_view_get_uri(webkit_) : nullptr;
    return uri ? com::Utf8ToUtf16(uri) : u"";
}

void WebHost::SendLocalFolders()
{
    std::vector<std::string> folders;
    const std::string all = com::Utf16ToUtf8(owner_.localFolders());
    for (size_t at = 0; at < all.size();)
    {
        size_t end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        if (end > at)
            folders.push_back(paths::ToOs(all.substr(at, end - at)));
        at = end + 1;
    }
    if (folders.empty() && sentFolders_.empty())
        return;
    sentFolders_ = folders;
    LaunchFolders() = folders;
    webkit_web_view_send_message_to_page(
        webkit_, webkit_user_message_new("pagehost-local-folders", FoldersVariant(folders)), nullptr, nullptr,
        nullptr);
}

void WebHost::Navigate(const std::u16string& url, const std::u16string& headers, const std::u16string&)
{
    SendLocalFolders();
    // The web view's load request carries headers but no body: post data is not sent.
    WebKitURIRequest* req = webkit_uri_request_new(com::Utf16ToUtf8(url).c_str());
    if (SoupMessageHeaders* h = webkit_uri_request_get_http_headers(req))
    {
        const std::string all = com::Utf16ToUtf8(headers);
        size_t i = 0;
        while (i < all.size())
        {
            size_t end = all.find("\r\n", i);
            std::string line = all.substr(i, end == std::string::npos ? std::string::npos : end - i);
            size_t colon = line.find(':');
            if (colon != std::string::npos && colon > 0)
            {
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                soup_message_headers_replace(h, line.substr(0, colon).c_str(), value.c_str());
            }
            if (end == std::string::npos)
                break;
            i = end + 2;
        }
    }
    webkit_web_view_load_request(webkit_, req);
    g_object_unref(req);
}

bool WebHost::GoBack()
{
    if (!view_->CanGoBack())
        return false;
    view_->GoBack();
    return true;
}

bool WebHost::GoForward()
{
    if (!view_->CanGoForward())
        return false;
    view_->GoForward();
    return true;
}

void WebHost::Stop()
{
    view_->Stop();
}

std::string WebHost::OwnLoadAddress(uint64_t load) const
{
    return ownBase_ + "?pagehost-load=" + (load ? std::to_string(load) : std::string());
}

HRESULT WebHost::LoadHtml(const std::u16string& html)
{
    ApplySettings();
    SendLocalFolders();
    const uint64_t load = ++lastOwnLoad_;
    if (bridge_)
        bridge_->ExpectLoad(load);
    // The view takes the page as a C string: a NUL inside it (a text of a
    // dataset may hold one) would end the page there.
    std::u16string whole = html;
    std::replace(whole.begin(), whole.end(), u'\0', u'\uFFFD');
    const std::string text = com::Utf16ToUtf8(whole);
    webkit_web_view_load_html(webkit_, text.c_str(), OwnLoadAddress(load).c_str());
    return S_OK;
}

std::u16string WebHost::RootMarkup()
{
    dom::DocumentPtr d = Document();
    if (!d)
        return u"";
    dom::ElementPtr root = d->documentElement();
    return root ? root->outerHTML() : u"";
}

bool WebHost::MarkedSelectionMarkup(std::u16string& markup)
{
    if (!bridge_)
        return false;
    std::string doc = bridge_->CurrentDocument();
    JsValue r = bridge_->CallDocument(
        doc,
        "var s=window.getSelection();if(!s||!s.rangeCount||s.isCollapsed)return null;"
        "var r=s.getRangeAt(0),a=r.cloneRange(),b=r.cloneRange();a.collapse(true);b.collapse(false);"
        "var "
        "m1=document.createTextNode('sentrel:selection'),m2=document.createTextNode('/sentrel:selection');"
        "b.insertNode(m2);a.insertNode(m1);var t=document.documentElement.outerHTML;"
        "m1.parentNode.removeChild(m1);m2.parentNode.removeChild(m2);return t;");
    if (r.IsNull())
        return false;
    markup = r.Str();
    return true;
}

HRESULT WebHost::SetDesignMode(bool on)
{
    if (!bridge_)
        return E_FAIL;
    bridge_->Mutated();
    JsValue r = bridge_->CallDocument(bridge_->CurrentDocument(), std::string("document.designMode='") +
                                                                      (on ? "on" : "off") + "';return true;");
    return r.Bool() ? S_OK : E_FAIL;
}

void WebHost::SetDropTarget(bool on)
{
    dropTarget_ = on;
}

// ---- events ----

void WebHost::OnNavigating(wxWebViewEvent& e)
{
    const std::string url = e.GetURL().utf8_string();
    bridge_->DocumentReplaced();
    ApplyPresentation();
    // Our own page: the address of a load of ours not begun yet.
    uint64_t own = 0;
    if (const std::string prefix = OwnLoadAddress(0); url.rfind(prefix, 0) == 0)
        own = LoadOfDocument(std::string_view(url).substr(prefix.size()));
    if (own > decidedOwnLoad_ && own <= lastOwnLoad_ && url == OwnLoadAddress(own))
    {
        decidedOwnLoad_ = own; // no navigation rule
        showingOwnPage_ = true;
        ApplySettings();
        return;
    }
    showingOwnPage_ = false;
    std::weak_ptr<bool> alive = alive_;
    XHTMLControl::NavigateDecision d = owner_.OnBeforeNavigate(cp1251::FromUtf8(url));
    if (alive.expired())
        return;
    if (d.cancel)
    {
        e.Veto();
        return;
    }
    // The page that comes is no load of ours: its events count, and loads of ours not
    // started yet never will be.
    bridge_->ExpectLoad(0);
    startedOwnLoad_ = lastOwnLoad_;
    ApplySettings();
}

void WebHost::OnNavigated(wxWebViewEvent& e)
{
    if (showingOwnPage_)
        return; // a page given as text is no navigation
    owner_.OnNavigateComplete(com::Utf8ToUtf16(e.GetURL().utf8_string()));
    owner_.OnCommandState(2, view_->CanGoBack());
    owner_.OnCommandState(1, view_->CanGoForward());
}

void WebHost::OnError(wxWebViewEvent& e)
{
    bool cancel = false;
    owner_.OnNavigateError(com::Utf8ToUtf16(e.GetURL().utf8_string()),
                           com::Utf8ToUtf16(e.GetTarget().utf8_string()), uint32_t(e.GetInt()), cancel);
}

void WebHost::OnNewWindow(wxWebViewEvent& e)
{
    // The view's own new window (a link to another window): the user's only when
    // the window watcher saw the user click that very link.
    const std::string url = e.GetURL().utf8_string();
    const bool user = !userLink_.empty() && url == userLink_;
    userLink_.clear();
    OpenNewWindow(user ? NWMF_USERINITED : 0, url);
}

void WebHost::OpenNewWindow(uint32_t flags, const std::string& url)
{
    // No second view exists here: a window the user opened and the host allows opens
    // in the desktop's browser. Any other is only reported; the host cannot make it
    // the user's by clearing Cancel.
    std::weak_ptr<bool> alive = alive_;
    const bool cancel = owner_.OnNewWindow(flags);
    if (!alive.expired() && !cancel && (flags & NWMF_USERINITED) && OpensInBrowser(url))
        shell::ShellOpen(url);
}

void WebHost::OnLoadChanged(int ev)
{
    if (ev == WEBKIT_LOAD_STARTED)
    {
        if (showingOwnPage_)
            startedOwnLoad_ = decidedOwnLoad_;
        loadTurnedDownload_ = false;
        owner_.OnDownloadBegin();
    }
    else if (ev == WEBKIT_LOAD_FINISHED)
    {
        // The document completes after its download, as the host expects; a
        // load that became a file download leaves the shown document as it was.
        const bool noDocument = loadTurnedDownload_;
        loadTurnedDownload_ = false;
        std::weak_ptr<bool> alive = alive_;
        owner_.OnDownloadComplete();
        // A page stopped by a newer page of ours still to come is not complete for the host.
        if (alive.expired() || noDocument || startedOwnLoad_ < lastOwnLoad_)
            return;
        owner_.OnDocumentComplete(LocationURL(), true);
    }
}

void WebHost::OnLoadTurnedDownload()
{
    loadTurnedDownload_ = true;
}

void WebHost::OnProgressChanged()
{
    const double p = webkit_web_view_get_estimated_load_progress(webkit_);
    owner_.OnProgress(int32_t(p * 100), 100);
}

bool WebHost::OnContextMenu(int x, int y)
{
    return owner_.OnRightClick(x, y);
}

void WebHost::OnClose()
{
    owner_.OnWindowClosing();
}

void WebHost::OnScriptMessage(void* value)
{
    if (!bridge_ || !value)
        return;
    bridge_->OnMessage(static_cast<JSCValue*>(value));
}

void WebHost::OnWindowMessage(void* value)
{
    // From the window watcher in the bridge's world (see kWindowWatcher): a link the
    // user clicked that opens a window of its own, or a page's window.open with
    // whether it was made while the user's click on a link was handled.
    if (!bridge_ || !value)
        return;
    JsValue m(JSC_VALUE(g_object_ref(static_cast<JSCValue*>(value))));
    const std::string kind = com::Utf16ToUtf8(m.Prop("k").Str());
    const std::string url = com::Utf16ToUtf8(m.Prop("u").Str());
    if (kind == "link")
        userLink_ = url;
    else if (kind == "open")
        OpenNewWindow(m.Prop("g").Int() == 1 ? NWMF_USERINITED : 0, url);
}
} // namespace pagehost

namespace pagehost
{
void WebHost::OnDownloadStarted(void* d)
{
    auto* download = static_cast<WebKitDownload*>(d);
    // The web context is shared by every view: only our own view's downloads are ours.
    if (!webkit_ || webkit_download_get_web_view(download) != webkit_)
        return;
    if (owner_.OnFileDownload(false))
        webkit_download_cancel(download);
}
} // namespace pagehost
