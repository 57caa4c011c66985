#pragma once
// Base for our dispatch objects with one interface of their own: reference
// counting, QueryInterface for IUnknown, IDispatch and the interface, and no
// late-bound members (callers use the interface itself).
#include "platform/com/com.h"

namespace com
{
template <class I> class SimpleObject : public I, public RefCounted
{
public:
    explicit SimpleObject(const IID& iid) : iid_(iid) {}
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == iid_)
        {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(); }
    HRESULT GetIDsOfNames(const IID&, const std::u16string*, UINT count, LCID, DISPID* ids) override
    {
        for (UINT i = 0; ids && i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, Variant*, UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    IID iid_;
};
} // namespace com
