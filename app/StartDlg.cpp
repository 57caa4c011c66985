/*
 * Runs the borderless start dialog, where the user picks an installed dataset and Enter is
 * accepted only once its map has loaded and its database has opened. StartLoading starts the map
 * load through the view's map view, which reports back through OnLoading and OnLoaded. It either
 * opens the database at once or checks the city file on a worker thread whose result comes back as
 * WM_START_DATABASE_CHECKED. Map, database and failure paths meet in OfferEnterWhenReady and
 * ShowLoadFailure, which switch between the progress label, the Enter button and the quit button.
 * Each new choice bumps a check number so that older worker results are ignored.
 */
#include "app/StartDlg.h"
#include "core/ProgramName.h"

#include "controls/ProgramBitmaps.h"
#include "core/Helpers.h"
#include "mapview/MapView.h"
#include "platform/base/process.h"
#include "platform/base/timeline.h"
#include "platform/ui/gdi.h"
#include "view/ChildView.h"
#include "view/DatasetProfile.h"

#include <wx/toplevel.h>
#include <wx/window.h>

#include <cstdlib>
#include <cstring>
#include <list>

namespace
{
constexpr int kWidth = 803, kHeight = 437;
// Banner ids in screen order: WindowProc maps a command id at index n to banner n + 1 and its
// article n + 1.chm.
constexpr UINT kBannerIds[4] = {IDC_START_BANNER1, IDC_START_BANNER2, IDC_START_BANNER3, IDC_START_BANNER4};
constexpr UINT IDC_START_QUIT = 35018;
// Id of the 100 ms timer that refreshes the progress label between load reports.
constexpr uintptr_t kProgressTimer = 35019;
// A database check's result: wParam its number, lParam the CDBWrapper::OpenFailure.
constexpr UINT WM_START_DATABASE_CHECKED = WM_APP + 0x135;

void RegisterStartLayout()
{
    // Registered once per process; every later start dialog reuses the same layout.
    static bool done = false;
    if (done)
        return;
    done = true;
    DialogLayout l;
    l.caption = "Tarvix2";
    l.size = SIZE{kWidth, kHeight};
    ui::RegisterDialogLayout(IDD_START_DIALOG, l);
}
} // namespace

LRESULT CStartLabel::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // WM_PAINT fills the whole client itself, so erasing is skipped.
    if (msg == WM_ERASEBKGND)
        return 1;
    if (msg != WM_PAINT)
        return CStatic::DefWindowProc(msg, wp, lp);
    CPaintDC dc(this);
    RECT rc;
    GetClientRect(&rc);
    dc.FillSolidRect(rc, kStartDialogFace);
    CFont font;
    LOGFONT lf;
    // A negative height asks GDI for a 13-pixel character height.
    lf.lfHeight = -13;
    lf.lfWeight = m_bold ? FW_BOLD : FW_NORMAL;
    std::strcpy(lf.lfFaceName, "Tahoma");
    font.CreateFontIndirect(lf);
    CFont* old = dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(m_textColour);
    RECT text = rc;
    // When a bar is drawn, the text area loses its bottom 4 pixels so that the text sits above the
    // bar.
    if (m_permille >= 0)
        text.bottom -= 4;
    dc.DrawText(GetWindowText(), &text,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    dc.SelectObject(old);
    if (m_permille >= 0)
    {
        // The bar: its track, then the part done.
        const int left = rc.left + 20, right = rc.right - 20, width = right - left;
        dc.FillSolidRect(ui::MakeRect(left, rc.bottom - 3, right, rc.bottom - 1), 0xD8D2CC);
        dc.FillSolidRect(ui::MakeRect(left, rc.bottom - 3, left + width * std::min(m_permille, 1000) / 1000,
                                      rc.bottom - 1),
                         0x1614A6);
    }
    return 0;
}

