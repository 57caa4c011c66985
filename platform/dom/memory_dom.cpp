/*
 * Implements the page object model in memory on top of a libxml2 HTML tree. MemoryDocument owns a
 * MemoryDocumentState that every MemoryElement proxy shares. Each proxy records the state's
 * generation when it is created. Load and document destruction bump the generation and free the
 * tree, so older proxies resolve to a null node and read as empty. Removed nodes are unlinked into
 * a graveyard instead of being freed, so proxies still pointing at them stay valid until the tree
 * goes. Strings go to libxml2 as UTF-8 and come back as UTF-16. Events go to the single handler
 * set on the document.
 */
#include "platform/dom/memory_dom.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "platform/com/text.h"

namespace dom
{
namespace
{
// NOIMPLIED stops the parser from adding html and body wrappers around fragments. Load drops that
// flag so full documents get them.
constexpr int kParseOptions =
    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_NOIMPLIED;

std::string U8(const std::u16string& s)
{
    return com::Utf16ToUtf8(s);
}
std::u16string U16(const xmlChar* s)
{
    // A null libxml string becomes empty.
    return s ? com::Utf8ToUtf16(reinterpret_cast<const char*>(s)) : u"";
}
const xmlChar* X(const std::string& s)
{
    // The pointer lives only as long as s. Calls such as X(U8(name)) keep the temporary alive
    // until the end of the full expression.
    return reinterpret_cast<const xmlChar*>(s.c_str());
}

std::u16string Upper(std::u16string s)
{
    // Only ASCII letters change. Other characters pass through as they are.
    for (auto& c : s)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    return s;
}

std::u16string Lower(std::u16string s)
{
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return s;
}

std::u16string Trim(const std::u16string& s)
{
    // For example, u"  a b \n" gives u"a b". Text made only of whitespace gives empty.
    size_t b = s.find_first_not_of(u" \t\r\n");
    if (b == std::u16string::npos)
        return {};
    size_t e = s.find_last_not_of(u" \t\r\n");
    return s.substr(b, e - b + 1);
}
} // namespace

// Shared by the document and all its proxies through shared_ptr, so it can outlive the document.
class MemoryDocumentState
{
public:
    ~MemoryDocumentState() { Free(); }
    void Free()
    {
        // Graveyard nodes are unlinked, so xmlFreeDoc does not reach them; they are freed here one
        // by one. After Free, doc is null and the graveyard is empty, so a second call does
        // nothing.
        for (xmlNodePtr n : graveyard)
            xmlFreeNode(n);
        graveyard.clear();
        if (doc)
            xmlFreeDoc(doc);
        doc = nullptr;
    }
    // Detached nodes stay allocated while the document lives, so proxies of
    // them never dangle.
    void Bury(xmlNodePtr n)
    {
        xmlUnlinkNode(n);
        graveyard.push_back(n);
    }

