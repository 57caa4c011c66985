#pragma once
// Receives the events of one of the main view's three HTML controls and hands
// each document event to the handler of that panel. The info-panel sink also
// keeps the view's page-ready flag. GUI thread only.
#include "platform/com/com.h"
#include "platform/dom/dom.h"

#include <string>

class CChildView;

class PagehostEventSink : public IDispatch
{
public:
    // 1 info panel, 2 side panel, 3 paginator strip.
    explicit PagehostEventSink(int kind) : m_kind(kind) {}
    virtual ~PagehostEventSink() = default;
    PagehostEventSink(const PagehostEventSink&) = delete;
    PagehostEventSink& operator=(const PagehostEventSink&) = delete;

    // IUnknown: the sink lives as a member of the view; counting only tracks
    // connections.
    HRESULT QueryInterface(const IID& iid, void** out) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }
    // IDispatch: the control's event interface.
    HRESULT GetIDsOfNames(const IID& iid, const std::u16string* names, UINT count, LCID lcid,
                          DISPID* ids) override;
    HRESULT Invoke(DISPID id, const IID& iid, LCID lcid, WORD flags, DISPPARAMS* params, Variant* result,
                   UINT* argErr) override;

    // A document event of the control: ready flag, then the panel's handler.
    uint32_t onDocumentEvent(IDispatch* eventObject);

    // Panel handlers (the info panel's pages and clicks).
    void OnInfoPanelEvent(dom::ElementPtr source, const std::u16string& type, const std::string& context,
                          int& removedFirmId, bool& handled);
    void OnSidePanelEvent(dom::ElementPtr source, const std::u16string& type);
    void OnPaginatorEvent(dom::ElementPtr source, const std::u16string& type);

    int m_kind;
    CChildView* m_pView = nullptr;
    ULONG m_refs = 0;
};
