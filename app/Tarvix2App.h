#pragma once
// The application: single-instance guard, start-up of the hidden frame with
// its one document, child frame and view, the message loop and the exit.
#include "platform/base/namedmutex.h"

#include <memory>

// The caption of the message a second start shows ("Уже запущено").
constexpr const char* kAlreadyRunningCaption = "Tarvix2";

class CMainFrame;
class CMdiDoc;

class CTarvix2App
{
public:
    CTarvix2App();
    ~CTarvix2App();

    // FALSE ends the program at once (second instance, no display, failed creation).
    bool InitInstance();
    // Runs the message loop until the main frame is gone.
    int Run();
    // The exit step: the process exit code (0).
    int ExitInstance();
    // The printer set-up of the application (owned by printing).
    void OnFilePrintSetup();
    // Ends the message loop (the main frame is being destroyed).
    void Quit();
    // A request from outside to end (a termination signal): the frame closes
    // as if the user closed it.
    void CloseOnRequest();
    // InitInstance ended the start for a fault (no display, no instance lock,
    // no usable settings file), not for a second instance.
    bool StartRefused() const { return m_startRefused; }

    CMainFrame* m_pMainWnd = nullptr;
    unsigned m_nAppLook = 0;
    // Show command for the frame once the view has registered.
    int m_nCmdShow = 1; // SW_SHOWNORMAL

private:
    CNamedMutex m_instanceMutex;
    std::unique_ptr<CMdiDoc> m_document;
    bool m_running = false;
    // The frame went before the loop ran (or while it ran).
    bool m_quitRequested = false;
    bool m_startRefused = false;
    bool m_endRequested = false; // a termination signal arrived
};

// The one application object of the process.
CTarvix2App& TheApp();

constexpr const char* kInstanceMutexName = "Tarvix2Mutex";