    xmlDocPtr doc = nullptr;
    // Incremented by Load and by the document's destructor; proxies compare their saved copy
    // against it.
    uint64_t generation = 0;
    std::vector<xmlNodePtr> graveyard;
    MemoryDocument::EventHandler handler;
    // Back pointer to the document, cleared in its destructor so that click and ownerDocument stop
    // using it.
    MemoryDocument* owner = nullptr;
};

namespace
{
class MemoryElement;

// Declared ahead because the collection helpers below need it before MemoryElement is defined.
ElementPtr Wrap(const std::shared_ptr<MemoryDocumentState>& st, xmlNodePtr n);

// Holds a snapshot of proxies; later changes to the tree do not change its contents.
class MemoryCollection final : public com::SimpleObject<IDomCollection>
{
public:
    explicit MemoryCollection(std::vector<ElementPtr> items)
        : SimpleObject(IID_IDomCollection), items_(std::move(items))
    {
    }
    long length() override { return long(items_.size()); }
    // With three items, item(3) and item(-1) both give null.
    ElementPtr item(long i) override { return i >= 0 && i < length() ? items_[size_t(i)] : nullptr; }

private:
    std::vector<ElementPtr> items_;
};

void CollectByTag(const std::shared_ptr<MemoryDocumentState>& st, xmlNodePtr n, const std::u16string& tag,
                  std::vector<ElementPtr>& out)
{
    // Walks depth first in document order, starting at n's children, so n itself is never
    // included. Elements that do not match are still searched below. The caller must lower tag
    // first, and "*" matches every element.
    for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
    {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (tag == u"*" || Lower(U16(c->name)) == tag)
            out.push_back(Wrap(st, c));
        CollectByTag(st, c, tag, out);
    }
}

xmlNodePtr FindById(xmlNodePtr n, const std::string& id)
{
    for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
    {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        // Ids are compared byte for byte as UTF-8, and the first match in document order wins.
        // Every xmlGetProp result is freed before the function returns.
        xmlChar* v = xmlGetProp(c, X("id"));
        bool match = v && id == reinterpret_cast<const char*>(v);
        xmlFree(v);
        if (match)
            return c;
        if (xmlNodePtr f = FindById(c, id))
            return f;
    }
    return nullptr;
}

xmlNodePtr FindTag(xmlNodePtr n, const char* tag)
{
    for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
    {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        // Tag names are matched without regard to case. The first element in document order is
        // returned.
        if (xmlStrcasecmp(c->name, X(tag)) == 0)
            return c;
        if (xmlNodePtr f = FindTag(c, tag))
            return f;
    }
    return nullptr;
}

std::u16string Dump(xmlDocPtr doc, xmlNodePtr n)
{
    xmlBufferPtr buf = xmlBufferCreate();
    // Serializes n with its whole subtree as HTML.
    htmlNodeDump(buf, doc, n);
    std::u16string r = U16(xmlBufferContent(buf));
    xmlBufferFree(buf);
    return r;
}

// Parses markup as the content of ctx; the nodes come back unlinked.
std::vector<xmlNodePtr> ParseFragment(xmlNodePtr ctx, const std::u16string& html)
{
    std::vector<xmlNodePtr> nodes;
    const std::string text = U8(html);
    // Empty markup gives no nodes, and the parser is not called.
    if (text.empty())
        return nodes;
    xmlNodePtr list = nullptr;
    // The result code is not consulted; only the nodes handed back through list are used.
    xmlParseInNodeContext(ctx, text.data(), int(text.size()), kParseOptions, &list);
    for (xmlNodePtr n = list; n;)
    {
        // The next node is saved first because unlinking clears n->next.
        xmlNodePtr next = n->next;
        xmlUnlinkNode(n);
        nodes.push_back(n);
        n = next;
    }
    return nodes;
}

class MemoryEvent final : public com::SimpleObject<IDomEvent>
{
public:
    MemoryEvent(std::u16string type, ElementPtr src)
        : SimpleObject(IID_IDomEvent), type_(std::move(type)), src_(std::move(src))
    {
    }
    std::u16string type() override { return type_; }
    ElementPtr srcElement() override { return src_; }
    // No pointer or key data exists here, so coordinates, button and key code are all 0.
    long clientX() override { return 0; }
    long clientY() override { return 0; }
    long button() override { return 0; }
    long keyCode() override { return 0; }
    bool returnValue() override { return returnValue_; }
    void setReturnValue(bool v) override { returnValue_ = v; }

private:
    std::u16string type_;
    ElementPtr src_;
    // Starts as true; a handler sets it to false to report a cancelled event.
    bool returnValue_ = true;
};

class MemoryElement final : public com::SimpleObject<IDomElement>
{
public:
    // Captures the state's current generation, which ties this proxy to the tree loaded at this
    // moment.
    MemoryElement(std::shared_ptr<MemoryDocumentState> st, xmlNodePtr n)
        : SimpleObject(IID_IDomElement), st_(std::move(st)), gen_(st_->generation), node_(n)
    {
    }

    // Every member goes through this, so a proxy left over from an earlier Load, or from a
    // destroyed document, gets null and reads as empty.
    xmlNodePtr Node() const { return st_->generation == gen_ && st_->doc ? node_ : nullptr; }