void BuildStartDialogRegion(CRgn& region, int W, int H)
{
    // The window shape starts as the full W by H rectangle, and each cut removes a piece from it
    // with RGN_DIFF.
    region.CreateRectRgn(0, 0, W, H);
    auto cut = [&](const CRgn& piece) { region.CombineRgn(&region, &piece, RGN_DIFF); };
    auto cutRect = [&](int l, int t, int r, int b)
    {
        CRgn r1;
        r1.CreateRectRgn(l, t, r, b);
        cut(r1);
    };
    auto cutTriangle = [&](POINT a, POINT b, POINT c)
    {
        POINT pts[3] = {a, b, c};
        CRgn t;
        t.CreatePolygonRgn(pts, 3);
        cut(t);
    };
    // A corner: the rectangle minus the ellipse inscribed in the given box.
    auto cutCorner = [&](int l, int t, int r, int b, int el, int et, int er, int eb)
    {
        CRgn corner, ellipse;
        corner.CreateRectRgn(l, t, r, b);
        // With the round-rect's ellipse size equal to its box, the region is the ellipse itself,
        // so the removed corner is only the part outside the curve.
        ellipse.CreateRoundRectRgn(el, et, er, eb, er - el, eb - et);
        corner.CombineRgn(&corner, &ellipse, RGN_DIFF);
        cut(corner);
    };
    // Fixed pixel cuts for the 803 by 437 window: the top strips, the upper side blocks and the
    // triangles shape the header. The last four round the bottom corners and the corners below the
    // header at y 71, each with the radius of half its ellipse box.
    cutRect(0, 0, W, 11);
    cutRect(0, 0, 290, 71);
    cutRect(W - 290, 0, W, 71);
    cutTriangle(POINT{286, 20}, POINT{W / 2, 81}, POINT{W - 283, 19});
    cutRect(0, 10, W, 20);
    cutRect(0, 10, W, 28);
    cutTriangle(POINT{276, 0}, POINT{322, 0}, POINT{276, 45});
    cutTriangle(POINT{479, 0}, POINT{527, 0}, POINT{527, 45});
    cutCorner(0, H - 7, 7, H, 0, H - 14, 14, H);
    cutCorner(W - 5, H - 5, W, H, W - 10, H - 10, W, H);
    cutCorner(0, 71, 9, 80, 0, 71, 18, 89);
    cutCorner(W - 7, 71, W, 78, W - 14, 71, W, 85);
}

namespace
{
// Set by DoModal and cleared when the run ends, after it, or in the destructor.
CStartDlg* g_active = nullptr;
}

CStartDlg* CStartDlg::Active()
{
    return g_active;
}

CStartDlg::CStartDlg(CWnd* parent) : CDialog(IDD_START_DIALOG, parent)
{
    RegisterStartLayout();
}

// Read once at static initialisation: any value of TARVIX_DATABASE_CHECK_ON_GUI makes StartLoading
// open the database on the GUI thread before the map load starts.
bool CStartDlg::checkDatabaseOnWorker = std::getenv("TARVIX_DATABASE_CHECK_ON_GUI") == nullptr;

CStartDlg::~CStartDlg()
{
    if (g_active == this)
        g_active = nullptr;
    // Stops the map view from sending load events to this dialog once it is gone.
    if (m_pView)
        m_pView->m_mapView.EndLoadWatch();
    // A check runs within its budget of steps; its result finds no window.
    for (std::thread& t : m_databaseChecks)
        t.join();
}

intptr_t CStartDlg::DoModal()
{
    // Set before the run so that Active() already finds the dialog during OnInitDialog.
    g_active = this;
    // A borderless top-level window: no caption, its own taskbar entry.
    const intptr_t result = RunModal(
        0, nullptr,
        [this]
        {
            timeline::Mark("start dialog: shown");
            // The main window's pop-ups are made while the user looks at this one.
            if (m_pView)
                m_pView->PostMessage(WM_VIEW_PREPARE_START, 0, 0);
            if (wxWindow* native = GetNative())
            {
                native->Raise();
                native->SetFocus();
            }
        },
        [] { g_active = nullptr; });
    g_active = nullptr; // also when the window never ran
    // The controls laid out for this run are dropped once it has ended.
    m_layoutControls.clear();
    return result;
}

