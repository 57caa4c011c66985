/*
 * Implements the model's built-in interface ids, dispatch calls taking arguments in written order,
 * and the Variant value type. InvokeMethod, GetProperty and PutProperty each reverse the caller's
 * arguments with ReverseArgs and point a DISPPARAMS at that temporary array for one Invoke call. A
 * Variant owns one IDispatch reference, taken by Dispatch and by copying and dropped by Clear,
 * while its by-reference pointers are never owned. The To* coercions fail rather than truncate
 * when a value has no such form or a double is out of range.
 */
#include "platform/com/com.h"

#include <cmath>
#include <limits>

namespace com
{
const IID IID_IUnknown = MakeGuid("{5C0E2A31-8E4B-4C53-9D1A-3F6B2E7A0001}");
const IID IID_IDispatch = MakeGuid("{5C0E2A31-8E4B-4C53-9D1A-3F6B2E7A0002}");
const IID IID_IClassFactory = MakeGuid("{5C0E2A31-8E4B-4C53-9D1A-3F6B2E7A0003}");
const IID IID_IConnectionPointContainer = MakeGuid("{5C0E2A31-8E4B-4C53-9D1A-3F6B2E7A0004}");
const IID IID_IConnectionPoint = MakeGuid("{5C0E2A31-8E4B-4C53-9D1A-3F6B2E7A0005}");

// Moves each element out from the back, so written {a, b, c} becomes {c, b, a}.
std::vector<Variant> ReverseArgs(std::vector<Variant> args)
{
    std::vector<Variant> r;
    r.reserve(args.size());
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        r.push_back(std::move(*it));
    return r;
}

HRESULT InvokeMethod(IDispatch* d, DISPID id, std::vector<Variant> args, Variant* result)
{
    if (!d)
        return E_POINTER;
    std::vector<Variant> rev = ReverseArgs(std::move(args));
    DISPPARAMS p{rev.data(), nullptr, UINT(rev.size()), 0};
    return d->Invoke(id, IID_NULL, 0x0400, DISPATCH_METHOD, &p, result, nullptr);
}

HRESULT GetProperty(IDispatch* d, DISPID id, Variant& result, std::vector<Variant> index)
{
    if (!d)
        return E_POINTER;
    std::vector<Variant> rev = ReverseArgs(std::move(index));
    DISPPARAMS p{rev.data(), nullptr, UINT(rev.size()), 0};
    return d->Invoke(id, IID_NULL, 0x0400, DISPATCH_PROPERTYGET, &p, &result, nullptr);
}

HRESULT PutProperty(IDispatch* d, DISPID id, Variant value, std::vector<Variant> index)
{
    if (!d)
        return E_POINTER;
    // The new value travels first in the reversed array, named DISPID_PROPERTYPUT.
    index.push_back(std::move(value));
    // With index {i, j} and value v the array is {i, j, v}, reversed to {v, j, i}, so the single
    // named id applies to rgvarg[0].
    std::vector<Variant> rev = ReverseArgs(std::move(index));
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p{rev.data(), &named, UINT(rev.size()), 1};
    return d->Invoke(id, IID_NULL, 0x0400, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr);
}
} // namespace com

// Copies every field; only the IDispatch pointer gains a reference, while by-reference pointers
// still point at the same caller storage.
Variant::Variant(const Variant& o)
    : vt_(o.vt_), num_(o.num_), dbl_(o.dbl_), str_(o.str_), disp_(o.disp_), bytes_(o.bytes_), pul_(o.pul_),
      ppdisp_(o.ppdisp_), pvar_(o.pvar_)
{
    if (disp_)
        disp_->AddRef();
}

// The source is left VT_EMPTY with no IDispatch, so its destructor releases nothing the new value
// now owns.
Variant::Variant(Variant&& o) noexcept
    : vt_(std::exchange(o.vt_, VT_EMPTY)), num_(o.num_), dbl_(o.dbl_), str_(std::move(o.str_)),
      disp_(std::exchange(o.disp_, nullptr)), bytes_(std::move(o.bytes_)), pul_(o.pul_), ppdisp_(o.ppdisp_),
      pvar_(o.pvar_)
{
}

// Takes its argument by value and swaps, so the old contents end up in o and are released when o
// leaves scope; this serves copy and move assignment alike.
Variant& Variant::operator=(Variant o) noexcept
{
    std::swap(vt_, o.vt_);
    std::swap(num_, o.num_);
    std::swap(dbl_, o.dbl_);
    std::swap(str_, o.str_);
    std::swap(disp_, o.disp_);
    std::swap(bytes_, o.bytes_);
    std::swap(pul_, o.pul_);
    std::swap(ppdisp_, o.ppdisp_);
    std::swap(pvar_, o.pvar_);
    return *this;
}