    std::u16string tagName() override
    {
        xmlNodePtr n = Node();
        return n ? Upper(U16(n->name)) : u"";
    }
    std::u16string id() override { return Attr(u"id"); }
    std::u16string className() override { return Attr(u"class"); }
    bool setClassName(const std::u16string& v) override { return setAttribute(u"class", v); }

    bool getAttribute(const std::u16string& name, std::u16string& value) override
    {
        xmlNodePtr n = Node();
        if (!n)
            return false;
        // The name is lowered, so getAttribute(u"ID") reads the attribute stored as "id".
        xmlChar* v = xmlGetProp(n, X(U8(Lower(name))));
        if (!v)
            return false;
        value = U16(v);
        xmlFree(v);
        return true;
    }
    bool setAttribute(const std::u16string& name, const std::u16string& value) override
    {
        xmlNodePtr n = Node();
        // An empty name is refused before libxml2 sees it.
        return n && !name.empty() && xmlSetProp(n, X(U8(Lower(name))), X(U8(value))) != nullptr;
    }
    bool removeAttribute(const std::u16string& name) override
    {
        xmlNodePtr n = Node();
        if (!n)
            return false;
        xmlAttrPtr a = xmlHasProp(n, X(U8(Lower(name))));
        return a && xmlRemoveProp(a) == 0;
    }
    Attributes attributes() override
    {
        Attributes r;
        xmlNodePtr n = Node();
        for (xmlAttrPtr a = n ? n->properties : nullptr; a; a = a->next)
        {
            // Joins the attribute's child text, with entities substituted. Names are returned as
            // stored, not lowered.
            xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
            r.emplace_back(U16(a->name), U16(v));
            xmlFree(v);
        }
        return r;
    }

    std::u16string innerHTML() override
    {
        xmlNodePtr n = Node();
        std::u16string r;
        // Only the children are dumped, one after another; the element's own tag is left out.
        for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
            r += Dump(st_->doc, c);
        return r;
    }
    bool setInnerHTML(const std::u16string& html) override
    {
        xmlNodePtr n = Node();
        if (!n)
            return false;
        std::vector<xmlNodePtr> nodes = ParseFragment(n, html);
        // Old children are buried, not freed, so proxies of them keep pointing at live memory.
        while (n->children)
            st_->Bury(n->children);
        for (xmlNodePtr c : nodes)
            xmlAddChild(n, c);
        return true;
    }
    std::u16string outerHTML() override
    {
        xmlNodePtr n = Node();
        return n ? Dump(st_->doc, n) : u"";
    }
    bool setOuterHTML(const std::u16string& html) override
    {
        xmlNodePtr n = Node();
        // The root cannot be replaced, because its parent is the document node, not an element.
        if (!n || !n->parent || n->parent->type != XML_ELEMENT_NODE)
            return false;
        // Each parsed node is put before n in order, then n is buried. For example,
        // "<b>1</b><i>2</i>" leaves b and i where n stood.
        for (xmlNodePtr c : ParseFragment(n->parent, html))
            xmlAddPrevSibling(n, c);
        st_->Bury(n);
        return true;
    }
    std::u16string innerText() override
    {
        xmlNodePtr n = Node();
        if (!n)
            return u"";
        // Concatenates the text of every descendant.
        xmlChar* v = xmlNodeGetContent(n);
        std::u16string r = U16(v);
        xmlFree(v);
        return r;
    }
    bool setInnerText(const std::u16string& text) override
    {
        xmlNodePtr n = Node();
        if (!n)
            return false;
        while (n->children)
            st_->Bury(n->children);
        // Empty text leaves no children instead of an empty text node.
        if (!text.empty())
            xmlAddChild(n, xmlNewDocText(n->doc, X(U8(text))));
        return true;
    }
    bool insertAdjacentHTML(Where where, const std::u16string& html) override
    {
        xmlNodePtr n = Node();
        if (!n)
            return false;
        const bool outside = where == Where::BeforeBegin || where == Where::AfterEnd;
        // BeforeBegin and AfterEnd insert next to n, so they need an element parent and parse in
        // that parent's context.
        if (outside && (!n->parent || n->parent->type != XML_ELEMENT_NODE))
            return false;
        std::vector<xmlNodePtr> nodes = ParseFragment(outside ? n->parent : n, html);
        switch (where)
        {
        case Where::BeforeBegin:
            for (xmlNodePtr c : nodes)
                xmlAddPrevSibling(n, c);
            break;
        case Where::AfterBegin:
            // Each node goes before the current first child, so inserting in reverse keeps the
            // order: for [a, b], b goes in first, then a, giving a, b and then the old children.
            for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
                n->children ? xmlAddPrevSibling(n->children, *it) : xmlAddChild(n, *it);
            break;
        case Where::BeforeEnd:
            for (xmlNodePtr c : nodes)
                xmlAddChild(n, c);
            break;
        case Where::AfterEnd:
            // Each node goes right after n, so reverse order leaves n, a, b for [a, b].
            for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
                xmlAddNextSibling(n, *it);
            break;
        }
        return true;
    }
    bool removeNode(bool deep) override
    {
        xmlNodePtr n = Node();
        if (!n || !n->parent || n->parent->type != XML_ELEMENT_NODE)
            return false;
        if (!deep)
            while (n->children)
            {
                xmlNodePtr c = n->children;
                xmlUnlinkNode(c);
                xmlAddPrevSibling(n, c);
            }
        st_->Bury(n);
        return true;
    }
    bool click() override
    {
        if (!Node() || !st_->owner)
            return false;
        // The event is dispatched synchronously, with this proxy as its source.
        st_->owner->FireEvent(u"click", this);
        return true;
    }

