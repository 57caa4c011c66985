#pragma once
// What the event sinks of the main view's three HTML controls need of the
// view. The view implements it; the sinks hold it as m_pView.
#include "platform/com/com.h"

namespace infopanel
{
class InfoPanelEvents;
}

class IPageSinkHost
{
public:
    virtual ~IPageSinkHost() = default;

    // The start page has been given to the info panel (its load counts for the start-up timeline).
    virtual bool StartPageGiven() = 0;
    // A page event is being handled from Begin to End (nested ones count);
    // commands the event left to run start once the last one ends.
    virtual void BeginPageEvent() = 0;
    virtual void EndPageEvent() = 0;
    // The info panel's current document (not an event's own).
    virtual com::ComPtr<IDispatch> InfoPanelPage() = 0;
    // The info panel's page has been read far enough to be used.
    virtual void SetPageReady() = 0;
    // A card left the shown list: the mode's count goes down by one.
    virtual void DecrementModeItemCount() = 0;
    // The handlers of the panels' page events.
    virtual infopanel::InfoPanelEvents& PageEvents() = 0;
};
