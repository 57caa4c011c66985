// The updates in the running program, in-process on the demo city: the hourly
// check finds a signed plan on a loopback server and the reminder shows over
// the map; the install command opens the selection dialog from the view, and
// closing it asks the update thread for a fresh check.
#include "app/MainFrame.h"
#include "app/Tarvix2App.h"
#include "app/tests/JourneyKit.h"
#include "core/Helpers.h"
#include "platform/base/registry.h"
#include "platform/dom/dom.h"
#include "platform/ui/controls.h"
#include "updates/UpdateMessages.h"
#include "updates/UpdateReminderDlg.h"
#include "updates/UpdateSelectDlg.h"
#include "updates/tests/LoopbackServer.h"
#include "updates/tests/UpdateFixtures.h"
#include "view/ChildView.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace journey;

using UpdatesInTheProgram = journey::ProgramTest;

TEST_F(UpdatesInTheProgram, CheckRemindsOverTheMapAndTheDialogRunsFromTheView)
{
    ASSERT_TRUE(EnterProgramFolder(Data::Built));

    // The machine-wide values the build wrote, with this test's update key.
    const std::string machine = Env("TARVIX_TEST_TMP") + "/machine-registry";
    fs::create_directories(machine);
    for (const auto& e : fs::directory_iterator(Env("TARVIX_BIN_DIR") + "/registry"))
        fs::copy_file(e.path(), machine + "/" + e.path().filename().string(),
                      fs::copy_options::overwrite_existing);
    fixtures::SigningKey key;
    fixtures::InstallMachineKey(key);

    LoopbackServer server;
    // A newer program reminds; a new city is only offered in the dialog.
    const std::string program(64 * 1024, 'p'), city(64 * 1024, 'c');
    fixtures::ServeProgramAndCity(server, key, program, LoopbackServer::Route{city});

    ASSERT_TRUE(StartOnDemoCity());

    int plansBeforeDialog = 0;
    Script main;
    main.onTimeout = [&]
    {
        ADD_FAILURE() << "plan requests: " << server.Requests("/UpdatePlan.txt")
                      << ", signature requests: " << server.Requests("/UpdatePlan.txt.sig")
                      << ", reminder: " << bool(view->m_updateReminder);
        if (CUpdateSelectDlg* dlg = CUpdateSelectDlg::Active())
            dlg->PostMessage(WM_COMMAND, IDCANCEL, 0);
        frame->PostMessage(WM_CLOSE);
    };
    main.steps = {
        {"reminder over the map",
         [&] { return view->m_updateReminder && view->m_updateReminder->IsWindowVisible(); }},
        {"reminder placed",
         [&]
         {
             RECT map, rc;
             view->m_mapView.GetWindowRect(&map);
             view->m_updateReminder->GetWindowRect(&rc);
             EXPECT_GE(rc.left, map.left);
             EXPECT_LE(rc.right, map.right);
             EXPECT_LT(rc.bottom, map.bottom);
             EXPECT_GT(rc.top, map.top);
             return true;
         }},
        {"reminder page loaded",
         [&]
         {
             dom::DocumentPtr doc = Doc(view->m_updateReminder->m_html);
             return doc && doc->getElementById(u"remind_later");
         }},
        {"paint", Pause(1500)},
        {"screenshot",
         [&]
         {
             Screenshot("program_update_reminder.png");
             plansBeforeDialog = server.Requests("/UpdatePlan.txt");
             EXPECT_GE(plansBeforeDialog, 1);
             view->PostMessage(WM_COMMAND, ID_INSTALL_UPDATES, 0);
             return true;
         }},
        {"selection dialog open",
         [&] { return CUpdateSelectDlg::Active() && !view->m_updateReminder->IsWindowVisible(); }},
        {"dialog shows its plan", Pause(2500)},
        {"dialog screenshot",
         [&]
         {
             Screenshot("program_update_select.png");
             CUpdateSelectDlg* dlg = CUpdateSelectDlg::Active();
             EXPECT_TRUE(dlg);
             if (dlg)
                 dlg->PostMessage(WM_COMMAND, IDCANCEL, 0);
             return true;
         }},
        {"dialog closed", [&] { return !frame->m_updateDialogOpen; }},
        // The check after the dialog runs on the update thread: the plan is asked for again.
        {"plan checked again", [&] { return server.Requests("/UpdatePlan.txt") > plansBeforeDialog; }},
        {"reminder back", [&] { return view->m_updateReminder->IsWindowVisible(); }},
        journey::CloseStep(*frame),
    };
    RunAndExit(main);
}
