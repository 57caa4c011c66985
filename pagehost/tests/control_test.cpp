/*
 * Tests the control through its dispatch interface with no browser window. They check the result
 * codes each member gives, property round trips, argument and name checking, and event delivery.
 * Get and Method wrap com::GetProperty and com::InvokeMethod and keep both the HRESULT and the
 * result Variant, so one line can assert either. The event tests advise sinks from sinks.h on the
 * control's connection point. They then call the On* hooks directly, the way the web host would.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "pagehost/Handles.h"
#include "pagehost/XHTMLControl.h"
#include "pagehost/tests/sinks.h"

using namespace pagehost;
using com::ComPtr;

namespace
{
// Uses EXPECT_EQ, so a failed creation is reported but the test goes on with the empty pointer.
ComPtr<IHTMLControlTarvix> NewControl()
{
    ComPtr<IHTMLControlTarvix> c;
    EXPECT_EQ(
        XHTMLControl::CreateInstance(nullptr, IID_IHTMLControlTarvix, reinterpret_cast<void**>(c.Put())),
        S_OK);
    return c;
}

// The static_cast is valid because the pointer came from CreateInstance, and XHTMLControl derives
// from IHTMLControlTarvix.
XHTMLControl* Impl(const ComPtr<IHTMLControlTarvix>& c)
{
    return static_cast<XHTMLControl*>(c.Get());
}

struct Call
{
    HRESULT hr;
    Variant result;
};

// index is passed as the property's arguments. Protocol needs one, the scheme type.
Call Get(IDispatch* d, DISPID id, std::vector<Variant> index = {})
{
    Call c{};
    c.hr = com::GetProperty(d, id, c.result, std::move(index));
    return c;
}

Call Method(IDispatch* d, DISPID id, std::vector<Variant> args)
{
    Call c{};
    c.hr = com::InvokeMethod(d, id, std::move(args), &c.result);
    return c;
}
} // namespace

// Every member through dispatch, with no browser window: the result codes callers rely on.
TEST(ControlMembers, ResultCodesWithNoBrowser)
{
    auto c = NewControl();
    IDispatch* d = c.Get();
    // With no browser, Document answers S_FALSE with an empty result rather than failing.
    EXPECT_EQ(Get(d, DISPID_Document).hr, S_FALSE);
    EXPECT_TRUE(Get(d, DISPID_Document).result.IsEmpty());
    EXPECT_EQ(Get(d, DISPID_Source).hr, S_OK);
    EXPECT_EQ(Get(d, DISPID_LocationURL).hr, S_FALSE);
    EXPECT_EQ(
        Method(d, DISPID_Navigate, {Variant::Str(u"http://x/"), Variant::Str(u""), Variant::Str(u"")}).hr,
        E_FAIL);
    EXPECT_EQ(Method(d, DISPID_GoBack, {}).hr, E_FAIL);
    EXPECT_EQ(Method(d, DISPID_GoForward, {}).hr, E_FAIL);
    EXPECT_EQ(Method(d, DISPID_Stop, {}).hr, E_FAIL);
    EXPECT_EQ(Method(d, DISPID_ShowIESettings, {}).hr, S_OK);
    // An empty string is accepted as nothing to do (S_FALSE). Any real HTML needs the browser and
    // fails with E_FAIL.
    EXPECT_EQ(Method(d, DISPID_LoadFromString, {Variant::Str(u"")}).hr, S_FALSE);
    EXPECT_EQ(Method(d, DISPID_LoadFromString, {Variant::Str(u"<p>x</p>")}).hr, E_FAIL);
    // Starts at 42, so the check after the call shows the by-reference result was left unwritten.
    Variant kept = Variant::I4(42);
    EXPECT_EQ(Method(d, DISPID_CallScriptFunction,
                     {Variant::Str(u"f"), Variant::Str(u"a;b"), Variant::RefVariant(&kept)})
                  .hr,
              S_OK);
    EXPECT_EQ(kept.lVal(), 42);
    // Starting at 5 shows that the call really wrote 0xFFFFFFFF to both outputs.
    uint32_t s = 5, e = 5;
    EXPECT_EQ(Method(d, DISPID_GetSelection, {Variant::RefUI4(&s), Variant::RefUI4(&e)}).hr, S_OK);
    EXPECT_EQ(s, 0xFFFFFFFFu);
    EXPECT_EQ(e, 0xFFFFFFFFu);
    EXPECT_EQ(Get(d, DISPID_RegisterAsDropTarget).hr, E_FAIL);
    EXPECT_EQ(com::PutProperty(d, DISPID_RegisterAsDropTarget, Variant::I4(1)), E_FAIL);
    EXPECT_EQ(Get(d, DISPID_EditMode).result.lVal(), 0);
    // The refused write leaves the read value at 0.
    EXPECT_EQ(com::PutProperty(d, DISPID_EditMode, Variant::I4(1)), E_FAIL);
    EXPECT_EQ(Get(d, DISPID_EditMode).result.lVal(), 0);
    EXPECT_EQ(Get(d, DISPID_hWnd).result.lVal(), 0);
    EXPECT_EQ(Method(d, DISPID_MakeAnchorVisible, {Variant::UI4(0)}).hr, S_OK);
    EXPECT_FALSE(Impl(c)->show3DBorder());
    EXPECT_EQ(Method(d, DISPID_SetScrollbarShowMode, {Variant::Str(u"no")}).hr, S_OK);
    EXPECT_EQ(Impl(c)->scrollbarMode(), u"no");
    EXPECT_EQ(Method(d, DISPID_ShowView, {Variant::Str(u"<bad"), Variant::Str(u"")}).hr, E_INVALIDARG);
    Call ready = Get(d, DISPID_EventReady);
    EXPECT_EQ(ready.hr, S_OK);
    // A zero timeout only tests the state: WAIT_TIMEOUT means the event is not signalled.
    EXPECT_EQ(handles::Wait(ready.result.ulVal(), 0), WAIT_TIMEOUT); // created unsignalled
}

TEST(ControlMembers, PropertiesKeepTheirValues)
{
    auto c = NewControl();
    IDispatch* d = c.Get();
    // The default value, before any put.
    EXPECT_EQ(Get(d, DISPID_DownloadControl).result.ulVal(), 0x40000030u);
    EXPECT_EQ(com::PutProperty(d, DISPID_DownloadControl, Variant::UI4(0x10)), S_OK);
    EXPECT_EQ(Get(d, DISPID_DownloadControl).result.ulVal(), 0x10u);

    // Protocol: file and "other" allowed from the start; types outside the table read 0 and ignore writes.
    EXPECT_EQ(Get(d, DISPID_Protocol, {Variant::UI4(4)}).result.lVal(), 1);
    // A signed -1 is read the same way as the unsigned type 0xFFFFFFFF.
    EXPECT_EQ(Get(d, DISPID_Protocol, {Variant::I4(-1)}).result.lVal(), 1);
    EXPECT_EQ(Get(d, DISPID_Protocol, {Variant::UI4(2)}).result.lVal(), 0);
    EXPECT_EQ(com::PutProperty(d, DISPID_Protocol, Variant::I4(1), {Variant::UI4(9)}), S_OK);
    // Type 9 is past the table, so the earlier write was accepted but not stored.
    EXPECT_EQ(Get(d, DISPID_Protocol, {Variant::UI4(9)}).result.lVal(), 0);
    EXPECT_EQ(com::PutProperty(d, DISPID_Protocol, Variant::I4(1), {Variant::UI4(2)}), S_OK);
    EXPECT_EQ(Get(d, DISPID_Protocol, {Variant::UI4(2)}).result.lVal(), 1);

    for (DISPID id : {DISPID_AllowRightClick, DISPID_UseOwnOptions, DISPID_AllowNavigation})
    {
        // Any nonzero value is stored as true: 7 reads back as 1.
        EXPECT_EQ(com::PutProperty(d, id, Variant::I4(7)), S_OK);
        EXPECT_EQ(Get(d, id).result.lVal(), 1) << id;
        EXPECT_EQ(com::PutProperty(d, id, Variant::I4(0)), S_OK);
        EXPECT_EQ(Get(d, id).result.lVal(), 0) << id;
    }
    EXPECT_EQ(Get(d, DISPID_RegistryPath).result.bstrVal(), u"Software\\Lidun\\Sentrel\\Browser");
    // Non-ASCII text round-trips unchanged.
    EXPECT_EQ(com::PutProperty(d, DISPID_RegistryPath, Variant::Str(u"Другой")), S_OK);
    EXPECT_EQ(Get(d, DISPID_RegistryPath).result.bstrVal(), u"Другой");

    // Ambient properties answer the browser before any member.
    Variant amb;
    // DISPID_AMBIENT_DLCONTROL reports the 0x10 written above, as VT_I4.
    EXPECT_EQ(com::GetProperty(d, DISPID_AMBIENT_DLCONTROL, amb), S_OK);
    EXPECT_EQ(amb.vt(), VT_I4);
    EXPECT_EQ(amb.lVal(), 0x10);
    EXPECT_EQ(com::GetProperty(d, DISPID_AMBIENT_USERMODE, amb), S_OK);
    EXPECT_EQ(amb.vt(), VT_BOOL);
    EXPECT_EQ(amb.boolVal(), VARIANT_TRUE);
}

TEST(ControlMembers, DispatchChecksArgumentsAndNames)
{
    auto c = NewControl();
    IDispatch* d = c.Get();
    // 23 names no member.
    EXPECT_EQ(Method(d, 23, {}).hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Method(d, DISPID_LoadFromString, {}).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Method(d, DISPID_LoadFromString, {Variant::I4(1)}).hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Method(d, DISPID_Navigate, {Variant::Str(u"x")}).hr, DISP_E_BADPARAMCOUNT);
    // hWnd and Document have no setters, so a put counts as an unknown member.
    EXPECT_EQ(com::PutProperty(d, DISPID_hWnd, Variant::I4(1)), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(com::PutProperty(d, DISPID_Document, Variant::I4(1)), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(com::PutProperty(d, DISPID_AllowNavigation, Variant::Str(u"1")), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Get(d, DISPID_Protocol).hr, DISP_E_BADPARAMCOUNT);
    uint32_t s = 0;
    // GetSelection needs both outputs by reference; a by-value first argument is refused.
    EXPECT_EQ(Method(d, DISPID_GetSelection, {Variant::UI4(1), Variant::RefUI4(&s)}).hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(
        Method(d, DISPID_CallScriptFunction, {Variant::Str(u"f"), Variant::Str(u""), Variant::I4(3)}).hr,
        DISP_E_TYPEMISMATCH);

    // A count of arguments with no argument array is refused, whatever the member.
    for (auto [id, flags, n] : {std::tuple{DISPID_AllowNavigation, WORD(DISPATCH_PROPERTYPUT), 1u},
                                std::tuple{DISPID_DownloadControl, WORD(DISPATCH_PROPERTYPUT), 1u},
                                std::tuple{DISPID_Protocol, WORD(DISPATCH_PROPERTYGET), 1u},
                                std::tuple{DISPID_LoadFromString, WORD(DISPATCH_METHOD), 1u},
                                std::tuple{DISPID_Navigate, WORD(DISPATCH_METHOD), 3u},
                                std::tuple{DISPID_GetSelection, WORD(DISPATCH_METHOD), 2u}})
    {
        // Only cArgs is set. The control must refuse the missing argument array before it reads
        // any argument.
        DISPPARAMS missing;
        missing.cArgs = n;
        Variant r;
        EXPECT_EQ(d->Invoke(id, IID_NULL, 0, flags, &missing, &r, nullptr), DISP_E_TYPEMISMATCH) << id;
    }

    std::u16string names[] = {u"loadfromstring"};
    DISPID id = 0;
    // Name lookup ignores case.
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, DISPID_LoadFromString);
    names[0] = u"NoSuchMember";
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    // A failed lookup still writes DISPID_UNKNOWN to the output.
    EXPECT_EQ(id, DISPID_UNKNOWN);

    void* p = nullptr;
    EXPECT_EQ(c->QueryInterface(com::MakeGuid("{00000000-1111-2222-3333-444444444444}"), &p), E_NOINTERFACE);
    EXPECT_EQ(XHTMLControl::CreateInstance(c.Get(), IID_IHTMLControlTarvix, &p), CLASS_E_NOAGGREGATION);
}

TEST(ControlEvents, FiredToTwoSinksUntilUnadvised)
{
    auto c = NewControl();
    test::EventSink a, b;
    // A cookie of 0 would mean the advise failed.
    DWORD ca = test::Advise(c.Get(), &a);
    DWORD cb = test::Advise(c.Get(), &b);
    ASSERT_NE(ca, 0u);
    ASSERT_NE(cb, 0u);
    Impl(c)->OnRightClick(10, 20);
    ASSERT_EQ(a.fired.size(), 1u);
    ASSERT_EQ(b.fired.size(), 1u);
    EXPECT_EQ(b.fired[0].id, DISPID_onRightClick);
    // The event arguments are x then y, as unsigned values.
    EXPECT_EQ(b.fired[0].args[0].ulVal(), 10u);
    EXPECT_EQ(b.fired[0].args[1].ulVal(), 20u);
    EXPECT_EQ(test::Unadvise(c.Get(), ca), S_OK);
    // Unadvise releases the connection point's reference to the sink.
    EXPECT_EQ(a.refs, 0u);
    Impl(c)->OnRightClick(1, 2);
    EXPECT_EQ(a.fired.size(), 1u);
    EXPECT_EQ(b.fired.size(), 2u);
    // The cookie is already gone, so a second Unadvise finds no connection.
    EXPECT_EQ(test::Unadvise(c.Get(), ca), CONNECT_E_NOCONNECTION);

    com::ComPtr<IConnectionPointContainer> cpc =
        c.As<IConnectionPointContainer>(com::IID_IConnectionPointContainer);
    com::ComPtr<IConnectionPoint> cp;
    // Only the control's event interface is offered. Asking for plain IDispatch finds no
    // connection point.
    EXPECT_EQ(cpc->FindConnectionPoint(com::IID_IDispatch, cp.Put()), CONNECT_E_NOCONNECTION);
    test::Unadvise(c.Get(), cb);
}

TEST(ControlEvents, NavigationRulesAndSuppressionBeforeTheFirstDocument)
{
    auto c = NewControl();
    XHTMLControl* x = Impl(c);
    test::EventSink sink;
    test::Advise(c.Get(), &sink);
    uint32_t ready = 0;
    c->get_EventReady(&ready);

    // Before the first document completes only onReady (and right clicks, new windows) reach the host.
    EXPECT_FALSE(x->OnBeforeNavigate("about:blank").cancel);
    // Both calls come before the first document, so neither may reach the sink.
    x->OnProgress(1, 2);
    x->OnNavigateComplete(u"about:blank");
    EXPECT_TRUE(sink.fired.empty());
    x->OnDocumentComplete(u"about:blank", true);
    EXPECT_EQ(sink.Ids(), std::vector<DISPID>{DISPID_onReady});
    EXPECT_EQ(handles::Wait(ready, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(x->eventsSuppressed());

    // Script bit by address; capitals count the same.
    x->OnBeforeNavigate("FILE:///home/page.html");
    EXPECT_TRUE(x->downloadControl() & DLCTL_NO_SCRIPTS);
    // The earlier onReady signal was reset by this navigation.
    EXPECT_EQ(handles::Wait(ready, 0), WAIT_TIMEOUT); // reset by every navigation
    x->OnBeforeNavigate("res://Pagehost.dll/HTML/Sentrel.htm");
    EXPECT_TRUE(x->downloadControl() & DLCTL_NO_SCRIPTS);
    x->OnBeforeNavigate("HTTP://example.org/");
    EXPECT_FALSE(x->downloadControl() & DLCTL_NO_SCRIPTS);
    x->OnBeforeNavigate("file:///a");
    x->OnBeforeNavigate("about:blank");
    EXPECT_FALSE(x->downloadControl() & DLCTL_NO_SCRIPTS);

    // AllowNavigation 0: the host sees Cancel already set and may not be asked twice.
    // http is allowed by the scheme table here, so only the navigation rule cancels.
    c->put_Protocol(2, 1);
    c->put_AllowNavigation(1);
    EXPECT_FALSE(x->OnBeforeNavigate("http://example.org/allowed").cancel);
    c->put_AllowNavigation(0);
    // 99 is never written by the control, so it shows whether onNavigate was fired at all.
    uint32_t seenCancel = 99;
    sink.onEvent = [&](test::Fired& f, DISPPARAMS*)
    {
        if (f.id == DISPID_onNavigate)
            seenCancel = *f.args[4].pulVal();
    };
    EXPECT_TRUE(x->OnBeforeNavigate("http://example.org/link").cancel);
    EXPECT_EQ(seenCancel, 1u);
    // A host may cancel an allowed navigation through the reference.
    c->put_AllowNavigation(1);
    sink.onEvent = [&](test::Fired& f, DISPPARAMS*)
    {
        if (f.id == DISPID_onNavigate)
            *f.args[4].pulVal() = 1;
    };
    EXPECT_TRUE(x->OnBeforeNavigate("http://example.org/other").cancel);
    sink.onEvent = nullptr;
    c->put_Protocol(2, 0);
    // With type 2 refused again, http is cancelled by the scheme table.
    EXPECT_TRUE(x->OnBeforeNavigate("http://example.org/refused").cancel);
    // A refused scheme is cancelled and reported with its type.
    EXPECT_TRUE(x->OnBeforeNavigate("ftp://example.org/").cancel);
    // onGetSecurityID is second to last, and one more event follows it. Its second argument
    // carries the refused scheme's type, 0 for ftp here.
    EXPECT_EQ(sink.fired[sink.fired.size() - 2].id, DISPID_onGetSecurityID);
    EXPECT_EQ(sink.fired[sink.fired.size() - 2].args[1].ulVal(), 0u);
    // Refusing type 0xFFFFFFFF makes the res: address below be cancelled.
    c->put_Protocol(0xFFFFFFFF, 0);
    EXPECT_TRUE(x->OnBeforeNavigate("res://Pagehost.dll/x").cancel);

    // New windows: only those the user opened stay allowed.
    EXPECT_TRUE(x->OnNewWindow(0));
    EXPECT_FALSE(x->OnNewWindow(NWMF_USERINITED));
    // Right click: the browser's menu only when allowed.
    EXPECT_FALSE(x->OnRightClick(1, 1));
    c->put_AllowRightClick(1);
    EXPECT_TRUE(x->OnRightClick(1, 1));
    // Unadvises by cookie 1, taking it to be the number the first advise returned.
    test::Unadvise(c.Get(), 1);
}
