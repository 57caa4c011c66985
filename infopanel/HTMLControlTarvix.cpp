/*
 * Hosts one HTML display control, created through COM by its class id, in a child window, and
 * forwards each operation to it as a late-bound call by dispatch id. CreateControlEx makes the
 * window, creates the control, hands it the local picture folders, places it in the window and
 * connects the pointer sink. From then on WindowProc keeps the control sized to the window.
 * WM_DESTROY or the destructor tears it down through DestroyControl. Every dispatch member checks
 * m_control first and does nothing without it. A separate static control in a small frame of its
 * own, held in Early(), can be started before any window and released later.
 */
#include "infopanel/HTMLControlTarvix.h"

#include "infopanel/ScriptPolicy.h"
#include "pagehost/PageEventSink.h"
#include "pagehost/PagehostIds.h"
#include "platform/base/cp1251.h"
#include "platform/com/classreg.h"
#include "platform/com/connection.h"
#include "platform/com/text.h"

#include <wx/frame.h>

#include <cstdlib>

using com::ComPtr;

namespace
{
// The one early control. A non-null frame means it has been started; EndEarlyWebProcess puts every
// field back to null.
struct EarlyWebView
{
    wxFrame* frame = nullptr;
    ComPtr<IDispatch> control;
    ComPtr<pagehost::IPagehostInPlace> inPlace;
};

// The policy of a control whose owner set none: the program folder's templates'.
const std::string& ProgramPagePolicy()
{
    // Built once, on first use, from the templates in the program folder; templates changed after
    // that first call are not seen.
    static const std::string policy = []
    {
        InfoPanelTemplateMap templates;
        infopanel::LoadTemplates(GetExeDir() + "/InfoPanelTemplates", templates);
        return infopanel::ScriptPolicy(templates);
    }();
    return policy;
}

// The folders the program's pages show local pictures from: the program's own,
// the city's banners and the photos the user is adding. No other local file loads.
std::u16string LocalPictureFolders()
{
    const std::string data = GetCommonDataDir();
    // One UTF-16 string with the three folders separated by newlines, as the control's
    // local-folders property takes it.
    return com::Utf8ToUtf16(GetExeDir() + "/InfoPanelImages\n" + data + "/banners\n" + data + "/Photos");
}

EarlyWebView& Early()
{
    // A function-local static, so every call shares the one early control for the life of the
    // process.
    static EarlyWebView early;
    return early;
}

// The web view takes the pointer's input itself, so the window layer never
// sees it move there; menus a page's click opens are placed at the cursor
// position, which each press, release or context click in the page sets.
// The program's pages open no window of their own: their links reach the
// program as clicks, which opens what it accepts; every new window is refused.
class PagePointerSink : public HtmlControlSink
{
public:
    // Only the new-window and document events are handled; every other event id returns S_OK and
    // does nothing.
    HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS* params, Variant*, UINT*) override
    {
        if (id == pagehost::DISPID_onNewWindow)
        {
            // The argument at index 1 of the new-window event is a by-reference flag; writing 1
            // into it cancels the window.
            if (const Variant* cancel = com::ArgAt(params, 1); cancel && cancel->pulVal())
                *cancel->pulVal() = 1;
            return S_OK;
        }
        if (id != pagehost::DISPID_onDocumentEvent)
            return S_OK;
        const Variant* arg = com::ArgAt(params, 0);
        dom::EventPtr event = dom::AsEvent(arg && arg->vt() == VT_DISPATCH ? arg->pdispVal() : nullptr);
        if (!event)
            return S_OK;
        const std::u16string type = event->type();
        // Only presses, releases and context clicks move the cursor; pointer moves in the page are
        // ignored.
        if (type != u"mousedown" && type != u"mouseup" && type != u"contextmenu")
            return S_OK;
        dom::ElementPtr source = event->srcElement();
        dom::DocumentPtr doc = source ? source->ownerDocument() : nullptr;
        if (!doc)
            return S_OK;
        // Client coordinates plus the document's screen offset give screen coordinates: with an
        // offset of (100, 200) and a click at client (15, 30), the cursor is set to (115, 230).
        const POINT origin = doc->screenOffset();
        SetCursorPos(origin.x + int(event->clientX()), origin.y + int(event->clientY()));
        return S_OK;
    }
};
} // namespace

