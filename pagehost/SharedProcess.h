#pragma once
// One web process for the program's web views. WebKit gives each new view a
// process of its own unless the view is made related to an existing one; the
// toolkit makes the native view itself, so the relation is given through the
// view class's constructor while a Scope is alive. A related view keeps its
// own settings, scripts, style sheets and message handlers: only the process
// (and with it the memory caches and the script engine's heap) is shared.
typedef struct _WebKitWebView WebKitWebView;

namespace pagehost
{
class SharedWebProcess
{
public:
    // False: every view gets a web process of its own (the earlier way); so
    // from the start when TARVIX_WEB_PROCESS_PER_VIEW is set (for comparisons).
    static bool enabled;

    // Views made while a Scope is alive (on the GUI thread) are related to
    // the oldest live view registered with Adopt.
    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
    // A view made in a Scope: later views may be related to it while it lives.
    static void Adopt(WebKitWebView* view);
    // The view the next one made in a Scope is related to (null: a new process).
    static WebKitWebView* Anchor();
};
} // namespace pagehost
