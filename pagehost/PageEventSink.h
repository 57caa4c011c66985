#pragma once
// Event sinks that hosts advise on the HTML display control. A sink lives as a
// member of its window; counting only tracks connections.
#include "pagehost/PagehostIds.h"
#include "platform/com/com.h"
#include "platform/dom/dom.h"

#include <functional>

// Answers as the control's event interface; a subclass takes the events in Invoke.
class HtmlControlSink : public IDispatch
{
public:
    virtual ~HtmlControlSink() = default;

    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == com::IID_IUnknown || iid == com::IID_IDispatch ||
            iid == pagehost::DIID__IHTMLControlTarvixEvents)
        {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }
    HRESULT GetIDsOfNames(const IID&, const std::u16string*, UINT count, LCID, DISPID* ids) override
    {
        for (UINT i = 0; ids && i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }

private:
    ULONG m_refs = 0;
};

// Hands the control's document events and its ready event to the window.
class PageEventSink : public HtmlControlSink
{
public:
    std::function<void(dom::EventPtr)> onDocumentEvent;
    std::function<void()> onReady;

    HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS* params, Variant* result, UINT*) override
    {
        if (id == pagehost::DISPID_onDocumentEvent && onDocumentEvent)
        {
            const Variant* arg = com::ArgAt(params, 0);
            if (dom::EventPtr event =
                    dom::AsEvent(arg && arg->vt() == VT_DISPATCH ? arg->pdispVal() : nullptr))
                onDocumentEvent(event);
        }
        else if (id == pagehost::DISPID_onReady && onReady)
            onReady();
        if (result)
            *result = Variant::I4(0);
        return S_OK;
    }
};
