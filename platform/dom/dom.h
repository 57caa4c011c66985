#pragma once
// The page object model host code uses on pages: documents, elements,
// collections and event objects. Strings are UTF-16 (the component model's
// strings; CP1251 host texts are converted with cp1251::ToUtf16/FromUtf16).
//
// Every object is a component object, so a document or event object handed
// out as IDispatch is turned into these interfaces with QueryInterface.
// An element proxy whose document has been replaced reads as empty: empty
// texts, no attributes, null elements, false from every change.
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/object.h"

namespace dom
{
extern const IID IID_IDomDocument;
extern const IID IID_IDomElement;
extern const IID IID_IDomCollection;
extern const IID IID_IDomEvent;

struct IDomElement;
struct IDomDocument;
using ElementPtr = com::ComPtr<IDomElement>;
using DocumentPtr = com::ComPtr<IDomDocument>;
using Attributes = std::vector<std::pair<std::u16string, std::u16string>>;

struct IDomCollection : IDispatch
{
    virtual long length() = 0;
    virtual ElementPtr item(long index) = 0; // null outside 0..length-1

protected:
    ~IDomCollection() = default;
};
using CollectionPtr = com::ComPtr<IDomCollection>;

// Where insertAdjacentHTML puts the markup.
enum class Where
{
    BeforeBegin,
    AfterBegin,
    BeforeEnd,
    AfterEnd,
};
// "beforeBegin", "afterBegin", "beforeEnd", "afterEnd" in any case; false for others.
bool ParseWhere(std::u16string_view text, Where& out);

struct IDomElement : IDispatch
{
    virtual std::u16string tagName() = 0; // upper case, as "DIV", "A", "IMG"
    virtual std::u16string id() = 0;
    virtual std::u16string className() = 0;
    virtual bool setClassName(const std::u16string& value) = 0;

    virtual bool getAttribute(const std::u16string& name, std::u16string& value) = 0;
    virtual bool setAttribute(const std::u16string& name, const std::u16string& value) = 0;
    virtual bool removeAttribute(const std::u16string& name) = 0;
    virtual Attributes attributes() = 0; // in document order

    virtual std::u16string innerHTML() = 0;
    virtual bool setInnerHTML(const std::u16string& html) = 0;
    virtual std::u16string outerHTML() = 0;
    virtual bool setOuterHTML(const std::u16string& html) = 0;
    virtual std::u16string innerText() = 0;
    virtual bool setInnerText(const std::u16string& text) = 0;
    virtual bool insertAdjacentHTML(Where where, const std::u16string& html) = 0;
    // Takes the element out of the document; deep = with its children, else
    // the children take its place.
    virtual bool removeNode(bool deep) = 0;
    virtual bool click() = 0;

    // Inline style property in its CSS name ("display"); empty when unset.
    virtual std::u16string style(const std::u16string& property) = 0;
    virtual bool setStyle(const std::u16string& property, const std::u16string& value) = 0;

    // Layout rectangles in page pixels; empty where nothing is laid out.
    virtual RECT boundingRect() = 0; // relative to the view
    virtual RECT offsetRect() = 0;   // relative to the document
    virtual bool scrollIntoView(bool alignTop) = 0;

    virtual ElementPtr parentElement() = 0;
    virtual CollectionPtr children() = 0;
    virtual CollectionPtr getElementsByTagName(const std::u16string& tag) = 0;

    // Form fields (input, select, textarea); image source for img.
    virtual std::u16string value() = 0;
    virtual bool setValue(const std::u16string& value) = 0;
    virtual bool checked() = 0;
    virtual bool setChecked(bool value) = 0;
    virtual long selectedIndex() = 0; // -1 when none or not a select
    virtual bool setSelectedIndex(long index) = 0;
    virtual std::u16string src() = 0;
    // Input kind in lower case ("text" for an input without one; empty for
    // elements that have no kind) and whether the field is disabled.
    virtual std::u16string type() = 0;
    virtual bool disabled() = 0;

    // The document the element belongs to; null once that document is gone.
    virtual DocumentPtr ownerDocument() = 0;

protected:
    ~IDomElement() = default;
};

struct IDomDocument : IDispatch
{
    virtual ElementPtr getElementById(const std::u16string& id) = 0;
    virtual CollectionPtr getElementsByTagName(const std::u16string& tag) = 0;
    // Elements whose name attribute equals the text, in document order.
    virtual CollectionPtr getElementsByName(const std::u16string& name) = 0;
    virtual CollectionPtr all() = 0;
    virtual CollectionPtr images() = 0;
    virtual ElementPtr body() = 0;
    virtual ElementPtr documentElement() = 0;
    virtual std::u16string title() = 0;
    virtual std::u16string readyState() = 0; // "loading", "interactive", "complete"; empty when gone
    virtual std::u16string url() = 0;

    // Calls a function the page's scripts define, with string arguments as
    // written. S_FALSE when there is no such function (result untouched).
    virtual HRESULT callScript(const std::u16string& name, const std::vector<std::u16string>& args,
                               Variant* result) = 0;
    // The same with typed arguments: texts, numbers, booleans, and elements of
    // this document passed as dispatch values (the function gets the node).
    // An element of another document is passed as null.
    virtual HRESULT invokeScript(const std::u16string& name, const std::vector<Variant>& args,
                                 Variant* result) = 0;

    // The window: scroll position of the page and the view's offset on screen.
    virtual bool scrollTo(long x, long y) = 0;
    virtual bool scrollBy(long dx, long dy) = 0;
    virtual POINT scrollPosition() = 0;
    virtual POINT screenOffset() = 0;

protected:
    ~IDomDocument() = default;
};

struct IDomEvent : IDispatch
{
    virtual std::u16string type() = 0;   // "click", "mouseover", "readystatechange", ...
    virtual ElementPtr srcElement() = 0; // null for events of the document itself
    virtual long clientX() = 0;
    virtual long clientY() = 0;
    virtual long button() = 0;
    virtual long keyCode() = 0;
    virtual bool returnValue() = 0;
    virtual void setReturnValue(bool value) = 0;

protected:
    ~IDomEvent() = default;
};
using EventPtr = com::ComPtr<IDomEvent>;

// Helpers for host code.
template <class T> com::ComPtr<T> As(IUnknown* p, const IID& iid)
{
    com::ComPtr<T> r;
    if (p)
        p->QueryInterface(iid, reinterpret_cast<void**>(r.Put()));
    return r;
}
inline DocumentPtr AsDocument(IUnknown* p)
{
    return As<IDomDocument>(p, IID_IDomDocument);
}
inline EventPtr AsEvent(IUnknown* p)
{
    return As<IDomEvent>(p, IID_IDomEvent);
}
inline ElementPtr AsElement(IUnknown* p)
{
    return As<IDomElement>(p, IID_IDomElement);
}
} // namespace dom
