/*
 * Keeps an ordered list of live web views registered by Adopt; a weak reference prunes a view from
 * the list when it is finalized. A Scope installs, once, a replacement for the view class
 * constructor and points it at the oldest live view. Adopt must follow each creation so that later
 * views can relate to the new one.
 */
#include "pagehost/SharedProcess.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pagehost
{
// Read once at static initialization: the variable set to any value turns sharing off.
bool SharedWebProcess::enabled = std::getenv("TARVIX_WEB_PROCESS_PER_VIEW") == nullptr;

namespace
{
std::vector<WebKitWebView*>& LiveViews()
{
    static std::vector<WebKitWebView*> views;
    return views;
}

WebKitWebView* g_relateTo = nullptr;
GObject* (*g_baseConstructor)(GType, guint, GObjectConstructParam*) = nullptr;

// The view class's constructor while a Scope is alive: the construct-only
// relation is filled in; the context then comes from the related view.
GObject* ConstructRelated(GType type, guint count, GObjectConstructParam* params)
{
    // With no anchor, the construct parameters pass through untouched and the view gets its own
    // process.
    if (g_relateTo)
        for (guint i = 0; i < count; ++i)
        {
            const char* name = g_param_spec_get_name(params[i].pspec);
            if (std::strcmp(name, "related-view") == 0)
                g_value_set_object(params[i].value, g_relateTo);
            else if (std::strcmp(name, "web-context") == 0)
                g_value_set_object(params[i].value, nullptr);
        }
    return g_baseConstructor(type, count, params);
}

void HookConstructor()
{
    if (g_baseConstructor)
        return;
    // The class stays referenced for the life of the process.
    auto* cls = static_cast<GObjectClass*>(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));
    // The original constructor is kept so calls can chain to it; its being non-null marks the hook
    // as installed.
    g_baseConstructor = cls->constructor;
    cls->constructor = ConstructRelated;
}

void Forget(gpointer, GObject* gone)
{
    auto& views = LiveViews();
    views.erase(std::remove(views.begin(), views.end(), reinterpret_cast<WebKitWebView*>(gone)), views.end());
}
} // namespace

SharedWebProcess::Scope::Scope()
{
    if (!enabled)
        return;
    HookConstructor();
    g_relateTo = Anchor();
}

SharedWebProcess::Scope::~Scope()
{
    g_relateTo = nullptr;
}

void SharedWebProcess::Adopt(WebKitWebView* view)
{
    if (!view)
        return;
    auto& views = LiveViews();
    // A duplicate adoption would add a second weak reference, so it is ignored.
    if (std::find(views.begin(), views.end(), view) != views.end())
        return;
    views.push_back(view);
    g_object_weak_ref(G_OBJECT(view), Forget, nullptr);
}

WebKitWebView* SharedWebProcess::Anchor()
{
    const auto& views = LiveViews();
    // Views are appended and removed in place, so the front is the oldest one still alive.
    return views.empty() ? nullptr : views.front();
}
} // namespace pagehost