    std::u16string style(const std::u16string& property) override
    {
        // The style attribute is parsed again on every call, and the first declaration with the
        // lowered name wins.
        for (const auto& [k, v] : Styles())
            if (k == Lower(property))
                return v;
        return u"";
    }
    bool setStyle(const std::u16string& property, const std::u16string& value) override
    {
        if (!Node())
            return false;
        auto styles = Styles();
        // Every declaration with this key is changed, or removed when value is empty. A new key is
        // appended. For example, "color: red; display: none" with setStyle(u"DISPLAY", u"")
        // becomes "color: red;".
        const std::u16string key = Lower(Trim(property));
        bool found = false;
        for (auto it = styles.begin(); it != styles.end();)
        {
            if (it->first == key)
            {
                found = true;
                if (value.empty())
                {
                    it = styles.erase(it);
                    continue;
                }
                it->second = value;
            }
            ++it;
        }
        if (!found && !value.empty())
            styles.emplace_back(key, value);
        std::u16string text;
        for (const auto& [k, v] : styles)
            text += (text.empty() ? u"" : u" ") + k + u": " + v + u";";
        // When no declarations remain, the attribute is removed and the call reports true either
        // way.
        return text.empty() ? (removeAttribute(u"style"), true) : setAttribute(u"style", text);
    }
    // No layout is done, so rectangles are zero and scrollIntoView only reports whether the proxy
    // is live.
    RECT boundingRect() override { return RECT{}; }
    RECT offsetRect() override { return RECT{}; }
    bool scrollIntoView(bool) override { return Node() != nullptr; }

    ElementPtr parentElement() override
    {
        xmlNodePtr n = Node();
        // Null for the root, whose parent is the document node.
        return n && n->parent && n->parent->type == XML_ELEMENT_NODE ? Wrap(st_, n->parent) : nullptr;
    }
    CollectionPtr children() override
    {
        std::vector<ElementPtr> items;
        xmlNodePtr n = Node();
        // Only direct element children are taken; text and comments are skipped.
        for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE)
                items.push_back(Wrap(st_, c));
        return CollectionPtr(new MemoryCollection(std::move(items)));
    }
    CollectionPtr getElementsByTagName(const std::u16string& tag) override
    {
        std::vector<ElementPtr> items;
        CollectByTag(st_, Node(), Lower(tag), items);
        return CollectionPtr(new MemoryCollection(std::move(items)));
    }