BOOL CStartDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // Resize keeping the position, centred on the screen the first time.
    if (wxWindow* native = GetNative())
    {
        // Fixed size that matches the window region and the background bitmap.
        native->SetSize(kWidth, kHeight);
        native->Centre(wxBOTH);
    }
    RECT wr;
    GetWindowRect(&wr);

    m_dateLabel.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(294, 307, 294 + 209, 307 + 23), this,
                       IDC_START_DATE);
    m_progressLabel.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(281, 388, 281 + 234, 388 + 23), this,
                           IDC_START_PROGRESS);
    m_datasetList.Create("", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST,
                         ui::MakeRect(287, 336, 287 + 224, 336 + 21), this, IDC_START_DATASETS);
    // The toolkit's combo box needs more height than 21 pixels: it keeps its
    // own height, centred on the place of the list.
    if (wxWindow* combo = m_datasetList.GetNative())
    {
        // Example: a best height of 25 gives y = 336 + 10 - 12 = 334, keeping the centre at 346 as
        // for a 21-pixel list.
        const int h = std::max(21, combo->GetBestSize().y);
        m_datasetList.MoveWindow(287, 336 + 10 - h / 2, 224, h, TRUE);
    }
    // Created without WS_VISIBLE: ShowEnterButton reveals it once loading has ended.
    m_enterButton.Create("", WS_CHILD | BS_PUSHBUTTON, ui::MakeRect(288, 374, 288 + 228, 374 + 52), this,
                         IDOK);
    m_enterButton.SetSkin(IDB_START_ENTER, IDB_START_ENTER_DOWN, IDB_START_ENTER_HOVER, IDB_START_ENTER, 0, 0,
                          0, 0, 0);
    // Hidden until ShowLoadFailure shows it; WindowProc acts on it only after a failure.
    m_quitButton.Create("Выйти из программы", WS_CHILD, ui::MakeRect(318, 408, 318 + 168, 408 + 24), this,
                        IDC_START_QUIT);
    const RECT bannerRects[4] = {ui::MakeRect(14, 81, 272, 247), ui::MakeRect(527, 81, 785, 247),
                                 ui::MakeRect(14, 258, 272, 424), ui::MakeRect(527, 258, 785, 424)};
    for (int i = 0; i < 4; ++i)
    {
        // A click then sends WM_COMMAND with the banner's id, which WindowProc turns into
        // OnBannerClicked.
        m_banners[i].m_clickSendsCommand = true;
        m_banners[i].Create(bannerRects[i], this, kBannerIds[i], WS_CHILD);
    }

    CRgn region;
    BuildStartDialogRegion(region, kWidth, kHeight);
    // The region shape follows BuildStartDialogRegion for the same fixed size.
    SetWindowRgn(&region, TRUE);

    // Banner articles are written under the view's user folder, or under the common data folder
    // when there is no view.
    m_articlesDir = (m_pView ? m_pView->m_userDir : GetCommonDataDir()) + "\\articles";

    // The chooser holds the installed datasets; the view's active one is selected.
    if (m_pView)
        for (const InstalledDataset& d : m_pView->m_installedDatasets)
            m_datasetList.AddString(d.displayName.c_str());
    const int count = m_datasetList.GetCount();
    // An out-of-range active index, such as -1, falls back to the first entry.
    m_selectedIndex = m_pView ? m_pView->m_activeDataset : 0;
    if (m_selectedIndex < 0 || m_selectedIndex >= count)
        m_selectedIndex = 0;
    // An empty list is disabled, and the no-dataset branch below lets the user enter at once.
    if (count > 0)
        m_datasetList.SetCurSel(m_selectedIndex);
    else
        m_datasetList.EnableWindow(FALSE);

    const InstalledDataset* ds = m_pView ? m_pView->ActiveDataset() : nullptr;
    SetDateText(ds ? ds->dataDate : std::string());
    // Progress the map view reported before the controls existed was kept in m_pendingProgress and
    // is shown now.
    if (!m_pendingProgress.empty())
        SetProgressText(m_pendingProgress);
    // From here on, OnLoading and OnLoaded update the controls directly.
    m_initialised = true;

    if (count == 0)
    {
        // Nothing to load: the program opens without a dataset and says so.
        SetProgressText("Нет установленных городов");
        // m_loaded lets OnOK close the dialog with IDOK although nothing was loaded.
        m_loaded = true;
        ShowEnterButton(true);
        return TRUE;
    }
    timeline::Mark("start dialog: set up");
    StartLoading(m_selectedIndex);
    return TRUE;
}

void CStartDlg::SetDateText(const std::string& date)
{
    // An empty date clears the label instead of showing the prefix alone.
    m_dateLabel.SetWindowText(date.empty() ? std::string() : "Версия от: " + FormatDateDMY(date));
    m_dateLabel.Invalidate();
}

void CStartDlg::SetProgressText(const std::string& text)
{
    m_progressLabel.SetWindowText(text);
    m_progressLabel.Invalidate();
}

void CStartDlg::ShowEnterButton(bool show)
{
    m_enterButton.ShowWindow(show ? SW_SHOW : SW_HIDE);
    // The Enter button and the progress label overlap, so only one of them is shown at a time.
    m_progressLabel.ShowWindow(show ? SW_HIDE : SW_SHOW);
    if (show)
        m_enterButton.SetFocus();
}

