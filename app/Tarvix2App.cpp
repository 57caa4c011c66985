#include "app/Tarvix2App.h"
#include "core/ProgramName.h"

#include "app/ChildFrame.h"
#include "controls/ControlBitmaps.h"
#include "app/MainFrame.h"
#include "app/MdiDoc.h"
#include "controls/ProgramBitmaps.h"
#include "controls/XHtmlTree.h"
#include "core/Helpers.h"
#include "infopanel/HTMLControlTarvix.h"
#include "core/UserDatabase.h"
#include "core/wx/ClipboardAndImages.h"
#include "platform/base/paths.h"
#include "platform/base/pathtext.h"
#include "platform/base/registry.h"
#include "platform/base/timeline.h"
#include "engine/include/Engine.h"
#include "platform/ui/controls.h"
#include "platform/ui/modalexit.h"
#include "platform/ui/print.h"
#include "platform/ui/signals.h"
#include "view/ChildView.h"
#include "view/DatasetProfile.h"
#include "updates/UpdateInstall.h"
#include "webapi/ApiClient.h"

#include <wx/app.h>
#include <wx/evtloop.h>

#include <unistd.h>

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

// The settings file as the program finds it at start: one that cannot be
// read or written stops the start (the program would run on defaults and lose
// every change); a damaged one has been reset, which the user is told once.
bool CheckSettingsFile()
{
    const registry::HiveCheck check = registry::CheckHive(registry::Hive::CurrentUser);
    switch (check.state)
    {
    case registry::HiveState::Ok:
        return true;
    case registry::HiveState::Reset:
        MessageBox(nullptr,
                   ("Файл настроек был повреждён, поэтому настройки сброшены.\nПрежний файл сохранён как:\n" +
                    paths::ToText(check.keptAs))
                       .c_str(),
                   kProgramName, MB_OK | MB_ICONWARNING);
        return true;
    case registry::HiveState::Unreadable:
        MessageBox(nullptr,
                   ("Не удаётся прочитать файл настроек:\n" + paths::ToText(check.file) +
                    "\n\nПроверьте, что это файл и что он доступен для чтения. Программа не будет запущена, "
                    "чтобы не потерять настройки.")
                       .c_str(),
                   kProgramName, MB_OK | MB_ICONERROR);
        return false;
    case registry::HiveState::Unwritable:
        MessageBox(nullptr,
                   ("Не удаётся сохранять настройки: недоступна папка настроек\n" +
                    paths::ToText(registry::HiveDirectory(registry::Hive::CurrentUser)) +
                    "\n\nПрограмма не будет запущена.")
                       .c_str(),
                   kProgramName, MB_OK | MB_ICONERROR);
        return false;
    }
    return false;
}
} // namespace

bool CTarvix2App::InitInstance()
{
    m_quitRequested = false;
    m_startRefused = false;
    m_endRequested = false;
    ui::AllowModalRunsAgain();
    // The map's display (its driver loaded and started) opens while the
    // toolkit starts and the program sets itself up.
    Engine::OpenDisplayInBackground();
    // One instance per user: a second start says so and ends.
    const CNamedMutex::CreateResult mutex = m_instanceMutex.Create(kInstanceMutexName);
    if (!ui::InitGui())
    {
        std::fprintf(stderr, "Tarvix2: cannot open the display\n");
        m_startRefused = true;
        return false;
    }
    // Logout, shutdown and Ctrl+C close the program the way the user would,
    // so its settings are written; from the first message box on.
    ui::SetTerminationHandler([this] { CloseOnRequest(); });
    if (mutex == CNamedMutex::CreateResult::AlreadyExists)
    {
        MessageBox(nullptr, "Уже запущено", kAlreadyRunningCaption, MB_OK);
        return false;
    }
    if (mutex == CNamedMutex::CreateResult::Failed)
    {
        // Without the lock a second start could not be told apart: two
        // programs would write one profile. So none starts.
        MessageBox(nullptr,
                   ("Не удаётся создать файл блокировки, по которому видно, что программа уже запущена:\n" +
                    paths::ToText(CNamedMutex::LockFilePath(kInstanceMutexName)) +
                    "\n\nПрограмма не будет запущена.")
                       .c_str(),
                   kProgramName, MB_OK | MB_ICONERROR);
        m_startRefused = true;
        return false;
    }
    if (!CheckSettingsFile())
    {
        m_startRefused = true;
        return false;
    }
    // An update cut short by a kill or a power cut is finished or undone
    // before anything else; its outcome is told once the frame is up. When
    // program files were put in place, this process is the old program: it
    // starts the program anew (the lock goes with the old image).
    if (mutex == CNamedMutex::CreateResult::CreatedOwned &&
        updates::RecoverInterruptedInstalls(paths::ProgramDir(), GetCommonDataDir()))
    {
        const std::string self = paths::ToOs(paths::Join(paths::ProgramDir(), "Tarvix2"));
        m_instanceMutex.Close();
        ::execl(self.c_str(), self.c_str(), static_cast<char*>(nullptr));
        std::fprintf(stderr, "Tarvix2: cannot start the updated program\n");
        return false;
    }
    if (m_endRequested)
        return false;

    timeline::Mark("toolkit up");
    // The web process starts while the program sets itself up.
    CHTMLControlTarvix::StartWebProcessEarly();
    timeline::Mark("web process started");
    ui::RegisterProgramFonts();
    RegisterControlBitmaps();
    RegisterProgramBitmaps();
    RegisterXHtmlTreeMessages();
    // The data folder holds the user's favourites and notes: one that is not
    // the user's own (another user's, or a link) stops the start.
    if (std::string problem; !paths::EnsureCommonDataFolders(&problem))
    {
        MessageBox(
            nullptr,
            ("Папка данных программы недоступна: " + problem + ".\n\nПрограмма не будет запущена.").c_str(),
            kProgramName, MB_OK | MB_ICONERROR);
        m_startRefused = true;
        return false;
    }
    // A user database that cannot be made is told when the dataset attaches
    // it ("user.db not attached", with the file and what is unavailable).
    EnsureUserDatabase(GetCommonDataDir() + "/user.db3");
    InstallDirectoryMessageBox();
    SetApiMessageBoxHandler([](const std::string& text, const std::string& caption)
                            { MessageBox(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR); });
    EmptyAppHook();
    RecordBundledDatasets(GetExeDir());

    timeline::Mark("program set up");
    if (m_endRequested)
        return false;
    auto* frame = new CMainFrame;
    m_pMainWnd = frame;
    if (!frame->LoadFrame())
    {
        delete frame;
        m_pMainWnd = nullptr;
        return false;
    }
    frame->ShowWindow(SW_HIDE);
    // Dialogs and message boxes that name no owner belong to it.
    ui::SetMainWindow(frame);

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

void CTarvix2App::CloseOnRequest()
{
    m_endRequested = true;
    // Whatever runs modally (the start dialog, a message box, a dialog over
    // the frame) ends as cancelled; the code waiting on it goes on to the close.
    ui::EndModalRunsForExit();
    if (m_pMainWnd && m_pMainWnd->GetSafeHwnd())
        m_pMainWnd->CloseForRequest();
    else
        Quit();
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
    CHTMLControlTarvix::EndEarlyWebProcess(); // a start that ended before the view was made
    EmptyAppHook();
    return 0;
}
