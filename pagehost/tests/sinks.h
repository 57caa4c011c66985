/*
 * EventSink stands in for a host's sink for the control's events. QueryInterface hands out the
 * same IDispatch pointer for IUnknown, IDispatch and the events interface, and each Invoke is
 * stored as a Fired record that tests read back through Ids and Count. Advise and Unadvise attach
 * it to and detach it from the control through its connection point. Release only lowers refs and
 * never deletes the sink, so the test that creates it decides its lifetime.
 */
#pragma once
// A host's event sink for the control's events: records each call.
#include <functional>
#include <string>
#include <vector>

#include "pagehost/PagehostIds.h"
#include "platform/com/connection.h"
#include "platform/com/object.h"

namespace pagehost::test
{
struct Fired
{
    DISPID id;
    std::vector<Variant> args; // as written
};

class EventSink : public IDispatch
{
public:
    virtual ~EventSink() = default;
    // Any other interface gets E_NOINTERFACE with out set to null, so the control cannot reach the
    // sink through an interface it does not implement.
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (iid == com::IID_IUnknown || iid == com::IID_IDispatch || iid == DIID__IHTMLControlTarvixEvents)
        {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetIDsOfNames(const IID&, const std::u16string*, UINT, LCID, DISPID*) override
    {
        return E_NOTIMPL;
    }
    // Arguments are copied in ArgAt's index order before onEvent runs. onEvent receives both the
    // record and the raw DISPPARAMS and may change the record before it is stored, so fired holds
    // the record as the callback left it.
    HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS* p, Variant*, UINT*) override
    {
        Fired f{id, {}};
        for (UINT i = 0; i < p->cArgs; ++i)
            f.args.push_back(*com::ArgAt(p, i));
        if (onEvent)
            onEvent(f, p);
        fired.push_back(std::move(f));
        return S_OK;
    }
    // When only is 0 every recorded id is returned in firing order, so id 0 itself cannot be
    // filtered for. Example: after events 5, 7, 5, Ids(5) gives {5, 5} and Ids() gives {5, 7, 5}.
    std::vector<DISPID> Ids(DISPID only = 0) const
    {
        std::vector<DISPID> r;
        for (const auto& f : fired)
            if (!only || f.id == only)
                r.push_back(f.id);
        return r;
    }
    int Count(DISPID id) const
    {
        int n = 0;
        for (const auto& f : fired)
            n += f.id == id;
        return n;
    }
    ULONG refs = 0;
    std::vector<Fired> fired;
    std::function<void(Fired&, DISPPARAMS*)> onEvent;
};

// Returns 0 when the control has no connection-point container or no point for the events
// interface. Otherwise it returns whatever cookie the point's Advise wrote.
inline DWORD Advise(IUnknown* control, IDispatch* sink)
{
    com::ComPtr<IConnectionPointContainer> cpc;
    control->QueryInterface(com::IID_IConnectionPointContainer, reinterpret_cast<void**>(cpc.Put()));
    com::ComPtr<IConnectionPoint> cp;
    DWORD cookie = 0;
    if (cpc && SUCCEEDED(cpc->FindConnectionPoint(DIID__IHTMLControlTarvixEvents, cp.Put())))
        cp->Advise(sink, &cookie);
    return cookie;
}

// Gives E_FAIL in the same cases where Advise would return 0; otherwise it passes on the
// connection point's own result.
inline HRESULT Unadvise(IUnknown* control, DWORD cookie)
{
    com::ComPtr<IConnectionPointContainer> cpc;
    control->QueryInterface(com::IID_IConnectionPointContainer, reinterpret_cast<void**>(cpc.Put()));
    com::ComPtr<IConnectionPoint> cp;
    if (!cpc || FAILED(cpc->FindConnectionPoint(DIID__IHTMLControlTarvixEvents, cp.Put())))
        return E_FAIL;
    return cp->Unadvise(cookie);
}
} // namespace pagehost::test
