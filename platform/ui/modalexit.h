#pragma once
// The program ending on a request from outside (a termination signal) cuts
// every modal run short, so the code that waits on one goes on to the close.
#include "platform/ui/wnd.h"

namespace ui
{
// Every modal loop and message box running ends as cancelled, and from now on
// a message box is not shown (its text goes to standard error) and answers as
// cancelled, and a modal loop returns its cancel result at once.
void EndModalRunsForExit();
bool ModalRunsEnded();
// A new start in the same process (tests) runs modal loops again.
void AllowModalRunsAgain();
// What the modal loop this window is about to run returns when the program's
// end cuts it short (IDCANCEL unless set).
void SetModalCancelResult(CWnd* wnd, int result);
// The loops only (the message boxes are the controls' part).
void EndModalLoopsForExit();
} // namespace ui
