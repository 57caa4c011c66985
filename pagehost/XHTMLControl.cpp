/*
 * The control's COM object. A class factory creates it, and it answers IDispatch calls through a
 * name table and one member switch. It holds the control's policy state (download-control bits,
 * the protocol table, and the right-click, navigation and edit flags) and passes view work to a
 * WebHost that it builds when placed in a parent window. The host calls the On… handlers, which
 * fire events through the connection point, most of them muted while eventsSuppressed_ is set.
 * readyEvent_ is reset whenever a navigation starts and set when a document completes, so a caller
 * can wait on it. Web() is checked again on each call because the window may be destroyed before
 * this object.
 */
#include "pagehost/XHTMLControl.h"

#include <cstdio>
#include <cstdlib>

#include "pagehost/Handles.h"
#include "pagehost/ShowView.h"
#include "pagehost/WebHost.h"
#include "platform/base/cp1251.h"
#include "platform/com/classfactory.h"

namespace pagehost
{
// Writes only when the environment variable exists. Because the flag is static, the variable is
// read once, at the first call, and setting it later has no effect. Callers pass cp1251 text,
// which is converted to UTF-8 for stderr.
void DebugLine(const std::string& line)
{
    static const bool enabled = std::getenv("TARVIX_PAGEHOST_DEBUG") != nullptr;
    if (enabled)
        std::fprintf(stderr, "Pagehost: %s\n", cp1251::ToUtf8(line).c_str());
}

// out is cleared before any check, so the caller sees null on every failure path. Aggregation is
// refused, and the requested interface comes from QueryInterface on the new object.
HRESULT XHTMLControl::CreateInstance(IUnknown* outer, const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    com::ComPtr<IHTMLControlTarvix> obj(new XHTMLControl());
    return obj->QueryInterface(iid, out);
}

// events_ is bound to this object's dispatch interface and to the events interface it fires. The
// module lock taken here is paired with the Unlock in the destructor, so the module counts as in
// use while any control exists.
XHTMLControl::XHTMLControl()
    : events_(static_cast<IHTMLControlTarvix*>(this), DIID__IHTMLControlTarvixEvents),
      readyEvent_(handles::NewEvent(true, false))
{
    com::ModuleLocks::Lock();
}

// The web host is dropped first because it holds a reference to this object. It must be gone
// before the ready event is closed and the module lock is released.
XHTMLControl::~XHTMLControl()
{
    web_.reset();
    handles::CloseEvent(readyEvent_);
    com::ModuleLocks::Unlock();
}

HRESULT XHTMLControl::QueryInterface(const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // IUnknown and IDispatch both map to the IHTMLControlTarvix pointer, so an identity query
    // always gives the same pointer.
    if (iid == com::IID_IUnknown || iid == com::IID_IDispatch || iid == IID_IHTMLControlTarvix)
        *out = static_cast<IHTMLControlTarvix*>(this);
    else if (iid == com::IID_IConnectionPointContainer)
        *out = static_cast<IConnectionPointContainer*>(this);
    else if (iid == IID_IPagehostInPlace)
        *out = static_cast<IPagehostInPlace*>(this);
    else
        return E_NOINTERFACE;
    // A reference is added only on success, one for each interface pointer handed out.
    AddRef();
    return S_OK;
}

HRESULT XHTMLControl::FindConnectionPoint(const IID& iid, IConnectionPoint** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Only the events interface has a connection point. The returned point is the member events_,
    // and the AddRef below is the caller's reference.
    if (iid != DIID__IHTMLControlTarvixEvents)
        return CONNECT_E_NOCONNECTION;
    *out = &events_;
    events_.AddRef();
    return S_OK;
}

namespace
{
struct MemberName
{
    const char16_t* name;
    DISPID id;
};
// Maps each scriptable member name to its DISPID. GetIDsOfNames scans the whole table, so entry
// order does not matter.
const MemberName kMembers[] = {
    {u"Document", DISPID_Document},
    {u"Source", DISPID_Source},
    {u"LocationURL", DISPID_LocationURL},
    {u"Navigate", DISPID_Navigate},
    {u"GoBack", DISPID_GoBack},
    {u"GoForward", DISPID_GoForward},
    {u"DownloadControl", DISPID_DownloadControl},
    {u"Protocol", DISPID_Protocol},
    {u"AllowRightClick", DISPID_AllowRightClick},
    {u"LoadFromString", DISPID_LoadFromString},
    {u"UseOwnOptions", DISPID_UseOwnOptions},
    {u"RegistryPath", DISPID_RegistryPath},
    {u"ShowIESettings", DISPID_ShowIESettings},
    {u"CallScriptFunction", DISPID_CallScriptFunction},
    {u"AllowNavigation", DISPID_AllowNavigation},
    {u"Stop", DISPID_Stop},
    {u"ShowView", DISPID_ShowView},
    {u"EventReady", DISPID_EventReady},
    {u"GetSelection", DISPID_GetSelection},
    {u"RegisterAsDropTarget", DISPID_RegisterAsDropTarget},
    {u"EditMode", DISPID_EditMode},
    {u"hWnd", DISPID_hWnd},
    {u"MakeAnchorVisible", DISPID_MakeAnchorVisible},
    {u"SetScrollbarShowMode", DISPID_SetScrollbarShowMode},
    {u"LocalFolders", DISPID_LocalFolders},
};

// Case folding covers ASCII letters only, and any other character must match exactly. For example,
// u"HWND" matches u"hWnd", but accented capitals are not folded.
bool SameNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}
} // namespace

