#pragma once
// Event sink of the HTML control of an update window: hands the control's
// document events and its ready event to the window. Lives as a member of
// the window; counting only tracks connections.
#include "pagehost/PagehostIds.h"
#include "platform/com/com.h"
#include "platform/dom/dom.h"

#include <functional>

class CUpdatePageSink : public IDispatch
{
public:
    std::function<void(dom::EventPtr)> onDocumentEvent;
    std::function<void()> onReady;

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

private:
    ULONG m_refs = 0;
};
