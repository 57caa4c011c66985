// The program run from a program folder, with a home and a data folder, whose
// names hold characters that Windows-1251 lacks ("josé/日本"): it lists the
// demo city it finds beside itself, loads its map, finds its firms and names
// the pictures of its pages by paths that lead to their files.
//
// The test program copies itself into such a folder and runs the journey
// there in a child of its own, with the home and the data folder under it.
#include <gtest/gtest.h>

#include "app/MainFrame.h"
#include "app/tests/JourneyKit.h"
#include "core/Helpers.h"
#include "engine/cEngine.h"
#include "engine/include/Engine.h"
#include "infopanel/HTMLControlTarvix.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"
#include "platform/base/pathtext.h"
#include "platform/base/process.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "view/ChildView.h"
#include "view/DatasetProfile.h"

#include <wx/textctrl.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace journey;

namespace
{
std::string U8(std::u8string_view s)
{
    return std::string(s.begin(), s.end());
}

// "josé/日本" as the file system holds it (UTF-8).
const std::string kFolder = U8(u8"josé/日本");
constexpr const char* kChildFlag = "TARVIX_PATHS_CHILD";
constexpr const char* kTestName = "program_paths_gui_tests";

// Types a text into a field as the keyboard would leave it.
void Type(CACEdit& field, const std::string& text)
{
    field.FocusText();
    auto* t = dynamic_cast<wxTextCtrl*>(field.TextBox().GetNative());
    ASSERT_NE(t, nullptr);
    t->SetValue(ui::Wx(text));
    t->SetInsertionPointEnd();
}
} // namespace

// The parent: the folders and the child.
TEST(ProgramPaths, RunsFromFoldersNamedOutsideWindows1251)
{
    if (!Env(kChildFlag).empty())
        GTEST_SKIP() << "the child runs the journey";
    const std::string root = Env("TARVIX_TEST_TMP") + "/" + kFolder;
    const std::string program = root + "/program", home = root + "/home";
    ASSERT_TRUE(paths::MakeDirectories(program));
    ASSERT_TRUE(paths::MakeDirectories(home));
    const std::string self = program + "/" + kTestName;
    if (::link((ExeDir() + "/" + kTestName).c_str(), self.c_str()) != 0)
        std::filesystem::copy_file(ExeDir() + "/" + kTestName, self);
    // The data folder comes from the home folder; settings beside it.
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("TARVIX_COMMON_DATA");
    ::setenv("TARVIX_REGISTRY_DIR", (root + "/registry").c_str(), 1);
    ::setenv(kChildFlag, "1", 1);

    process::StartInfo start;
    start.program = self;
    start.args = {"--gtest_filter=ProgramPathsJourney.*"};
    start.workDir = program;
    process::CProcess child;
    ASSERT_TRUE(child.Start(start)) << child.Error();
    const process::CProcess::WaitResult ended = child.Wait(240000);
    if (ended != process::CProcess::WaitResult::Exited)
        child.Terminate();
    ::unsetenv(kChildFlag);
    ASSERT_EQ(ended, process::CProcess::WaitResult::Exited) << "the journey did not end";
    EXPECT_EQ(child.ExitCode(), 0) << "the journey failed (its output is above)";
    // The program made its data folder in the home folder, under the very name.
    const std::string data = home + "/.local/share/Tarvix2";
    EXPECT_TRUE(paths::IsDirectory(data + "/Photos"));
    EXPECT_TRUE(paths::IsRegularFile(data + "/user.db3"));
    EXPECT_TRUE(paths::IsDirectory(root + "/registry"));
}

using ProgramPathsJourney = journey::ProgramTest;

// The child: the program from the folder it was copied into.
TEST_F(ProgramPathsJourney, ListsTheDemoCityLoadsItAndFindsFirms)
{
    if (Env(kChildFlag).empty())
        GTEST_SKIP() << "run by ProgramPaths.RunsFromFoldersNamedOutsideWindows1251";
    ASSERT_NE(dir.find(kFolder), std::string::npos) << dir;
    ASSERT_TRUE(EnterProgramFolder(Data::Own));
    // Every folder as the system names it: no character lost on the way.
    EXPECT_EQ(GetExeDir(), dir);
    EXPECT_EQ(GetCommonDataDir(), Env("HOME") + "/.local/share/Tarvix2");
    const std::vector<InstalledDataset> found = FindBundledDatasets(GetExeDir());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].datasetId, "krasnobor");
    EXPECT_EQ(found[0].displayName, "Краснобор");

    // Nothing installed: the program lists what it finds beside itself.
    ASSERT_TRUE(StartOnInstalled());
    Script main;
    std::string seen; // the pictures of the page last read
    main.onTimeout = [&]
    {
        if (!seen.empty())
            ADD_FAILURE() << "the pictures last seen:\n" << seen;
        frame->SendMessage(WM_CLOSE);
    };
    main.steps = {
        {"info panel ready", [&] { return view->m_pageReady.load(); }},
        {"map drawn", [&] { return view->m_mapView.FramesPresented() > 0; }},
        {"demo city listed and loaded",
         [&]
         {
             EXPECT_EQ(view->GetActiveDatasetId(), "krasnobor");
             EXPECT_TRUE(view->m_db.IsOpen());
             EXPECT_EQ(view->m_db.GetMainCityName(), "Краснобор");
             EXPECT_TRUE(view->m_mapView.m_pEngine && view->m_mapView.m_pEngine->IsMapLoaded());
             return true;
         }},
        {"search the whole city",
         [&]
         {
             Type(view->m_whatEdit, "кафе");
             view->m_whatEdit.HideList(true);
             view->SendMessage(WM_COMMAND, 32903, 0);
             return true;
         }},
        {"firms listed",
         [&]
         {
             if (!view->m_pageReady.load() || view->m_modeCounts[PanelSearch] < 1)
                 return false;
             EXPECT_NE(view->m_modePages[PanelSearch].Text().find("Кафе Ромашка"), std::string::npos);
             return true;
         }},
        {"the page's pictures lead to their files",
         [&]
         {
             // The list page names its pictures (the firms' banners in the
             // data folder under the home folder) by encoded paths that lead
             // to the files. The control may still hold the page before it,
             // or replace its page while it is read: then the next run looks
             // again, until the step's time-out.
             dom::DocumentPtr doc = Doc(view->m_infoPanel);
             dom::CollectionPtr images = doc ? doc->images() : nullptr;
             if (!images)
                 return false;
             std::vector<std::string> named;
             seen.clear();
             for (long i = 0; i < images->length(); ++i)
             {
                 std::u16string src;
                 if (dom::ElementPtr img = images->item(i); !img || !img->getAttribute(u"src", src))
                     return false; // the page was replaced
                 seen += cp1251::FromUtf16(src) + "\n";
                 std::string path = paths::FromUrlPath(cp1251::FromUtf16(src));
                 if (path.rfind("file://", 0) == 0)
                     path = path.substr(7);
                 if (!path.empty() && path[0] == '/')
                     named.push_back(path);
             }
             if (named.empty())
                 return false;
             for (const std::string& path : named)
             {
                 EXPECT_NE(path.find(kFolder), std::string::npos) << path;
                 EXPECT_TRUE(paths::IsRegularFile(path)) << path;
             }
             return true;
         }},
        {"paint", Pause(1500)},
        {"screenshot",
         [&]
         {
             Screenshot("paths_outside_1251.png");
             return true;
         }},
        CloseStep(*frame),
    };
    RunAndExit(main);
    EXPECT_TRUE(messages.empty()) << testing::PrintToString(messages);
}
