// The user's own data in the running program when its files fail: a start
// refused without the instance lock or with an unreadable settings file, a
// damaged settings file reset and told once, a 0-byte user database given its
// tables, and a note, an added and a removed favourite over a read-only user
// database and over a full disk, each shown as not done with the old state
// kept. Read-only and full file systems are small tmpfs mounts in a mount
// namespace of the test's own (root only; skipped with a reason otherwise).
//
// The test program lives in its own program folder (build/userdata) that
// links the real one's pieces, so the program finds its data beside itself.
#include <gtest/gtest.h>

#include "app/FirmInfoDlg.h"
#include "app/MainFrame.h"
#include "app/Tarvix2App.h"
#include "app/tests/JourneyKit.h"
#include "core/Helpers.h"
#include "core/UserDatabase.h"
#include "infopanel/InfoPanelEvents.h"
#include "platform/base/cp1251.h"
#include "platform/base/namedmutex.h"
#include "platform/base/paths.h"
#include "platform/base/registry.h"
#include "platform/dom/dom.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/uitest.h"
#include "view/ChildView.h"
#include "view/FavoritesModel.h"

#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fcntl.h>

#include <string>
#include <vector>

namespace
{
using Script = journey::OneStepAtATime;
using journey::Pause;

// Mount namespaces belong to threads: this one is made before any starts, so
// every thread of the test shares it and no mount outlives the test.
const bool g_ownMounts = []
{ return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0; }();

std::u16string U(const std::string& s)
{
    return cp1251::ToUtf16(s);
}

dom::DocumentPtr Document(CHTMLControlTarvix& control)
{
    if (!control.GetSafeHwnd())
        return nullptr;
    com::ComPtr<IDispatch> d = control.get_Document();
    return dom::AsDocument(d.Get());
}

dom::ElementPtr ById(CHTMLControlTarvix& control, const std::string& id)
{
    dom::DocumentPtr doc = Document(control);
    return doc ? doc->getElementById(U(id)) : nullptr;
}

dom::ElementPtr ChildOfType(dom::ElementPtr root, const std::u16string& type)
{
    if (!root)
        return nullptr;
    dom::CollectionPtr divs = root->getElementsByTagName(u"div");
    for (long i = 0; divs && i < divs->length(); ++i)
    {
        dom::ElementPtr e = divs->item(i);
        std::u16string v;
        if (e && e->getAttribute(u"object_type", v) && v == type)
            return e;
    }
    return nullptr;
}

// A small tmpfs at dir; the user database copied into it as user.db3.
bool MountWithDatabase(const std::string& dir, const std::string& database)
{
    std::string bytes;
    return paths::MakeDirectories(dir) && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=512k") == 0 &&
           paths::ReadFile(database, bytes) && paths::WriteFileAtomic(dir + "/user.db3", bytes);
}

bool MakeReadOnly(const std::string& dir)
{
    return ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Fills the file system of dir to the last block.
bool Fill(const std::string& dir)
{
    const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0)
    {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    // A last short piece, so not even one small block is left.
    const int last = ::open((dir + "/filler2").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (last >= 0)
    {
        while (::write(last, "f", 1) > 0)
        {
        }
        ::close(last);
    }
    return full;
}

int Count(const std::vector<std::string>& messages, const std::string& text)
{
    int n = 0;
    for (const std::string& m : messages)
        n += m == text;
    return n;
}

// Favourites of a folder and a note, read from the file itself.
struct Stored
{
    int favorites = -1;
    std::string note;
};
Stored ReadStored(const std::string& database, int folder, int firm)
{
    Stored s;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(paths::ToOs(database).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* st = nullptr;
        const std::string count =
            "SELECT COUNT(*) FROM db_favorites WHERE folder_id=" + std::to_string(folder);
        if (sqlite3_prepare_v2(db, count.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            s.favorites = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        st = nullptr;
        const std::string note = "SELECT info FROM db_user_firm_info WHERE idf=" + std::to_string(firm);
        if (sqlite3_prepare_v2(db, note.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            s.note = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return s;
}
} // namespace

using ProgramUserData = journey::ProgramTest;

TEST_F(ProgramUserData, RefusedStartsResetSettingsAndWritesTheDiskRefuses)
{
    ASSERT_TRUE(EnterProgramFolder(Data::Built));
    const std::string data = GetCommonDataDir();
    const std::string settings = registry::HiveFile(registry::Hive::CurrentUser);

    // ---- starts refused: each says why and where, and nothing runs ----
    struct Refusal
    {
        const char* name;
        std::string blocked; // made a folder or a file where the program needs the other
        bool folder;
        std::string told;
    };
    const std::string lock = CNamedMutex::LockFilePath(kInstanceMutexName);
    const Refusal refusals[] = {
        {"lock folder is a file", paths::Directory(lock), false, paths::Directory(lock)},
        {"settings file is a folder", settings, true, settings},
    };
    for (const Refusal& r : refusals)
    {
        messages.clear();
        ASSERT_TRUE(r.folder ? paths::MakeDirectories(r.blocked + "/x")
                             : (paths::MakeDirectories(paths::Directory(r.blocked)) &&
                                paths::WriteFileAtomic(r.blocked, "x")))
            << r.name;
        EXPECT_FALSE(TheApp().InitInstance()) << r.name;
        EXPECT_TRUE(TheApp().StartRefused()) << r.name;
        EXPECT_FALSE(TheApp().m_pMainWnd) << r.name;
        ASSERT_EQ(messages.size(), 1u) << r.name;
        EXPECT_NE(messages[0].find(r.told), std::string::npos) << r.name << ": " << messages[0];
        EXPECT_EQ(TheApp().ExitInstance(), 0);
        if (r.folder)
        {
            paths::EmptyDirectory(r.blocked);
            ASSERT_EQ(::rmdir(paths::ToOs(r.blocked).c_str()), 0);
        }
        else
            ASSERT_TRUE(paths::RemoveFile(r.blocked));
    }

    // ---- the start that runs: a damaged settings file and a 0-byte user database ----
    messages.clear();
    ASSERT_TRUE(journey::InstallDemoCityOnly());
    std::string hive;
    ASSERT_TRUE(paths::ReadFile(settings, hive));
    const std::string cut = hive.substr(0, hive.rfind("; end")); // cut at a line boundary
    ASSERT_TRUE(paths::WriteFileAtomic(settings, cut));
    const std::string user = data + "/user.db3";
    ASSERT_TRUE(paths::MakeDirectories(data));
    ASSERT_TRUE(paths::WriteFileAtomic(user, ""));

    ASSERT_TRUE(StartOnInstalled());
    // Told once, with the place of the old file, which holds what was found.
    ASSERT_EQ(messages.size(), 1u) << testing::PrintToString(messages);
    EXPECT_NE(messages[0].find("сброшены"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find(settings + ".bad"), std::string::npos) << messages[0];
    std::string kept;
    ASSERT_TRUE(paths::ReadFile(settings + ".bad", kept));
    EXPECT_EQ(kept, cut);
    // The 0-byte user database was given its tables: nothing said, favourites work.
    EXPECT_EQ(Count(messages, "user.db not attached"), 0);
    int32_t folder = -1, other = -1;
    ASSERT_TRUE(view->m_db.AddFavoritesFolder(-1, "Работа", folder));
    ASSERT_TRUE(view->m_db.AddFavoritesFolder(-1, "Дом", other));
    std::vector<FirmCard> banners;
    view->m_db.GetBannerFirms(banners);
    ASSERT_GE(banners.size(), 2u);
    const int firm = banners[0].idBranch, added = banners[1].idBranch;
    ASSERT_TRUE(view->m_db.AddToFavorites(firm, "", folder));
    ASSERT_TRUE(view->m_db.SetUserFirmInfo(firm, "прежнее"));
    view->m_favoritesFolders.clear();
    view->m_db.GetFavoritesFolders(-1, view->m_favoritesFolders);
    view->RefillFavoritesTree();
    EXPECT_EQ(ReadStored(user, folder, firm).favorites, 1);

    // ---- a read-only user database and a full disk ----
    struct Refused
    {
        const char* name;
        std::string mount;
        std::function<bool(const std::string&)> fail;
    };
    const std::string tmp = journey::Env("TARVIX_TEST_TMP");
    const std::vector<Refused> cases = {
        {"read-only", tmp + "/ro", MakeReadOnly},
        {"full disk", tmp + "/full", Fill},
    };
    size_t current = 0;
    std::string mounted;
    const std::string original = data + "/user.db3.original";
    const std::string datasetId = view->GetActiveDatasetId();
    // The user database of the case: the one made above, on the case's file system.
    auto attach = [&](const Refused& c)
    {
        if (!g_ownMounts)
            return false;
        view->CloseDatabase();
        if (!paths::Exists(original) &&
            ::rename(paths::ToOs(user).c_str(), paths::ToOs(original).c_str()) != 0)
            return false;
        mounted = c.mount + "/user.db3";
        if (!MountWithDatabase(c.mount, original) || !c.fail(c.mount))
            return false;
        ::unlink(paths::ToOs(user).c_str());
        journey::Link(mounted, user);
        return view->OpenDatabase(datasetId);
    };
    // The card's menu: the other folder when it is offered, else the card's removal.
    ui::SetMenuHook(
        [&](const CMenu& menu, CWnd*) -> UINT
        {
            const UINT wanted = UINT(other + infopanel::kCmdFolderBase);
            for (const CMenu::Entry& e : menu.Entries())
                for (const CMenu::Entry& sub : e.subEntries)
                    if (sub.id == wanted)
                        return wanted;
            return UINT(infopanel::kCmdRemove);
        });
    auto contextMenu = [&](int firm)
    {
        dom::ElementPtr card = ById(view->m_infoPanel, "firm_card_" + std::to_string(firm));
        if (!card)
            return false;
        int removed = 0;
        bool handled = false;
        view->m_infoPanelSink.OnInfoPanelEvent(card, u"contextmenu", "main", removed, handled);
        // The event has returned: the GUI loop runs the chosen command.
        view->OnPageCommands(0, 0);
        return true;
    };

    Script main;
    main.onTimeout = [&]
    {
        if (CFirmInfoDlg::Active())
            CFirmInfoDlg::Active()->SendMessage(WM_COMMAND, IDCANCEL, 0);
        frame->PostMessage(WM_CLOSE);
    };
    main.steps = {{"info panel ready",
                   [&] {
                       return view->m_pageReady.load() &&
                              ById(view->m_infoPanel, "firm_card_" + std::to_string(firm));
                   }},
                  {"settle", Pause(1000)}};
    for (size_t i = 0; i < cases.size(); ++i)
    {
        main.steps.push_back({"attach on a failing file system", [&, i]
                              {
                                  current = i;
                                  if (!g_ownMounts)
                                      return true;
                                  EXPECT_TRUE(attach(cases[i])) << cases[i].name;
                                  messages.clear();
                                  view->OnModeSearch(0, 0);
                                  view->ShowFavoritesFolder(folder); // a page holding the kept firm
                                  return true;
                              }});
        main.steps.push_back({"page", [&] {
                                  return !g_ownMounts ||
                                         ById(view->m_infoPanel, "but_info_" + std::to_string(firm));
                              }});
        main.steps.push_back({"settle", Pause(800)});
        // The note.
        main.steps.push_back({"open note", [&]
                              {
                                  if (!g_ownMounts)
                                      return true;
                                  dom::ElementPtr card =
                                      ById(view->m_infoPanel, "firm_card_" + std::to_string(firm));
                                  ChildOfType(card, u"but_user_info")->click();
                                  return true;
                              }});
        main.steps.push_back({"note shown", [&] {
                                  return !g_ownMounts || (CFirmInfoDlg::Active() &&
                                                          CFirmInfoDlg::Active()->IsWindowVisible());
                              }});
        main.steps.push_back({"note typed", [&]
                              {
                                  if (!g_ownMounts)
                                      return true;
                                  CFirmInfoDlg* note = CFirmInfoDlg::Active();
                                  EXPECT_EQ(note->m_edit.GetWindowText(), "прежнее");
                                  note->m_edit.SetWindowText("новое");
                                  uitest::Click(&note->m_okButton, 10, 10);
                                  return true;
                              }});
        main.steps.push_back(
            {"note refused", [&]
             {
                 if (!g_ownMounts)
                     return true;
                 if (CFirmInfoDlg::Active() || messages.empty())
                     return false;
                 const char* name = cases[current].name;
                 EXPECT_EQ(messages, std::vector<std::string>{infopanel::kNoteNotSavedMessage}) << name;
                 std::string note;
                 view->m_db.GetUserFirmInfo(firm, note);
                 EXPECT_EQ(note, "прежнее") << name;
                 dom::ElementPtr button = ById(view->m_infoPanel, "but_info_" + std::to_string(firm));
                 EXPECT_EQ(button ? button->className() : u"", u"but but_info but_info_act") << name;
                 if (dom::ElementPtr block = ById(view->m_infoPanel, "user_info_" + std::to_string(firm)))
                 {
                     EXPECT_EQ(cp1251::FromUtf16(block->innerText()), "прежнее") << name;
                 }
                 journey::Screenshot(std::string("note_refused_") + (current ? "full" : "readonly") + ".png");
                 return true;
             }});
        // Adding and removing, by the card's menu and the view's own call.
        main.steps.push_back(
            {"add and remove refused", [&]
             {
                 if (!g_ownMounts)
                     return true;
                 if (view->m_pageEventDepth > 0)
                     return false; // the menu's command would wait for that event to return
                 const char* name = cases[current].name;
                 messages.clear();
                 EXPECT_TRUE(contextMenu(firm)); // the page is no favourites page yet
                 EXPECT_FALSE(view->AddToFavorites(added, other)) << name;
                 EXPECT_EQ(messages, std::vector<std::string>(2, favorites::kNotAddedMessage)) << name;
                 EXPECT_EQ(ReadStored(mounted, other, firm).favorites, 0) << name;
                 // Remove from the folder's page in favourites: the card stays.
                 messages.clear();
                 view->OnModeFavorites(0, 0);
                 CXHtmlTree& tree = view->m_favoritesTree;
                 for (HTREEITEM i = tree.GetRootItem(); i; i = tree.GetNextSiblingItem(i))
                     if (reinterpret_cast<FavoritesFolder*>(tree.GetItemData(i))->id == folder)
                         tree.SelectItem(i); // shows the folder, as the user's click does
                 return true;
             }});
        main.steps.push_back({"folder page", [&]
                              {
                                  return !g_ownMounts ||
                                         (view->m_pageReady.load() &&
                                          ById(view->m_infoPanel, "firm_card_" + std::to_string(firm)));
                              }});
        main.steps.push_back({"remove refused", [&]
                              {
                                  if (!g_ownMounts)
                                      return true;
                                  if (view->m_pageEventDepth > 0)
                                      return false; // as above
                                  const char* name = cases[current].name;
                                  EXPECT_EQ(view->m_panelMode, int(PanelFavorites));
                                  EXPECT_EQ(view->SelectedFavoritesFolderId(), folder);
                                  EXPECT_TRUE(contextMenu(firm));
                                  EXPECT_EQ(messages, std::vector<std::string>{favorites::kNotRemovedMessage})
                                      << name;
                                  EXPECT_TRUE(ById(view->m_infoPanel, "firm_card_" + std::to_string(firm)))
                                      << name;
                                  EXPECT_EQ(ReadStored(mounted, folder, firm).favorites, 1) << name;
                                  journey::Screenshot(std::string("remove_refused_") +
                                                      (current ? "full" : "readonly") + ".png");
                                  view->CloseDatabase();
                                  ::umount2(cases[current].mount.c_str(), MNT_DETACH);
                                  return true;
                              }});
    }
    main.steps.push_back({"close", [&]
                          {
                              // The user's own database again: the changes made before are all there.
                              if (g_ownMounts)
                              {
                                  ::unlink(paths::ToOs(user).c_str());
                                  EXPECT_EQ(
                                      ::rename(paths::ToOs(original).c_str(), paths::ToOs(user).c_str()), 0);
                                  EXPECT_TRUE(view->OpenDatabase(datasetId));
                              }
                              std::string note;
                              view->m_db.GetUserFirmInfo(firm, note);
                              EXPECT_EQ(note, "прежнее");
                              frame->PostMessage(WM_CLOSE);
                              return true;
                          }});
    RunAndExit(main);
    ui::SetMenuHook(nullptr);
    EXPECT_EQ(ReadStored(user, folder, firm).favorites, 1);
    // The settings were written again, in full, and read back without a word.
    EXPECT_EQ(registry::CheckHive(registry::Hive::CurrentUser).state, registry::HiveState::Ok);
    if (!g_ownMounts)
        GTEST_SKIP() << "read-only and full file systems need a mount namespace (root)";
}
