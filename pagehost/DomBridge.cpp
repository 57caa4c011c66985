/*
 * Exposes a web view's page to the host as DOM-style document, element, collection and event
 * objects backed by JavaScript evaluated in the view. Injected scripts guard window.open, watch
 * for windows the user asks for, and install a helper that gives elements numeric handles,
 * snapshots them as delimited strings and forwards trusted input events. Proxies build call bodies
 * with JsQuote. Bridge::Call sends them by body number or as one closure, and RunIn waits for each
 * answer by iterating the main loop under a timeout. Page messages become events, delivered at
 * once or queued while a call or event handler is running.
 */
#include "pagehost/DomBridge.h"

#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "platform/com/text.h"

namespace pagehost
{
// World name for the bridge's own scripts. RunIn with a null world evaluates in the page's own
// world instead, where page functions and the window.open guard live.
const char* const kBridgeWorld = "pagehost";

// window.open is answered here: the web view aborts the whole program when a
// page opens a window through it (seen with this WebKit), so it never gets there.
// It lives in the page's own world, where all it can do is ask: the request is
// an event the window watcher of the bridge's world judges.
const char* const kWindowOpenGuard = R"JS((function(){
var ask = function(url){ try { document.dispatchEvent(new CustomEvent('pagehost-window', {detail: String(url || '')}));
  } catch (x) {} return null; };
try { Object.defineProperty(window, 'open', {value: ask, writable: false, configurable: false}); } catch (x) {}
try { if (window.Window && Window.prototype.open) Object.defineProperty(Window.prototype, 'open',
  {value: ask, writable: false, configurable: false}); } catch (x) {}
// Script errors of a page are not reported once it has loaded.
document.addEventListener('readystatechange', function(){
  if (document.readyState === 'interactive') window.onerror = function(){ return true; }; }, true);
})();)JS";

// The window watcher, in the bridge's world of every frame. A window counts as the
// user's only when it is asked for while the user's own click on a link is being
// dispatched, and once per click: a script the host runs through the view counts as
// a user's gesture to the view, and a page's script can ask at any time.
const char* const kWindowWatcher = R"JS((function(){
if (window.__phw) return;
var W = {click: null};
Object.defineProperty(window, '__phw', {value: W});
var post = function(m){ try { window.webkit.messageHandlers.pagehostwindow.postMessage(m); } catch (x) {} };
var linkOf = function(ev){ var p = ev.composedPath ? ev.composedPath() : [];
  for (var i = 0; i < p.length; i++) { var e = p[i];
    if (e && e.nodeType === 1 && e.localName === 'a' && e.hasAttribute('href')) return e; } return null; };
window.addEventListener('click', function(ev){
  if (!ev.isTrusted) return;
  var a = linkOf(ev);
  W.click = a ? ev : null;
  // A link to a window of its own: the view asks the host for it once the click is handled.
  if (a && a.target && !/^_(self|parent|top)$/i.test(a.target)) post({k: 'link', u: String(a.href)});
}, true);
window.addEventListener('pagehost-window', function(ev){
  // An event's phase is NONE once its dispatch has ended.
  var user = W.click !== null && W.click.eventPhase !== 0; W.click = null;
  post({k: 'open', u: typeof ev.detail === 'string' ? ev.detail : '', g: user ? 1 : 0});
}, true);
})();)JS";

const char* const kBridgeScript = R"JS((function(){
if (window.__ph) return;
// The token starts with the number of the host's load that made this document (0: none).
var L = /[?&]pagehost-load=(\d+)/.exec(location.search);
var P = {doc: (L ? L[1] : '0') + '.' + Date.now().toString(36) + Math.random().toString(36).slice(2), n: 0,
  nodes: new Map()};
P.h = function(e){ if (!e || e.nodeType !== 1) return 0; var h = e.__phh;
  if (!h) { h = ++P.n; Object.defineProperty(e, '__phh', {value: h}); P.nodes.set(h, new WeakRef(e)); } return h; };
// Weak: an element the page drops is not kept alive by its handle.
P.get = function(d, h){ var r = d === P.doc ? P.nodes.get(h) : null; return (r && r.deref()) || null; };
// Snapshots travel as one string: handle, tag, then attribute names and
// values, joined by U+0001; lists join snapshots by U+0002.
// Texts cross to the host as UTF-8, which a lone surrogate would cut short: it becomes U+FFFD.
var whole = function(v){ return typeof v === 'string' && v.isWellFormed && !v.isWellFormed() ? v.toWellFormed() : v; };
var clean = function(v){ return whole(/[\u0001\u0002]/.test(v) ? v.replace(/[\u0001\u0002]/g, '\uFFFD') : v); };
P.snap = function(e){ if (!e || e.nodeType !== 1) return ''; var a = [P.h(e), e.tagName], t = e.attributes;
  for (var i = 0; i < t.length; i++) a.push(clean(t[i].name), clean(t[i].value)); return a.join('\u0001'); };
P.list = function(c){ var r = []; for (var i = 0; i < c.length; i++) r.push(P.snap(c[i])); return r.join('\u0002'); };
// One host call: f runs if the page is still document d; a failure answers null.
var done = function(r){ return r && typeof r === 'object' && 'v' in r ? {v: whole(r.v)} : whole(r); };
P.call = function(d, f){ if (d !== P.doc) return null; var r; try { r = f(P); } catch (x) { return null; }
  return done(r); };
// Call bodies the host defined, kept here by their text so that a call sends only that key, the
// element's handle (0: none) and the texts it takes. A key not kept answers undefined: the host
// defines it.
P.fns = new Map();
P.run = function(d, k, h, a){ if (d !== P.doc) return null; var f = P.fns.get(k); if (!f) return undefined;
  var e = null; if (h) { e = P.get(d, h); if (!e) return null; } var r; try { r = f(P, e, a); } catch (x) { return null; }
  return done(r); };
