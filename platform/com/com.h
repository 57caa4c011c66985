#pragma once
// The small component model: reference-counted objects, UTF-16 strings,
// variants and dispatch by fixed ids with reversed argument arrays.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/com/guid.h"

typedef int32_t DISPID;
typedef uint32_t LCID;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Result codes beyond the basic ones of wintypes.h.
constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);
constexpr HRESULT E_ABORT = HRESULT(0x80004004u);
constexpr HRESULT E_ACCESSDENIED = HRESULT(0x80070005u);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = HRESULT(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = HRESULT(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = HRESULT(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = HRESULT(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = HRESULT(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = HRESULT(0x80020007u);
constexpr HRESULT DISP_E_BADPARAMCOUNT = HRESULT(0x8002000Eu);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = HRESULT(0x8002000Fu);
constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HRESULT(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154u);
constexpr HRESULT REGDB_E_WRITEREGDB = HRESULT(0x80040151u);
constexpr HRESULT CO_E_CLASSSTRING = HRESULT(0x800401F3u);
constexpr HRESULT CO_E_DLLNOTFOUND = HRESULT(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = HRESULT(0x800401F9u);
constexpr HRESULT CONNECT_E_NOCONNECTION = HRESULT(0x80040200u);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = HRESULT(0x80040202u);
constexpr HRESULT SELFREG_E_CLASS = HRESULT(0x80040201u);
constexpr HRESULT INET_E_INVALID_URL = HRESULT(0x800C0002u);
constexpr HRESULT INET_E_DEFAULT_ACTION = HRESULT(0x800C0011u);

// Invoke flags.
constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_UNKNOWN = -1;

namespace com
{
// Interface ids of the model itself.
extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IClassFactory;
extern const IID IID_IConnectionPointContainer;
extern const IID IID_IConnectionPoint;
} // namespace com

struct IUnknown
{
    virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

namespace com
{
// Owning pointer: one reference per holder.
template <class T> class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(T* p) : p_(p)
    {
        if (p_)
            p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~ComPtr() { Reset(); }
    ComPtr& operator=(const ComPtr& o)
    {
        ComPtr(o).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept
    {
        ComPtr(std::move(o)).Swap(*this);
        return *this;
    }
    // Takes over a reference the caller already owns.
    static ComPtr Adopt(T* p)
    {
        ComPtr r;
        r.p_ = p;
        return r;
    }
    void Reset()
    {
        if (p_)
            std::exchange(p_, nullptr)->Release();
    }
    T* Detach() { return std::exchange(p_, nullptr); }
    void Swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out parameters: releases the old value first.
    T** Put()
    {
        Reset();
        return &p_;
    }
    template <class U> ComPtr<U> As(const IID& iid) const
    {
        ComPtr<U> r;
        if (p_)
            p_->QueryInterface(iid, reinterpret_cast<void**>(r.Put()));
        return r;
    }

private:
    T* p_ = nullptr;
};
} // namespace com

struct IDispatch;

enum VarType : VARTYPE
{
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_UI4 = 19,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

// A tagged value. Strings are UTF-16 (the model's BSTR); VT_ARRAY|VT_UI1 holds
// bytes; VT_BYREF|VT_UI4 and VT_BYREF|VT_DISPATCH point into the caller's storage.
class Variant
{
public:
    Variant() = default;
    Variant(const Variant& o);
    Variant(Variant&& o) noexcept;
    Variant& operator=(Variant o) noexcept;
    ~Variant();

    static Variant I4(int32_t v);
    static Variant UI4(uint32_t v);
    static Variant Bool(bool v);
    static Variant R8(double v);
    static Variant Str(std::u16string v);
    static Variant Dispatch(IDispatch* d);
    static Variant Bytes(std::vector<uint8_t> v);
    static Variant RefUI4(uint32_t* p);
    static Variant RefDispatch(IDispatch** p);
    static Variant RefVariant(Variant* p);

    void Clear();
    VARTYPE vt() const { return vt_; }
    bool IsEmpty() const { return vt_ == VT_EMPTY; }

    int32_t lVal() const { return int32_t(num_); }
    uint32_t ulVal() const { return uint32_t(num_); }
    VARIANT_BOOL boolVal() const { return VARIANT_BOOL(num_); }
    double dblVal() const { return dbl_; }
    const std::u16string& bstrVal() const { return str_; }
    IDispatch* pdispVal() const { return disp_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    uint32_t* pulVal() const { return pul_; }
    IDispatch** ppdispVal() const { return ppdisp_; }
    Variant* pvarVal() const { return pvar_; }

    // Coercions used by dispatch members. False when the value has no such form.
    bool ToI4(int32_t& out) const;
    bool ToUI4(uint32_t& out) const;
    bool ToStr(std::u16string& out) const;

private:
    VARTYPE vt_ = VT_EMPTY;
    int64_t num_ = 0;
    double dbl_ = 0;
    std::u16string str_;
    IDispatch* disp_ = nullptr;
    std::vector<uint8_t> bytes_;
    uint32_t* pul_ = nullptr;
    IDispatch** ppdisp_ = nullptr;
    Variant* pvar_ = nullptr;
};

// Arguments of Invoke, last argument first.
struct DISPPARAMS
{
    Variant* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    UINT cArgs = 0;
    UINT cNamedArgs = 0;
};

struct IDispatch : IUnknown
{
    // Names are UTF-16; unknown names give DISP_E_UNKNOWNNAME with DISPID_UNKNOWN.
    virtual HRESULT GetIDsOfNames(const IID& iid, const std::u16string* names, UINT count, LCID lcid,
                                  DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, const IID& iid, LCID lcid, WORD flags, DISPPARAMS* params,
                           Variant* result, UINT* argErr) = 0;

protected:
    ~IDispatch() = default;
};

namespace com
{
// Reference counting shared by our objects: deletes itself at zero.
class RefCounted
{
public:
    virtual ~RefCounted() = default;
    ULONG AddRefImpl() { return ++refs_; }
    ULONG ReleaseImpl()
    {
        ULONG n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }

private:
    std::atomic<ULONG> refs_{0};
};

// Argument i (0 = first as written) of a reversed argument array, or null.
inline Variant* ArgAt(DISPPARAMS* p, UINT i)
{
    if (!p || i >= p->cArgs || !p->rgvarg)
        return nullptr;
    return &p->rgvarg[p->cArgs - 1 - i];
}

// Builds the reversed array for a call with args as written.
std::vector<Variant> ReverseArgs(std::vector<Variant> args);

// Calls a dispatch method with args as written.
HRESULT InvokeMethod(IDispatch* d, DISPID id, std::vector<Variant> args, Variant* result = nullptr);
HRESULT GetProperty(IDispatch* d, DISPID id, Variant& result, std::vector<Variant> index = {});
HRESULT PutProperty(IDispatch* d, DISPID id, Variant value, std::vector<Variant> index = {});
} // namespace com
