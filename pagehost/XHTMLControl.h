/*
 * The COM control object that hosts a web view and gives its host one object to drive it and hear
 * from it. Callers reach its members through GetIDsOfNames and Invoke, which also answers the
 * browser's ambient queries. Host sinks advised on the events_ connection point receive its
 * events. The web host calls the On* hooks on the GUI thread, and their results decide
 * cancellation and menus. Settings written through the properties are read back by those hooks
 * and, through the const accessors, by the host UI policy. CreateInPlace builds the web view under
 * a wxWindow; until then the browser members answer E_FAIL or S_FALSE.
 */
#pragma once
// The control object: dispatch members, ambient answers, events to the host
// through its connection point, and in-place creation of its web view.
#include <memory>

#include "pagehost/PagehostIds.h"
#include "pagehost/Policy.h"
#include "platform/com/connection.h"
#include "platform/dom/dom.h"

namespace pagehost
{
// Only declared here, so the destructor declared below has to be defined where WebHost is
// complete, because unique_ptr needs the full type to delete it.
class WebHost;

// All three interfaces share the single reference count kept by com::RefCounted. The constructor
// is private, so CreateInstance is the only way to make one.
class XHTMLControl final : public IHTMLControlTarvix,
                           public IConnectionPointContainer,
                           public IPagehostInPlace,
                           public com::RefCounted
{
public:
    // Refuses a non-null outer with CLASS_E_NOAGGREGATION, so the object cannot be aggregated.
    static HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out);