P.def = function(d, k, f, h, a){ P.fns.set(k, f); return P.run(d, k, h, a); };
P.rect = function(r){ return [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)]; };
// A click the host asks for: the one event it dispatches counts as the user's; any event the page's
// own handlers raise meanwhile does not.
P.hostClick = null;
P.click = function(e){ P.hostClick = e; try { e.click(); } finally { P.hostClick = null; } return true; };
// Elements handed to a function of the page's own world, which sees none of this world's handles:
// each is marked for the one call that takes it.
P.mark = function(d, hs){ if (d !== P.doc) return null; var m = [];
  for (var i = 0; i < hs.length; i++) { var e = hs[i] ? P.get(d, hs[i]) : null; var k = '';
    if (e) { k = Date.now().toString(36) + Math.random().toString(36).slice(2); e.setAttribute('data-pagehost-arg', k); }
    m.push(k); } return m; };
Object.defineProperty(window, '__ph', {value: P});
var names = {wheel: 'mousewheel'};
function post(ev){ try {
  // Only the user's own input (and the host's clicks) reach the host: events page script makes do not.
  if (!ev.isTrusted) { if (ev.type !== 'click' || P.hostClick !== ev.target) return; P.hostClick = null; }
  var s = ev.target;
  if (ev.type === 'readystatechange' || !s || s.nodeType === 9) s = null;
  else if (s.nodeType !== 1) s = s.parentElement;
  window.webkit.messageHandlers.pagehost.postMessage({d: P.doc, t: names[ev.type] || ev.type, s: P.snap(s),
    x: ev.clientX | 0, y: ev.clientY | 0, b: ev.button | 0, k: ev.keyCode | 0});
} catch (x) {} }
['click', 'dblclick', 'contextmenu', 'mousedown', 'mouseup', 'mousemove', 'mouseover', 'mouseout', 'wheel',
 'keydown', 'keyup', 'keypress', 'focusin', 'focusout', 'dragstart', 'selectstart', 'selectionchange',
 'readystatechange'].forEach(function(t){ document.addEventListener(t, post, true); });
})();)JS";

// ---- values ----

JsValue& JsValue::operator=(JsValue&& o) noexcept
{
    // Drops the reference this value holds, then takes o's and empties o, so only one destructor
    // releases it. The self-check keeps a self-move from unreffing the value it would keep.
    if (this != &o)
    {
        if (v_)
            g_object_unref(v_);
        v_ = o.v_;
        o.v_ = nullptr;
    }
    return *this;
}

JsValue::~JsValue()
{
    if (v_)
        g_object_unref(v_);
}

bool JsValue::IsNull() const
{
    // No value, JavaScript null and undefined all count as null, so callers read a missing
    // property, a failed call and a null answer alike.
    return !v_ || jsc_value_is_null(v_) || jsc_value_is_undefined(v_);
}
bool JsValue::IsString() const
{
    return v_ && jsc_value_is_string(v_);
}
bool JsValue::IsNumber() const
{
    return v_ && jsc_value_is_number(v_);
}
bool JsValue::IsBool() const
{
    return v_ && jsc_value_is_boolean(v_);
}
bool JsValue::IsArray() const
{
    return v_ && jsc_value_is_array(v_);
}

// Converts through UTF-8 bytes to UTF-16; null-like values and failed conversions give an empty
// string.
std::u16string JsValue::Str() const
{
    if (IsNull())
        return u"";
    // As bytes: a NUL inside the text does not end it.
    GBytes* bytes = jsc_value_to_string_as_bytes(v_);
    if (!bytes)
        return u"";
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::u16string r = com::Utf8ToUtf16(std::string_view(data ? data : "", data ? size : 0));
    g_bytes_unref(bytes);
    return r;
}

double JsValue::Num() const
{
    // Only real numbers count: a numeric string such as "5" gives 0, not 5.
    return v_ && jsc_value_is_number(v_) ? jsc_value_to_double(v_) : 0;
}
int32_t JsValue::Int() const
{
    // Pages can hand over anything: NaN, infinities and huge numbers become 0.
    const double d = Num();
    // The range check comes before the cast, since converting a double outside int32 to int32_t is
    // undefined. -2.7 truncates to -2, while 3e9 and exactly -2147483648 both give 0.
    return std::isfinite(d) && d > -2147483648.0 && d < 2147483648.0 ? int32_t(d) : 0;
}

bool JsValue::Bool() const
{
    // JavaScript truthiness: 0, the empty string, null and NaN are false; a non-empty string or
    // any object is true.
    return v_ && jsc_value_to_boolean(v_);
}

JsValue JsValue::Prop(const char* name) const
{
    // A non-object gives an empty value, so chains such as m.Prop("d").Str() end in defaults
    // instead of reading a property of a non-object.
    if (!v_ || !jsc_value_is_object(v_))
        return JsValue();
    return JsValue(jsc_value_object_get_property(v_, name));
}

JsValue JsValue::At(unsigned index) const
{
    if (!IsArray())
        return JsValue();
    return JsValue(jsc_value_object_get_property_at_index(v_, index));
}

// Reads the array's length property. NaN, zero, negatives and anything from 1e9 up give 0, and a
// fraction is truncated.
unsigned JsValue::Length() const
{
    if (!IsArray())
        return 0;
    JsValue len = Prop("length");
    double n = len.Num();
    return n > 0 && n < 1e9 ? unsigned(n) : 0;
}

std::string JsQuote(std::u16string_view s)
{
    std::string out = "\"";
    out.reserve(s.size() + 2);
    for (char16_t c : s)
    {
        if (c == u'"' || c == u'\\')
        {
            out += '\\';
            out += char(c);
        }
        else if (c >= 0x20 && c < 0x7F)
            out += char(c);
        else
        {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
            out += buf;
        }
    }
    out += '"';
    return out;
}

// ---- proxies ----

