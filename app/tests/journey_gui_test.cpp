// The whole start-up of the program in-process on the demo city: the start
// dialog with its chooser, banners and load, a dataset switch, a map set that
// fails to load, entering the program, the main frame with the map drawn and
// the information panel ready, a switch through the main window's chooser,
// a city database found damaged refused with the town shown before kept whole,
// and closing with the settings written.
//
// The test program lives in its own program folder (build/journey) that links
// the real one's pieces, so the program finds its data beside itself.
#include <gtest/gtest.h>

#include "core/ProgramName.h"

#include "app/tests/JourneyKit.h"
#include "app/FrameRules.h"
#include "app/MainFrame.h"
#include "app/StartDlg.h"
#include "app/Tarvix2App.h"
#include "core/Helpers.h"
#include "platform/base/paths.h"
#include "platform/base/registry.h"
#include "platform/ui/controls.h"
#include "view/ChildView.h"
#include "engine/cEngine.h"
#include "engine/include/Engine.h"

#include <glib.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace journey;

namespace
{
// Pixels of a picture that differ from its most frequent colour.
int NonBackgroundPixels(const CBitmap& bmp)
{
    if (!bmp.Wx())
        return 0;
    // One conversion for the whole picture: a pixel read converts it each time.
    return journey::NonBackgroundPixels(bmp.Wx()->ConvertToImage());
}

// Criticals of the toolkit (a call on a destroyed widget, a bad cast) are faults of the program.
std::vector<std::string> g_toolkitCriticals;

void CountCritical(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer)
{
    g_toolkitCriticals.push_back(std::string(domain ? domain : "") + ": " + (message ? message : ""));
}

void WatchToolkitCriticals()
{
    const auto levels = GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
    for (const char* domain : {"Gtk", "Gdk", "GLib-GObject", "GLib"})
        g_log_set_handler(domain, levels, CountCritical, nullptr);
}

} // namespace

using ProgramJourney = journey::ProgramTest;

