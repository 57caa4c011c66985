#pragma once
// Window pieces the community windows share: the HTML control's event sink,
// the caption strip set-up and the page's document.
#include "controls/QorTab.h"
#include "community/CommunityClient.h"
#include "community/CommunityHost.h"
#include "community/ServiceCalls.h"
#include "community/SiteUserInfo.h"
#include "infopanel/HTMLControlTarvix.h"
#include "pagehost/PageEventSink.h"
#include "platform/com/com.h"
#include "platform/dom/dom.h"

#include <functional>
#include <string>

namespace community
{
// Receives the HTML control's events and hands each document event on. It
// lives as a member of its window; counting only tracks connections.
class DocumentEventSink : public HtmlControlSink
{
public:
    using Handler = std::function<void(dom::IDomEvent*)>;
    explicit DocumentEventSink(Handler handler, std::function<void()> ready = {})
        : m_handler(std::move(handler)), m_ready(std::move(ready))
    {
    }

    HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS* params, Variant* result, UINT*) override;

private:
    Handler m_handler;
    std::function<void()> m_ready; // a page has finished loading
};

// The caption strip's look, its close button ending in IDCANCEL of the parent.
void SetUpCaptionStrip(CQorCameraTab& strip, CFont& font);
// The control's current page as a document (null when none).
dom::DocumentPtr PageDocument(CHTMLControlTarvix& html);
// The program folder's info-panel pictures.
std::string InfoPanelImagePath();
// Clients for the view's open city; with a stop, their calls end when it is set.
CommunityClientFactory ViewClients(ICommunityHost* view, std::shared_ptr<CallStop> stop = nullptr);
// Message box of the program (through the platform's hook in tests).
void ShowMessage(CWnd* owner, const std::string& text, const std::string& caption, bool error);
// A page call of a window's logic on the window's workers, its answer on the
// page of html; the end is posted to the window as message, whose handler
// runs RunEndedCalls.
void StartWindowCall(ServiceCalls& calls, PageCall call, CHTMLControlTarvix& html, HWND window, UINT message);
// The ended calls' answers, after the messages their clients had for the user.
void RunEndedCalls(ServiceCalls& calls);
// Asks the view's user to log in to the site when not yet; true when logged in.
bool EnsureViewSiteUser(ICommunityHost* view);
// The view's site user (an empty one without a view).
const CSiteUserInfo& ViewSiteUser(ICommunityHost* view);
} // namespace community