namespace
{
using dom::ElementPtr;

// A number spliced into a call as a quoted text made a number again, so that the call's body,
// its texts taken out, is one body for every value (see SplitBody).
std::string AsNumber(const std::string& digits)
{
    // Example: Num(-5) gives +"-5". SplitBody then turns the quoted part into $a[n], so
    // setSelectedIndex(2) and setSelectedIndex(7) share one body and only the argument differs.
    return "+\"" + digits + "\"";
}

std::string Num(long v)
{
    return AsNumber(std::to_string(v));
}

// A fixed list taken when the query ran; later page changes do not show in it. item answers null
// outside 0..length-1.
class BridgeCollection final : public com::SimpleObject<dom::IDomCollection>
{
public:
    explicit BridgeCollection(std::vector<ElementPtr> items)
        : SimpleObject(dom::IID_IDomCollection), items_(std::move(items))
    {
    }
    long length() override { return long(items_.size()); }
    ElementPtr item(long i) override { return i >= 0 && i < length() ? items_[size_t(i)] : nullptr; }

private:
    std::vector<ElementPtr> items_;
};

// Splits the answer on U+0002 and parses each piece as a snapshot. Pieces that do not parse, such
// as the empty snapshot P.snap gives for a non-element, are dropped, so length counts only usable
// elements. A non-string answer, as a failed call gives, yields an empty collection.
dom::CollectionPtr MakeCollection(const std::shared_ptr<Bridge>& b, const std::string& doc,
                                  const JsValue& list)
{
    std::vector<ElementPtr> items;
    const std::u16string text = list.IsString() ? list.Str() : std::u16string();
    size_t i = 0;
    while (i < text.size())
    {
        size_t end = text.find(u'\x02', i);
        if (end == std::u16string::npos)
            end = text.size();
        if (ElementPtr e = MakeBridgeElement(b, doc, text.substr(i, end - i)))
            items.push_back(std::move(e));
        i = end + 1;
    }
    return dom::CollectionPtr(new BridgeCollection(std::move(items)));
}

// Reads the four-element [left, top, right, bottom] arrays that P.rect and offsetRect build. Each
// entry goes through Int, so a non-finite coordinate becomes 0.
RECT ToRect(const JsValue& v)
{
    RECT r;
    if (v.Length() == 4)
    {
        r.left = v.At(0).Int();
        r.top = v.At(1).Int();
        r.right = v.At(2).Int();
        r.bottom = v.At(3).Int();
    }
    return r;
}

// Declared ahead because BridgeElement::ownerDocument makes a document proxy before BridgeDocument
// is defined.
dom::DocumentPtr MakeBridgeDocument(std::weak_ptr<Bridge> b, std::string doc);

// An element proxy. The document token and handle locate the node in the page, and the tag and
// attributes from its snapshot answer reads while Valid holds. Writes go through Write, which
// calls Mutated before sending; everything else goes through Call. The bridge is held weakly, so a
// proxy that outlives the bridge answers defaults instead of keeping it alive.
class BridgeElement final : public com::SimpleObject<dom::IDomElement>
{
public:
    BridgeElement(std::weak_ptr<Bridge> b, std::string doc, long h, std::u16string tag, dom::Attributes attrs,
                  uint64_t stamp)
        : SimpleObject(dom::IID_IDomElement), bridge_(std::move(b)), doc_(std::move(doc)), h_(h),
          tag_(std::move(tag)), attrs_(std::move(attrs)), stamp_(stamp)
    {
    }

    // From the snapshot while it is valid. A stale proxy asks the page, and an empty string comes
    // back once the node is gone.
    std::u16string tagName() override { return Valid() ? tag_ : Call("return e.tagName;").Str(); }
    std::u16string id() override { return Attr(u"id"); }
    std::u16string className() override { return Attr(u"class"); }
    bool setClassName(const std::u16string& v) override { return setAttribute(u"class", v); }

    // The snapshot lookup compares names ASCII-case-insensitively and takes the first match.
    // Through the page, a null answer (absent attribute, gone node or failed call) means false.
    bool getAttribute(const std::u16string& name, std::u16string& value) override
    {
        if (Valid())
        {
            for (const auto& [k, v] : attrs_)
                if (SameNoCase(k, name))
                {
                    value = v;
                    return true;
                }
            return false;
        }
        JsValue r = Call("return e.getAttribute(" + JsQuote(name) + ");");
        if (r.IsNull())
            return false;
        value = r.Str();
        return true;
    }
    bool setAttribute(const std::u16string& name, const std::u16string& value) override
    {
        return Write("e.setAttribute(" + JsQuote(name) + "," + JsQuote(value) + ");return true;");
    }
    bool removeAttribute(const std::u16string& name) override
    {
        // Answers whether the attribute was there before removal, so removing an absent one gives
        // false.
        return Write("var q=" + JsQuote(name) + ",had=e.hasAttribute(q);e.removeAttribute(q);return had;");
    }
    // A stale proxy takes a fresh snapshot to get all attributes in one call. The new proxy
    // carries the current stamp, so it answers from its snapshot; a gone node yields an empty
    // list.
    dom::Attributes attributes() override
    {
        if (Valid())
            return attrs_;
        auto b = bridge_.lock();
        dom::ElementPtr fresh = b ? MakeBridgeElement(b, doc_, Call("return P.snap(e);")) : nullptr;
        return fresh ? fresh->attributes() : dom::Attributes();
    }

    std::u16string innerHTML() override { return Call("return e.innerHTML;").Str(); }
    bool setInnerHTML(const std::u16string& html) override
    {
        return Write("e.innerHTML=" + JsQuote(html) + ";return true;");
    }
    std::u16string outerHTML() override { return Call("return e.outerHTML;").Str(); }
    bool setOuterHTML(const std::u16string& html) override
    {
        // An element with no parent element, whether detached or the document's root, answers
        // false without touching outerHTML.
        return Write("if(!e.parentElement)return false;e.outerHTML=" + JsQuote(html) + ";return true;");
    }
    std::u16string innerText() override { return Call("return e.innerText;").Str(); }
    bool setInnerText(const std::u16string& text) override
    {
        return Write("e.innerText=" + JsQuote(text) + ";return true;");
    }
    bool insertAdjacentHTML(dom::Where where, const std::u16string& html) override
    {
        // Indexed by the value of where, so Where's four values map to the DOM position names in
        // this order.
        static const char* const kWhere[] = {"beforebegin", "afterbegin", "beforeend", "afterend"};
        return Write(std::string("e.insertAdjacentHTML('") + kWhere[int(where)] + "'," + JsQuote(html) +
                     ");return true;");
    }
    bool removeNode(bool deep) override
    {
        // A shallow removal first moves every child in front of e, so the children stay in the
        // page where e was. The parent must be an element, so removing the root answers false.
        return Write(std::string("var p=e.parentNode;if(!p||p.nodeType!==1)return false;") +
                     (deep ? "" : "while(e.firstChild)p.insertBefore(e.firstChild,e);") +
                     "p.removeChild(e);return true;");
    }
    // Goes through P.click, so the helper's event forwarding accepts this script-made click as the
    // user's.
    bool click() override { return Write("return P.click(e);"); }

