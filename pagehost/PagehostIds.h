#pragma once
// The HTML display control's identity and interfaces, shared by the control
// and its hosts: class id, interface ids, programmatic ids, dispatch ids.
//
// A host creates the control with com::CoCreateInstance(CLSID_HTMLControlTarvix)
// (the module registers itself in the class registry), asks it for
// IPagehostInPlace and calls CreateInPlace with its own window as parent, then
// calls members by dispatch id through IDispatch::Invoke (or the dual
// interface) and advises an IDispatch sink on DIID__IHTMLControlTarvixEvents.
// Document and event objects are platform/dom objects (dom::AsDocument,
// dom::AsEvent).
#include <string>

#include "platform/com/com.h"

class wxWindow;

namespace pagehost
{
inline const CLSID CLSID_HTMLControlTarvix = com::MakeGuid("{DCD704D5-C701-4879-8DE2-EDA2E6A307A0}");
inline const IID DIID__IHTMLControlTarvixEvents = com::MakeGuid("{C1054F1F-0B88-4057-9950-6F8BA13A8096}");
inline const IID IID_IHTMLControlTarvix = com::MakeGuid("{4E9A2C71-5B3D-4F08-9A61-2D7C8E1F4B02}");
inline const IID IID_IPagehostInPlace = com::MakeGuid("{4E9A2C71-5B3D-4F08-9A61-2D7C8E1F4B03}");
inline const GUID LIBID_PagehostTarvixLib = com::MakeGuid("{4E9A2C71-5B3D-4F08-9A61-2D7C8E1F4B04}");
inline const GUID APPID_PagehostTarvix = com::MakeGuid("{4E9A2C71-5B3D-4F08-9A61-2D7C8E1F4B05}");
// Stands in the default view's stylesheet where the images folder belongs.
inline constexpr const char* kImagesFolderMarker = "{4E9A2C71-5B3D-4F08-9A61-2D7C8E1F4B06}";

inline constexpr const char16_t* kProgId = u"PagehostTarvix.HTMLControlTarvix.1";
inline constexpr const char16_t* kVersionIndependentProgId = u"PagehostTarvix.HTMLControlTarvix";
inline constexpr DWORD kMiscStatus = 0x20191;

// Members of IHTMLControlTarvix.
enum ControlDispId : DISPID
{
    DISPID_Document = 1,
    DISPID_Source = 2,
    DISPID_LocationURL = 3,
    DISPID_Navigate = 4,
    DISPID_GoBack = 5,
    DISPID_GoForward = 6,
    DISPID_DownloadControl = 7,
    DISPID_Protocol = 8,
    DISPID_AllowRightClick = 9,
    DISPID_LoadFromString = 10,
    DISPID_UseOwnOptions = 11,
    DISPID_RegistryPath = 12,
    DISPID_ShowIESettings = 13,
    DISPID_CallScriptFunction = 14,
    DISPID_AllowNavigation = 15,
    DISPID_Stop = 16,
    DISPID_ShowView = 17,
    DISPID_EventReady = 18,
    DISPID_GetSelection = 19,
    DISPID_RegisterAsDropTarget = 20,
    DISPID_EditMode = 21,
    DISPID_hWnd = 22,
    DISPID_MakeAnchorVisible = 29,
    DISPID_SetScrollbarShowMode = 30,
    DISPID_LocalFolders = 31,
};

// Events of _IHTMLControlTarvixEvents.
enum EventDispId : DISPID
{
    DISPID_onReady = 1,
    DISPID_onNavigate = 2,
    DISPID_onCommandState = 3,
    DISPID_onFileDownload = 4,
    DISPID_onNavigateComplete = 5,
    DISPID_onNavigateError = 6,
    DISPID_onNewWindow = 7,
    DISPID_onGetSecurityID = 8,
    DISPID_onRightClick = 9,
    DISPID_onProgress = 10,
    DISPID_onWindowClosing = 11,
    DISPID_onDownloadBegin = 12,
    DISPID_onDownloadComplete = 13,
    DISPID_onProcessUrlAction = 14,
    DISPID_onDocumentEvent = 15,
};

// Ambient properties the control answers for its browser.
constexpr DISPID DISPID_AMBIENT_DLCONTROL = -5512;
constexpr DISPID DISPID_AMBIENT_USERMODE = -709;

// The dual interface, members in type-library order.
struct IHTMLControlTarvix : IDispatch
{
    virtual HRESULT get_Document(IDispatch** out) = 0;
    virtual HRESULT get_Source(std::u16string* out) = 0;
    virtual HRESULT get_LocationURL(std::u16string* out) = 0;
    virtual HRESULT Navigate(const std::u16string& url, const std::u16string& headers,
                             const std::u16string& postData) = 0;
    virtual HRESULT GoBack() = 0;
    virtual HRESULT GoForward() = 0;
    virtual HRESULT get_DownloadControl(uint32_t* out) = 0;
    virtual HRESULT put_DownloadControl(uint32_t value) = 0;
    virtual HRESULT get_Protocol(uint32_t type, int32_t* out) = 0;
    virtual HRESULT put_Protocol(uint32_t type, int32_t value) = 0;
    virtual HRESULT get_AllowRightClick(int32_t* out) = 0;
    virtual HRESULT put_AllowRightClick(int32_t value) = 0;
    virtual HRESULT LoadFromString(const std::u16string& html) = 0;
    virtual HRESULT get_UseOwnOptions(int32_t* out) = 0;
    virtual HRESULT put_UseOwnOptions(int32_t value) = 0;
    virtual HRESULT get_RegistryPath(std::u16string* out) = 0;
    virtual HRESULT put_RegistryPath(const std::u16string& value) = 0;
    virtual HRESULT ShowIESettings() = 0;
    virtual HRESULT CallScriptFunction(const std::u16string& name, const std::u16string& params,
                                       Variant* result) = 0;
    virtual HRESULT get_AllowNavigation(int32_t* out) = 0;
    virtual HRESULT put_AllowNavigation(int32_t value) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT ShowView(const std::u16string& xmlData, const std::u16string& viewPattern) = 0;
    virtual HRESULT get_EventReady(uint32_t* out) = 0;
    virtual HRESULT GetSelection(uint32_t* start, uint32_t* end) = 0;
    virtual HRESULT get_RegisterAsDropTarget(int32_t* out) = 0;
    virtual HRESULT put_RegisterAsDropTarget(int32_t value) = 0;
    virtual HRESULT get_EditMode(int32_t* out) = 0;
    virtual HRESULT put_EditMode(int32_t value) = 0;
    virtual HRESULT get_hWnd(int32_t* out) = 0;
    virtual HRESULT MakeAnchorVisible(uint32_t index) = 0;
    virtual HRESULT SetScrollbarShowMode(const std::u16string& mode) = 0;
    // The folders a page may load local files (file: addresses) from, one a line;
    // empty: no such limit. A file counts where it really lies (links resolved).
    virtual HRESULT get_LocalFolders(std::u16string* out) = 0;
    virtual HRESULT put_LocalFolders(const std::u16string& folders) = 0;

protected:
    ~IHTMLControlTarvix() = default;
};

// Wait results of WaitForEvent.
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// In-place activation: the control becomes a child window of the host's
// window. Calls on the GUI thread, except WaitForEvent (any thread).
struct IPagehostInPlace : IUnknown
{
    virtual HRESULT CreateInPlace(wxWindow* parent, const RECT& rect) = 0;
    virtual HRESULT SetRect(const RECT& rect) = 0;
    virtual HRESULT DestroyInPlace() = 0;
    // The control's own window (the one hWnd numbers); null before creation.
    virtual wxWindow* GetWindow() = 0;
    // Waits for an event handle such as EventReady hands out.
    virtual DWORD WaitForEvent(uint32_t handle, uint32_t milliseconds) = 0;

protected:
    ~IPagehostInPlace() = default;
};
} // namespace pagehost