void CStartDlg::StartLoading(int index)
{
    // An index outside the installed list is ignored, leaving the current load state as it was.
    if (!m_pView || index < 0 || size_t(index) >= m_pView->m_installedDatasets.size())
        return;
    const std::string id = m_pView->m_installedDatasets[size_t(index)].datasetId;
    m_loadingId = id;
    // Per-choice state starts over, so that the flags of an earlier dataset cannot offer Enter for
    // this one.
    m_mapLoaded = m_databaseOpened = m_databaseCheckRunning = false;
    m_mapFailure.clear();
    ++m_databaseCheckNumber; // a check still running for the previous choice is dropped
    // A load still running for the previous choice ends here: its events are dropped.
    m_pView->m_mapView.EndLoadWatch();
    // GUI-thread mode: the database is opened first, with Missing passed as the checked value, and
    // a failure stops here before any map loads.
    if (!checkDatabaseOnWorker)
    {
        OpenCheckedDatabase(CDBWrapper::OpenFailure::Missing);
        if (m_failed)
            return;
    }
    // The watch is started before LoadMap, so the load's events reach this dialog.
    m_pView->m_mapView.BeginLoadWatch(this);
    if (!m_pView->LoadMap(id))
    {
        // m_databaseCheckRunning is still false here, so the failure is shown at once rather than
        // held for a check.
        OnMapLoadFailed("Карта города не найдена.");
        return;
    }
    timeline::Mark("start dialog: map load started");
    if (!checkDatabaseOnWorker)
        return;
    // The check reads a large city's file for a second or more: off the GUI thread.
    const std::string path = IsPlainFileStem(id) ? m_pView->CityDbPath(id) : std::string();
    const HWND self = GetSafeHwnd();
    // Captured with the result: WindowProc drops a result whose number no longer matches the
    // current choice.
    const WPARAM number = m_databaseCheckNumber;
    m_databaseCheckRunning = true;
    // The worker captures only the path, the window handle and the number, never this, so a late
    // thread reads no dialog member.
    m_databaseChecks.emplace_back(
        [path, self, number]
        {
            const CDBWrapper::OpenFailure result =
                path.empty() ? CDBWrapper::OpenFailure::Missing : CDBWrapper::CheckCityDatabase(path);
            ::PostMessage(self, WM_START_DATABASE_CHECKED, number, LPARAM(result));
        });
}

void CStartDlg::OpenCheckedDatabase(CDBWrapper::OpenFailure checked)
{
    // Both callers have already checked m_pView; the view is given the worker's verdict on the
    // file.
    m_pView->OpenDatabase(m_loadingId, checked);
    timeline::Mark("start dialog: database opened");
    // Banners are rebuilt for each opened dataset, before the open result is checked.
    FillStartBanners();
    timeline::Mark("start dialog: banners shown");
    if (const std::string failure = m_pView->DatasetOpenFailure(); !failure.empty())
    {
        // The map started for it reports nothing more.
        m_pView->m_mapView.EndLoadWatch();
        ShowLoadFailure("База данных повреждена", failure);
        return;
    }
    m_databaseOpened = true;
    // A map failure held while the check ran is reported now that the database has opened.
    if (!m_mapFailure.empty())
    {
        OnMapLoadFailed(m_mapFailure);
        return;
    }
    // Enter is offered only if the map has already loaded; otherwise OnLoaded offers it later.
    OfferEnterWhenReady();
}

void CStartDlg::FillStartBanners()
{
    std::list<CTextPair> banners;
    if (m_pView)
        m_pView->GetStartupBanners(banners);
    // Articles of an earlier dataset are removed first, so a hand cursor appears only over this
    // dataset's articles.
    DeleteFilesInFolder(m_articlesDir);
    int n = 1;
    // n counts every banner, even one without article text, so file k.chm always belongs to banner
    // k.
    for (const CTextPair& b : banners)
    {
        if (!b.second.empty())
            WriteStringToFile(b.second, m_articlesDir + "\\" + std::to_string(n) + ".chm");
        ++n;
    }
    for (CPictureEx& p : m_banners)
    {
        p.Stop();
        p.ShowWindow(SW_HIDE);
    }
    int i = 0;
    for (const CTextPair& b : banners)
    {
        // At most four banners are shown; any further ones are not displayed.
        if (i == 4)
            break;
        m_banners[i].ShowWindow(SW_SHOW);
        m_banners[i].LoadFromBuffer(b.first);
        m_banners[i].StartAnimation();
        ++i;
    }
    for (int k = 1; k <= 4; ++k)
    {
        m_banners[k - 1].m_handCursor = FileExists(m_articlesDir + "/" + std::to_string(k) + ".chm");
        m_banners[k - 1].SetCursorKind(m_banners[k - 1].m_handCursor ? 1 : 0);
    }
}