    std::u16string style(const std::u16string& property) override
    {
        return Call("return e.style.getPropertyValue(" + JsQuote(property) + ");").Str();
    }
    bool setStyle(const std::u16string& property, const std::u16string& value) override
    {
        return Write("var q=" + JsQuote(property) + ",v=" + JsQuote(value) +
                     ";if(v)e.style.setProperty(q,v);else e.style.removeProperty(q);return true;");
    }
    // Viewport coordinates, rounded to whole pixels by P.rect.
    RECT boundingRect() override { return ToRect(Call("return P.rect(e.getBoundingClientRect());")); }
    RECT offsetRect() override
    {
        return ToRect(
            Call("return [e.offsetLeft,e.offsetTop,e.offsetLeft+e.offsetWidth,e.offsetTop+e.offsetHeight];"));
    }
    bool scrollIntoView(bool alignTop) override
    {
        // Through Call, not Write, so scrolling leaves snapshots answering.
        return Call(std::string("e.scrollIntoView(") + (alignTop ? "true" : "false") + ");return true;")
            .Bool();
    }

    ElementPtr parentElement() override
    {
        auto b = bridge_.lock();
        // A missing parent snapshots as an empty string, which gives nullptr.
        return b ? MakeBridgeElement(b, doc_, Call("return P.snap(e.parentElement);")) : nullptr;
    }
    dom::CollectionPtr children() override { return List("return P.list(e.children);"); }
    dom::CollectionPtr getElementsByTagName(const std::u16string& tag) override
    {
        return List("return P.list(e.getElementsByTagName(" + JsQuote(tag) + "));");
    }

    std::u16string value() override { return Call("return ('value' in e)?String(e.value):'';").Str(); }
    bool setValue(const std::u16string& v) override
    {
        return Write("if(!('value' in e))return false;e.value=" + JsQuote(v) + ";return true;");
    }
    bool checked() override { return Call("return !!e.checked;").Bool(); }
    bool setChecked(bool v) override
    {
        return Write(std::string("if(!('checked' in e))return false;e.checked=") + (v ? "true" : "false") +
                     ";return true;");
    }
    // -1 for anything but a SELECT, and also when the answer is not a number, as after a failed
    // call.
    long selectedIndex() override
    {
        JsValue r = Call("return e.tagName==='SELECT'?e.selectedIndex:-1;");
        return r.IsNumber() ? r.Int() : -1;
    }
    bool setSelectedIndex(long index) override
    {
        // The index goes in as a quoted number, so every index shares one body. -1 clears the
        // selection; values outside -1..options.length-1 answer false and change nothing.
        return Write("var i=" + Num(index) +
                     ";if(e.tagName!=='SELECT'||i<-1||i>=e.options.length)return "
                     "false;e.selectedIndex=i;return true;");
    }
    std::u16string src() override { return Call("return e.src||'';").Str(); }
    std::u16string type() override
    {
        // The type property when the element has one, else the attribute, lower-cased; an absent
        // type gives an empty string.
        return Call("var t=('type' in e)?e.type:e.getAttribute('type');return t?String(t).toLowerCase():'';")
            .Str();
    }
    bool disabled() override { return Call("return !!e.disabled||e.hasAttribute('disabled');").Bool(); }
    dom::DocumentPtr ownerDocument() override
    {
        auto b = bridge_.lock();
        // Only for the document the bridge currently knows: a proxy from an older page gets
        // nullptr instead of a document bound to a token that no longer answers.
        if (!b || doc_.empty() || b->CurrentDocumentCached() != doc_)
            return nullptr;
        return MakeBridgeDocument(bridge_, doc_);
    }

    // Where this element lives, for passing it to page scripts.
    const std::string& Doc() const { return doc_; }
    long Handle() const { return h_; }

private:
    // ASCII-only case folding: "ID" matches "id", while non-ASCII letters must match exactly.
    static bool SameNoCase(std::u16string_view a, std::u16string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
        {
            char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? char16_t(a[i] + 32) : a[i];
            char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? char16_t(b[i] + 32) : b[i];
            if (x != y)
                return false;
        }
        return true;
    }
    // The snapshot answers reads until anything is written through the bridge.
    bool Valid()
    {
        // An empty tag counts as no snapshot. Otherwise the snapshot must carry the current
        // mutation stamp and belong to the current document.
        auto b = bridge_.lock();
        return b && !tag_.empty() && b->MutationStamp() == stamp_ && b->CurrentDocumentCached() == doc_;
    }
    std::u16string Attr(const std::u16string& name)
    {
        std::u16string v;
        return getAttribute(name, v) ? v : u"";
    }
    JsValue Call(const std::string& body)
    {
        // With the bridge gone this answers an empty value, so reads fall back to empty text,
        // false or -1.
        auto b = bridge_.lock();
        return b ? b->CallElement(doc_, h_, body) : JsValue();
    }
    bool Write(const std::string& body)
    {
        auto b = bridge_.lock();
        if (!b)
            return false;
        // Called whether or not the write then succeeds, so a write that fails or times out still
        // counts as a write for the snapshots.
        b->Mutated();
        return b->CallElement(doc_, h_, body).Bool();
    }
    dom::CollectionPtr List(const std::string& body)
    {
        auto b = bridge_.lock();
        // An empty collection rather than nullptr when the bridge is gone.
        if (!b)
            return dom::CollectionPtr(new BridgeCollection({}));
        return MakeCollection(b, doc_, b->CallElement(doc_, h_, body));
    }

