#include "app/Tarvix2App.h"

#include "app/ChildFrame.h"
#include "app/ControlBitmaps.h"
#include "app/MainFrame.h"
#include "app/MdiDoc.h"
#include "app/ProgramBitmaps.h"
#include "app/XHtmlTree.h"
#include "core/Helpers.h"
#include "core/UserDatabase.h"
#include "core/wx/ClipboardAndImages.h"
#include "platform/base/paths.h"
#include "platform/base/registry.h"
#include "platform/ui/controls.h"
#include "view/ChildView.h"
#include "view/DatasetProfile.h"
#include "webapi/ApiClient.h"

#include <wx/app.h>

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
    if (!view->CreateEx(0, "", WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 0, rc.right, rc.bottom), child, 0xE900))
        return false;
    return true;
}

int CTarvix2App::Run()
{
    if (!wxTheApp)
        return 0;
    m_running = true;
    wxTheApp->OnRun();
    m_running = false;
    return 0;
}

void CTarvix2App::Quit()
{
    if (m_running && wxTheApp)
        wxTheApp->ExitMainLoop();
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