TEST_F(ProgramJourney, StartsOnTheDemoCityEntersSwitchesAndClosesWritingTheSettings)
{
    std::string secondId;
    ASSERT_TRUE(EnterProgramFolder(Data::Own));
    AddSecondTownAndBrokenSet(dir, secondId);
    if (HasFatalFailure())
        return;
    // A dataset whose city database was cut short (its map files are whole).
    {
        const std::string whole = ReadFileToString(paths::FromOs(dir + "/data/krasnobor.db3"));
        ASSERT_GT(whole.size(), 8192u);
        ASSERT_TRUE(
            WriteStringToFile(whole.substr(0, whole.size() / 2), paths::FromOs(dir + "/data/cutshort.db3")));
        for (const char* ext : {".map", ".lst"})
            ASSERT_EQ(
                ::symlink((dir + "/data/krasnobor" + ext).c_str(), (dir + "/data/cutshort" + ext).c_str()),
                0);
    }
    ASSERT_EQ(GetExeDir(), paths::FromOs(dir));
    WatchToolkitCriticals();

    // Three datasets: the demo city, another town of its map set, and one that cannot load.
    ASSERT_TRUE(
        profile::WriteText(profile::kInstalledDatasets, "Красноборск#krasnobor#2010.10.20#krasnobor%"
                                                        "Соседний#" +
                                                            secondId +
                                                            "#2011.02.03#second%"
                                                            "Сломанный#broken#2012.01.01#broken%"
                                                            "Обрезанный#cutshort#2013.01.01#cutshort"));
    std::vector<std::string> captions;
    ui::SetMessageBoxHook(
        [&](const std::string& text, const std::string& caption, UINT)
        {
            messages.push_back(text);
            captions.push_back(caption);
            return IDOK;
        });

    Script start;
    CStartDlg* dlg = nullptr;
    wxFrame* other = nullptr;
    int bannersExpected = 0;
    start.onTimeout = [&]
    {
        if (CStartDlg* d = CStartDlg::Active())
        {
            d->m_failed = true;
            d->SendMessage(WM_COMMAND, 35018, 0);
        }
    };
    start.steps = {
        {"start dialog shown",
         [&]
         {
             dlg = CStartDlg::Active();
             return dlg && dlg->m_initialised && dlg->IsWindowVisible();
         }},
        {"chooser, date and progress",
         [&]
         {
             EXPECT_EQ(dlg->m_datasetList.GetCount(), 4);
             EXPECT_EQ(dlg->m_datasetList.GetCurSel(), 0);
             EXPECT_EQ(dlg->m_dateLabel.GetWindowText(), "Версия от: 20.10.2010");
             if (!dlg->m_loaded)
             {
                 EXPECT_FALSE(dlg->m_enterButton.IsWindowVisible());
                 // Enter before the map has loaded enters nothing; the label says why.
                 dlg->SendMessage(WM_COMMAND, IDOK, 0);
                 EXPECT_TRUE(CStartDlg::Active() == dlg);
                 if (!dlg->m_loaded)
                 {
                     // It waits for the map or, once the map has loaded, for the database check.
                     const std::string label = dlg->m_progressLabel.GetWindowText();
                     EXPECT_EQ(label.rfind(dlg->m_mapLoaded ? "Дождитесь проверки базы данных"
                                                            : "Дождитесь загрузки карты",
                                           0),
                               0u)
                         << label;
                     EXPECT_TRUE(dlg->m_progressLabel.m_bold);
                 }
             }
             return true;
         }},
        {"first map loaded", [&] { return dlg->m_loaded; }},
        {"enter button and banners",
         [&]
         {
             // The banners come from the city database, open once Enter is offered.
             std::list<CTextPair> banners;
             dlg->m_pView->GetStartupBanners(banners);
             bannersExpected = int(std::min<size_t>(4, banners.size()));
             EXPECT_GT(bannersExpected, 0);
             EXPECT_TRUE(dlg->m_enterButton.IsWindowVisible());
             EXPECT_FALSE(dlg->m_progressLabel.IsWindowVisible());
             int shown = 0;
             for (CPictureEx& b : dlg->m_banners)
                 shown += b.IsWindowVisible() ? 1 : 0;
             EXPECT_EQ(shown, bannersExpected);
             EXPECT_TRUE(dlg->m_pView->m_mapView.m_pEngine->IsMapLoaded());
             return true;
         }},
        {"paint", Pause(700)},
        {"screenshot",
         [&]
         {
             Screenshot("start_dialog.png");
             return true;
         }},
        {"choose the second dataset",
         [&]
         {
             // Its database opened and checked before its map starts loading (the earlier way).
             CStartDlg::checkDatabaseOnWorker = false;
             dlg->ChooseDataset(1);
             EXPECT_FALSE(dlg->m_loaded);
             EXPECT_FALSE(dlg->m_enterButton.IsWindowVisible());
             EXPECT_EQ(dlg->m_dateLabel.GetWindowText(), "Версия от: 03.02.2011");
             EXPECT_EQ(dlg->m_pView->m_activeDataset, 1);
             return true;
         }},
        {"second map loaded", [&] { return dlg->m_loaded; }},
        {"choose the cut-short database",
         [&]
         {
             CStartDlg::checkDatabaseOnWorker = true;
             EXPECT_TRUE(dlg->m_pView->m_db.IsOpen());
             EXPECT_EQ(dlg->m_pView->m_datasetName, secondId);
             messages.clear();
             dlg->ChooseDataset(3);
             return true;
         }},
        {"cut-short database refused",
         [&]
         {
             if (!dlg->m_failed)
                 return false;
             EXPECT_EQ(messages.size(), 1u);
             if (!messages.empty())
             {
                 EXPECT_NE(messages.back().find("Файл базы данных города повреждён."), std::string::npos)
                     << messages.back();
             }
             EXPECT_FALSE(dlg->m_loaded);
             EXPECT_FALSE(dlg->m_pView->m_db.IsOpen());
             EXPECT_TRUE(dlg->m_quitButton.IsWindowVisible());
             // The label says what failed: the database, not the map.
             EXPECT_EQ(dlg->m_progressLabel.GetWindowText(), "База данных повреждена");
             return true;
         }},
        {"time for a late load event", Pause(1500)},
        {"still refused",
         [&]
         {
             EXPECT_TRUE(dlg->m_failed);
             EXPECT_FALSE(dlg->m_loaded);
             EXPECT_FALSE(dlg->m_enterButton.IsWindowVisible());
             // Again, checked on the GUI thread before its map starts loading.
             CStartDlg::checkDatabaseOnWorker = false;
             dlg->ChooseDataset(3);
             return true;
         }},
        {"refused alike when checked first",
         [&]
         {
             if (!dlg->m_failed)
                 return false;
             CStartDlg::checkDatabaseOnWorker = true;
             EXPECT_EQ(messages.size(), 2u);
             if (messages.size() == 2u)
             {
                 EXPECT_EQ(messages[0], messages[1]);
             }
             EXPECT_FALSE(dlg->m_loaded);
             EXPECT_FALSE(dlg->m_pView->m_db.IsOpen());
             EXPECT_TRUE(dlg->m_quitButton.IsWindowVisible());
             // The label says what failed: the database, not the map.
             EXPECT_EQ(dlg->m_progressLabel.GetWindowText(), "База данных повреждена");
             EXPECT_FALSE(dlg->m_enterButton.IsWindowVisible());
             return true;
         }},
        {"choose the broken dataset",
         [&]
         {
             messages.clear();
             dlg->ChooseDataset(2);
             return true;
         }},
        {"failure reported", [&] { return dlg->m_failed; }},
        {"failure shown",
         [&]
         {
             EXPECT_EQ(messages.size(), 1u);
             EXPECT_FALSE(dlg->m_loaded);
             EXPECT_TRUE(dlg->m_quitButton.IsWindowVisible());
             EXPECT_FALSE(dlg->m_enterButton.IsWindowVisible());
             // Enter still does nothing.
             dlg->SendMessage(WM_COMMAND, IDOK, 0);
             EXPECT_TRUE(CStartDlg::Active() == dlg);
             // The user turns to another window while the map loads: the dialog asks for attention.
             other = new wxFrame(nullptr, wxID_ANY, "other");
             other->Show();
             other->Raise();
             other->SetFocus();
             dlg->ChooseDataset(0);
             return true;
         }},
        {"demo city loaded again", [&] { return dlg->m_loaded; }},
        {"enter",
         [&]
         {
             EXPECT_FALSE(dlg->m_failed);
             other->Destroy();
             dlg->SendMessage(WM_COMMAND, IDOK, 0);
             return true;
         }},
    };
    start.Start(50);
    const bool started = TheApp().InitInstance();
    start.Stop();
    ASSERT_TRUE(started) << "failed at: " << start.failedStep;
    ASSERT_TRUE(start.Done());
    ASSERT_TRUE(TakeFrameAndView());

    EXPECT_TRUE(frame->IsWindowVisible());
    EXPECT_EQ(frame->GetWindowText(), BuildFrameTitle("Красноборск", "2010.10.20"));
    EXPECT_EQ(profile::GetInt(profile::kActiveDatasetIndex), 0);
    EXPECT_EQ(profile::GetInt(profile::kApplicationLook), 217);
    RECT rc;
    view->GetClientRect(&rc);
    EXPECT_GE(rc.right, 1100);
    // What was made while the start dialog waited is what Enter makes: the pop-ups, and the
    // start page and rubric tree of the dataset entered, not of one chosen in the dialog before.
    EXPECT_TRUE(view->m_popupsMade);
    EXPECT_TRUE(view->m_pFirmCardDlg && view->m_pCameraDlg && view->m_pReviewsDlg &&
                view->m_pUpdateReminderDlg);
    EXPECT_EQ(view->m_startPreparedFor, "krasnobor");
    {
        std::vector<RubricRecord> rubrics;
        view->m_db.GetRubricTree(rubrics);
        ASSERT_FALSE(rubrics.empty());
        ASSERT_EQ(view->m_rubrics.size(), rubrics.size());
        for (size_t i = 0; i < rubrics.size(); ++i)
            EXPECT_EQ(view->m_rubrics[i].name, rubrics[i].name);
        std::vector<FirmCard> firms;
        view->m_db.GetBannerFirms(firms);
        ASSERT_FALSE(firms.empty());
        for (const FirmCard& f : firms)
            EXPECT_NE(view->m_infoPanel.LastPage().find(f.name), std::string::npos) << f.name;
    }

    std::string secondPage;
    std::multimap<std::string, std::string> secondMarkers;
    int secondCity = -1;
    Script main;
    main.onTimeout = [&] { frame->SendMessage(WM_CLOSE); };
    main.steps = {
        // The start dialog went right after its map loaded: a toolkit timer it armed must not
        // outlive it (it fires 5 s later).
        {"start dialog's timers have run", Pause(5500)},
        {"info panel ready", [&] { return view->m_pageReady.load(); }},
        {"map drawn",
         [&] {
             return view->m_mapView.FramesPresented() > 0 &&
                    NonBackgroundPixels(view->m_mapView.Frame()) > 500;
         }},
        {"paint", Pause(1500)},
        {"screenshot",
         [&]
         {
             Screenshot("main_window.png");
             return true;
         }},
        {"switch through the chooser",
         [&]
         {
             view->PostMessage(WM_VIEW_DATASET_CHOSEN, ID_DATASET_CHOOSER, 1);
             return true;
         }},
        {"second dataset active",
         [&]
         {
             // The switch has ended when the choice is recorded.
             return profile::GetInt(profile::kActiveDatasetIndex) == 1;
         }},
        {"switch recorded",
         [&]
         {
             EXPECT_EQ(view->m_activeDataset, 1);
             EXPECT_TRUE(view->m_mapView.m_pEngine->IsMapLoaded());
             EXPECT_EQ(frame->GetWindowText(), BuildFrameTitle("Соседний", "2011.02.03"));
             EXPECT_EQ(view->m_datasetName, secondId);
             messages.clear();
             return true;
         }},
        {"second town's start page", [&] { return view->m_pageReady.load(); }},
        {"damaged database chosen",
         [&]
         {
             secondPage = view->m_infoPanel.LastPage();
             secondMarkers = view->m_markerFirms;
             secondCity = view->m_db.GetMainCityId();
             EXPECT_FALSE(secondMarkers.empty());
             EXPECT_FALSE(view->m_mapView.m_pEngine->impl()->markers.empty());
             view->PostMessage(WM_VIEW_DATASET_CHOSEN, ID_DATASET_CHOOSER, 3);
             return true;
         }},
        {"damaged database refused", [&] { return !messages.empty(); }},
        {"the second town stays whole",
         [&]
         {
             // Told once, and nothing of the town shown before has gone: its
             // database, map, markers, page, title and choice in the list.
             EXPECT_EQ(messages.size(), 1u);
             const std::string shown = messages.empty() ? std::string() : messages.back();
             EXPECT_NE(shown.find("Файл базы данных города повреждён."), std::string::npos) << shown;
             EXPECT_NE(shown.find("«Обрезанный»"), std::string::npos) << shown;
             EXPECT_NE(shown.find("«Соседний»"), std::string::npos) << shown;
             EXPECT_EQ(view->m_activeDataset, 1);
             EXPECT_EQ(profile::GetInt(profile::kActiveDatasetIndex), 1);
             EXPECT_TRUE(view->m_db.IsOpen());
             EXPECT_EQ(view->m_db.GetMainCityId(), secondCity);
             EXPECT_EQ(view->m_datasetName, secondId);
             EXPECT_TRUE(view->m_mapView.m_pEngine->IsMapLoaded());
             EXPECT_EQ(view->m_infoPanel.LastPage(), secondPage);
             EXPECT_EQ(view->m_markerFirms, secondMarkers);
             EXPECT_FALSE(view->m_mapView.m_pEngine->impl()->markers.empty());
             EXPECT_EQ(view->m_datasetButton.GetList().m_selectedIndex, 1);
             EXPECT_EQ(frame->GetWindowText(), BuildFrameTitle("Соседний", "2011.02.03"));
             // Its searches still find its firms.
             std::vector<FirmCard> firms;
             view->m_db.GetBannerFirms(firms);
             EXPECT_FALSE(firms.empty());
             return true;
         }},
        {"paint", Pause(700)},
        {"screenshot",
         [&]
         {
             Screenshot("damaged_dataset_refused.png");
             messages.clear();
             view->PostMessage(WM_VIEW_DATASET_CHOSEN, ID_DATASET_CHOOSER, 2);
             return true;
         }},
        {"broken dataset reported", [&] { return profile::GetInt(profile::kActiveDatasetIndex) == 2; }},
        // The last city's map and its markers go with it: the map view shows
        // the plain no-map picture (a line of text on black).
        {"map cleared",
         [&]
         {
             const SIZE size = view->m_mapView.Frame().GetSize();
             return size.cx > 0 && NonBackgroundPixels(view->m_mapView.Frame()) < size.cx * size.cy / 4 / 40;
         }},
        {"paint", Pause(700)},
        {"screenshot",
         [&]
         {
             Screenshot("broken_dataset.png");
             return true;
         }},
        {"program still runs",
         [&]
         {
             EXPECT_EQ(messages.size(), 1u);
             EXPECT_FALSE(view->m_mapView.m_pEngine->IsMapLoaded());
             EXPECT_TRUE(frame->IsWindowVisible());
             messages.clear();
             view->PostMessage(WM_VIEW_DATASET_CHOSEN, ID_DATASET_CHOOSER, 3);
             return true;
         }},
        {"damaged database refused again", [&] { return !messages.empty(); }},
        {"refusal shown",
         [&]
         {
             // Refused before the dataset without a map is left: no dataset
             // whose searches would find nothing.
             EXPECT_EQ(messages.size(), 1u);
             const std::string shown = messages.empty() ? std::string() : messages.back();
             EXPECT_NE(shown.find("Файл базы данных города повреждён."), std::string::npos) << shown;
             EXPECT_EQ(profile::GetInt(profile::kActiveDatasetIndex), 2);
             EXPECT_EQ(view->m_activeDataset, 2);
             EXPECT_NE(view->m_db.OpenError(), CDBWrapper::OpenFailure::Damaged);
             EXPECT_FALSE(view->m_mapView.m_pEngine->IsMapLoaded());
             Screenshot("damaged_dataset.png");
             view->PostMessage(WM_VIEW_DATASET_CHOSEN, ID_DATASET_CHOOSER, 0);
             return true;
         }},
        {"demo city active again",
         [&] {
             return profile::GetInt(profile::kActiveDatasetIndex) == 0 &&
                    view->m_mapView.m_pEngine->IsMapLoaded();
         }},
        journey::CloseStep(*frame),
    };
    RunAndExit(main);
    // The program's one name over every message it showed.
    EXPECT_GE(captions.size(), 3u);
    for (const std::string& caption : captions)
        EXPECT_EQ(caption, kProgramName);
    EXPECT_TRUE(g_toolkitCriticals.empty()) << g_toolkitCriticals.front();

    // The settings record was written when the frame went.
    const std::string positions = profile::GetText(profile::kInitialMapPosition);
    EXPECT_NE(positions.find("krasnobor;"), std::string::npos) << positions;
    EXPECT_EQ(profile::GetInt(profile::kActiveDatasetIndex), 0);
}