    std::weak_ptr<Bridge> bridge_;
    std::string doc_;
    long h_;
    std::u16string tag_;
    dom::Attributes attrs_;
    uint64_t stamp_;
};

// A document proxy with no snapshot: every read asks the page through CallDocument with its token
// and answers empty once that document is no longer the page's.
class BridgeDocument final : public com::SimpleObject<dom::IDomDocument>
{
public:
    BridgeDocument(std::weak_ptr<Bridge> b, std::string doc)
        : SimpleObject(dom::IID_IDomDocument), bridge_(std::move(b)), doc_(std::move(doc))
    {
    }
    ElementPtr getElementById(const std::u16string& id) override
    {
        return Elem("return P.snap(document.getElementById(" + JsQuote(id) + "));");
    }
    dom::CollectionPtr getElementsByTagName(const std::u16string& tag) override
    {
        return List("return P.list(document.getElementsByTagName(" + JsQuote(tag) + "));");
    }
    dom::CollectionPtr getElementsByName(const std::u16string& name) override
    {
        return List("return P.list(document.getElementsByName(" + JsQuote(name) + "));");
    }
    dom::CollectionPtr all() override { return List("return P.list(document.getElementsByTagName('*'));"); }
    dom::CollectionPtr images() override { return List("return P.list(document.images);"); }
    ElementPtr body() override { return Elem("return P.snap(document.body);"); }
    ElementPtr documentElement() override { return Elem("return P.snap(document.documentElement);"); }
    std::u16string title() override { return Call("return document.title;").Str(); }
    std::u16string readyState() override { return Call("return document.readyState;").Str(); }
    std::u16string url() override { return Call("return document.URL;").Str(); }

    // Every argument is passed as a text; invokeScript takes typed values.
    HRESULT callScript(const std::u16string& name, const std::vector<std::u16string>& args,
                       Variant* result) override
    {
        std::string list = "[";
        for (size_t i = 0; i < args.size(); ++i)
            list += (i ? "," : "") + JsQuote(args[i]);
        list += "]";
        return Apply(name, list, {}, result);
    }

    // Builds a JavaScript array literal for f.apply. Texts are quoted, and numbers go in as quoted
    // numbers (2.5 becomes +"2.500000"). An element of this document becomes $e[i], where i counts
    // elements in argument order, and its handle lands at the same place in elements. Other types,
    // non-finite doubles and foreign elements become null.
    HRESULT invokeScript(const std::u16string& name, const std::vector<Variant>& args,
                         Variant* result) override
    {
        std::string list = "[";
        std::vector<long> elements;
        for (size_t i = 0; i < args.size(); ++i)
        {
            list += i ? "," : "";
            const Variant& a = args[i];
            switch (a.vt())
            {
            case VT_BSTR:
                list += JsQuote(a.bstrVal());
                break;
            case VT_I4:
                list += AsNumber(std::to_string(a.lVal()));
                break;
            case VT_UI4:
                list += AsNumber(std::to_string(a.ulVal()));
                break;
            case VT_R8:
                list += std::isfinite(a.dblVal()) ? AsNumber(std::to_string(a.dblVal())) : "null";
                break;
            case VT_BOOL:
                list += a.boolVal() ? "true" : "false";
                break;
            case VT_DISPATCH:
            {
                // Only an element of this very document becomes a node on the page.
                dom::ElementPtr e = dom::AsElement(a.pdispVal());
                // dynamic_cast succeeds only for this file's proxies, so an element from another
                // DOM implementation becomes null, like one from another document.
                auto* be = e ? dynamic_cast<BridgeElement*>(e.Get()) : nullptr;
                if (be && be->Doc() == doc_)
                {
                    list += "$e[" + std::to_string(elements.size()) + "]";
                    elements.push_back(be->Handle());
                }
                else
                    list += "null";
                break;
            }
            default:
                list += "null";
            }
        }
        list += "]";
        return Apply(name, list, elements, result);
    }

    // Functions of the page run in its own world, not in the bridge's.
    HRESULT Apply(const std::u16string& name, const std::string& list, const std::vector<long>& elements,
                  Variant* result)
    {
        // S_FALSE means no call took place or it failed: the bridge is gone, the document changed,
        // or the function is missing or threw. A function that returns null or undefined still
        // gives S_OK with an empty Variant, since the page wraps each answer as {v: ...}.
        auto b = bridge_.lock();
        if (!b)
            return S_FALSE;
        b->Mutated(); // the function may change the page
        JsValue r = b->CallPageFunction(doc_, name, list, elements);
        if (r.IsNull())
            return S_FALSE;
        JsValue v = r.Prop("v");
        if (result)
        {
            if (v.IsString())
                *result = Variant::Str(v.Str());
            else if (v.IsBool())
                *result = Variant::Bool(v.Bool());
            else if (v.IsNumber())
            {
                // Whole numbers within int32 come back as I4 and the rest as R8: 42 gives I4,
                // while 2.5 and 3e9 give R8, and so does -2147483648, since its magnitude is not
                // below 2^31. Arrays and objects come back as their text.
                double d = v.Num();
                *result = (std::floor(d) == d && std::fabs(d) < 2147483648.0) ? Variant::I4(int32_t(d))
                                                                              : Variant::R8(d);
            }
            else if (!v.IsNull())
                *result = Variant::Str(v.Str());
            else
                *result = Variant();
        }
        return S_OK;
    }

    bool scrollTo(long x, long y) override
    {
        // Coordinates go in as quoted numbers, so all scroll calls share their bodies.
        return Call("window.scrollTo(" + Num(x) + "," + Num(y) + ");return true;").Bool();
    }
    bool scrollBy(long dx, long dy) override
    {
        return Call("window.scrollBy(" + Num(dx) + "," + Num(dy) + ");return true;").Bool();
    }
    POINT scrollPosition() override
    {
        // |0 truncates the scroll offsets; a failed call gives an empty value whose entries read
        // as 0, 0.
        JsValue r = Call("return [window.scrollX|0,window.scrollY|0];");
        return POINT{r.At(0).Int(), r.At(1).Int()};
    }
    POINT screenOffset() override
    {
        auto b = bridge_.lock();
        // Comes from the bridge itself, not from the page.
        return b ? b->ScreenOrigin() : POINT{};
    }

private:
    JsValue Call(const std::string& body)
    {
        auto b = bridge_.lock();
        return b ? b->CallDocument(doc_, body) : JsValue();
    }
    ElementPtr Elem(const std::string& body)
    {
        auto b = bridge_.lock();
        return b ? MakeBridgeElement(b, doc_, b->CallDocument(doc_, body)) : nullptr;
    }
    dom::CollectionPtr List(const std::string& body)
    {
        auto b = bridge_.lock();
        if (!b)
            return dom::CollectionPtr(new BridgeCollection({}));
        return MakeCollection(b, doc_, b->CallDocument(doc_, body));
    }