    // IUnknown
    HRESULT QueryInterface(const IID& iid, void** out) override;
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(); }

    // IDispatch
    HRESULT GetIDsOfNames(const IID& iid, const std::u16string* names, UINT count, LCID lcid,
                          DISPID* ids) override;
    // Ambient ids are answered before members, so DISPID_AMBIENT_DLCONTROL returns
    // downloadControl_ as VT_I4. Unknown ids and writes to read-only members give
    // DISP_E_MEMBERNOTFOUND. A wrong argument count gives DISP_E_BADPARAMCOUNT. A wrong argument
    // type, or a nonzero cArgs with no argument array, gives DISP_E_TYPEMISMATCH.
    HRESULT Invoke(DISPID id, const IID& iid, LCID lcid, WORD flags, DISPPARAMS* params, Variant* result,
                   UINT* argErr) override;
    // Answers the browser's ambient properties; E_FAIL for every other id.
    virtual HRESULT AmbientInvoke(DISPID id, Variant* result);

    // IHTMLControlTarvix
    HRESULT get_Document(IDispatch** out) override;
    HRESULT get_Source(std::u16string* out) override;
    HRESULT get_LocationURL(std::u16string* out) override;
    HRESULT Navigate(const std::u16string& url, const std::u16string& headers,
                     const std::u16string& postData) override;
    HRESULT GoBack() override;
    HRESULT GoForward() override;
    // Starts at kDefaultDownloadControl. OnBeforeNavigate then sets or clears DLCTL_NO_SCRIPTS in
    // it for each address.
    HRESULT get_DownloadControl(uint32_t* out) override;
    HRESULT put_DownloadControl(uint32_t value) override;
    // type indexes protocolAllowed_. A type outside the table reads 0, and a write to it is
    // ignored while still returning S_OK.
    HRESULT get_Protocol(uint32_t type, int32_t* out) override;
    HRESULT put_Protocol(uint32_t type, int32_t value) override;
    HRESULT get_AllowRightClick(int32_t* out) override;
    HRESULT put_AllowRightClick(int32_t value) override;
    HRESULT LoadFromString(const std::u16string& html) override;
    HRESULT get_UseOwnOptions(int32_t* out) override;
    HRESULT put_UseOwnOptions(int32_t value) override;
    HRESULT get_RegistryPath(std::u16string* out) override;
    HRESULT put_RegistryPath(const std::u16string& value) override;
    HRESULT ShowIESettings() override;
    // With no browser this returns S_OK and leaves a by-reference result untouched.
    HRESULT CallScriptFunction(const std::u16string& name, const std::u16string& params,
                               Variant* result) override;
    HRESULT get_AllowNavigation(int32_t* out) override;
    HRESULT put_AllowNavigation(int32_t value) override;
    HRESULT Stop() override;
    // Malformed XML data is refused with E_INVALIDARG.
    HRESULT ShowView(const std::u16string& xmlData, const std::u16string& viewPattern) override;
    // Returns the number of readyEvent_. The event starts unsignalled, is signalled when the first
    // top-level document completes, and is reset by every OnBeforeNavigate.
    HRESULT get_EventReady(uint32_t* out) override;
    // With no browser, both outputs are set to 0xFFFFFFFF.
    HRESULT GetSelection(uint32_t* start, uint32_t* end) override;
    HRESULT get_RegisterAsDropTarget(int32_t* out) override;
    HRESULT put_RegisterAsDropTarget(int32_t value) override;
    HRESULT get_EditMode(int32_t* out) override;
    HRESULT put_EditMode(int32_t value) override;
    HRESULT get_hWnd(int32_t* out) override;
    HRESULT MakeAnchorVisible(uint32_t index) override;
    HRESULT SetScrollbarShowMode(const std::u16string& mode) override;
    HRESULT get_LocalFolders(std::u16string* out) override;
    HRESULT put_LocalFolders(const std::u16string& folders) override;

    // IConnectionPointContainer
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) override;

    // IPagehostInPlace
    HRESULT CreateInPlace(wxWindow* parent, const RECT& rect) override;
    HRESULT SetRect(const RECT& rect) override;
    HRESULT DestroyInPlace() override;
    wxWindow* GetWindow() override;
    DWORD WaitForEvent(uint32_t handle, uint32_t milliseconds) override;

    // Called by the web host (GUI thread).
    struct NavigateDecision
    {
        bool cancel = false;
    };
    // Resets the ready event and sets DLCTL_NO_SCRIPTS for file: and res: addresses, ignoring
    // case; http: and about:blank clear it. A scheme refused by protocolAllowed_ fires
    // onGetSecurityID with its type and is cancelled. When navigation is not allowed, onNavigate
    // carries its cancel reference already set to 1. A sink may set that reference itself to
    // cancel an allowed navigation.
    NavigateDecision OnBeforeNavigate(const std::string& url);
    // The first top-level completion fires onReady, signals readyEvent_ and clears
    // eventsSuppressed_. Before that, progress and navigate-complete events reach no sink.
    void OnDocumentComplete(const std::u16string& url, bool topLevel);
    void OnNavigateComplete(const std::u16string& url);
    void OnNavigateError(const std::u16string& url, const std::u16string& frame, uint32_t status,
                         bool& cancel);
    // Returns true to cancel unless flags carry NWMF_USERINITED.
    bool OnNewWindow(uint32_t flags);
    // Fires onRightClick with x and y even while events are suppressed, and returns
    // allowRightClick_.
    bool OnRightClick(int x, int y); // true: show the browser's menu
    void OnProgress(int32_t progress, int32_t progressMax);
    void OnDownloadBegin();
    void OnDownloadComplete();
    void OnCommandState(uint32_t command, bool enabled);
    bool OnWindowClosing();                   // true: cancelled
    bool OnFileDownload(bool activeDocument); // true: cancelled
    void FireDocumentEvent(IDispatch* eventObject);

    // Fields the host UI policy reads.
    uint32_t downloadControl() const { return downloadControl_; }
    bool show3DBorder() const { return show3DBorder_; }
    const std::u16string& scrollbarMode() const { return scrollbarMode_; }
    bool eventsSuppressed() const { return eventsSuppressed_; }
    const std::u16string& localFolders() const { return localFolders_; }

private:
    XHTMLControl();
    ~XHTMLControl() override;
    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, Variant* result);
    WebHost* Web() const;

    com::ConnectionPoint events_;
    // Stays 0 until the event is created.
    uint32_t readyEvent_ = 0; // handle number of a manual-reset event
    std::unique_ptr<WebHost> web_;
    uint32_t downloadControl_ = kDefaultDownloadControl;
    bool allowNavigation_ = true;
    // Cleared only by the first top-level OnDocumentComplete.
    bool eventsSuppressed_ = true;
    // Indexed by protocol type, so its length must stay kProtocolSlots. Only slots 4 and 8 start
    // allowed.
    bool protocolAllowed_[kProtocolSlots] = {false, false, false, false, true, false, false, false, true};
    std::u16string source_;
    bool editMode_ = false;
    // SetScrollbarShowMode stores its string unchecked, so "no" reads back as "no".
    std::u16string scrollbarMode_ = u"never";
    bool allowRightClick_ = false;
    bool useOwnOptions_ = false;
    bool allowInactiveScripts_ = false;
    std::u16string registryPath_ = u"Software\\Lidun\\Sentrel\\Browser";
    bool show3DBorder_ = true;
    bool registerAsDropTarget_ = true;
    std::u16string localFolders_;
};

// Diagnostic lines on stderr when TARVIX_PAGEHOST_DEBUG is set.
void DebugLine(const std::string& cp1251Line);
} // namespace pagehost
