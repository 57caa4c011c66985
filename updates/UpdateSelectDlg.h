#pragma once
// The modal dialog in which the user chooses update packs (stage 1) and
// watches them download (stage 2). Its worker is a thread of the dialog that
// it always stops and joins before it returns.
#include "infopanel/HTMLControlTarvix.h"
#include "platform/ui/dialog.h"
#include "updates/UpdateDecisions.h"
#include "pagehost/PageEventSink.h"
#include "updates/UpdateRun.h"
#include "updates/UpdatesHost.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

constexpr UINT IDD_UPDATE_SELECT = 322;
// Posted by the worker: a pack's state (wParam index, lParam 1 started, 2
// done), progress, all done, and a failure that ended the run.
constexpr UINT WM_DOWNLOAD_ITEM_STATE = 0xFB8, WM_DOWNLOAD_PROGRESS = 0xFB9, WM_DOWNLOAD_DONE = 0xFBA,
               WM_DOWNLOAD_FAILED = 0xFBB;
// Posted by the plan's worker when the plan and its signature are in (or not).
constexpr UINT WM_PLAN_FETCHED = 0xFBC;

class CUpdateSelectDlg : public CDialog
{
public:
    explicit CUpdateSelectDlg(CWnd* parent = nullptr);
    ~CUpdateSelectDlg() override;

    void PrepareRun();
    // The dialog while it runs, or null.
    static CUpdateSelectDlg* Active();

    updates::IUpdatesHost* m_pView = nullptr; // its installed packs are offered updates
    std::function<void()> onSettings;         // the settings dialog (the server link)
    std::string m_strDefaultServer;           // the settings record's default server
    std::string m_strServer;
    std::string m_strUpdatesDir;
    updates::FetchedPlan m_plan;
    updates::PlanOffer m_offer;
    std::vector<UpdatePlanEntry> m_selected;
    std::vector<UpdatePlanEntry> m_downloadedDatasets;
    int m_nStage = 1;
    int64_t m_nTotalBytes = 0;
    std::atomic<int64_t> m_nLoadedBytes{0};
    bool m_bComplete = false;
    std::atomic<bool> m_bCancel{false};
    bool m_bApplicationChosen = false;
    std::string m_strApplicationVersion;
    std::string m_strApplierCommandLine;
    // 0 none, 1 all downloaded, 2 cancelled, 3 internet, 4 local file, 5 too long.
    int m_nResult = 0;
    std::string m_strError;
    updates::DownloadOptions m_downloadOptions;
    CHTMLControlTarvix m_html;

    void OnPageEvent(dom::EventPtr event);
    void OnPageReady();
    // The plan is still being fetched (on its worker).
    bool FetchingPlan() const { return m_planWorker.joinable(); }

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

    // Fetches the plan on a worker while the dialog shows a waiting page;
    // OnPlanFetched shows the choice (or ends the dialog when there is none).
    void LoadUpdatePlan();
    LRESULT OnPlanFetched(WPARAM wp, LPARAM lp);
    void StopPlanWorker();
    void StartDownload();
    void DownloadWorker();
    // Stops and joins the worker, then ends the dialog.
    void Finish(int code);
    void StopWorker();
    // Shows the download's state on the page (with the packs' pictures when
    // items); called again while it runs, it only marks the state changed.
    void ApplyDownloadState(bool items);
    LRESULT OnDownloadItemState(WPARAM wp, LPARAM lp);
    LRESULT OnDownloadProgress(WPARAM wp, LPARAM lp);
    LRESULT OnDownloadDone(WPARAM wp, LPARAM lp);
    LRESULT OnDownloadFailed(WPARAM wp, LPARAM lp);
    void OnCloseFromWindowManager();
    dom::DocumentPtr Document();

private:
    PageEventSink m_sink;
    DWORD m_cookie = 0;
    std::thread m_worker;
    std::thread m_planWorker;
    std::atomic<bool> m_planStop{false};
    updates::FetchedPlan m_fetchedPlan; // the worker's, until it is joined
    bool m_planOk = false;
    std::string m_planError;
    std::vector<int> m_itemStates;
    int m_workerOutcome = 0;
    bool m_failed = false;
    bool m_hiddenWithFrame = false;
    bool m_showingState = false;
    bool m_stateChanged = false;
    bool m_itemsChanged = false;
};
