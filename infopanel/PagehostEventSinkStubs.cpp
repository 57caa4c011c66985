// Panel handlers that the info panel's clicks own; each is replaced by its
// definition in this folder when the clicks are built.
#include "infopanel/PagehostEventSink.h"

void PagehostEventSink::OnInfoPanelEvent(dom::ElementPtr, const std::u16string&, const std::string&, int&,
                                         bool&)
{
}

void PagehostEventSink::OnSidePanelEvent(dom::ElementPtr, const std::u16string&) {}

void PagehostEventSink::OnPaginatorEvent(dom::ElementPtr, const std::u16string&) {}