    std::weak_ptr<Bridge> bridge_;
    std::string doc_;
};

dom::DocumentPtr MakeBridgeDocument(std::weak_ptr<Bridge> b, std::string doc)
{
    return dom::DocumentPtr(new BridgeDocument(std::move(b), std::move(doc)));
}

// An event built once from a page message. Every field is fixed except returnValue, which starts
// true and can be set by the host.
class BridgeEvent final : public com::SimpleObject<dom::IDomEvent>
{
public:
    BridgeEvent(std::u16string type, ElementPtr src, long x, long y, long button, long key)
        : SimpleObject(dom::IID_IDomEvent), type_(std::move(type)), src_(std::move(src)), x_(x), y_(y),
          button_(button), key_(key)
    {
    }
    std::u16string type() override { return type_; }
    ElementPtr srcElement() override { return src_; }
    long clientX() override { return x_; }
    long clientY() override { return y_; }
    long button() override { return button_; }
    long keyCode() override { return key_; }
    bool returnValue() override { return returnValue_; }
    void setReturnValue(bool v) override { returnValue_ = v; }

private:
    std::u16string type_;
    ElementPtr src_;
    long x_, y_, button_, key_;
    bool returnValue_ = true;
};

// One call's answer, shared by the waiting host and the view's reply: the
// view answers even a cancelled call only once its web process replies, which
// may be long after (or never, when that process waits on the host) the host
// stopped waiting. The last of the two frees it.
struct Pending
{
    // RunIn and OnEvaluated each hold one reference and each release exactly one.
    int refs = 2;
    bool done = false;
    bool late = false; // the host stopped waiting: the answer is dropped
    JSCValue* value = nullptr;
    // Made with the call and unreffed with it; EndSlowCall cancels it when the wait times out.
    GCancellable* cancel = g_cancellable_new();
};

// A value still held here was never taken by RunIn, as when the host stopped waiting, so it is
// released with the record.
void ReleasePending(Pending* p)
{
    if (--p->refs > 0)
        return;
    if (p->value)
        g_object_unref(p->value);
    g_object_unref(p->cancel);
    delete p;
}

void OnEvaluated(GObject* obj, GAsyncResult* res, gpointer data)
{
    auto* p = static_cast<Pending*>(data);
    GError* err = nullptr;
    // On failure the result is null and the error is dropped, so a failed call reads as an empty
    // value.
    p->value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(obj), res, &err);
    if (err)
        g_error_free(err);
    // Set even on failure, so the waiting loop in RunIn ends either way.
    p->done = true;
    ReleasePending(p);
}

gboolean EndSlowCall(gpointer data)
{
    auto* p = static_cast<Pending*>(data);
    // Only marks and cancels: the reference stays with RunIn, whose loop sees late and releases
    // it. Returning G_SOURCE_REMOVE makes the timer fire once.
    p->late = true;
    g_cancellable_cancel(p->cancel);
    return G_SOURCE_REMOVE;
}

} // namespace

ElementPtr MakeBridgeElement(const std::shared_ptr<Bridge>& b, const std::string& doc, const JsValue& snap)
{
    // A non-string answer, such as null from a failed call, gives nullptr.
    return snap.IsString() ? MakeBridgeElement(b, doc, snap.Str()) : nullptr;
}

ElementPtr MakeBridgeElement(const std::shared_ptr<Bridge>& b, const std::string& doc,
                             std::u16string_view snap)
{
    if (!b || snap.empty())
        return nullptr;
    // The loop runs while i <= size, so a trailing separator adds an empty last part: 5, A and a
    // trailing U+0001 split into three parts, which the odd count then refuses.
    std::vector<std::u16string_view> parts;
    size_t i = 0;
    while (i <= snap.size())
    {
        size_t end = snap.find(u'\x01', i);
        if (end == std::u16string_view::npos)
            end = snap.size();
        parts.push_back(snap.substr(i, end - i));
        i = end + 1;
    }
    // Parts are the handle, the tag, then name/value pairs, so the count is even and at least 2:
    // 12, DIV, id, x joined by U+0001 give handle 12, tag DIV and id=x.
    if (parts.size() < 2 || parts.size() % 2 != 0)
        return nullptr;
    long h = 0;
    for (char16_t c : parts[0])
    {
        // Digits only. The cap stops before h * 10 + 9 could pass about 1e9, keeping h within a
        // 32-bit long.
        if (c < u'0' || c > u'9' || h > 100000000)
            return nullptr;
        h = h * 10 + (c - u'0');
    }
    // Handles start at 1 in the helper, so 0, which the bridge uses for no element, is refused.
    if (h <= 0)
        return nullptr;
    dom::Attributes attrs;
    for (size_t k = 2; k + 1 < parts.size(); k += 2)
        attrs.emplace_back(std::u16string(parts[k]), std::u16string(parts[k + 1]));
    // Carries the current mutation stamp, so its snapshot answers reads until the next write or
    // document change.
    return ElementPtr(
        new BridgeElement(b, doc, h, std::u16string(parts[1]), std::move(attrs), b->MutationStamp()));
}

// ---- bridge ----

Bridge::Bridge(WebKitWebView* view, EventSink sink, Poster post)
    : view_(view), sink_(std::move(sink)), post_(std::move(post))
{
}

// With no view, RunIn answers empty at once and Drain stops; queued events are dropped.
void Bridge::Detach()
{
    view_ = nullptr;
    queue_.clear();
}