    std::u16string value() override
    {
        xmlNodePtr n = Node();
        if (!n)
            return u"";
        // Textarea gives its text and select gives the chosen option's value. Anything else gives
        // its value attribute.
        const std::u16string tag = tagName();
        if (tag == u"TEXTAREA")
            return innerText();
        if (tag == u"SELECT")
        {
            std::vector<ElementPtr> opts;
            CollectByTag(st_, n, u"option", opts);
            // Counts options over all descendants in the same order as opts, so any index of 0 or
            // more lies inside opts.
            long i = selectedIndex();
            if (i < 0)
                return u"";
            std::u16string v;
            // An option without a value attribute gives its text instead.
            return opts[size_t(i)]->getAttribute(u"value", v) ? v : opts[size_t(i)]->innerText();
        }
        return Attr(u"value");
    }
    bool setValue(const std::u16string& v) override
    {
        const std::u16string tag = tagName();
        if (tag == u"TEXTAREA")
            return setInnerText(v);
        if (tag == u"SELECT")
        {
            std::vector<ElementPtr> opts;
            CollectByTag(st_, Node(), u"option", opts);
            // Picks the first option whose value, or text when it has no value attribute, equals
            // v. Returns false when none matches.
            for (size_t i = 0; i < opts.size(); ++i)
            {
                std::u16string ov;
                if (!opts[i]->getAttribute(u"value", ov))
                    ov = opts[i]->innerText();
                if (ov == v)
                    return setSelectedIndex(long(i));
            }
            return false;
        }
        return setAttribute(u"value", v);
    }
    bool checked() override
    {
        std::u16string v;
        // Only the attribute's presence counts. Any value, even empty, means checked; the same
        // holds for disabled.
        return getAttribute(u"checked", v);
    }
    bool setChecked(bool v) override
    {
        return v ? setAttribute(u"checked", u"checked") : removeAttribute(u"checked");
    }
    long selectedIndex() override
    {
        if (tagName() != u"SELECT")
            return -1;
        std::vector<ElementPtr> opts;
        CollectByTag(st_, Node(), u"option", opts);
        for (size_t i = 0; i < opts.size(); ++i)
        {
            std::u16string v;
            if (opts[i]->getAttribute(u"selected", v))
                return long(i);
        }
        // With no option marked, the first one counts as selected; with no options at all, -1.
        return opts.empty() ? -1 : 0;
    }
    bool setSelectedIndex(long index) override
    {
        if (tagName() != u"SELECT")
            return false;
        std::vector<ElementPtr> opts;
        CollectByTag(st_, Node(), u"option", opts);
        // An index of -1 clears every selection; anything past the last option is refused.
        if (index < -1 || index >= long(opts.size()))
            return false;
        for (size_t i = 0; i < opts.size(); ++i)
            if (long(i) == index)
                opts[i]->setAttribute(u"selected", u"selected");
            else
                opts[i]->removeAttribute(u"selected");
        return true;
    }
    std::u16string src() override { return Attr(u"src"); }
    std::u16string type() override
    {
        const std::u16string tag = tagName();
        std::u16string v;
        // An explicit type attribute, trimmed and lowered, takes priority over the defaults by
        // tag.
        if (getAttribute(u"type", v))
            return Lower(Trim(v));
        if (tag == u"INPUT")
            return u"text";
        if (tag == u"BUTTON")
            return u"submit";
        if (tag == u"SELECT")
            return u"select-one";
        if (tag == u"TEXTAREA")
            return u"textarea";
        return u"";
    }
    bool disabled() override
    {
        std::u16string v;
        return getAttribute(u"disabled", v);
    }
    // Null when the proxy is stale or its document has been destroyed.
    DocumentPtr ownerDocument() override { return Node() && st_->owner ? DocumentPtr(st_->owner) : nullptr; }

