#pragma once
// The view's list pages: composers set up as every list needs them, and the
// count of cards closed on a list shown.
class CChildView;
namespace infopanel
{
class PageComposer;
}

// A composer of list pages: the user's page size, the spare page storage.
void SetUpListComposer(CChildView& view, infopanel::PageComposer& pages);
// The current mode's stored list shown again: its closed cards count again.
void RestoreClosedCards(CChildView& view);
// A mode's list replaced from outside: no card of it is closed.
void ForgetClosedCards(CChildView& view, int mode);