// Runs a page function in two steps. The bridge's world checks the token and tags each element
// handle with a one-use data-pagehost-arg key; a mark count other than hs.size() (null from a
// changed document) fails the call. The page's world then finds each tagged element, removes the
// tag and puts it in $e (null when its handle no longer resolved), so args can name $e[i]. The
// answer comes back as {v: value} with undefined turned to null, or as null when the function is
// missing or throws.
JsValue Bridge::CallPageFunction(const std::string& doc, const std::u16string& name, const std::string& args,
                                 const std::vector<long>& hs)
{
    if (doc.empty())
        return JsValue();
    const std::string token = JsQuote(com::Utf8ToUtf16(doc));
    std::string handles = "[";
    for (size_t i = 0; i < hs.size(); ++i)
        handles += (i ? "," : "") + std::to_string(hs[i]);
    handles += "]";
    // The bridge's world checks the document and marks the elements.
    JsValue marks = Run("window.__ph?window.__ph.mark(" + token + "," + handles + "):null");
    if (!marks.IsArray() || marks.Length() != hs.size())
        return JsValue();
    std::string keys = "[";
    for (unsigned i = 0; i < marks.Length(); ++i)
        keys += (i ? "," : "") + JsQuote(marks.At(i).Str());
    keys += "]";
    return RunIn("(function(){var K=" + keys +
                     ",$e=[];for(var i=0;i<K.length;i++){var x=K[i]?document.querySelector("
                     "'[data-pagehost-arg=\"'+K[i]+'\"]'):null;if(x)x.removeAttribute('data-pagehost-arg');"
                     "$e.push(x);}var f=window[" +
                     JsQuote(name) + "];if(typeof f!=='function')return null;var v;try{v=f.apply(window," +
                     args +
                     ");}catch(x){return null;}if(typeof v==='string'&&v.isWellFormed&&!v.isWellFormed())"
                     "v=v.toWellFormed();return {v:(v===undefined?null:v)};})()",
                 nullptr);
}

// Evaluates script synchronously: it starts the asynchronous evaluation, arms a timer of
// callTimeoutMs_, and iterates the default main context until the reply or the timer. Other
// handlers run meanwhile, so the bridge and the view are held for the whole wait. depth_ is raised
// so that OnMessage queues events instead of delivering them inside a call.
JsValue Bridge::RunIn(const std::string& script, const char* world)
{
    if (!view_)
        return JsValue();
    auto keep = shared_from_this();
    auto* p = new Pending;
    WebKitWebView* view = view_;
    g_object_ref(view);
    webkit_web_view_evaluate_javascript(view, script.data(), gssize(script.size()), world, nullptr, p->cancel,
                                        OnEvaluated, p);
    // A page that does not answer in time (a busy or hung web process, or one
    // that itself waits on this thread) fails the call: the wait ends here.
    const guint timer = g_timeout_add(callTimeoutMs_, EndSlowCall, p);
    ++depth_;
    while (!p->done && !p->late)
        g_main_context_iteration(nullptr, TRUE);
    --depth_;
    // A timer that fired has already removed itself; only a pending one is removed here.
    if (!p->late)
        g_source_remove(timer);
    // The value is taken only when the reply came; after a timeout, OnEvaluated frees it if it
    // ever arrives.
    JSCValue* value = p->done ? std::exchange(p->value, nullptr) : nullptr;
    ReleasePending(p);
    g_object_unref(view);
    // Events queued during the wait are delivered from a posted task rather than here, so this
    // caller gets its answer first.
    if (depth_ == 0 && !queue_.empty())
        ScheduleDrain();
    return JsValue(value);
}

// Both entry points go through Call; handle 0 means the body uses no element.
JsValue Bridge::CallDocument(const std::string& doc, const std::string& body)
{
    return Call(doc, 0, body);
}

JsValue Bridge::CallElement(const std::string& doc, long h, const std::string& body)
{
    return Call(doc, h, body);
}

namespace
{
// Splits a call body into the text it always has and the texts spliced into it: each double-quoted
// literal (JsQuote's) becomes $a[n]; single-quoted ones are the body's own and stay.
bool SplitBody(std::string_view body, std::string& shape, std::string& args)
{
    // Example: e.setAttribute("id","x");return true; gives the shape
    // e.setAttribute($a[0],$a[1]);return true; and the args "id","x". The character after a
    // backslash is skipped, so an escaped quote does not end a literal.
    shape.clear();
    args.clear();
    int n = 0;
    for (size_t i = 0; i < body.size();)
    {
        const char q = body[i];
        if (q != '"' && q != '\'')
        {
            shape += body[i++];
            continue;
        }
        size_t j = i + 1;
        while (j < body.size() && body[j] != q)
            j += body[j] == '\\' ? 2 : 1;
        if (j >= body.size())
            return false; // unterminated: the body is sent whole
        const std::string_view literal = body.substr(i, j + 1 - i);
        if (q == '"')
        {
            shape += "$a[" + std::to_string(n++) + "]";
            args += args.empty() ? "" : ",";
            args += literal;
        }
        else
            shape += literal;
        i = j + 1;
    }
    return true;
}
// number indexes each bridge's defined_ flags; key is the quoted shape, sent with each run and
// def.
struct Body
{
    size_t number;   // among the bodies of this program
    std::string key; // the body's text as a literal: the page keeps the body under it
};

// Bodies are numbered once for all bridges of the program, which live on the toolkit's thread.
std::unordered_map<std::string, Body>& Bodies()
{
    static std::unordered_map<std::string, Body> bodies;
    return bodies;
}

// The body of this shape; null once kMaxBodies are numbered (the call then goes by closure).
const Body* BodyOf(const std::string& shape)
{
    // The cap bounds this table and the page's P.fns: once 512 shapes are numbered, new shapes go
    // by closure while numbered ones stay numbered.
    static constexpr size_t kMaxBodies = 512;
    auto& bodies = Bodies();
    auto it = bodies.find(shape);
    if (it != bodies.end())
        return &it->second;
    if (bodies.size() >= kMaxBodies)
        return nullptr;
    // Taken before inserting, so numbers run 0, 1, 2 with no gaps and serve as indices into
    // defined_.
    const size_t n = bodies.size();
    return &bodies.emplace(shape, Body{n, JsQuote(com::Utf8ToUtf16(shape))}).first->second;
}
} // namespace

// Counts shapes across every bridge, not just this one.
size_t Bridge::NumberedBodies()
{
    return Bodies().size();
}