void CHTMLControlTarvix::StartWebProcessEarly()
{
    EarlyWebView& e = Early();
    // Presence of either environment variable is enough, whatever its value; a set frame means the
    // control was already started.
    if (e.frame || std::getenv("TARVIX_WEB_PROCESS_PER_VIEW") || std::getenv("TARVIX_STARTUP_AFTER_ENTER"))
        return;
    if (FAILED(com::CoCreateInstance(GetClsid(), nullptr, com::IID_IDispatch,
                                     reinterpret_cast<void**>(e.control.Put()))) ||
        !e.control)
        return;
    // Without the in-place interface the control cannot be put in a window, so it is released and
    // no frame is made.
    e.inPlace = e.control.As<pagehost::IPagehostInPlace>(pagehost::IID_IPagehostInPlace);
    if (!e.inPlace)
    {
        e.control.Reset();
        return;
    }
    // The 16x16 frame is never shown; it only gives the control a window to live in.
    e.frame = new wxFrame(nullptr, wxID_ANY, "", wxDefaultPosition, wxSize(16, 16));
    // On failure everything is torn down, so the frame goes back to null and a later call can try
    // again.
    if (FAILED(e.inPlace->CreateInPlace(e.frame, RECT{0, 0, 16, 16})))
        EndEarlyWebProcess();
}

// The in-place part is removed before the control is released, and the frame goes last; called
// with nothing started, it only resets null members.
void CHTMLControlTarvix::EndEarlyWebProcess()
{
    EarlyWebView& e = Early();
    if (e.inPlace)
        e.inPlace->DestroyInPlace();
    e.inPlace.Reset();
    e.control.Reset();
    if (e.frame)
        e.frame->Destroy();
    e.frame = nullptr;
}

CHTMLControlTarvix::CHTMLControlTarvix() = default;

CHTMLControlTarvix::~CHTMLControlTarvix()
{
    // WM_DESTROY already runs DestroyControl; the second call then finds the cookie at 0 and the
    // pointers empty, and does nothing.
    if (m_hWnd)
        DestroyWindow();
    DestroyControl();
}

CLSID CHTMLControlTarvix::GetClsid()
{
    return pagehost::CLSID_HTMLControlTarvix;
}

BOOL CHTMLControlTarvix::CreateControlEx(const char* windowName, DWORD style, const RECT& rect, CWnd* parent,
                                         UINT id)
{
    // WS_CHILD is always added to the caller's style.
    if (!CreateEx(0, windowName, style | WS_CHILD, rect, parent, id))
        return FALSE;
    ComPtr<IDispatch> control;
    // If creation fails here the window stays and m_control stays null, so every dispatch member
    // is a no-op.
    if (FAILED(com::CoCreateInstance(GetClsid(), nullptr, com::IID_IDispatch,
                                     reinterpret_cast<void**>(control.Put()))) ||
        !control)
        return FALSE;
    m_control = control;
    m_inPlace = control.As<pagehost::IPagehostInPlace>(pagehost::IID_IPagehostInPlace);
    // The folders are set before the control is placed, so the first page already has them.
    com::PutProperty(m_control.Get(), pagehost::DISPID_LocalFolders, Variant::Str(LocalPictureFolders()));
    // Without the in-place interface or a native window the control exists but is not shown; a
    // failed placement clears m_inPlace, so WM_SIZE skips it.
    if (m_inPlace && GetNative())
    {
        RECT rc;
        GetClientRect(&rc);
        if (FAILED(m_inPlace->CreateInPlace(GetNative(), rc)))
            m_inPlace.Reset();
    }
    // Advised first, so the cursor is in place before the owner's sink hears the event.
    m_pointerSink = std::make_unique<PagePointerSink>();
    // The cookie is 0 if advising failed; Unadvise ignores 0.
    m_pointerCookie = Advise(m_pointerSink.get());
    return TRUE;
}

void CHTMLControlTarvix::DestroyControl()
{
    // The sink is disconnected while m_control still exists, because Unadvise needs the control to
    // find the connection point.
    Unadvise(m_pointerCookie);
    m_pointerCookie = 0;
    if (m_inPlace)
    {
        m_inPlace->DestroyInPlace();
        m_inPlace.Reset();
    }
    m_control.Reset();
}

LRESULT CHTMLControlTarvix::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_SIZE:
        // The low word of lp is the new width and the high word the height: lp 0x01E00280 gives a
        // 640x480 rectangle.
        if (m_inPlace)
            m_inPlace->SetRect(ui::MakeRect(0, 0, LOWORD(lp), HIWORD(lp)));
        return 0;
    case WM_DESTROY:
        // Tears the control down, then lets the base procedure handle the message too.
        DestroyControl();
        break;
    case WM_ERASEBKGND:
        // Reports the background as erased, so the base procedure never paints it.
        return 1;
    default:
        break;
    }
    return CWnd::WindowProc(msg, wp, lp);
}

