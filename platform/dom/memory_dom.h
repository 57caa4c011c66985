#pragma once
// A document held in memory (libxml2's HTML parser), so host code that works
// on pages can be tested without a display. No layout: rectangles are empty.
// Scripts are C++ functions registered by name; events (click(), FireEvent)
// go to one handler, as a control would hand them to its host.
#include <functional>
#include <map>
#include <memory>

#include "platform/dom/dom.h"

namespace dom
{
class MemoryDocumentState;

class MemoryDocument final : public com::SimpleObject<IDomDocument>
{
public:
    using ScriptFunction = std::function<Variant(const std::vector<std::u16string>&)>;
    using EventHandler = std::function<void(IDomEvent*)>;
    // A script that takes typed arguments (elements arrive as dispatch values).
    using TypedScriptFunction = std::function<Variant(const std::vector<Variant>&)>;

    static com::ComPtr<MemoryDocument> Create();
    // Replaces the document; proxies of the old one then read as empty.
    void Load(const std::u16string& html);
    void SetReadyState(const std::u16string& state); // fires "readystatechange"
    void DefineScript(const std::u16string& name, ScriptFunction fn) { scripts_[name] = std::move(fn); }
    void DefineTypedScript(const std::u16string& name, TypedScriptFunction fn)
    {
        typedScripts_[name] = std::move(fn);
    }
    void SetEventHandler(EventHandler h);
    // Fires an event of the given type at an element (null: the document).
    void FireEvent(const std::u16string& type, IDomElement* source);

    ElementPtr getElementById(const std::u16string& id) override;
    CollectionPtr getElementsByTagName(const std::u16string& tag) override;
    CollectionPtr getElementsByName(const std::u16string& name) override;
    CollectionPtr all() override;
    CollectionPtr images() override;
    ElementPtr body() override;
    ElementPtr documentElement() override;
    std::u16string title() override;
    std::u16string readyState() override;
    std::u16string url() override { return u"about:blank"; }
    HRESULT callScript(const std::u16string& name, const std::vector<std::u16string>& args,
                       Variant* result) override;
    HRESULT invokeScript(const std::u16string& name, const std::vector<Variant>& args,
                         Variant* result) override;
    bool scrollTo(long x, long y) override;
    bool scrollBy(long dx, long dy) override { return scrollTo(scroll_.x + dx, scroll_.y + dy); }
    POINT scrollPosition() override { return scroll_; }
    POINT screenOffset() override { return POINT{}; }

    ~MemoryDocument() override;

private:
    MemoryDocument();
    std::shared_ptr<MemoryDocumentState> state_;
    std::map<std::u16string, ScriptFunction> scripts_;
    std::map<std::u16string, TypedScriptFunction> typedScripts_;
    std::u16string readyState_ = u"complete";
    POINT scroll_{};
};
} // namespace dom
