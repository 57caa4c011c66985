#pragma once
// What the view asks of the window that holds it. The main frame implements
// it and hands itself to the view before the view's window is made; the view
// includes nothing of the frame or the application.
#include "platform/ui/messages.h"

class CChildView;
class CMainFrameSettings;
class CWnd;

// The frame's commands that the print preview's buttons send to the host's window.
constexpr UINT ID_FILE_PRINT_SETUP = 57606, ID_PRINT_MAP = 32934, ID_PRINT_FIRMS = 32935;

class IViewHost
{
public:
    virtual ~IViewHost() = default;

    // The settings record the frame keeps.
    virtual CMainFrameSettings* Settings() = 0;
    // The view has made its windows: the frame takes it and shows itself.
    virtual void ViewReady(CChildView* view) = 0;
    // The frame shown as the program was started (normal or maximised).
    virtual void ShowAsStarted() = 0;
    // The frame's title, from the active dataset's name and data date.
    virtual void UpdateTitle() = 0;
    virtual void ShowSettingsDialog() = 0;

    // Updates: a check now, the update dialog, and the dataset packs that
    // wait for the program's start.
    virtual void CheckForUpdates() = 0;
    virtual void InstallUpdates() = 0;
    virtual void InstallWaitingDatasetPacks() = 0;

    // Printing: the preview hides the pop-ups and brings them back; its
    // buttons send the frame's print commands to PrintCommandTarget.
    virtual bool PrintPreviewActive() = 0;
    virtual void HidePopups() = 0;
    virtual void RestorePopups() = 0;
    virtual HWND PrintCommandTarget() = 0;

    // The rubric catalogue's dialog, kept among the frame's pop-ups; null
    // until the view is ready.
    virtual CWnd* RubricsDialog() = 0;
};