void CStartDlg::OnBannerClicked(int n)
{
    const std::string article = m_articlesDir + "/" + std::to_string(n) + ".chm";
    // A banner without an article file does nothing when clicked.
    if (FileExists(article))
        shell::ShellOpen(article);
}

void CStartDlg::OnLoading(std::string text)
{
    // The text is kept even before the controls exist, since ShowLoadProgress reads it later.
    m_loadingText = text;
    if (!m_initialised)
    {
        m_pendingProgress = text;
        return;
    }
    ShowLoadProgress();
    // Each report restarts the 100 ms timer that keeps the bar moving between reports.
    SetTimer(kProgressTimer, 100);
}

void CStartDlg::ShowLoadProgress()
{
    // The map loaded, its database still being checked: no bar.
    const bool databaseLeft = m_mapLoaded;
    // permille is -1, meaning no bar and no percentage, once the map has loaded or while there is
    // no engine. For example, 473 appends ": 47 %".
    const int permille = !databaseLeft && m_pView && m_pView->m_mapView.m_pEngine
                             ? m_pView->m_mapView.m_pEngine->LoadProgress()
                             : -1;
    // Enter pressed early: the label says what entering waits for.
    std::string text = databaseLeft ? std::string(m_enterWhileLoading ? "Дождитесь проверки базы данных"
                                                                      : "Проверка базы данных")
                       : m_enterWhileLoading ? std::string("Дождитесь загрузки карты")
                                             : m_loadingText;
    if (permille >= 0)
        text += ": " + std::to_string(permille / 10) + " %";
    m_progressLabel.m_bold = m_enterWhileLoading;
    m_progressLabel.m_permille = permille;
    // The label is also rewritten whenever a bar is drawn: 473 and 478 both read 47 %, yet the bar
    // moves.
    if (text != m_progressLabel.GetWindowText() || permille >= 0)
        SetProgressText(text);
}

void CStartDlg::OnLoaded(std::string)
{
    timeline::Mark("start dialog: map loaded");
    // The flag is kept even before the controls exist; only an initialised dialog goes on to offer
    // Enter.
    m_mapLoaded = true;
    if (m_initialised)
        OfferEnterWhenReady();
}

void CStartDlg::OfferEnterWhenReady()
{
    // Nothing is offered after a failure; a map still loading waits for OnLoaded.
    if (m_failed || !m_mapLoaded)
        return;
    if (!m_databaseOpened)
    {
        ShowLoadProgress(); // the label says that the database is being checked
        return;
    }
    // With both parts ready, the timer, the bold hint and the bar are cleared and the Enter button
    // replaces the label.
    KillTimer(kProgressTimer);
    m_enterWhileLoading = false;
    m_progressLabel.m_bold = false;
    m_progressLabel.m_permille = -1;
    m_loaded = true;
    m_quitButton.ShowWindow(SW_HIDE);
    ShowEnterButton(true);
    // The start page of this map's dataset is given while the user looks at the dialog.
    if (m_pView)
        m_pView->PostMessage(WM_VIEW_PREPARE_START, 1, 0);
    // The informational request arms a 5 s toolkit timer that is not cancelled when the dialog is
    // destroyed before it fires (Enter right after the load): the persistent hint has no timer.
    if (auto* native = dynamic_cast<wxTopLevelWindow*>(GetNative()); native && native->IsShownOnScreen())
        native->RequestUserAttention(wxUSER_ATTENTION_ERROR);
}

void CStartDlg::OnMapLoadFailed(const std::string& reason)
{
    // A damaged database is what is reported, as when it was checked before
    // the map started loading: a map failure waits for the check.
    if (m_databaseCheckRunning && !m_databaseOpened)
    {
        // The reason is kept, and OpenCheckedDatabase reports it once the database opens; a
        // damaged database is reported instead.
        m_mapFailure = reason;
        return;
    }
    ShowLoadFailure("Карта не загружена", reason);
}

