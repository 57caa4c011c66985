/*
 * Closing the document asks the main window, if it still exists, to close.
 */
#include "app/MdiDoc.h"

void CMdiDoc::OnCloseDocument()
{
    if (m_mainWindow && m_mainWindow->GetSafeHwnd())
        m_mainWindow->PostMessage(WM_CLOSE);
}
