#pragma once
// The program's one document: it holds nothing, saves nothing, and closing it
// closes the main window.
#include "platform/ui/wnd.h"

class CMdiDoc
{
public:
    explicit CMdiDoc(CWnd* mainWindow) : m_mainWindow(mainWindow) {}
    bool OnNewDocument() { return true; }
    void OnCloseDocument();

private:
    CWnd* m_mainWindow;
};
