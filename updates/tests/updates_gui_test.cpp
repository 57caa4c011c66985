// The update reminder over a map stand-in and the selection dialog with its
// download progress, on the live web view, against a loopback update server.
// Screenshots of the screen go to the test output folder.
#include "updates/UpdatePages.h"
#include "updates/UpdateReminderDlg.h"
#include "updates/UpdateSelectDlg.h"
#include "updates/tests/LoopbackServer.h"
#include "updates/tests/UpdateFixtures.h"

#include "platform/base/cp1251.h"
#include "platform/base/registry.h"
#include "platform/ui/tests/pump.h"
#include "platform/ui/tests/uitest.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <wx/app.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

namespace fs = std::filesystem;
using uitest::PumpUntil;

namespace
{
// Lets the web view paint (its first page takes longest), then saves the screen.
void Shot(const std::string& name)
{
    PumpUntil([] { return false; }, 2500);
    const std::string out = std::string(std::getenv("TARVIX_TEST_OUTPUT")) + "/updates_" + name + ".png";
    const std::string cmd = "import -window root '" + out + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Ends a modal run that a failed step left waiting for its user.
struct EndIfNotDriven
{
    CDialog& dlg;
    bool& driven;
    ~EndIfNotDriven()
    {
        if (!driven)
            dlg.PostMessage(WM_COMMAND, IDCANCEL, 0);
    }
};

dom::DocumentPtr DocOf(CHTMLControlTarvix& html)
{
    com::ComPtr<IDispatch> d = html.get_Document();
    return dom::AsDocument(d.Get());
}

dom::ElementPtr ById(CHTMLControlTarvix& html, const std::u16string& id)
{
    dom::DocumentPtr doc = DocOf(html);
    return doc ? doc->getElementById(id) : nullptr;
}

std::string Text(const dom::ElementPtr& e)
{
    return e ? cp1251::FromUtf16(e->innerText()) : std::string();
}

// The selection page's box of the city not installed yet (null when none).
dom::ElementPtr NewCityBox(CHTMLControlTarvix& html)
{
    dom::DocumentPtr doc = DocOf(html);
    auto inputs = doc->getElementsByTagName(u"INPUT");
    dom::ElementPtr cityBox;
    for (long i = 0; i < inputs->length(); ++i)
    {
        std::u16string type;
        if (inputs->item(i)->getAttribute(u"item_type", type) && type == u"dataset_new")
            cityBox = inputs->item(i);
    }
    return cityBox;
}

// The download's progress where the stalling city pack stops.
bool StalledHalfWay(CUpdateSelectDlg& dlg)
{
    return Text(ById(dlg.m_html, u"progress_info")).find("1.89 Мб из 3.39 Мб") != std::string::npos;
}

// A program pack and a new city on the server, the city stalling half way;
// this program at version 1.0 asking that server. Returns the city's bytes.
std::string ServeProgramAndStallingCity(LoopbackServer& server, const fixtures::SigningKey& key)
{
    const std::string program(400 * 1024, 'p'), city(3 * 1024 * 1024, 'c');
    LoopbackServer::Route slow{city};
    slow.stallAfter = 1536 * 1024; // half, then the server stalls
    fixtures::ServeProgramAndCity(server, key, program, slow);
    return city;
}

// A window where the map would be, on the visible screen.
class MapStandIn : public CWnd
{
public:
    MapStandIn()
    {
        uitest::Start();
        CreateEx(0, "Tarvix2", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, ui::MakeRect(40, 40, 1040, 740),
                 nullptr, 0);
        ui::RunFor(50);
    }
};

struct UpdatesGui : testing::Test
{
    fixtures::SigningKey key;

    void SetUp() override
    {
        uitest::Start();
        updates::SetPagesFolder(std::getenv("TARVIX_BIN_DIR"));
        // The class registry the build wrote, beside this test's update key.
        fixtures::InstallMachineKey(key);
        fs::copy_file(std::string(std::getenv("TARVIX_BIN_DIR")) + "/registry/classes.reg",
                      std::string(std::getenv("TARVIX_MACHINE_REGISTRY_DIR")) + "/classes.reg",
                      fs::copy_options::overwrite_existing);
    }
};
} // namespace

TEST_F(UpdatesGui, ReminderOverTheMap)
{
    MapStandIn map;
    CUpdateReminderDlg reminder(&map);
    ASSERT_TRUE(reminder.CreateReminder(&map));
    EXPECT_FALSE(reminder.IsWindowVisible());
    RECT owner;
    map.GetWindowRect(&owner);

    reminder.ShowReminder(8 | 2);
    ASSERT_TRUE(PumpUntil([&] { return bool(ById(reminder.m_html, u"remind_later")); }));
    RECT rc;
    reminder.GetWindowRect(&rc);
    EXPECT_EQ(RectWidth(rc), 540);
    EXPECT_EQ(RectHeight(rc), 130);
    EXPECT_EQ(rc.bottom, owner.bottom - 30);
    EXPECT_EQ(rc.left, owner.left + (RectWidth(owner) - 540) / 2);
    Shot("reminder_hard");

    reminder.ShowReminder(1);
    ASSERT_TRUE(PumpUntil(
        [&] { return Text(ById(reminder.m_html, u"remind_later")).size() > 0 && reminder.m_nHeight == 90; }));
    reminder.GetWindowRect(&rc);
    EXPECT_EQ(RectHeight(rc), 90);
    EXPECT_EQ(rc.bottom, owner.bottom - 70);
    Shot("reminder_soft");

    // "Remind me later" hides it and puts the next small reminder a week away.
    const std::time_t before = std::time(nullptr);
    ById(reminder.m_html, u"remind_later")->click();
    ASSERT_TRUE(PumpUntil([&] { return !reminder.IsWindowVisible(); }, 5000));
    const int64_t next = registry::GetProfileInt("", "NextUpdateTime", 0);
    EXPECT_GE(next, before + 604800);
    EXPECT_LE(next, std::time(nullptr) + 604800);

    reminder.ShowReminder(8);
    EXPECT_TRUE(reminder.IsWindowVisible());
    reminder.ShowReminder(0);
    EXPECT_FALSE(reminder.IsWindowVisible());
}

TEST_F(UpdatesGui, SelectionAndDownloadWithProgress)
{
    LoopbackServer server;
    const std::string city = ServeProgramAndStallingCity(server, key);

    MapStandIn frame;
    CUpdateSelectDlg dlg(&frame);
    dlg.PrepareRun();
    bool driven = false;
    wxTheApp->CallAfter(
        [&]
        {
            EndIfNotDriven guard{dlg, driven};
            // Stage 1: the program pack is offered checked, the new city unchecked.
            ASSERT_TRUE(PumpUntil([&] { return bool(ById(dlg.m_html, u"ok")); }));
            dom::ElementPtr cityBox = NewCityBox(dlg.m_html);
            ASSERT_TRUE(cityBox);
            EXPECT_FALSE(cityBox->checked());
            cityBox->click();
            ASSERT_TRUE(PumpUntil([&] { return cityBox->checked(); }, 5000));
            Shot("select");

            // Stage 2: the download runs; the second pack stalls half way.
            ById(dlg.m_html, u"ok")->click();
            ASSERT_TRUE(PumpUntil([&] { return StalledHalfWay(dlg); }, 20000))
                << Text(ById(dlg.m_html, u"progress_info"));
            EXPECT_EQ(ById(dlg.m_html, u"progress_bar")->style(u"width"), u"55%");
            Shot("download_progress");
            driven = true;
            ById(dlg.m_html, u"cancel")->click();
        });
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_TRUE(driven);
    EXPECT_EQ(dlg.m_nResult, 2);
    EXPECT_TRUE(dlg.m_bApplicationChosen);
    EXPECT_EQ(dlg.m_strApplicationVersion, "2.1");
    const std::string updatesDir = dlg.m_strUpdatesDir;
    EXPECT_EQ(dlg.m_strApplierCommandLine, updatesDir + "prog.zip");
    EXPECT_TRUE(fs::exists(updatesDir + "prog.zip"));
    EXPECT_FALSE(fs::exists(updatesDir + "newcity.t2data"));
    EXPECT_FALSE(fs::exists(updatesDir + "newcity.t2data.part"));

    // A run that completes ends by itself, with the dataset pack recorded.
    server.Set("/newcity.t2data", city);
    dlg.PrepareRun();
    bool drivenAgain = false;
    wxTheApp->CallAfter(
        [&]
        {
            EndIfNotDriven guard{dlg, drivenAgain};
            ASSERT_TRUE(PumpUntil([&] { return bool(ById(dlg.m_html, u"ok")); }));
            dom::ElementPtr cityBox = NewCityBox(dlg.m_html);
            ASSERT_TRUE(cityBox);
            EXPECT_FALSE(cityBox->checked());
            cityBox->click();
            ASSERT_TRUE(PumpUntil([&] { return cityBox->checked(); }, 5000));
            drivenAgain = true;
            ById(dlg.m_html, u"ok")->click();
        });
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_EQ(dlg.m_nResult, 1);
    ASSERT_EQ(dlg.m_downloadedDatasets.size(), 1u);
    EXPECT_EQ(dlg.m_downloadedDatasets[0].fileName, "newcity.t2data");
    EXPECT_EQ(fixtures::Read(updatesDir + "newcity.t2data"), city);
}

// Page calls wait for the web view by running the loop, where the worker's
// messages arrive. The end of a download that arrives while the progress is
// being written is what the page shows last, not the progress.
TEST_F(UpdatesGui, DownloadEndArrivingWhileProgressIsWrittenIsShownLast)
{
    LoopbackServer server;
    ServeProgramAndStallingCity(server, key);

    struct Case
    {
        const char* name;
        std::function<void(CUpdateSelectDlg&)> arrive;
        std::string info;
        std::u16string bar, button;
        intptr_t result;
    };
    const Case cases[] = {
        {"failure", [](CUpdateSelectDlg& d) { d.SendMessage(WM_DOWNLOAD_FAILED); }, "Загрузка прервана",
         u"55%", cp1251::ToUtf16("Закрыть"), 2},
        {"completion", [](CUpdateSelectDlg& d) { d.SendMessage(WM_DOWNLOAD_DONE); }, "1.89 Мб из 3.39 Мб",
         u"100%", cp1251::ToUtf16("Готово"), 1},
    };
    MapStandIn frame;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CUpdateSelectDlg dlg(&frame);
        dlg.PrepareRun();
        bool driven = false;
        wxTheApp->CallAfter(
            [&]
            {
                EndIfNotDriven guard{dlg, driven};
                ASSERT_TRUE(PumpUntil([&] { return bool(ById(dlg.m_html, u"ok")); }));
                dom::ElementPtr cityBox = NewCityBox(dlg.m_html);
                ASSERT_TRUE(cityBox);
                cityBox->click();
                ASSERT_TRUE(PumpUntil([&] { return cityBox->checked(); }, 5000));
                ById(dlg.m_html, u"ok")->click();
                ASSERT_TRUE(PumpUntil([&] { return StalledHalfWay(dlg); }, 20000));
                // The end arrives during the first page call of the progress
                // display: the source runs at the first turn of the loop.
                auto arrive = [](gpointer data) -> gboolean
                {
                    auto* both = static_cast<std::pair<const Case*, CUpdateSelectDlg*>*>(data);
                    both->first->arrive(*both->second);
                    return G_SOURCE_REMOVE;
                };
                std::pair<const Case*, CUpdateSelectDlg*> both{&c, &dlg};
                g_idle_add_full(G_PRIORITY_HIGH, arrive, &both, nullptr);
                dlg.SendMessage(WM_DOWNLOAD_PROGRESS);
                EXPECT_NE(Text(ById(dlg.m_html, u"progress_info")).find(c.info), std::string::npos)
                    << Text(ById(dlg.m_html, u"progress_info"));
                EXPECT_EQ(ById(dlg.m_html, u"progress_bar")->style(u"width"), c.bar);
                EXPECT_EQ(ById(dlg.m_html, u"cancel")->value(), c.button);
                driven = true;
                if (dlg.GetSafeHwnd() && dlg.IsWindowVisible())
                    ById(dlg.m_html, u"cancel")->click();
            });
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_TRUE(driven);
    }
}
