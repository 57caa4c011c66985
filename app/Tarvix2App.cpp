#include "app/Tarvix2App.h"

#include "app/ChildFrame.h"
#include "controls/ControlBitmaps.h"
#include "app/MainFrame.h"
#include "app/MdiDoc.h"
#include "controls/ProgramBitmaps.h"
#include "controls/XHtmlTree.h"
#include "core/Helpers.h"
#include "core/UserDatabase.h"
#include "core/wx/ClipboardAndImages.h"
#include "platform/base/paths.h"
#include "platform/base/registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/print.h"
#include "view/ChildView.h"
#include "view/DatasetProfile.h"
#include "webapi/ApiClient.h"

#include <wx/app.h>
#include <wx/evtloop.h>

#include <cstdio>

CTarvix2App& TheApp()
{
    static CTarvix2App app;
    return app;
}

CTarvix2App::CTarvix2App() = default;

CTarvix2App::~CTarvix2App() = default;

namespace
{
// The first start records the datasets bundled in the program folder, as an
// installer would; a recorded list (even an empty one) is left alone.
void RecordBundledDatasets(const std::string& programDir)
{
    registry::Key key;
    std::string existing;
    if (key.Open(registry::Hive::CurrentUser, registry::kProfileKey) == registry::Status::Ok &&
        key.QueryString(profile::kInstalledDatasets, existing) != registry::Status::NotFound)
        return;
    const std::vector<InstalledDataset> bundled = FindBundledDatasets(programDir);
    profile::WriteText(profile::kInstalledDatasets, FormatInstalledDatasets(bundled));
    if (!bundled.empty())
        profile::WriteText(profile::kDataDate, bundled.front().dataDate);
}
} // namespace

bool CTarvix2App::InitInstance()
{
    m_quitRequested = false;
    // One instance per user: a second start says so and ends.
    const CNamedMutex::CreateResult mutex = m_instanceMutex.Create(kInstanceMutexName);
    if (!ui::InitGui())
    {
        std::fprintf(stderr, "Tarvix2: cannot open the display\n");
        return false;
    }
    if (mutex == CNamedMutex::CreateResult::AlreadyExists)
    {
        MessageBox(nullptr, "Уже запущено", "Tarvix2", MB_OK);
        return false;
    }

    ui::RegisterProgramFonts();
    RegisterControlBitmaps();
    RegisterProgramBitmaps();
    RegisterXHtmlTreeMessages();
    paths::EnsureCommonDataFolders();
    EnsureUserDatabase(GetCommonDataDir() + "/user.db3");
    InstallDirectoryMessageBox();
    SetApiMessageBoxHandler([](const std::string& text, const std::string& caption)
                            { MessageBox(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR); });
    EmptyAppHook();
    RecordBundledDatasets(GetExeDir());

    auto* frame = new CMainFrame;
    m_pMainWnd = frame;
    if (!frame->LoadFrame())
    {
        delete frame;
        m_pMainWnd = nullptr;
        return false;
    }
    frame->ShowWindow(SW_HIDE);

    // The one document with its child frame and view. The view's creation
    // runs the start dialog and shows the frame.
    m_document = std::make_unique<CMdiDoc>(frame);
    m_document->OnNewDocument();
    auto* child = new CChildFrame;
    child->m_pDocument = m_document.get();
    frame->m_pChildFrame = child;
    RECT rc;
    frame->GetClientRect(&rc);
    if (!child->CreateEx(0, "", WS_CHILD | WS_VISIBLE, rc, frame, 0xE900))
        return false;
    auto* view = new CChildView;
    child->m_pView = view;
    // The frame's title follows the datasets the start dialog opens while the view is made.
    view->m_pHost = frame;
    frame->m_pView = view;
    if (!view->CreateEx(0, "", WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 0, rc.right, rc.bottom), child, 0xE900))
        return false;
    return true;
}

int CTarvix2App::Run()
{
    // A frame that went already leaves nothing to run for.
    if (!wxTheApp || m_quitRequested)
    {
        m_quitRequested = false;
        return 0;
    }
    m_running = true;
    wxTheApp->OnRun();
    m_running = false;
    m_quitRequested = false;
    return 0;
}

void CTarvix2App::Quit()
{
    m_quitRequested = true;
    if (!m_running || !wxTheApp)
        return;
    // The frame may go while a modal loop runs over it (a dialog, a map being
    // loaded): the toolkit's exit of the main loop is ignored unless the main
    // loop is the active one, so its end is scheduled directly; it ends once
    // the loops inside it have. The main loop exists only while it runs.
    if (wxEventLoopBase* main = wxTheApp->GetMainLoop())
        main->ScheduleExit(0);
}

void CTarvix2App::OnFilePrintSetup()
{
    ui::ShowPageSetupDialog(m_pMainWnd);
}

int CTarvix2App::ExitInstance()
{
    // The frame's destructor writes the settings.
    delete m_pMainWnd;
    m_pMainWnd = nullptr;
    m_document.reset();
    EmptyAppHook();
    return 0;
}
