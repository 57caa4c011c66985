/*
 * Connects one HTML control's COM calls to the view. Invoke dispatches by DISPID. onDocumentEvent
 * turns an event object into DOM terms and picks the panel handler by m_kind. Each handler
 * forwards to the view's InfoPanelEvents. A PageEventScope brackets the handling with
 * BeginPageEvent and EndPageEvent. Every path does nothing when m_pView is null.
 */
#include "infopanel/PagehostEventSink.h"

#include "infopanel/InfoPanelEvents.h"
#include "pagehost/PagehostIds.h"
#include "platform/base/timeline.h"

// Every DISPID returns S_OK, unknown ones included. The result is written only when the caller
// supplies one.
HRESULT PagehostEventSink::Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS* params, Variant* result,
                                  UINT*)
{
    switch (id)
    {
    case pagehost::DISPID_onDocumentEvent:
    {
        const Variant* arg = com::ArgAt(params, 0);
        // A missing or non-dispatch argument becomes null, which onDocumentEvent answers with 0.
        const uint32_t r = onDocumentEvent(arg && arg->vt() == VT_DISPATCH ? arg->pdispVal() : nullptr);
        if (result)
            *result = Variant::UI4(r);
        return S_OK;
    }
    case pagehost::DISPID_onReady:
        // Marks are made only with the timeline enabled. The info panel's load counts as
        // kInfoPanelLoaded only after the start page was given. The paginator gets a mark but
        // completes no part.
        if (timeline::Enabled())
        {
            timeline::Mark(m_kind == 1   ? "page ready: info panel"
                           : m_kind == 2 ? "page ready: side panel"
                                         : "page ready: paginator");
            if (m_kind == 1 && m_pView && m_pView->StartPageGiven())
                timeline::PartReady(timeline::kInfoPanelLoaded);
            else if (m_kind == 2)
                timeline::PartReady(timeline::kSidePanelLoaded);
        }
        if (result)
            *result = Variant::I4(0);
        return S_OK;
    case pagehost::DISPID_onRightClick:
        if (result)
            *result = Variant::I4(0);
        return S_OK;
    default:
        return S_OK;
    }
}

namespace
{
// Counts a page event of the host while it is handled.
class PageEventScope
{
public:
    // The destructor ends the page event on every exit, early returns and exception unwinding
    // included, so Begin and End stay paired.
    explicit PageEventScope(IPageSinkHost& host) : m_host(host) { m_host.BeginPageEvent(); }
    ~PageEventScope() { m_host.EndPageEvent(); }
    PageEventScope(const PageEventScope&) = delete;
    PageEventScope& operator=(const PageEventScope&) = delete;

private:
    IPageSinkHost& m_host;
};
} // namespace

uint32_t PagehostEventSink::onDocumentEvent(IDispatch* eventObject)
{
    dom::EventPtr event = dom::AsEvent(eventObject);
    if (!event || !m_pView)
        return 0;
    // The scope opens only after the null checks, so a dropped event never begins a page event.
    PageEventScope scope(*m_pView);
    const std::u16string type = event->type();
    // This runs before the source-element check, so the ready handling happens even when the event
    // has no source element. Only the "interactive" and "complete" states show the stars and set
    // the ready flag.
    if (m_kind == 1 && type == u"readystatechange")
    {
        // The info panel's current document, not the event's own.
        com::ComPtr<IDispatch> doc = m_pView->InfoPanelPage();
        if (dom::DocumentPtr d = dom::AsDocument(doc.Get()))
        {
            const std::u16string state = d->readyState();
            if (state == u"interactive" || state == u"complete")
            {
                OnInfoPanelPageReady(d.Get());
                m_pView->SetPageReady();
            }
        }
    }
    dom::ElementPtr source = event->srcElement();
    if (!source)
        return 0;
    switch (m_kind)
    {
    case 1:
    {
        // removed is filled when the card goes during the event; the callback covers a command
        // that removes one after the event has ended. The view pointer is copied into the
        // callback, so the later decrement does not read through this sink.
        int removed = 0;
        bool handled = false;
        IPageSinkHost* view = m_pView;
        OnInfoPanelEvent(source, type, "main", removed, handled,
                         [view](int removedLater, bool)
                         {
                             if (removedLater > 0)
                                 view->DecrementModeItemCount();
                         });
        if (removed > 0)
            m_pView->DecrementModeItemCount();
        break;
    }
    case 2:
        OnSidePanelEvent(source, type);
        break;
    case 3:
        // The paginator is the only panel whose handler gets the event's key code.
        OnPaginatorEvent(source, type, event->keyCode());
        break;
    default:
        break;
    }
    return 0;
}

// ---- the panels' handlers ----

void PagehostEventSink::OnInfoPanelEvent(dom::ElementPtr source, const std::u16string& type,
                                         const std::string& context, int& removedFirmId, bool& handled,
                                         std::function<void(int, bool)> later)
{
    // Each handler forwards to the view's page events only while a view is attached.
    if (m_pView)
        m_pView->PageEvents().OnInfoPanelEvent(source.Get(), type, context, removedFirmId, handled,
                                               std::move(later));
}

void PagehostEventSink::OnInfoPanelPageReady(dom::IDomDocument* doc)
{
    if (m_pView)
        m_pView->PageEvents().ShowFavoriteStars(doc);
}

void PagehostEventSink::OnSidePanelEvent(dom::ElementPtr source, const std::u16string& type)
{
    if (m_pView)
        m_pView->PageEvents().OnSidePanelEvent(source.Get(), type);
}

void PagehostEventSink::OnPaginatorEvent(dom::ElementPtr source, const std::u16string& type, long key)
{
    if (m_pView)
        m_pView->PageEvents().OnPaginatorEvent(source.Get(), type, key);
}
