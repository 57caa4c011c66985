/*
 * Shared helpers for the community windows. They cover the sink that turns the HTML control's
 * dispatch calls into document-event and page-ready callbacks, the caption strip's styling and
 * page-document access. They also provide client factories bound to the view and the plumbing that
 * runs a page call on a worker, then runs its answer on the GUI thread after a posted message.
 */
#include "community/CommunityUi.h"

#include "core/Helpers.h"
#include "pagehost/PagehostIds.h"
#include "platform/base/pathtext.h"
#include "platform/ui/controls.h"

namespace community
{
HRESULT DocumentEventSink::Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS* params, Variant* result,
                                  UINT*)
{
    if (id == pagehost::DISPID_onDocumentEvent)
    {
        // Only a dispatch argument can become an event; anything else gives a null event, and the
        // handler is skipped.
        const Variant* arg = com::ArgAt(params, 0);
        dom::EventPtr event = dom::AsEvent(arg && arg->vt() == VT_DISPATCH ? arg->pdispVal() : nullptr);
        if (event && m_handler)
            m_handler(event.Get());
        if (result)
            *result = Variant::UI4(0);
        return S_OK;
    }
    // Every other id, handled or not, reports success with a zero result.
    if (id == pagehost::DISPID_onReady && m_ready)
        m_ready();
    if (result)
        *result = Variant::I4(0);
    return S_OK;
}

void SetUpCaptionStrip(CQorCameraTab& strip, CFont& font)
{
    // The font is created only once, so the same CFont can be handed to several strips.
    if (font.IsNull())
        font.CreatePointFont(90, "Tahoma");
    strip.SetFont(&font, TRUE);
    strip.SetBkMode(1);
    strip.SetGradientBackground(RGB(230, 233, 239), RGB(199, 205, 214));
    strip.SetBackgroundColours(RGB(90, 101, 104), 1, 1);
    strip.SetAlign(12);
    strip.CreateCloseButton();
    strip.ShowCloseButton();
    strip.m_closeSendsCancel = 1;
}

dom::DocumentPtr PageDocument(CHTMLControlTarvix& html)
{
    com::ComPtr<IDispatch> doc = html.get_Document();
    return dom::AsDocument(doc.Get());
}

std::string InfoPanelImagePath()
{
    return paths::ToUrlPath(GetExeDir() + "/InfoPanelImages");
}

CommunityClientFactory ViewClients(ICommunityHost* view, std::shared_ptr<CallStop> stop)
{
    // A null view gives an empty factory; the form calls check for it and report no connection.
    if (!view)
        return CommunityClientFactory();
    CommunityClientFactory clients = MakeApiClientFactory(view->CityId(), view->DatasetName());
    if (!stop)
        return clients;
    // Every client this wrapper makes shares the one stop, so setting it ends all of their calls.
    return [clients = std::move(clients), stop = std::move(stop)]
    {
        std::unique_ptr<ICommunityClient> client = clients();
        client->SetStop(stop);
        return client;
    };
}

void ShowMessage(CWnd* owner, const std::string& text, const std::string& caption, bool error)
{
    MessageBox(owner ? owner->GetSafeHwnd() : nullptr, text.c_str(), caption.c_str(),
               MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

void StartWindowCall(ServiceCalls& calls, PageCall call, CHTMLControlTarvix& html, HWND window, UINT message)
{
    if (!call)
        return;
    // The answer runs only while its window, and so html, lives.
    calls.Start(
        [call = std::move(call), &html]() -> ServiceCalls::Answer
        {
            // Runs on the worker; a null answer means nothing is left to do on the GUI thread.
            PageAnswer answer = call();
            if (!answer)
                return nullptr;
            return [answer = std::move(answer), &html]
            {
                // The document is fetched when the answer runs rather than when the call started,
                // so the answer works on the page loaded at that moment.
                dom::DocumentPtr document = PageDocument(html);
                answer(document.Get());
            };
        },
        [window, message] { ::PostMessage(window, message, 0, 0); });
}

void RunEndedCalls(ServiceCalls& calls)
{
    // Each message the ended calls carry goes to an error box without an owner window.
    calls.RunEnded([](const std::string& text, const std::string& caption)
                   { MessageBox(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR); });
}

bool EnsureViewSiteUser(ICommunityHost* view)
{
    if (!view)
        return false;
    // The host is asked each time; the outcome is then read from the view's user, not from any
    // dialog result.
    view->ShowSiteUserDialog();
    return view->SiteUser().m_loggedIn;
}

const CSiteUserInfo& ViewSiteUser(ICommunityHost* view)
{
    // A function-local static, so the reference returned without a view stays valid after the
    // call.
    static const CSiteUserInfo noUser;
    return view ? view->SiteUser() : noUser;
}
} // namespace community
