/*
 * Implements ConnectionPoint: sinks are held as IDispatch references in a map keyed by cookies
 * counted up from 1, guarded by one mutex. Advise and Unadvise change the map under the lock and
 * release removed sinks after unlocking, and Fire copies the map before calling out.
 */
#include "platform/com/connection.h"

namespace com
{
HRESULT ConnectionPoint::QueryInterface(const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint)
    {
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* out)
{
    if (!out)
        return E_POINTER;
    *out = iid_;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie)
{
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!sink)
        return E_POINTER;
    ComPtr<IDispatch> d;
    // The sink is asked for the event interface first, then plain IDispatch; Put releases anything
    // the first query left behind.
    if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(d.Put()))) || !d)
    {
        if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(d.Put()))) || !d)
            return CONNECT_E_CANNOTCONNECT;
    }
    // Cookies start at 1, so 0 is never issued and marks a failed Advise.
    std::lock_guard lock(mutex_);
    *cookie = nextCookie_++;
    sinks_.emplace(*cookie, std::move(d));
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie)
{
    ComPtr<IDispatch> gone;
    {
        std::lock_guard lock(mutex_);
        auto it = sinks_.find(cookie);
        if (it == sinks_.end())
            return CONNECT_E_NOCONNECTION;
        gone = std::move(it->second);
        sinks_.erase(it);
    }
    return S_OK; // the sink is released outside the lock
}

void ConnectionPoint::UnadviseAll()
{
    // gone is declared before the lock, so it is destroyed after the unlock and the sinks are
    // released outside it.
    std::map<DWORD, ComPtr<IDispatch>> gone;
    std::lock_guard lock(mutex_);
    gone.swap(sinks_);
}

size_t ConnectionPoint::SinkCount() const
{
    std::lock_guard lock(mutex_);
    return sinks_.size();
}

HRESULT ConnectionPoint::Fire(DISPID id, std::vector<Variant> args)
{
    // A sink may unadvise (or advise) while it is called: fire to a snapshot.
    std::vector<ComPtr<IDispatch>> targets;
    {
        std::lock_guard lock(mutex_);
        for (auto& [cookie, sink] : sinks_)
            targets.push_back(sink);
    }
    std::vector<Variant> rev = ReverseArgs(std::move(args));
    HRESULT last = S_OK;
    for (auto& sink : targets)
    {
        // Every sink gets the same reversed array, so writes through by-reference arguments reach
        // the caller's storage; each sink's result Variant is discarded.
        DISPPARAMS p{rev.data(), nullptr, UINT(rev.size()), 0};
        Variant result;
        last = sink->Invoke(id, IID_NULL, 0x0400, DISPATCH_METHOD, &p, &result, nullptr);
    }
    return last;
}
} // namespace com