    // The node behind a proxy of this document; null for proxies of others.
    xmlNodePtr NodeOf(const MemoryDocumentState* st) const { return st == st_.get() ? Node() : nullptr; }

private:
    std::u16string Attr(const std::u16string& name)
    {
        std::u16string v;
        return getAttribute(name, v) ? v : u"";
    }
    std::vector<std::pair<std::u16string, std::u16string>> Styles()
    {
        std::vector<std::pair<std::u16string, std::u16string>> r;
        const std::u16string text = Attr(u"style");
        // Splits on ';' and then on the first ':'. Declarations without a colon or with an empty
        // name are dropped. For example, "Color: red;;x" gives [("color", "red")].
        size_t i = 0;
        while (i < text.size())
        {
            size_t semi = text.find(u';', i);
            std::u16string decl =
                text.substr(i, semi == std::u16string::npos ? std::u16string::npos : semi - i);
            size_t colon = decl.find(u':');
            if (colon != std::u16string::npos)
            {
                std::u16string k = Lower(Trim(decl.substr(0, colon)));
                if (!k.empty())
                    r.emplace_back(k, Trim(decl.substr(colon + 1)));
            }
            if (semi == std::u16string::npos)
                break;
            i = semi + 1;
        }
        return r;
    }

    std::shared_ptr<MemoryDocumentState> st_;
    // The state's generation when this proxy was made; Node compares it with the current one.
    uint64_t gen_;
    xmlNodePtr node_;
};

ElementPtr Wrap(const std::shared_ptr<MemoryDocumentState>& st, xmlNodePtr n)
{
    // Every call makes a new proxy, so two proxies of the same node are separate objects.
    return n ? ElementPtr(new MemoryElement(st, n)) : nullptr;
}
} // namespace

MemoryDocument::MemoryDocument()
    : SimpleObject(IID_IDomDocument), state_(std::make_shared<MemoryDocumentState>())
{
    state_->owner = this;
    // A blank document is loaded so that doc is set from construction onward.
    Load(u"");
}

MemoryDocument::~MemoryDocument()
{
    // The owner is cleared and the generation bumped before freeing, so proxies held elsewhere see
    // no node and no document.
    state_->owner = nullptr;
    state_->generation++;
    state_->Free();
}

com::ComPtr<MemoryDocument> MemoryDocument::Create()
{
    return com::ComPtr<MemoryDocument>(new MemoryDocument());
}

void MemoryDocument::Load(const std::u16string& html)
{
    // Bumping the generation first makes every earlier proxy stale before the old tree and
    // graveyard are freed.
    state_->generation++;
    state_->Free();
    std::string text = U8(html);
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        text = "<html><head></head><body></body></html>";
    state_->doc = htmlReadMemory(text.data(), int(text.size()), "about:blank", "UTF-8",
                                 kParseOptions & ~HTML_PARSE_NOIMPLIED);
    if (!state_->doc)
        state_->doc = htmlReadMemory("<html><body></body></html>", 26, "about:blank", "UTF-8", 0);
    // A load resets the scroll position and marks the document complete.
    scroll_ = POINT{};
    readyState_ = u"complete";
}

void MemoryDocument::SetReadyState(const std::u16string& state)
{
    readyState_ = state;
    // A document event, so no source element is passed.
    FireEvent(u"readystatechange", nullptr);
}

void MemoryDocument::SetEventHandler(EventHandler h)
{
    state_->handler = std::move(h);
}

void MemoryDocument::FireEvent(const std::u16string& type, IDomElement* source)
{
    // With no handler, nothing is built. Otherwise each fire creates a fresh event object.
    if (!state_->handler)
        return;
    com::ComPtr<IDomEvent> ev(new MemoryEvent(type, ElementPtr(source)));
    state_->handler(ev.Get());
}

ElementPtr MemoryDocument::getElementById(const std::u16string& id)
{
    // The search starts among the root element's children, so the root's own id is not examined.
    return Wrap(state_, FindById(xmlDocGetRootElement(state_->doc), U8(id)));
}

