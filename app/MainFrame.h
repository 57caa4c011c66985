#pragma once
// The one top-level window of the program. It stays hidden until the view has
// registered; the view then fills its client area.
#include "controls/MainFrameSettings.h"
#include "platform/ui/msgmap.h"
#include "platform/ui/wnd.h"
#include "view/ViewHost.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class CChildView;
class CChildFrame;

class CMainFrame : public CWnd, public IViewHost
{
public:
    CMainFrame();
    ~CMainFrame() override;

    // Creates the hidden frame window.
    BOOL LoadFrame();

    // What the view asks of the frame.
    CMainFrameSettings* Settings() override { return &m_settings; }
    void ViewReady(CChildView* view) override;
    void ShowAsStarted() override;
    void UpdateTitle() override;
    void ShowSettingsDialog() override;
    void CheckForUpdates() override;
    void InstallUpdates() override;
    void InstallWaitingDatasetPacks() override;
    bool PrintPreviewActive() override { return m_previewActive; }
    void HidePopups() override;
    void RestorePopups() override;
    HWND PrintCommandTarget() override { return GetSafeHwnd(); }
    CWnd* RubricsDialog() override { return m_pRubricsDlg; }

    // Takes the view once it has made its windows; starts the update check.
    void SetView(CChildView* view);
    LRESULT OnSettings(WPARAM, LPARAM);
    LRESULT OnInstallUpdates(WPARAM, LPARAM);
    // Closes the program on a request from outside: unlike a user's close, one
    // during print preview ends the preview and the program.
    void CloseForRequest();
    BOOL AllowShow(BOOL show) override;

    // Owned by the updates: the hourly check, the update dialog, the packs.
    void UpdateCheckThread();
    void InstallDatasetPacks(CChildView* view);
    // Owned by printing: lets an open print preview show changed options.
    void RefreshPrintPreview();

    bool m_viewRegistered = false;
    bool m_startupDone = false;
    bool m_previewActive = false;
    CMainFrameSettings m_settings;
    CChildView* m_pView = nullptr;
    CChildFrame* m_pChildFrame = nullptr;
    bool m_rubricsWasVisible = false;
    bool m_firmCardWasVisible = false;
    bool m_reminderWasVisible = false;
    // The review windows hidden for the preview come back with the others.
    bool m_reviewsWasVisible = false;
    bool m_addReviewWasVisible = false;
    bool m_cameraWasVisible = false;
    bool m_addressPhotoWasVisible = false;
    CWnd* m_pRubricsDlg = nullptr;
    bool m_updateDialogOpen = false;
    std::string m_title;

    // The hourly update thread: stopped and joined by the destructor.
    void StopUpdateThread();
    // Waits up to ms for a stop request; true when stopping.
    bool WaitForStop(int ms);
    // Waits up to ms for a stop request or a request to check now; true when stopping.
    bool WaitForStopOrCheck(int ms);

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void PostNcDestroy() override;

    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnSizeMessage(WPARAM, LPARAM);
    LRESULT OnMoveMessage(WPARAM, LPARAM);
    LRESULT OnSetFocus(WPARAM, LPARAM);
    LRESULT OnShowWindowMessage(WPARAM, LPARAM);
    LRESULT OnMouseWheel(WPARAM, LPARAM);
    LRESULT OnClose(WPARAM, LPARAM);
    LRESULT OnDestroyMessage(WPARAM, LPARAM);
    LRESULT OnIgnoredCommand(WPARAM, LPARAM);
    LRESULT OnPrintSetup(WPARAM, LPARAM);
    LRESULT OnPrintMap(WPARAM, LPARAM);
    LRESULT OnPrintFirms(WPARAM, LPARAM);
    static const ui::MessageEntry<CMainFrame> kMap[];

private:
    std::thread m_updateThread;
    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;
    bool m_stopRequested = false;
    bool m_checkRequested = false;
};

// Fixed pieces of the frame.
constexpr int kFrameMinWidth = 1150;
constexpr int kFrameMinHeight = 700;
