#pragma once
// The first window the user sees: a shaped window over a background picture
// with the dataset chooser, the data date, four start banners, the progress
// text while the map loads and, once it has loaded, the enter button.
#include "controls/PictureEx.h"
#include "controls/SkinButton.h"
#include "core/DBWrapper.h"
#include "mapview/MapViewHost.h"
#include "platform/ui/dialog.h"
#include "platform/ui/htmltext.h"

#include <string>
#include <thread>
#include <vector>

class CChildView;

constexpr UINT IDD_START_DIALOG = 328;
constexpr UINT IDC_START_BACKGROUND = 35014, IDC_START_DATE = 35015, IDC_START_DATASETS = 35016,
               IDC_START_PROGRESS = 35017;
constexpr UINT IDC_START_BANNER1 = 1017, IDC_START_BANNER2 = 1021, IDC_START_BANNER3 = 1023,
               IDC_START_BANNER4 = 1024;
constexpr UINT IDB_START_BACKGROUND = 560, IDB_START_ENTER = 561, IDB_START_ENTER_HOVER = 562,
               IDB_START_ENTER_DOWN = 563;
// Centred text on the dialog's face colour.
class CStartLabel : public CStatic
{
public:
    COLORREF m_textColour = 0x6B625C;
    bool m_bold = false;
    // A bar along the bottom edge filled to this permille; -1: no bar.
    int m_permille = -1;

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

class CStartDlg : public CDialog, public IMapLoadListener
{
public:
    explicit CStartDlg(CWnd* parent = nullptr);
    ~CStartDlg() override;

    // Engine load events, delivered on the GUI thread by the map view's load
    // watch (which drops events of an earlier load).
    void OnLoading(std::string text);
    void OnLoaded(std::string text);
    void OnMapLoading(const std::string& text) override { OnLoading(text); }
    void OnMapLoaded() override { OnLoaded(std::string()); }
    void OnMapLoadFailed(const std::string& reason) override;

    CChildView* m_pView = nullptr;
    // Data date shown before a dataset is chosen (set by the caller).
    std::string m_dataDate;
    // The chosen dataset; the caller reads it after the dialog ended.
    int m_selectedIndex = 0;

    // The chosen dataset's city database is checked on a worker thread while
    // its map loads, and Enter waits for both; false: it is opened and checked
    // on the GUI thread before the map starts loading, the earlier way (also
    // from the start when TARVIX_DATABASE_CHECK_ON_GUI is set, for comparisons).
    static bool checkDatabaseOnWorker;

    // State, for the window's own handlers and tests.
    bool m_initialised = false;
    // Ready to enter: the map loaded and the city database opened.
    bool m_loaded = false;
    bool m_mapLoaded = false;
    bool m_databaseOpened = false;
    bool m_failed = false;
    // Set by tests: no message box when a map fails to load.
    bool m_quietFailure = false;
    std::string m_pendingProgress;
    // The load's own text ("Loading" event), to which its progress is added.
    std::string m_loadingText;
    // Enter was pressed before the map had loaded: the label says why it waits.
    bool m_enterWhileLoading = false;
    std::string m_articlesDir;
    CxSkinButton m_enterButton;
    CComboBox m_datasetList;
    CPictureEx m_banners[4];
    CStartLabel m_dateLabel;
    CStartLabel m_progressLabel;
    CButton m_quitButton;

    // A choice in the dataset list (as the user makes it).
    void ChooseDataset(int index);
    // The enter button (IDOK): ends the dialog once the map has loaded.
    void OnOK() override;
    // Runs the borderless dialog; IDOK when the user entered, IDCANCEL when
    // the user quit after a failed load.
    intptr_t DoModal() override;
    // The start dialog while it runs (null otherwise), for the program's
    // in-process tests.
    static CStartDlg* Active();

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void FillStartBanners();
    void StartLoading(int index);
    // The database of the dataset being loaded, once checked: opened (or refused).
    void OpenCheckedDatabase(CDBWrapper::OpenFailure checked);
    // Enter is offered once the map has loaded and the database is open.
    void OfferEnterWhenReady();
    void OnBannerClicked(int n);
    // The load ends without a map: the label tells what failed (the map or the
    // city's database), the message box why.
    void ShowLoadFailure(const std::string& label, const std::string& reason);
    void SetProgressText(const std::string& text);
    // The progress label from the engine's load progress (a timer polls it while the map loads).
    void ShowLoadProgress();
    void SetDateText(const std::string& date);
    void ShowEnterButton(bool show);

private:
    // Database checks started (their results are posted back; one of an
    // earlier choice is dropped by its number).
    std::vector<std::thread> m_databaseChecks;
    WPARAM m_databaseCheckNumber = 0;
    bool m_databaseCheckRunning = false;
    // The map's failure while its database was still being checked.
    std::string m_mapFailure;
    std::string m_loadingId;
};

// The dialog's outline as in the window rectangle W x H.
class CRgn;
void BuildStartDialogRegion(CRgn& region, int width, int height);