CollectionPtr MemoryDocument::getElementsByTagName(const std::u16string& tag)
{
    std::vector<ElementPtr> items;
    xmlNodePtr root = xmlDocGetRootElement(state_->doc);
    // The root is checked here on its own, because CollectByTag starts below it.
    if (root && (tag == u"*" || Lower(tag) == U16(root->name)))
        items.push_back(Wrap(state_, root));
    CollectByTag(state_, root, Lower(tag), items);
    return CollectionPtr(new MemoryCollection(std::move(items)));
}

namespace
{
void CollectByName(const std::shared_ptr<MemoryDocumentState>& st, xmlNodePtr n, const std::string& name,
                   std::vector<ElementPtr>& out)
{
    // Walks n and its following siblings, so the root is included. Names are compared byte for
    // byte as UTF-8.
    for (xmlNodePtr c = n; c; c = c->next)
    {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        xmlChar* v = xmlGetProp(c, X("name"));
        if (v && name == reinterpret_cast<const char*>(v))
            out.push_back(Wrap(st, c));
        xmlFree(v);
        CollectByName(st, c->children, name, out);
    }
}
} // namespace

CollectionPtr MemoryDocument::getElementsByName(const std::u16string& name)
{
    std::vector<ElementPtr> items;
    CollectByName(state_, xmlDocGetRootElement(state_->doc), U8(name), items);
    return CollectionPtr(new MemoryCollection(std::move(items)));
}

CollectionPtr MemoryDocument::all()
{
    return getElementsByTagName(u"*");
}
CollectionPtr MemoryDocument::images()
{
    return getElementsByTagName(u"img");
}
ElementPtr MemoryDocument::body()
{
    // Finds the first element named body, in any case, anywhere in the tree.
    return Wrap(state_, FindTag(reinterpret_cast<xmlNodePtr>(state_->doc), "body"));
}
ElementPtr MemoryDocument::documentElement()
{
    return Wrap(state_, xmlDocGetRootElement(state_->doc));
}

std::u16string MemoryDocument::title()
{
    xmlNodePtr t = FindTag(reinterpret_cast<xmlNodePtr>(state_->doc), "title");
    if (!t)
        return u"";
    xmlChar* v = xmlNodeGetContent(t);
    // Returns the text of the first title element, with surrounding whitespace trimmed.
    std::u16string r = Trim(U16(v));
    xmlFree(v);
    return r;
}

std::u16string MemoryDocument::readyState()
{
    return readyState_;
}

HRESULT MemoryDocument::callScript(const std::u16string& name, const std::vector<std::u16string>& args,
                                   Variant* result)
{
    // Looks the name up among the registered string-argument functions. A null result pointer
    // simply drops the return value.
    auto it = scripts_.find(name);
    if (it == scripts_.end())
        return S_FALSE;
    Variant r = it->second(args);
    if (result)
        *result = std::move(r);
    return S_OK;
}

HRESULT MemoryDocument::invokeScript(const std::u16string& name, const std::vector<Variant>& args,
                                     Variant* result)
{
    auto it = typedScripts_.find(name);
    if (it == typedScripts_.end())
        return S_FALSE;
    // Elements of another document reach the function as null, as on a page.
    std::vector<Variant> given;
    for (const Variant& a : args)
    {
        if (a.vt() == VT_DISPATCH)
        {
            ElementPtr e = AsElement(a.pdispVal());
            auto* m = e ? dynamic_cast<MemoryElement*>(e.Get()) : nullptr;
            // An element of this document passes through unchanged. Elements of other documents,
            // stale proxies and other dispatch objects become a null dispatch.
            given.push_back(m && m->NodeOf(state_.get()) ? a : Variant::Dispatch(nullptr));
        }
        else
            given.push_back(a);
    }
    Variant r = it->second(given);
    if (result)
        *result = std::move(r);
    return S_OK;
}

bool MemoryDocument::scrollTo(long x, long y)
{
    // Negative offsets clamp to 0, so scrollTo(-5, 20) stores (0, 20).
    scroll_ = POINT{LONG(x < 0 ? 0 : x), LONG(y < 0 ? 0 : y)};
    return true;
}
} // namespace dom
