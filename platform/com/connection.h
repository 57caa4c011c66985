#pragma once
// Connection points: hosts advise sinks on an object's outgoing interface and
// get a cookie back; the object fires events to every connected sink.
#include <map>
#include <mutex>

#include "platform/com/com.h"

struct IConnectionPoint : IUnknown
{
    virtual HRESULT GetConnectionInterface(IID* out) = 0;
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown
{
    virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

namespace com
{
// One outgoing interface of an object; lives inside the object and shares its
// reference count. Sinks are held as IDispatch.
class ConnectionPoint : public IConnectionPoint
{
public:
    ConnectionPoint(IUnknown* owner, const IID& eventIid) : owner_(owner), iid_(eventIid) {}

    HRESULT QueryInterface(const IID& iid, void** out) override;
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }
    HRESULT GetConnectionInterface(IID* out) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;

    // Calls each sink in advise order with args as written; a failing sink
    // does not stop the others. Returns the last sink's result (S_OK with none).
    HRESULT Fire(DISPID id, std::vector<Variant> args);
    size_t SinkCount() const;
    const IID& Iid() const { return iid_; }
    void UnadviseAll();

private:
    IUnknown* owner_;
    IID iid_;
    mutable std::mutex mutex_;
    std::map<DWORD, ComPtr<IDispatch>> sinks_;
    DWORD nextCookie_ = 1;
};
} // namespace com
