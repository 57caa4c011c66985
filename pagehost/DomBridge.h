#pragma once
// The live page object model: each host call runs one small script in the
// web view and waits for its value; events come from a script injected at
// document start, with a handle to and a snapshot of the source element.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dom/dom.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _JSCValue JSCValue;

namespace pagehost
{
// A script value owned by the caller (released on destruction).
class JsValue
{
public:
    JsValue() = default;
    explicit JsValue(JSCValue* v) : v_(v) {}
    JsValue(JsValue&& o) noexcept : v_(o.v_) { o.v_ = nullptr; }
    JsValue& operator=(JsValue&& o) noexcept;
    JsValue(const JsValue&) = delete;
    ~JsValue();
    explicit operator bool() const { return v_ != nullptr; }
    bool IsNull() const; // null, undefined or no value
    bool IsString() const;
    bool IsNumber() const;
    bool IsBool() const;
    bool IsArray() const;
    std::u16string Str() const;
    double Num() const;
    int32_t Int() const;
    bool Bool() const;
    JsValue Prop(const char* name) const;
    JsValue At(unsigned index) const;
    unsigned Length() const;
    JSCValue* Get() const { return v_; }

private:
    JSCValue* v_ = nullptr;
};

// The script world of the bridge: the page's own scripts see nothing of it
// (neither the helper, its document token, nor its message handler).
extern const char* const kBridgeWorld;
// Script source of the page helper installed at document start in the
// bridge's world (top frame), of the window.open guard in the page's world
// (every frame) and of the window watcher in the bridge's world (every frame),
// which alone tells the host of new windows.
extern const char* const kBridgeScript;
extern const char* const kWindowOpenGuard;
extern const char* const kWindowWatcher;
// A JS string literal of any text (ASCII-only, safe to splice into scripts).
std::string JsQuote(std::u16string_view s);

class Bridge : public std::enable_shared_from_this<Bridge>
{
public:
    using EventSink = std::function<void(IDispatch*)>;
    using Poster = std::function<void(std::function<void()>)>;

    Bridge(WebKitWebView* view, EventSink sink, Poster post);
    void Detach(); // the web view is gone: every call reads as empty

    // Runs a script in the bridge's world and waits for its value (null on
    // failure, or when no answer came within the call timeout). Events that
    // arrive meanwhile are queued.
    JsValue Run(const std::string& script) { return RunIn(script, kBridgeWorld); }
    // The same in a given world; null is the page's own.
    JsValue RunIn(const std::string& script, const char* world);
    // Calls a function of the page's own world with arguments given as a JS
    // array text, in which "$e[i]" stands for the element of handle hs[i];
    // {v: value} or null (no document doc, no such function, or it threw).
    JsValue CallPageFunction(const std::string& doc, const std::u16string& name, const std::string& args,
                             const std::vector<long>& hs);
    // A call on element h of document doc: body sees the element as "e".
    JsValue CallElement(const std::string& doc, long h, const std::string& body);
    JsValue CallDocument(const std::string& doc, const std::string& body);

    // A page event message from the injected script.
    void OnMessage(JSCValue* message);
    // The current document's token, read from the page; empty when none.
    std::string CurrentDocument();
    dom::DocumentPtr Document();

    // A navigation began: snapshots stop answering until the next document speaks.
    void DocumentReplaced();
    const std::string& CurrentDocumentCached() const { return currentDoc_; }
    void SetScreenOrigin(std::function<POINT()> f) { screenOrigin_ = std::move(f); }
    POINT ScreenOrigin() const { return screenOrigin_ ? screenOrigin_() : POINT{}; }

    // Calls by body number (true, the default) or as one closure per call (the earlier way).
    void SetCallsByNumber(bool on) { callsByNumber_ = on; }
    bool CallsByNumber() const { return callsByNumber_; }
    // Call bodies numbered so far in the program (one per kind of call, whatever its values).
    static size_t NumberedBodies();

    // Events count only from documents of host load `load` or later (see LoadOfDocument).
    void ExpectLoad(uint64_t load) { firstLoad_ = load; }

    uint64_t MutationStamp() const { return mutations_; }
    void Mutated() { ++mutations_; }
    int Depth() const { return depth_; }
    void SetCallTimeout(unsigned ms) { callTimeoutMs_ = ms; }

private:
    JsValue Call(const std::string& doc, long h, const std::string& body);
    void Drain();
    void ScheduleDrain();

    WebKitWebView* view_;
    EventSink sink_;
    Poster post_;
    int depth_ = 0;
    unsigned callTimeoutMs_ = 10000;
    bool drainScheduled_ = false;
    uint64_t mutations_ = 0;
    uint64_t firstLoad_ = 0;
    std::string currentDoc_;
    std::string callDoc_, callOpen_; // the opening of calls on document callDoc_
    std::string runOpen_, defOpen_;
    std::vector<bool> defined_; // by body number: kept by document callDoc_
    bool callsByNumber_ = true;
    std::function<POINT()> screenOrigin_;
    std::deque<com::ComPtr<IDispatch>> queue_;
};

// The host load a document token names: the number its page helper read from
// the document's address ("pagehost-load=N"); 0 for documents of no host load.
uint64_t LoadOfDocument(std::string_view doc);

// Element proxy from a snapshot "h\x01TAG\x01name\x01value..." (null for "").
dom::ElementPtr MakeBridgeElement(const std::shared_ptr<Bridge>& b, const std::string& doc,
                                  const JsValue& snap);
dom::ElementPtr MakeBridgeElement(const std::shared_ptr<Bridge>& b, const std::string& doc,
                                  std::u16string_view snap);
} // namespace pagehost
