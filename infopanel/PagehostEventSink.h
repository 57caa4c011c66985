#pragma once
// Receives the events of one of the main view's three HTML controls and hands
// each document event to the handler of that panel. The info-panel sink also
// keeps the view's page-ready flag. GUI thread only.
#include "infopanel/PageSinkHost.h"
#include "pagehost/PageEventSink.h"
#include "platform/dom/dom.h"

#include <functional>
#include <string>

class PagehostEventSink : public HtmlControlSink
{
public:
    // 1 info panel, 2 side panel, 3 paginator strip.
    explicit PagehostEventSink(int kind) : m_kind(kind) {}
    PagehostEventSink(const PagehostEventSink&) = delete;
    PagehostEventSink& operator=(const PagehostEventSink&) = delete;

    // The sink lives as a member of the view, its host.
    HRESULT Invoke(DISPID id, const IID& iid, LCID lcid, WORD flags, DISPPARAMS* params, Variant* result,
                   UINT* argErr) override;

    // A document event of the control: ready flag, then the panel's handler.
    uint32_t onDocumentEvent(IDispatch* eventObject);

    // Panel handlers (the info panel's pages and clicks).
    // later: the outcome of a command the event left to run after it (see InfoPanelEvents).
    void OnInfoPanelEvent(dom::ElementPtr source, const std::u16string& type, const std::string& context,
                          int& removedFirmId, bool& handled, std::function<void(int, bool)> later = {});
    void OnSidePanelEvent(dom::ElementPtr source, const std::u16string& type);
    void OnPaginatorEvent(dom::ElementPtr source, const std::u16string& type, long key);
    // A page of the info panel is shown: a page kept since (history, a mode's
    // page) gets the stars of the favourites as they are now.
    void OnInfoPanelPageReady(dom::IDomDocument* doc);

    int m_kind;
    IPageSinkHost* m_pView = nullptr;
};