// A call on document doc (element h; 0: none). By number (the default), each body is sent once
// per document and kept by the page helper under its text; later calls send that key and the
// arguments only, so the page compiles nothing per call. By closure, the whole call is one
// expression evaluated once: the page checks the document, runs the body and hands back its value.
JsValue Bridge::Call(const std::string& doc, long h, const std::string& body)
{
    // No document token, no call: an empty value.
    if (doc.empty())
        return JsValue();
    // A new token rebuilds the script openings, and every body counts as undefined again, since
    // P.fns belongs to the helper of the earlier document.
    if (doc != callDoc_)
    {
        callDoc_ = doc;
        const std::string token = JsQuote(com::Utf8ToUtf16(doc));
        callOpen_ = "window.__ph?window.__ph.call(" + token + ",function(P){";
        runOpen_ = "window.__ph?window.__ph.run(" + token + ",";
        defOpen_ = "window.__ph?window.__ph.def(" + token + ",";
        defined_.assign(defined_.size(), false);
    }
    std::string shape, args;
    // Numbering needs callsByNumber_, a body whose literals all close, and room under the cap;
    // otherwise the call goes by closure.
    const Body* b = callsByNumber_ && SplitBody(body, shape, args) ? BodyOf(shape) : nullptr;
    if (!b)
    {
        // By closure the handle is resolved inside the same evaluation; a handle that no longer
        // resolves answers null.
        const std::string head =
            h ? "var e=P.get(P.doc," + std::to_string(h) + ");if(!e)return null;" : std::string();
        static constexpr std::string_view kClose = "}):null";
        std::string script;
        script.reserve(callOpen_.size() + head.size() + body.size() + kClose.size());
        script += callOpen_;
        script += head;
        script += body;
        script += kClose;
        return Run(script);
    }
    if (b->number >= defined_.size())
        defined_.resize(b->number + 1, false);
    // Example: getAttribute("id") on handle 12 sends window.__ph.run(token, key, 12, ["id"]), and
    // the kept body sees $a[0] == "id".
    const std::string tail = "," + std::to_string(h) + ",[" + args + "]):null";
    if (defined_[b->number])
    {
        JsValue r = Run(runOpen_ + b->key + tail);
        // Undefined: the page no longer keeps the body (or the body answered undefined, which
        // only reads do): define it and run it again.
        if (!r || !jsc_value_is_undefined(r.Get()))
            return r;
    }
    // Defines the body under its key and runs it in the same evaluation; that run's answer is this
    // call's answer.
    JsValue r = Run(defOpen_ + b->key + ",function(P,e,$a){" + shape + "}" + tail);
    // Marked defined even when this answer was null; a later run that answers undefined defines
    // the body again.
    defined_[b->number] = true;
    return r;
}

// Reads the helper's token for the page now shown and caches it in currentDoc_. An empty result
// means no helper answered, as with no view.
std::string Bridge::CurrentDocument()
{
    JsValue r = Run("(function(){var P=window.__ph;return P?P.doc:null;})()");
    if (r.IsNull() && view_)
    {
        // The helper did not run in this document (it was created before the
        // helper was installed): install it now.
        RunIn(kWindowOpenGuard, nullptr);
        Run(kBridgeScript);
        r = Run("(function(){var P=window.__ph;return P?P.doc:null;})()");
    }
    currentDoc_ = r.IsString() ? com::Utf16ToUtf8(r.Str()) : std::string();
    return currentDoc_;
}

// nullptr when no token could be read; the proxy holds the bridge weakly.
dom::DocumentPtr Bridge::Document()
{
    std::string doc = CurrentDocument();
    if (doc.empty())
        return nullptr;
    return dom::DocumentPtr(new BridgeDocument(weak_from_this(), doc));
}

// The load number is the token's leading digits, up to its '.': "17.abc" gives 17 and "0.abc"
// gives 0. Digits stop being added before the next step could overflow.
uint64_t LoadOfDocument(std::string_view doc)
{
    uint64_t n = 0;
    for (char c : doc)
    {
        if (c < '0' || c > '9' || n > UINT64_MAX / 10 - 10)
            break;
        n = n * 10 + uint64_t(c - '0');
    }
    return n;
}

void Bridge::OnMessage(JSCValue* message)
{
    // Takes its own reference, since JsValue releases the one it holds when it goes out of scope.
    JsValue m(JSC_VALUE(g_object_ref(message)));
    const std::string doc = com::Utf16ToUtf8(m.Prop("d").Str());
    if (doc.empty())
        return;
    // A document the host has already replaced by a newer load: its late events
    // (the "complete" it reaches when its loading is stopped) are not the new page's.
    if (LoadOfDocument(doc) < firstLoad_)
        return;
    // The first message from a new document makes it current and ends every snapshot made before
    // it.
    if (doc != currentDoc_)
    {
        currentDoc_ = doc;
        ++mutations_; // snapshots of another document no longer answer
    }
    // Document-level events, readystatechange included, carry an empty snapshot, so src is
    // nullptr.
    ElementPtr src = MakeBridgeElement(shared_from_this(), doc, m.Prop("s"));
    com::ComPtr<IDispatch> ev(new BridgeEvent(m.Prop("t").Str(), src, m.Prop("x").Int(), m.Prop("y").Int(),
                                              m.Prop("b").Int(), m.Prop("k").Int()));
    queue_.push_back(ev);
    // Delivered at once only outside a call or handler; otherwise the event waits in the queue for
    // Drain.
    if (depth_ == 0)
        Drain();
}

// Delivers queued events in arrival order while no call or handler is running. depth_ is raised
// around the sink, so events arriving during a handler queue behind it, and a handler's own bridge
// calls deliver no events nested inside it. The bridge is held for the loop, since a handler may
// drop its owner's reference.
void Bridge::Drain()
{
    auto keep = shared_from_this();
    while (depth_ == 0 && !queue_.empty() && view_)
    {
        com::ComPtr<IDispatch> ev = std::move(queue_.front());
        queue_.pop_front();
        ++depth_;
        sink_(ev.Get());
        --depth_;
    }
}

// At most one drain is posted at a time. The task holds the bridge weakly, so it does nothing once
// the bridge is gone. It clears the flag before draining, so events arriving during the drain can
// post another.
void Bridge::ScheduleDrain()
{
    if (drainScheduled_)
        return;
    drainScheduled_ = true;
    std::weak_ptr<Bridge> weak = weak_from_this();
    post_(
        [weak]
        {
            if (auto b = weak.lock())
            {
                b->drainScheduled_ = false;
                b->Drain();
            }
        });
}

// Forgets the current token and advances the mutation stamp, so snapshots from the replaced page
// stop answering reads until a message or CurrentDocument names the new document.
void Bridge::DocumentReplaced()
{
    currentDoc_.clear();
    ++mutations_;
}
} // namespace pagehost