void CStartDlg::ShowLoadFailure(const std::string& label, const std::string& reason)
{
    KillTimer(kProgressTimer);
    m_enterWhileLoading = false;
    m_progressLabel.m_bold = false;
    m_progressLabel.m_permille = -1;
    m_loaded = false;
    // m_failed blocks later check results, timer updates and Enter until ChooseDataset clears it.
    m_failed = true;
    m_progressLabel.m_textColour = 0x2020B0;
    SetProgressText(label);
    ShowEnterButton(false);
    m_quitButton.ShowWindow(SW_SHOW);
    // m_quietFailure suppresses only the message box; the red label and the quit button still
    // appear.
    if (!m_quietFailure)
        MessageBox(m_hWnd, (reason + "\nВыберите другой город в списке или выйдите из программы.").c_str(),
                   kProgramName, MB_OK | MB_ICONERROR);
}

void CStartDlg::ChooseDataset(int index)
{
    if (!m_pView || index < 0 || size_t(index) >= m_pView->m_installedDatasets.size())
        return;
    m_datasetList.SetCurSel(index);
    m_quitButton.ShowWindow(SW_HIDE);
    // A new choice clears the failed and loaded states and hides Enter, so only the new load can
    // offer it.
    m_failed = false;
    m_loaded = false;
    ShowEnterButton(false);
    m_selectedIndex = index;
    SetDateText(m_pView->m_installedDatasets[size_t(index)].dataDate);
    // The previous database is closed before the view's active index moves to the new choice.
    m_pView->CloseDatabase();
    m_pView->m_activeDataset = index;
    StartLoading(index);
}

void CStartDlg::OnOK()
{
    if (!m_loaded)
    {
        // The map is still loading (or failed): nothing is entered. While it
        // loads, the label says that Enter waits for it.
        timeline::Mark("start dialog: enter while the map loads");
        // The first early press switches the label to the bold waiting hint; further presses
        // change nothing.
        if (!m_failed && m_initialised && !m_enterWhileLoading)
        {
            m_enterWhileLoading = true;
            ShowLoadProgress();
        }
        return;
    }
    timeline::Mark("start dialog: enter");
    // The articles written for the banners are removed when the user enters.
    DeleteFilesInFolder(m_articlesDir);
    EndDialog(IDOK);
}

void CStartDlg::OnCancel()
{
    // The dialog cannot be cancelled; only a failed load lets the user quit.
}

LRESULT CStartDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_START_DATABASE_CHECKED:
        // A result for an earlier choice, or one arriving after a failure, is dropped but still
        // handled.
        if (wp == m_databaseCheckNumber && !m_failed && m_pView)
        {
            m_databaseCheckRunning = false;
            OpenCheckedDatabase(CDBWrapper::OpenFailure(lp));
        }
        return 0;
    case WM_TIMER:
        if (wp == kProgressTimer)
        {
            // Updates stop once loading has ended or failed; the timer itself is killed in
            // OfferEnterWhenReady and ShowLoadFailure.
            if (!m_loaded && !m_failed)
                ShowLoadProgress();
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        // With no DC nothing is painted, yet the erase is still reported as done.
        if (auto* dc = reinterpret_cast<CDC*>(wp))
        {
            RECT rc;
            GetClientRect(&rc);
            dc->FillSolidRect(rc, kStartDialogFace);
            CBitmap back;
            if (back.LoadBitmap(IDB_START_BACKGROUND))
                dc->DrawBitmap(back, 0, 18);
        }
        return 1;
    case WM_COMMAND:
    {
        const UINT id = LOWORD(wp);
        if (id == IDC_START_DATASETS && HIWORD(wp) == CBN_SELCHANGE)
        {
            ChooseDataset(m_datasetList.GetCurSel());
            return 0;
        }
        if (id == IDC_START_QUIT)
        {
            // Quit acts only after a failure, when its button is visible; at any other time the
            // command is ignored.
            if (m_failed)
            {
                DeleteFilesInFolder(m_articlesDir);
                EndDialog(IDCANCEL);
            }
            return 0;
        }
        // Banner index n maps to article n + 1, matching the file numbers FillStartBanners writes.
        for (int n = 0; n < 4; ++n)
            if (id == kBannerIds[n])
            {
                OnBannerClicked(n + 1);
                return 0;
            }
        break;
    }
    default:
        break;
    }
    return CDialog::WindowProc(msg, wp, lp);
}