IUnknown* CHTMLControlTarvix::GetControlUnknown() const
{
    return m_control.Get();
}

DWORD CHTMLControlTarvix::Advise(IDispatch* sink)
{
    // The connection point for the control's event interface is looked up again on each call; a
    // failure anywhere returns cookie 0.
    if (!m_control || !sink)
        return 0;
    ComPtr<IConnectionPointContainer> cpc =
        m_control.As<IConnectionPointContainer>(com::IID_IConnectionPointContainer);
    ComPtr<IConnectionPoint> cp;
    DWORD cookie = 0;
    if (cpc && SUCCEEDED(cpc->FindConnectionPoint(pagehost::DIID__IHTMLControlTarvixEvents, cp.Put())) && cp)
        cp->Advise(sink, &cookie);
    return cookie;
}

void CHTMLControlTarvix::Unadvise(DWORD cookie)
{
    if (!m_control || !cookie)
        return;
    ComPtr<IConnectionPointContainer> cpc =
        m_control.As<IConnectionPointContainer>(com::IID_IConnectionPointContainer);
    ComPtr<IConnectionPoint> cp;
    if (cpc && SUCCEEDED(cpc->FindConnectionPoint(pagehost::DIID__IHTMLControlTarvixEvents, cp.Put())) && cp)
        cp->Unadvise(cookie);
}

ComPtr<IDispatch> CHTMLControlTarvix::get_Document()
{
    ComPtr<IDispatch> doc;
    Variant v;
    // The result is null when there is no control, the call fails, or the property is not a
    // dispatch pointer.
    if (m_control && SUCCEEDED(com::GetProperty(m_control.Get(), pagehost::DISPID_Document, v)) &&
        v.vt() == VT_DISPATCH)
        doc = ComPtr<IDispatch>(v.pdispVal());
    return doc;
}

void CHTMLControlTarvix::put_DownloadControl(uint32_t flags)
{
    if (m_control)
        com::PutProperty(m_control.Get(), pagehost::DISPID_DownloadControl, Variant::UI4(flags));
}

void CHTMLControlTarvix::put_Protocol(uint32_t type, int32_t value)
{
    // An indexed property: type goes in as the index argument and value as the new value.
    if (m_control)
        com::PutProperty(m_control.Get(), pagehost::DISPID_Protocol, Variant::I4(value),
                         {Variant::UI4(type)});
}

void CHTMLControlTarvix::LoadFromString(const std::string& page)
{
    // Stored before the control check, so LastPage holds the page even without a control, and
    // without the inserted policy.
    m_lastPage = page;
    if (!m_control)
        return;
    std::string shown = page;
    // The policy goes into a copy; an empty m_scriptPolicy means the program folder's policy.
    infopanel::PutScriptPolicy(shown, m_scriptPolicy.empty() ? ProgramPagePolicy() : m_scriptPolicy);
    // The CP1251 page is converted to UTF-16 for the call.
    com::InvokeMethod(m_control.Get(), pagehost::DISPID_LoadFromString,
                      {Variant::Str(cp1251::ToUtf16(shown))});
}

void CHTMLControlTarvix::put_AllowNavigation(int32_t value)
{
    if (m_control)
        com::PutProperty(m_control.Get(), pagehost::DISPID_AllowNavigation, Variant::I4(value));
}

int32_t CHTMLControlTarvix::get_hWnd()
{
    Variant v;
    int32_t h = 0;
    // h stays 0 when there is no control or the call fails.
    if (m_control && SUCCEEDED(com::GetProperty(m_control.Get(), pagehost::DISPID_hWnd, v)))
        v.ToI4(h);
    return h;
}

void CHTMLControlTarvix::MakeAnchorVisible(uint32_t index)
{
    if (m_control)
        com::InvokeMethod(m_control.Get(), pagehost::DISPID_MakeAnchorVisible, {Variant::UI4(index)});
}

void CHTMLControlTarvix::SetScrollbarShowMode(const std::string& mode)
{
    if (m_control)
        com::InvokeMethod(m_control.Get(), pagehost::DISPID_SetScrollbarShowMode,
                          {Variant::Str(cp1251::ToUtf16(mode))});
}

void CHTMLControlTarvix::SetUpHost(const std::string& scrollMode)
{
    // The values are handed to the control as they stand, one call each, in this order.
    put_Protocol(2, 1);
    put_Protocol(3, 1);
    put_Protocol(0xFFFFFFFFu, 1);
    put_DownloadControl(0x10);
    put_AllowNavigation(0);
    SetScrollbarShowMode(scrollMode);
}