// Only names[0] is a member name. Any further entries would be argument names, which no member
// accepts, so they get DISPID_UNKNOWN and the call fails. For example, {"navigate", "url"} gives
// {DISPID_Navigate, DISPID_UNKNOWN} and DISP_E_UNKNOWNNAME.
HRESULT XHTMLControl::GetIDsOfNames(const IID&, const std::u16string* names, UINT count, LCID, DISPID* ids)
{
    if (!names || !ids)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i)
    {
        ids[i] = DISPID_UNKNOWN;
        if (i > 0)
        {
            hr = DISP_E_UNKNOWNNAME; // members take no named arguments
            continue;
        }
        for (const auto& m : kMembers)
            if (SameNoCase(names[i], m.name))
                ids[i] = m.id;
        if (ids[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

// Answers the two ambient properties the view asks its host for. Download control comes back as an
// I4, and user mode is the inverse of edit mode. These answers ignore the call flags and
// arguments. E_FAIL for any other id tells Invoke to try the members.
HRESULT XHTMLControl::AmbientInvoke(DISPID id, Variant* result)
{
    if (id == DISPID_AMBIENT_DLCONTROL)
    {
        if (result)
            *result = Variant::I4(int32_t(downloadControl_));
        return S_OK;
    }
    if (id == DISPID_AMBIENT_USERMODE)
    {
        if (result)
            *result = Variant::Bool(!editMode_);
        return S_OK;
    }
    return E_FAIL;
}

HRESULT XHTMLControl::Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* params, Variant* result,
                             UINT*)
{
    // Ambient ids are answered before argument checks, so they never reach the member switch.
    if (SUCCEEDED(AmbientInvoke(id, result)))
        return S_OK;
    DISPPARAMS none;
    if (!params)
        params = &none;
    // Only a property put names its value argument.
    if (params->cNamedArgs > 1 ||
        (params->cNamedArgs == 1 && (!(flags & DISPATCH_PROPERTYPUT) || !params->rgdispidNamedArgs ||
                                     params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)))
        return DISP_E_NONAMEDARGS;
    return InvokeMember(id, flags, params, result);
}

// get is also true for a plain method call, so a property can be read with DISPATCH_METHOD. When
// both put and get are set, each property branch tests put first.
HRESULT XHTMLControl::InvokeMember(DISPID id, WORD flags, DISPPARAMS* p, Variant* result)
{
    const bool get = flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD);
    const bool put = flags & DISPATCH_PROPERTYPUT;
    const bool method = flags & DISPATCH_METHOD;
    // Counts must match exactly; optional trailing arguments are not accepted.
    auto count = [&](UINT n) { return p->cArgs == n; };
    // A caller may give a count with no argument array: a missing argument is a type mismatch.
    auto i4 = [&](UINT i, int32_t& v)
    {
        // Each converter returns false both for a missing argument and for one that will not
        // convert. Callers turn that into DISP_E_TYPEMISMATCH.
        Variant* a = com::ArgAt(p, i);
        return a && a->ToI4(v);
    };
    auto ui4 = [&](UINT i, uint32_t& v)
    {
        Variant* a = com::ArgAt(p, i);
        return a && a->ToUI4(v);
    };
    auto str = [&](UINT i, std::u16string& v)
    {
        Variant* a = com::ArgAt(p, i);
        return a && a->ToStr(v);
    };
    // result may be null when the caller wants no value, and then the value is discarded.
    auto setResult = [&](Variant v)
    {
        if (result)
            *result = std::move(v);
    };

    // A read-write property: get with no arguments, put with one I4.
    auto boolProperty = [&](auto getter, auto putter) -> HRESULT
    {
        // A put with one I4 goes to the setter through its member pointer. For example, a put of 5
        // stores true, and a later get returns 1.
        if (put)
        {
            int32_t v = 0;
            if (!count(1))
                return DISP_E_BADPARAMCOUNT;
            if (!i4(0, v))
                return DISP_E_TYPEMISMATCH;
            return (this->*putter)(v);
        }
        if (!get)
            return DISP_E_MEMBERNOTFOUND;
        if (!count(0))
            return DISP_E_BADPARAMCOUNT;
        int32_t v = 0;
        // The getter's HRESULT is passed through, and a value is stored only on success.
        HRESULT hr = (this->*getter)(&v);
        if (SUCCEEDED(hr))
            setResult(Variant::I4(v));
        return hr;
    };

    // A read-write text property: get with no arguments, put with one string.
    auto textProperty = [&](const std::u16string& value, auto putter) -> HRESULT
    {
        // value is bound when the case is chosen and read only on a get. A put goes to the setter
        // with one string.
        if (put)
        {
            std::u16string s;
            if (!count(1))
                return DISP_E_BADPARAMCOUNT;
            if (!str(0, s))
                return DISP_E_TYPEMISMATCH;
            return (this->*putter)(s);
        }
        if (!get)
            return DISP_E_MEMBERNOTFOUND;
        if (!count(0))
            return DISP_E_BADPARAMCOUNT;
        setResult(Variant::Str(value));
        return S_OK;
    };

    switch (id)
    {
    // Read-only. get_Document hands back a reference that this code owns, released here after
    // setResult. S_FALSE (no window or no document) passes through with the result left unset.
    case DISPID_Document:
    {
        if (!get || put)
            return DISP_E_MEMBERNOTFOUND;
        if (!count(0))
            return DISP_E_BADPARAMCOUNT;
        IDispatch* d = nullptr;
        HRESULT hr = get_Document(&d);
        if (d)
        {
            setResult(Variant::Dispatch(d));
            d->Release();
        }
        return hr;
    }
    case DISPID_Source:
    case DISPID_LocationURL:
    {
        if (!get || put)
            return DISP_E_MEMBERNOTFOUND;
        if (!count(0))
            return DISP_E_BADPARAMCOUNT;
        std::u16string s;
        HRESULT hr = id == DISPID_Source ? get_Source(&s) : get_LocationURL(&s);
        // Only S_OK stores the text. S_FALSE from get_LocationURL (no window) returns with the
        // result unset.
        if (hr == S_OK)
            setResult(Variant::Str(s));
        return hr;
    }
    case DISPID_Navigate:
    {
        if (!method)
            return DISP_E_MEMBERNOTFOUND;
        // Exactly three strings in order: address, extra headers, post data.
        if (!count(3))
            return DISP_E_BADPARAMCOUNT;
        std::u16string url, headers, post;
        if (!str(0, url) || !str(1, headers) || !str(2, post))
            return DISP_E_TYPEMISMATCH;
        return Navigate(url, headers, post);
    }
    case DISPID_GoBack:
    case DISPID_GoForward:
    case DISPID_Stop:
    case DISPID_ShowIESettings:
        if (!method)
            return DISP_E_MEMBERNOTFOUND;
        if (!count(0))
            return DISP_E_BADPARAMCOUNT;
        // All four take no arguments. ShowIESettings does nothing and returns S_OK.
        return id == DISPID_GoBack      ? GoBack()
               : id == DISPID_GoForward ? GoForward()
               : id == DISPID_Stop      ? Stop()
                                        : ShowIESettings();
    // Both directions use unsigned four-byte values, unlike the I4 of the boolean properties. A
    // get reads downloadControl_ directly.
    case DISPID_DownloadControl:
        if (put)
        {
            uint32_t v = 0;
            if (!count(1))
                return DISP_E_BADPARAMCOUNT;
            if (!ui4(0, v))
                return DISP_E_TYPEMISMATCH;
            return put_DownloadControl(v);
        }
        if (!get)
            return DISP_E_MEMBERNOTFOUND;
        if (!count(0))
            return DISP_E_BADPARAMCOUNT;
        setResult(Variant::UI4(downloadControl_));
        return S_OK;
    // A property with a parameter. A get takes the scheme type, and a put takes the type and the
    // value.
    case DISPID_Protocol:
    {
        uint32_t type = 0;
        if (put)
        {
            int32_t v = 0;
            if (!count(2))
                return DISP_E_BADPARAMCOUNT;
            if (!ui4(0, type) || !i4(1, v))
                return DISP_E_TYPEMISMATCH;
            return put_Protocol(type, v);
        }
        if (!get)
            return DISP_E_MEMBERNOTFOUND;
        if (!count(1))
            return DISP_E_BADPARAMCOUNT;
        if (!ui4(0, type))
            return DISP_E_TYPEMISMATCH;
        int32_t v = 0;
        HRESULT hr = get_Protocol(type, &v);
        // The result is set even if the call fails. v stays 0 for a type with no slot.
        setResult(Variant::I4(v));
        return hr;
    }
    case DISPID_AllowRightClick:
        return boolProperty(&XHTMLControl::get_AllowRightClick, &XHTMLControl::put_AllowRightClick);
    case DISPID_UseOwnOptions:
        return boolProperty(&XHTMLControl::get_UseOwnOptions, &XHTMLControl::put_UseOwnOptions);
    case DISPID_AllowNavigation:
        return boolProperty(&XHTMLControl::get_AllowNavigation, &XHTMLControl::put_AllowNavigation);
    case DISPID_RegisterAsDropTarget:
        return boolProperty(&XHTMLControl::get_RegisterAsDropTarget, &XHTMLControl::put_RegisterAsDropTarget);
    case DISPID_EditMode:
        return boolProperty(&XHTMLControl::get_EditMode, &XHTMLControl::put_EditMode);
    // Both are methods taking one string.
    case DISPID_LoadFromString:
    case DISPID_SetScrollbarShowMode:
    {
        if (!method)
            return DISP_E_MEMBERNOTFOUND;
        if (!count(1))
            return DISP_E_BADPARAMCOUNT;
        std::u16string s;
        if (!str(0, s))
            return DISP_E_TYPEMISMATCH;
        return id == DISPID_LoadFromString ? LoadFromString(s) : SetScrollbarShowMode(s);
    }
    case DISPID_LocalFolders:
        return textProperty(localFolders_, &XHTMLControl::put_LocalFolders);
    case DISPID_RegistryPath:
        return textProperty(registryPath_, &XHTMLControl::put_RegistryPath);
    // The third argument is optional. If given, it must be a by-reference variant that receives
    // the script's return value, or empty to ignore it. Any other type is a mismatch.
    case DISPID_CallScriptFunction:
    {
        if (!method)
            return DISP_E_MEMBERNOTFOUND;
        if (!count(3) && !count(2))
            return DISP_E_BADPARAMCOUNT;
        std::u16string name, params;
        if (!str(0, name) || !str(1, params))
            return DISP_E_TYPEMISMATCH;
        Variant* ret = nullptr;
        if (count(3))
        {
            Variant* a = com::ArgAt(p, 2);
            if (a->vt() == (VT_BYREF | VT_VARIANT))
                ret = a->pvarVal();
            else if (!a->IsEmpty())
                return DISP_E_TYPEMISMATCH;
        }
        return CallScriptFunction(name, params, ret);
    }
    case DISPID_ShowView:
    {
        if (!method)
            return DISP_E_MEMBERNOTFOUND;
        if (!count(2))
            return DISP_E_BADPARAMCOUNT;
        std::u16string xml, pattern;
        if (!str(0, xml) || !str(1, pattern))
            return DISP_E_TYPEMISMATCH;
        return ShowView(xml, pattern);
    }
    // Both are read-only. EventReady gives the handle number as UI4, and hWnd gives the window
    // handle as I4.
    case DISPID_EventReady:
    case DISPID_hWnd:
    {
        if (!get || put)
            return DISP_E_MEMBERNOTFOUND;
        if (!count(0))
            return DISP_E_BADPARAMCOUNT;
        if (id == DISPID_EventReady)
        {
            setResult(Variant::UI4(readyEvent_));
            return S_OK;
        }
        int32_t h = 0;
        HRESULT hr = get_hWnd(&h);
        setResult(Variant::I4(h));
        return hr;
    }
    case DISPID_GetSelection:
    {
        if (!method)
            return DISP_E_MEMBERNOTFOUND;
        if (!count(2))
            return DISP_E_BADPARAMCOUNT;
        Variant* a = com::ArgAt(p, 0);
        Variant* b = com::ArgAt(p, 1);
        // Both arguments must be by-reference UI4s, because GetSelection writes the start and end
        // straight into the caller's variables.
        if (!a || !b || a->vt() != (VT_BYREF | VT_UI4) || b->vt() != (VT_BYREF | VT_UI4))
            return DISP_E_TYPEMISMATCH;
        return GetSelection(a->pulVal(), b->pulVal());
    }
    // The one unsigned argument goes to MakeAnchorVisible unchanged.
    case DISPID_MakeAnchorVisible:
    {
        if (!method)
            return DISP_E_MEMBERNOTFOUND;
        if (!count(1))
            return DISP_E_BADPARAMCOUNT;
        uint32_t v = 0;
        if (!ui4(0, v))
            return DISP_E_TYPEMISMATCH;
        return MakeAnchorVisible(v);
    }
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// ---- members ----

// The web host while its window lives; the host may destroy its window first.
WebHost* XHTMLControl::Web() const
{
    // Null both before CreateInPlace and after the window (or its web view) has been destroyed.
    // That is why callers call this again rather than keeping the pointer.
    return web_ && web_->Alive() ? web_.get() : nullptr;
}

// Without a window or a document, this returns S_FALSE with *out null. Detach passes the
// document's reference to the caller.
HRESULT XHTMLControl::get_Document(IDispatch** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!Web())
        return S_FALSE;
    dom::DocumentPtr d = Web()->Document();
    if (!d)
        return S_FALSE;
    *out = d.Detach();
    return S_OK;
}

// With a live window, the cached markup is refreshed from the view. Without one, the last markup
// captured is returned, so Source survives the window's destruction.
HRESULT XHTMLControl::get_Source(std::u16string* out)
{
    if (!out)
        return E_POINTER;
    if (Web())
        source_ = Web()->RootMarkup();
    *out = source_;
    return S_OK;
}

HRESULT XHTMLControl::get_LocationURL(std::u16string* out)
{
    if (!out)
        return E_POINTER;
    if (!Web())
        return S_FALSE;
    *out = Web()->LocationURL();
    return S_OK;
}

HRESULT XHTMLControl::Navigate(const std::u16string& url, const std::u16string& headers,
                               const std::u16string& post)
{
    // The ready event is reset before the window check, so even a failed call leaves waiters
    // blocked until a later document completes.
    handles::ResetEvent(readyEvent_);
    if (!Web())
        return E_FAIL;
    // An explicit Navigate turns navigation back on even if the host had switched it off.
    allowNavigation_ = true;
    // Caller headers should end with CRLF so the appended line stays separate. For example, "X:
    // 1\r\n" becomes "X: 1\r\nAccept-Encoding: identity\r\n".
    std::u16string allHeaders = headers + u"Accept-Encoding: identity\r\n";
    Web()->Navigate(url, allHeaders, post);
    return S_OK;
}

HRESULT XHTMLControl::GoBack()
{
    // E_FAIL covers both a missing window and the view reporting false.
    return Web() ? (Web()->GoBack() ? S_OK : E_FAIL) : E_FAIL;
}
HRESULT XHTMLControl::GoForward()
{
    return Web() ? (Web()->GoForward() ? S_OK : E_FAIL) : E_FAIL;
}

HRESULT XHTMLControl::Stop()
{
    if (!Web())
        return E_FAIL;
    Web()->Stop();
    return S_OK;
}

HRESULT XHTMLControl::get_DownloadControl(uint32_t* out)
{
    if (!out)
        return E_POINTER;
    *out = downloadControl_;
    return S_OK;
}

HRESULT XHTMLControl::put_DownloadControl(uint32_t value)
{
    downloadControl_ = value;
    return S_OK;
}

HRESULT XHTMLControl::get_Protocol(uint32_t type, int32_t* out)
{
    if (!out)
        return E_POINTER;
    // A type with no slot (a negative index) reads as 0. The same type is ignored by put_Protocol.
    int slot = ProtocolSlot(int64_t(type));
    *out = slot >= 0 && protocolAllowed_[slot] ? 1 : 0;
    return S_OK;
}

HRESULT XHTMLControl::put_Protocol(uint32_t type, int32_t value)
{
    int slot = ProtocolSlot(int64_t(type));
    if (slot >= 0)
        protocolAllowed_[slot] = value != 0;
    return S_OK;
}

// Builds get/put pairs over a plain bool field. Any nonzero value stores true, and reads give 1 or
// 0.
#define PAGEHOST_BOOL_PROPERTY(Name, field)                                                                  \
    HRESULT XHTMLControl::get_##Name(int32_t* out)                                                           \
    {                                                                                                        \
        if (!out)                                                                                            \
            return E_POINTER;                                                                                \
        *out = field ? 1 : 0;                                                                                \
        return S_OK;                                                                                         \
    }                                                                                                        \
    HRESULT XHTMLControl::put_##Name(int32_t value)                                                          \
    {                                                                                                        \
        field = value != 0;                                                                                  \
        return S_OK;                                                                                         \
    }
PAGEHOST_BOOL_PROPERTY(AllowRightClick, allowRightClick_)
PAGEHOST_BOOL_PROPERTY(UseOwnOptions, useOwnOptions_)
PAGEHOST_BOOL_PROPERTY(AllowNavigation, allowNavigation_)
#undef PAGEHOST_BOOL_PROPERTY

HRESULT XHTMLControl::LoadFromString(const std::u16string& html)
{
    // Empty text gives S_FALSE before the window is checked, so it also succeeds without a window.
    if (html.empty())
        return S_FALSE;
    if (!Web())
        return E_FAIL;
    return Web()->LoadHtml(html);
}

HRESULT XHTMLControl::get_RegistryPath(std::u16string* out)
{
    if (!out)
        return E_POINTER;
    *out = registryPath_;
    return S_OK;
}

HRESULT XHTMLControl::put_RegistryPath(const std::u16string& value)
{
    registryPath_ = value;
    return S_OK;
}

// There is no options dialog of the web view to show.
HRESULT XHTMLControl::ShowIESettings()
{
    return S_OK;
}

// Always S_OK, even with no window, no document or a failed script call. *result is written only
// when the call returns S_OK and result is non-null; otherwise the caller's variant keeps its
// value.
HRESULT XHTMLControl::CallScriptFunction(const std::u16string& name, const std::u16string& params,
                                         Variant* result)
{
    if (!Web())
        return S_OK;
    dom::DocumentPtr d = Web()->Document();
    if (!d)
        return S_OK;
    Variant r;
    if (d->callScript(name, SplitScriptParams(params), &r) == S_OK && result)
        *result = std::move(r);
    return S_OK;
}

// The XML is turned into a page by the pattern, and that page is loaded through LoadFromString. A
// transform failure is returned as is, and an empty page yields S_FALSE.
HRESULT XHTMLControl::ShowView(const std::u16string& xmlData, const std::u16string& viewPattern)
{
    std::u16string page;
    HRESULT hr = TransformView(xmlData, viewPattern, page);
    if (FAILED(hr))
        return hr;
    return LoadFromString(page);
}

HRESULT XHTMLControl::get_EventReady(uint32_t* out)
{
    if (!out)
        return E_POINTER;
    *out = readyEvent_;
    return S_OK;
}

// Both positions stay 0xFFFFFFFF when there is no window or no selection. The markers are looked
// for in the cp1251 form of the marked markup.
HRESULT XHTMLControl::GetSelection(uint32_t* start, uint32_t* end)
{
    uint32_t s = 0xFFFFFFFF, e = 0xFFFFFFFF;
    if (Web())
    {
        DebugLine("Получили Selection и создали TextRange...");
        std::u16string markup;
        if (Web()->MarkedSelectionMarkup(markup))
            SelectionFromMarkers(cp1251::FromUtf16(markup), s, e);
        DebugLine("Завершили работу...");
    }
    // Either pointer may be null, and that output is then skipped.
    if (start)
        *start = s;
    if (end)
        *end = e;
    return S_OK;
}

// Fails without a window even though the value is held here.
HRESULT XHTMLControl::get_RegisterAsDropTarget(int32_t* out)
{
    if (!out)
        return E_POINTER;
    if (!Web())
        return E_FAIL;
    *out = registerAsDropTarget_ ? 1 : 0;
    return S_OK;
}

HRESULT XHTMLControl::put_RegisterAsDropTarget(int32_t value)
{
    // The flag is stored and passed to the view only while a window exists, so without one the put
    // changes nothing.
    if (!Web())
        return E_FAIL;
    registerAsDropTarget_ = value != 0;
    Web()->SetDropTarget(registerAsDropTarget_);
    return S_OK;
}

HRESULT XHTMLControl::get_EditMode(int32_t* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = editMode_ ? 1 : 0;
    return S_OK;
}

// editMode_ changes only after the view accepts design mode. The ambient user mode therefore
// follows the view's real state.
HRESULT XHTMLControl::put_EditMode(int32_t value)
{
    if (!Web())
        return E_FAIL;
    HRESULT hr = Web()->SetDesignMode(value != 0);
    if (SUCCEEDED(hr))
        editMode_ = value != 0;
    return hr;
}

HRESULT XHTMLControl::get_LocalFolders(std::u16string* out)
{
    if (!out)
        return E_POINTER;
    *out = localFolders_;
    return S_OK;
}

HRESULT XHTMLControl::put_LocalFolders(const std::u16string& folders)
{
    // The web host hands them to the web process before each load.
    localFolders_ = folders;
    return S_OK;
}

HRESULT XHTMLControl::get_hWnd(int32_t* out)
{
    if (!out)
        return E_POINTER;
    *out = Web() ? int32_t(Web()->WindowHandle()) : 0;
    return S_OK;
}

// The index only sets show3DBorder_: any nonzero value turns it on.
HRESULT XHTMLControl::MakeAnchorVisible(uint32_t index)
{
    show3DBorder_ = index != 0;
    return S_OK;
}

// Only stores the text; the view is not touched here.
HRESULT XHTMLControl::SetScrollbarShowMode(const std::u16string& mode)
{
    scrollbarMode_ = mode;
    return S_OK;
}

// ---- in-place ----

HRESULT XHTMLControl::CreateInPlace(wxWindow* parent, const RECT& rect)
{
    // One host per object. web_ stays set even after its window dies, so a new one needs
    // DestroyInPlace first.
    if (!parent)
        return E_POINTER;
    if (web_)
        return E_UNEXPECTED;
    // The host is kept only if Create succeeds. On failure it is destroyed here and web_ stays
    // empty.
    auto web = std::make_unique<WebHost>(*this);
    if (!web->Create(parent, rect))
        return E_FAIL;
    web_ = std::move(web);
    allowNavigation_ = true;
    return S_OK;
}

HRESULT XHTMLControl::SetRect(const RECT& rect)
{
    if (!Web())
        return E_FAIL;
    Web()->SetRect(rect);
    return S_OK;
}

HRESULT XHTMLControl::DestroyInPlace()
{
    // Dropping the host when there is none does nothing.
    web_.reset();
    return S_OK;
}

wxWindow* XHTMLControl::GetWindow()
{
    return Web() ? Web()->Window() : nullptr;
}

// Used with a handle such as the one EventReady returns. The wait result comes from handles::Wait
// as is.
DWORD XHTMLControl::WaitForEvent(uint32_t handle, uint32_t ms)
{
    return handles::Wait(handle, ms);
}

// ---- browser events ----

XHTMLControl::NavigateDecision XHTMLControl::OnBeforeNavigate(const std::string& url)
{
    com::ComPtr<IHTMLControlTarvix> keep(this); // a host handler may release us
    NavigateDecision d;
    // The script rule is checked against a lowercased copy. The security check and the events use
    // the address as given.
    const std::string lower = cp1251::Lower(url);
    if (!ScriptsAllowedFor(lower))
    {
        DebugLine("forbid scripts; url=" + lower);
        // The scripts bit is changed in downloadControl_ itself, so the setting stays after this
        // navigation. The ambient DLCONTROL answer and DownloadControl reads report it.
        downloadControl_ |= DLCTL_NO_SCRIPTS;
    }
    else
    {
        DebugLine("allow scripts");
        downloadControl_ &= ~DLCTL_NO_SCRIPTS;
    }
    // Scheme table: a refused scheme is not loaded.
    int scheme = 0;
    bool parsed = false;
    // Only INET_E_DEFAULT_ACTION lets the load go ahead. The scheme number is reported only when
    // the address parsed.
    HRESULT sec = SecurityIdResult(url, protocolAllowed_, scheme, parsed);
    if (parsed && !eventsSuppressed_)
        events_.Fire(DISPID_onGetSecurityID,
                     {Variant::Str(cp1251::ToUtf16(url)), Variant::UI4(uint32_t(scheme))});
    uint32_t cancel = 0;
    // The handler sees this starting cancel through the by-reference argument and may change it.
    // For example, with navigation allowed and the scheme accepted, cancel starts at 0; if the
    // handler writes 1, d.cancel becomes true.
    if (!allowNavigation_ || sec != INET_E_DEFAULT_ACTION)
        cancel = 1;
    // A new navigation means the document is not ready yet.
    handles::ResetEvent(readyEvent_);
    if (!eventsSuppressed_)
        events_.Fire(DISPID_onNavigate, {Variant::Str(cp1251::ToUtf16(url)), Variant(), Variant(),
                                         Variant::Str(u""), Variant::RefUI4(&cancel)});
    d.cancel = cancel != 0;
    return d;
}

void XHTMLControl::OnDocumentComplete(const std::u16string& url, bool topLevel)
{
    com::ComPtr<IHTMLControlTarvix> keep(this);
    // The ready event and onReady are not muted by suppression. Only a top-level document fires
    // onReady.
    handles::SetEvent(readyEvent_);
    if (topLevel)
        events_.Fire(DISPID_onReady, {Variant::Str(url)});
    // Suppression ends only after this completion has been reported.
    eventsSuppressed_ = false;
}

void XHTMLControl::OnNavigateComplete(const std::u16string& url)
{
    if (!eventsSuppressed_)
        events_.Fire(DISPID_onNavigateComplete, {Variant::Str(url)});
}

void XHTMLControl::OnNavigateError(const std::u16string& url, const std::u16string& frame, uint32_t status,
                                   bool& cancel)
{
    if (eventsSuppressed_)
        return;
    // The caller's cancel flag goes to the handler by reference, and the handler's answer is
    // written back.
    uint32_t c = cancel ? 1 : 0;
    events_.Fire(DISPID_onNavigateError,
                 {Variant::Str(url), Variant::Str(frame), Variant::UI4(status), Variant::RefUI4(&c)});
    cancel = c != 0;
}

bool XHTMLControl::OnNewWindow(uint32_t flags)
{
    // The starting cancel comes from NewWindowCancel(flags). This event fires even while events
    // are suppressed.
    uint32_t cancel = NewWindowCancel(flags) ? 1 : 0;
    IDispatch* disp = nullptr;
    events_.Fire(DISPID_onNewWindow, {Variant::RefDispatch(&disp), Variant::RefUI4(&cancel)});
    // Only the cancel answer is used, so a window the handler hands back is released unused.
    if (disp)
        disp->Release(); // no other browser window can be handed back here
    return cancel != 0;
}

bool XHTMLControl::OnRightClick(int x, int y)
{
    // Fired whatever allowRightClick_ holds. The return is true when ContextMenuResult gives
    // E_NOTIMPL for the current setting.
    events_.Fire(DISPID_onRightClick, {Variant::UI4(uint32_t(x)), Variant::UI4(uint32_t(y))});
    return ContextMenuResult(allowRightClick_) == E_NOTIMPL;
}

void XHTMLControl::OnProgress(int32_t progress, int32_t progressMax)
{
    if (!eventsSuppressed_)
        events_.Fire(DISPID_onProgress, {Variant::I4(progress), Variant::I4(progressMax)});
}

void XHTMLControl::OnDownloadBegin()
{
    if (!eventsSuppressed_)
        events_.Fire(DISPID_onDownloadBegin, {});
}

void XHTMLControl::OnDownloadComplete()
{
    if (!eventsSuppressed_)
        events_.Fire(DISPID_onDownloadComplete, {});
}

void XHTMLControl::OnCommandState(uint32_t command, bool enabled)
{
    if (!eventsSuppressed_)
        events_.Fire(DISPID_onCommandState, {Variant::UI4(command), Variant::I4(enabled ? -1 : 0)});
}

bool XHTMLControl::OnWindowClosing()
{
    uint32_t cancel = 0;
    // The first argument is always 0. This fires even while events are suppressed.
    events_.Fire(DISPID_onWindowClosing, {Variant::I4(0), Variant::RefUI4(&cancel)});
    return cancel != 0;
}

bool XHTMLControl::OnFileDownload(bool activeDocument)
{
    uint32_t cancel = 0;
    // While suppressed, no event fires and cancel stays 0, so the download is not cancelled.
    if (!eventsSuppressed_)
        events_.Fire(DISPID_onFileDownload, {Variant::I4(activeDocument ? -1 : 0), Variant::RefUI4(&cancel)});
    return cancel != 0;
}

void XHTMLControl::FireDocumentEvent(IDispatch* eventObject)
{
    com::ComPtr<IHTMLControlTarvix> keep(this);
    // The event type is logged only when the object is a DOM event. The event itself fires for any
    // object, suppressed or not.
    if (dom::EventPtr e = dom::AsEvent(eventObject))
        DebugLine("Event-" + cp1251::FromUtf16(e->type()));
    events_.Fire(DISPID_onDocumentEvent, {Variant::Dispatch(eventObject)});
}
} // namespace pagehost