Variant::~Variant()
{
    Clear();
}

void Variant::Clear()
{
    if (disp_)
        std::exchange(disp_, nullptr)->Release();
    vt_ = VT_EMPTY;
    num_ = 0;
    dbl_ = 0;
    str_.clear();
    bytes_.clear();
    pul_ = nullptr;
    ppdisp_ = nullptr;
    pvar_ = nullptr;
}

Variant Variant::I4(int32_t v)
{
    Variant r;
    r.vt_ = VT_I4;
    r.num_ = v;
    return r;
}

Variant Variant::UI4(uint32_t v)
{
    Variant r;
    r.vt_ = VT_UI4;
    r.num_ = v;
    return r;
}

Variant Variant::Bool(bool v)
{
    Variant r;
    r.vt_ = VT_BOOL;
    r.num_ = v ? VARIANT_TRUE : VARIANT_FALSE;
    return r;
}

Variant Variant::R8(double v)
{
    Variant r;
    r.vt_ = VT_R8;
    r.dbl_ = v;
    return r;
}

Variant Variant::Str(std::u16string v)
{
    Variant r;
    r.vt_ = VT_BSTR;
    r.str_ = std::move(v);
    return r;
}

Variant Variant::Dispatch(IDispatch* d)
{
    Variant r;
    r.vt_ = VT_DISPATCH;
    r.disp_ = d;
    if (d)
        d->AddRef();
    return r;
}

Variant Variant::Bytes(std::vector<uint8_t> v)
{
    Variant r;
    r.vt_ = VT_ARRAY | VT_UI1;
    r.bytes_ = std::move(v);
    return r;
}

// Like RefDispatch and RefVariant, keeps the caller's pointer without ownership; the pointee must
// outlive every copy of this Variant.
Variant Variant::RefUI4(uint32_t* p)
{
    Variant r;
    r.vt_ = VT_BYREF | VT_UI4;
    r.pul_ = p;
    return r;
}

Variant Variant::RefDispatch(IDispatch** p)
{
    Variant r;
    r.vt_ = VT_BYREF | VT_DISPATCH;
    r.ppdisp_ = p;
    return r;
}

Variant Variant::RefVariant(Variant* p)
{
    Variant r;
    r.vt_ = VT_BYREF | VT_VARIANT;
    r.pvar_ = p;
    return r;
}

// Booleans convert as stored, so VARIANT_TRUE gives -1; UI4 values keep their bits, so 0xFFFFFFFF
// gives -1.
bool Variant::ToI4(int32_t& out) const
{
    switch (vt_)
    {
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_UI1:
    case VT_BOOL:
        out = int32_t(num_);
        return true;
    case VT_UI4:
    case VT_UINT:
        out = int32_t(uint32_t(num_));
        return true;
    // The range check runs before rounding half away from zero, so 2.5 gives 3 but 2147483647.4 is
    // refused as above the maximum.
    case VT_R8:
        if (!std::isfinite(dbl_) || dbl_ < double(std::numeric_limits<int32_t>::min()) ||
            dbl_ > double(std::numeric_limits<int32_t>::max()))
            return false;
        out = int32_t(std::lround(dbl_));
        return true;
    case VT_BYREF | VT_UI4:
        if (!pul_)
            return false;
        out = int32_t(*pul_);
        return true;
    default:
        return false;
    }
}

// Doubles take their own path so values above INT32_MAX up to 4294967295 still convert: 3e9 gives
// 3000000000, and -1.0 gives 0xFFFFFFFF through the signed cast. Other types go through ToI4 and
// keep their bits.
bool Variant::ToUI4(uint32_t& out) const
{
    int32_t v = 0;
    if (vt_ == VT_R8)
    {
        if (!std::isfinite(dbl_) || dbl_ < double(std::numeric_limits<int32_t>::min()) || dbl_ > 4294967295.0)
            return false;
        out = dbl_ < 0 ? uint32_t(int32_t(std::lround(dbl_))) : uint32_t(std::llround(dbl_));
        return true;
    }
    if (!ToI4(v))
        return false;
    out = uint32_t(v);
    return true;
}

// Empty and null read as the empty string; numbers are never formatted, so I4 fails here.
bool Variant::ToStr(std::u16string& out) const
{
    if (vt_ == VT_BSTR)
    {
        out = str_;
        return true;
    }
    if (vt_ == VT_EMPTY || vt_ == VT_NULL)
    {
        out.clear();
        return true;
    }
    return false;
}
