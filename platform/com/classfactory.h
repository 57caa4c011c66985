#pragma once
// Class factories and the per-module lock count behind "can unload now".
#include <atomic>

#include "platform/com/com.h"

struct IClassFactory : IUnknown
{
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

namespace com
{
// Live objects and server locks of the module this library is linked into.
class ModuleLocks
{
public:
    static void Lock() { count_++; }
    static void Unlock() { count_--; }
    static long Count() { return count_.load(); }

private:
    static inline std::atomic<long> count_{0};
};

// Factory of T: T::CreateInstance(outer, iid, out) does the work. The factory
// itself is static (cached) and does not count as a live object.
template <class T> class ClassFactory : public IClassFactory
{
public:
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IClassFactory)
        {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override
    {
        return T::CreateInstance(outer, iid, out);
    }
    HRESULT LockServer(BOOL lock) override
    {
        if (lock)
            ModuleLocks::Lock();
        else
            ModuleLocks::Unlock();
        return S_OK;
    }
};
} // namespace com
