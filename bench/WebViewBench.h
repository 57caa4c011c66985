#pragma once
// Shared by the benchmarks that drive the HTML control beside a bare web view:
// a pump of the toolkit's loop and a sink that counts the page's ready states.
#include <glib.h>
#include <wx/app.h>

#include <functional>

#include "pagehost/XHTMLControl.h"
#include "platform/com/object.h"

namespace webviewbench
{
// Runs the toolkit's loop until done() holds, at most 30 seconds; false when time ran out.
// A timer wakes the loop at the limit, so an idle loop cannot wait past it.
inline bool Pump(const std::function<bool()>& done)
{
    bool late = false;
    const guint limit = g_timeout_add_seconds(
        30,
        [](gpointer p)
        {
            *static_cast<bool*>(p) = true;
            return G_SOURCE_REMOVE;
        },
        &late);
    while (!done() && !late)
    {
        if (!g_main_context_iteration(nullptr, FALSE))
        {
            wxTheApp->ProcessPendingEvents();
            if (!done())
                g_main_context_iteration(nullptr, TRUE);
        }
    }
    if (!late)
        g_source_remove(limit);
    return done();
}

// Counts the control's onReady and the document's ready-state changes
// ("interactive", then "complete", per page).
class Sink : public com::SimpleObject<IDispatch>
{
public:
    Sink() : SimpleObject(pagehost::DIID__IHTMLControlTarvixEvents) {}
    HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS* p, Variant*, UINT*) override
    {
        if (id == pagehost::DISPID_onReady)
            ready++;
        else if (id == pagehost::DISPID_onDocumentEvent && p->cArgs == 1)
            if (dom::EventPtr e = dom::AsEvent(p->rgvarg[0].pdispVal());
                e && e->type() == u"readystatechange")
                if (!e->srcElement())
                    stateChanges++;
        return S_OK;
    }
    int ready = 0;
    int stateChanges = 0;
};
} // namespace webviewbench
