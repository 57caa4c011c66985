#include "core/tests/city_fixture.h"

#include "core/Helpers.h"
#include "core/UserDatabase.h"
#include "platform/base/paths.h"
#include "platform/base/pathtext.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace
{
struct Message
{
    std::string text, caption;
};

class Notices
{
public:
    Notices()
    {
        CDBWrapper::SetNotifier(
            [this](const std::string& t, const std::string& c) {
                seen.push_back({t, c});
            });
    }
    ~Notices() { CDBWrapper::SetNotifier(nullptr); }
    std::vector<Message> seen;
};

std::unique_ptr<process::CProcess> Viewer()
{
    auto p = std::make_unique<process::CProcess>();
    process::StartInfo info;
    info.program = "sleep";
    info.args = {"30"};
    EXPECT_TRUE(p->Start(info)) << p->Error();
    return p;
}
} // namespace

TEST(Connection, OpenRefusesMissingDamagedAndSecondOpens)
{
    Notices notices;
    CDBWrapper db;
    EXPECT_EQ(db.GetMainCityName(), "Краснобор");
    EXPECT_FALSE(db.Open(fixture::TempDir() + "/missing.db3", ""));
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(db.OpenError(), CDBWrapper::OpenFailure::Missing);

    const std::string damaged = fixture::TempDir() + "/damaged.db3";
    ASSERT_TRUE(WriteStringToFile(std::string(4096, '\x5a'), damaged));
    EXPECT_FALSE(db.Open(damaged, ""));
    EXPECT_FALSE(db.IsOpen());

    EXPECT_EQ(db.OpenError(), CDBWrapper::OpenFailure::Damaged);

    // A 0-byte file, and a sound database that holds no city, are no city database.
    const std::string empty = fixture::TempDir() + "/empty.db3", other = fixture::TempDir() + "/other.db3";
    ASSERT_TRUE(WriteStringToFile("", empty));
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(other.c_str(), &raw), SQLITE_OK);
        EXPECT_EQ(
            sqlite3_exec(raw, "CREATE TABLE t (x); INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(raw);
    }
    for (const std::string& path : {empty, other})
    {
        EXPECT_FALSE(db.Open(path, "")) << path;
        EXPECT_EQ(db.OpenError(), CDBWrapper::OpenFailure::Damaged) << path;
        EXPECT_EQ(CDBWrapper::CheckCityDatabase(path), CDBWrapper::OpenFailure::Damaged) << path;
    }
    EXPECT_EQ(ReadFileToString(empty), "") << "the empty file stays as it was";

    ASSERT_TRUE(db.Open(fixture::CityDbPath(), ""));
    EXPECT_EQ(db.OpenError(), CDBWrapper::OpenFailure::None);
    EXPECT_FALSE(db.Open(fixture::CityDbPath(), ""));
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(db.GetMainCityId(), 1);
    EXPECT_EQ(db.GetMainCityName(), "Краснобор");
    EXPECT_TRUE(db.HasMetro());
    EXPECT_TRUE(notices.seen.empty()); // no user database asked for, none missed
    db.Close();
    db.Close(); // closing twice does nothing
    EXPECT_FALSE(db.IsOpen());
}

// A copy of the city database cut short, or with a page overwritten, is
// refused when it is opened: its searches would otherwise find nothing.
TEST(Connection, DamagedCityDatabaseIsRefusedWhenOpened)
{
    const std::string whole = ReadFileToString(fixture::CityDbPath());
    const size_t page = 4096;
    ASSERT_GT(whole.size(), 8 * page);
    // The header's own page count makes a short file plainly short; a copy
    // whose count is not valid (as older writers leave it) leaves the
    // b-tree pages to tell.
    auto countless = [](std::string bytes)
    {
        bytes[95] = char(bytes[95] ^ 0x55); // "version valid for" no longer matches the change counter
        return bytes;
    };
    std::string overwritten = whole;
    std::fill(overwritten.begin() + long(whole.size() / 2 / page * page),
              overwritten.begin() + long(whole.size() / 2 / page * page + page), '\x7f');
    const std::pair<const char*, std::string> copies[] = {
        {"first page only", whole.substr(0, 3000)},
        {"half", whole.substr(0, whole.size() / 2)},
        {"all but the last page", whole.substr(0, whole.size() - page)},
        {"half, no page count", countless(whole.substr(0, whole.size() / 2))},
        {"cut inside a page, no page count", countless(whole.substr(0, whole.size() / 2 + 1000))},
        {"all but the last page, no page count", countless(whole.substr(0, whole.size() - page))},
        {"a page overwritten", overwritten},
    };
    for (const auto& [name, bytes] : copies)
    {
        SCOPED_TRACE(name);
        const std::string path = fixture::TempDir() + "/damaged-copy.db3";
        ASSERT_TRUE(WriteStringToFile(bytes, path));
        CDBWrapper db;
        EXPECT_FALSE(db.Open(path, ""));
        EXPECT_FALSE(db.IsOpen());
        EXPECT_EQ(db.OpenError(), CDBWrapper::OpenFailure::Damaged);
        // The check before a dataset switch says the same.
        EXPECT_EQ(CDBWrapper::CheckCityDatabase(path), CDBWrapper::OpenFailure::Damaged);
    }
    const std::string path = fixture::TempDir() + "/whole-copy.db3";
    ASSERT_TRUE(WriteStringToFile(countless(whole), path));
    EXPECT_EQ(CDBWrapper::CheckCityDatabase(path), CDBWrapper::OpenFailure::None);
    EXPECT_EQ(CDBWrapper::CheckCityDatabase(path + ".missing"), CDBWrapper::OpenFailure::Missing);
    CDBWrapper db;
    EXPECT_TRUE(db.Open(path, "")) << "a whole copy without a valid page count is sound";
}

// Something that is no regular file in the city database's place is refused
// as damaged without SQLite ever opening it (a FIFO would block its open for
// good, a link to /dev/zero would be read); in the user database's place it
// is left alone. A watchdog ends the run if an open hangs again.
TEST(Connection, SpecialFilesInADatabasesPlaceAreRefusedAtOnce)
{
    struct Watchdog
    {
        Watchdog() { ::alarm(60); }
        ~Watchdog() { ::alarm(0); }
    } watchdog;
    const std::string dir = fixture::TempDir() + "/special";
    ASSERT_TRUE(paths::MakeDirectories(dir));
    const std::string whole = ReadFileToString(fixture::CityDbPath());
    const std::pair<const char*, std::function<bool(const std::string&)>> kinds[] = {
        {"fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
        {"device",
         [](const std::string& p) {
             return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 ||
                    ::symlink("/dev/null", p.c_str()) == 0;
         }},
        {"link to /dev/zero", [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }},
        {"folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }},
    };
    int n = 0;
    for (const auto& [name, make] : kinds)
    {
        SCOPED_TRACE(name);
        const std::string city = dir + "/city" + std::to_string(n) + ".db3";
        const std::string user = dir + "/user" + std::to_string(n++) + ".db3";
        ASSERT_TRUE(make(city));
        EXPECT_EQ(CDBWrapper::CheckCityDatabase(city), CDBWrapper::OpenFailure::Damaged);
        CDBWrapper db;
        EXPECT_FALSE(db.Open(city, ""));
        EXPECT_EQ(db.OpenError(), CDBWrapper::OpenFailure::Damaged);
        // In the user database's place: not made anew over it, not attached.
        ASSERT_TRUE(make(user));
        EXPECT_FALSE(EnsureUserDatabase(user));
        ASSERT_TRUE(WriteStringToFile(whole, city + ".ok.db3"));
        Notices notices;
        ASSERT_TRUE(db.Open(city + ".ok.db3", user));
        ASSERT_EQ(notices.seen.size(), 1u);
        EXPECT_EQ(notices.seen[0].text,
                  "user.db not attached\n" + user + "\nИзбранное и заметки к организациям недоступны.");
        db.Close();
        struct stat st
        {
        };
        ASSERT_EQ(::lstat(user.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));
    }
}

// A query SQLite cannot run (a dataset without the full-text table here) is
// noted on the connection, so that a search tells a failure from no firms.
TEST(Connection, FailedStatementsAreNotedUntilTaken)
{
    const std::string path = fixture::TempDir() + "/no-fts.db3";
    ASSERT_TRUE(WriteStringToFile(ReadFileToString(fixture::CityDbPath()), path));
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(raw, "DROP TABLE fts_branch", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    CDBWrapper db;
    ASSERT_TRUE(db.Open(path, fixture::NewUserDb()));
    EXPECT_EQ(db.TakeQueryError(), "");
    std::vector<FirmCard> firms;
    db.SearchBranchesByName("кафе", {}, firms);
    EXPECT_TRUE(firms.empty());
    EXPECT_NE(db.TakeQueryError().find("fts_branch"), std::string::npos);
    EXPECT_EQ(db.TakeQueryError(), "") << "taken once";
    db.GetBranchById(1, firms);
    EXPECT_EQ(db.TakeQueryError(), "") << "a statement that runs notes nothing";
    EXPECT_FALSE(firms.empty());
}

// A city file cut short while it is open (another program rewriting it in
// place) gives empty or partial answers: never a crash (as a memory-mapped file
// would), never rows that were not there.
TEST(Connection, CityFileCutShortWhileOpenAnswersQuietly)
{
    const std::string whole = ReadFileToString(fixture::CityDbPath());
    ASSERT_GT(whole.size(), 8192u);
    const std::vector<std::string> texts = {"кафе", "аптеки", "55-12-34"};
    for (const size_t keep : {whole.size() / 2, size_t(4096 + 100), size_t(0)})
    {
        SCOPED_TRACE(keep);
        const std::string path = fixture::TempDir() + "/shrinking.db3";
        ASSERT_TRUE(WriteStringToFile(whole, path));
        CDBWrapper db;
        ASSERT_TRUE(db.Open(path, fixture::NewUserDb()));
        std::map<std::string, std::set<int32_t>> found;
        for (const std::string& text : texts)
        {
            std::vector<FirmCard> firms;
            EXPECT_TRUE(db.SearchBranchesByName(text, {}, firms));
            for (const FirmCard& f : firms)
                found[text].insert(f.idBranch);
        }
        ASSERT_FALSE(found["кафе"].empty());
        CompletionRows addresses;
        db.SearchAddresses({"Садовая 1", addresses});
        ASSERT_FALSE(addresses.empty());

        ASSERT_EQ(::truncate(path.c_str(), off_t(keep)), 0);
        for (const std::string& text : texts)
        {
            std::vector<FirmCard> firms;
            db.SearchBranchesByName(text, {}, firms);
            for (const FirmCard& f : firms)
                EXPECT_TRUE(found[text].count(f.idBranch)) << text << " " << f.idBranch;
        }
        CompletionRows after;
        db.SearchAddresses({"Садовая 1", after});
        EXPECT_LE(after.size(), addresses.size());
        db.Close();
    }
}

// The city database is opened read-only through a URI: a folder name with the
// characters a URI reads itself must still name the file. Each row has a
// decoy database (another city) where a URI with the name pasted in unescaped
// would lead: cut at "?" or "#", or with "%xx" decoded.
TEST(Connection, CityDatabaseOpensFromAFolderOfAnyName)
{
    const auto readRaw = [](const std::string& path, const char* sql)
    {
        std::string value;
        sqlite3* raw = nullptr;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(raw, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
            sqlite3_column_text(st, 0))
            value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(raw);
        return value;
    };
    const std::string cityBytes = ReadFileToString(fixture::CityDbPath());
    struct Case
    {
        const char* folder;
        const char* decoy; // beside the folder; "" for none
    } cases[] = {
        {"a?b#c%20d", "a"},
        {"c#d", "c"},
        {"50%20 x", "50  x/city.db3"},
        {"x%3Fy", "x?y/city.db3"},
        {"q?mode=rw", "q"},
        {"file:e", ""},
        {"ёлка", ""},
    };
    int row = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.folder);
        const std::string base = fixture::TempDir() + "/odd" + std::to_string(row++);
        const std::string dir = base + "/" + c.folder;
        ASSERT_TRUE(paths::MakeDirectories(dir));
        const std::string city = dir + "/city.db3";
        ASSERT_TRUE(WriteStringToFile(cityBytes, city));
        if (*c.decoy)
        {
            const std::string decoy = base + "/" + c.decoy;
            ASSERT_TRUE(paths::MakeDirectories(decoy.substr(0, decoy.rfind('/'))));
            ASSERT_TRUE(WriteStringToFile(cityBytes, decoy));
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open_v2(decoy.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            EXPECT_EQ(
                sqlite3_exec(raw, "UPDATE db_info SET MainCityName='Ложный'", nullptr, nullptr, nullptr),
                SQLITE_OK);
            sqlite3_close(raw);
        }
        // The URI names that very file, and read-only, even on a read-write connection.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(paths::ReadOnlyDatabaseUri(city).c_str(), &raw,
                                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(std::string(sqlite3_db_filename(raw, "main")), city);
        EXPECT_EQ(sqlite3_db_readonly(raw, "main"), 1);
        sqlite3_close(raw);

        const std::string user = dir + "/user.db3";
        ASSERT_TRUE(EnsureUserDatabase(user));
        Notices notices;
        CDBWrapper db;
        ASSERT_TRUE(db.Open(city, user));
        EXPECT_TRUE(notices.seen.empty());
        EXPECT_EQ(db.GetMainCityName(), "Краснобор");
        std::vector<FirmCard> firms;
        db.GetBranchById(1, firms);
        EXPECT_EQ(firms.size(), 1u);
        EXPECT_TRUE(db.SetUserFirmInfo(1, "заметка"));
        db.Close();
        // The note is in that folder's user.db3; the city database is as it was.
        EXPECT_EQ(readRaw(user, "SELECT info FROM db_user_firm_info WHERE idf=1"), "заметка");
        EXPECT_TRUE(ReadFileToString(city) == cityBytes);
        EXPECT_EQ(paths::ListDirectory(dir), (std::vector<std::string>{"city.db3", "user.db3"}));
        if (*c.decoy)
        {
            EXPECT_EQ(readRaw(base + "/" + c.decoy, "SELECT MainCityName FROM db_info"), "Ложный");
        }
    }
}

TEST(Connection, UserDatabaseIsAttachedByItsExactPath)
{
    Notices notices;
    // An apostrophe and capitals in the path: bound, not pasted, and not lower-cased.
    const std::string dir = fixture::TempDir() + "/Users' Data";
    ASSERT_TRUE(paths::MakeDirectories(dir));
    const std::string user = dir + "/User.db3";
    ASSERT_TRUE(EnsureUserDatabase(user));
    CDBWrapper db;
    ASSERT_TRUE(db.Open(fixture::CityDbPath(), user));
    EXPECT_TRUE(notices.seen.empty());
    ASSERT_TRUE(db.SetUserFirmInfo(5, "заметка"));
    db.Close();
    ASSERT_TRUE(db.Open(fixture::CityDbPath(), user));
    std::string note;
    EXPECT_TRUE(db.GetUserFirmInfo(5, note));
    EXPECT_EQ(note, "заметка");
    db.Close();
}

TEST(Connection, MissingUserDatabaseIsReportedOnceAndQueriesStayEmpty)
{
    Notices notices;
    CDBWrapper db;
    const std::string user = fixture::TempDir() + "/nouser/user.db3";
    ASSERT_TRUE(db.Open(fixture::CityDbPath(), user));
    ASSERT_EQ(notices.seen.size(), 1u);
    // The directory layer's own words first, then the file and what is lost.
    EXPECT_EQ(notices.seen[0].text,
              "user.db not attached\n" + user + "\nИзбранное и заметки к организациям недоступны.");
    EXPECT_EQ(notices.seen[0].caption, "Tarvix2");
    EXPECT_FALSE(FileExists(user)); // no empty stand-in left behind

    std::vector<FirmCard> firms;
    EXPECT_TRUE(db.SearchBranchesByName("ромашка", {}, firms));
    EXPECT_TRUE(firms.empty()); // the lists join the notes table
    std::string note = "stale";
    EXPECT_FALSE(db.GetUserFirmInfo(1, note));
    EXPECT_EQ(note, "");
    int32_t id = 77;
    EXPECT_FALSE(db.AddFavoritesFolder(-1, "x", id));
    EXPECT_EQ(id, -1);
    // Queries that do not join the user tables still answer.
    FirmCard card;
    EXPECT_FALSE(db.GetBranchInfo(1, card, "")); // joins the notes table too
    std::vector<RubricRecord> tree;
    db.GetRubricTree(tree);
    EXPECT_FALSE(tree.empty());
    db.Close();
}

TEST(Connection, UserDatabaseWithoutTablesGetsThemOrIsReportedOnce)
{
    struct Case
    {
        const char* name;
        std::string bytes;    // of the file as found
        const char* otherSql; // run on it first, when set
        bool usable;
    };
    const Case cases[] = {
        {"empty file", "", nullptr, true},
        {"database of other tables", "", "CREATE TABLE other (x)", true},
        {"not a database", std::string(4096, 'x'), nullptr, false},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        const std::string user = fixture::TempDir() + "/tables" + std::to_string(++n) + ".db3";
        auto make = [&]
        {
            ASSERT_TRUE(WriteStringToFile(c.bytes, user));
            if (!c.otherSql)
                return;
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(paths::ToOs(user).c_str(), &raw), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(raw, c.otherSql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(raw);
        };
        // At the program's start, and when the dataset's database attaches it.
        make();
        EXPECT_EQ(EnsureUserDatabase(user), c.usable) << c.name;
        make();
        Notices notices;
        CDBWrapper db;
        ASSERT_TRUE(db.Open(fixture::CityDbPath(), user)) << c.name;
        // A new user database starts with one group, so a firm can be starred at once.
        std::vector<FavoritesFolder> folders;
        db.GetFavoritesFolders(-1, folders);
        ASSERT_EQ(folders.size(), c.usable ? 1u : 0u) << c.name;
        if (c.usable)
        {
            EXPECT_EQ(folders[0].name, "Новая группа") << c.name;
        }
        int32_t folder = -1;
        EXPECT_EQ(db.AddFavoritesFolder(-1, "Работа", folder), c.usable) << c.name;
        EXPECT_EQ(db.AddToFavorites(1, "", folder), c.usable) << c.name;
        EXPECT_EQ(db.SetUserFirmInfo(1, "заметка"), c.usable) << c.name;
        ASSERT_EQ(notices.seen.size(), c.usable ? 0u : 1u) << c.name;
        db.Close();
        // Opened again, the tables are there: no second first group.
        ASSERT_TRUE(db.Open(fixture::CityDbPath(), user)) << c.name;
        folders.clear();
        db.GetFavoritesFolders(-1, folders);
        EXPECT_EQ(folders.size(), c.usable ? 2u : 0u) << c.name;
        db.Close();
        if (!c.usable)
        {
            EXPECT_EQ(notices.seen[0].text, UserDbNotAttachedMessage(user));
            EXPECT_EQ(ReadFileToString(user), c.bytes)
                << c.name << ": a file that is no database is left as it was";
        }
    }
}

TEST(Connection, CloseEndsViewersAndEmptiesTheFolders)
{
    const std::string banners = fixture::TempDir() + "/close_banners";
    const std::string articles = fixture::TempDir() + "/close_articles";
    ASSERT_TRUE(paths::MakeDirectories(banners + "/sub"));
    ASSERT_TRUE(paths::MakeDirectories(articles));
    {
        CDBWrapper db;
        ASSERT_TRUE(db.Open(fixture::CityDbPath(), fixture::NewUserDb()));
        db.m_bannerDir = banners;
        db.m_articleDir = articles;
        WriteStringToFile("x", banners + "/a.gif");
        WriteStringToFile("x", banners + "/sub/kept.gif");
        WriteStringToFile("x", articles + "/1.chm");
        db.m_articleViewers[1] = Viewer();
        db.m_articleViewers[2] = Viewer();
        process::CProcess* first = db.m_articleViewers[1].get();
        process::CProcess* second = db.m_articleViewers[2].get();
        ASSERT_TRUE(first->IsRunning() && second->IsRunning());
        const pid_t pids[] = {first->Pid(), second->Pid()};
        db.m_listBannerFiles[3] = "kept";
        db.Close();
        EXPECT_TRUE(db.m_articleViewers.empty());
        for (pid_t pid : pids) // ended and reaped: the process id names nothing any more
            EXPECT_NE(::kill(pid, 0), 0);
        EXPECT_TRUE(db.GetCityBanners().empty());
        EXPECT_EQ(db.m_listBannerFiles.size(), 1u);
        EXPECT_FALSE(FileExists(banners + "/a.gif"));
        EXPECT_FALSE(FileExists(articles + "/1.chm"));
        EXPECT_TRUE(FileExists(banners + "/sub/kept.gif"));
    }
}

TEST(Connection, NeverOpenedObjectDeletesNothing)
{
    const std::string file = fixture::TempDir() + "/keep.txt";
    ASSERT_TRUE(WriteStringToFile("x", file));
    {
        CDBWrapper db;
    }
    EXPECT_TRUE(FileExists(file));
}

TEST(Connection, GuidNormalizationWrapsAndLowersOnlyBareIds)
{
    EXPECT_EQ(CDBWrapper::GuidNormalization("ABC-Def"), "{abc-def}");
    EXPECT_EQ(CDBWrapper::GuidNormalization("{ABC}"), "{ABC}");
    EXPECT_EQ(CDBWrapper::GuidNormalization(""), "{}");
}

TEST(Connection, DatasetsWithMissingTablesOrColumnsAnswerWhatTheyCan)
{
    // A database of nothing but its city: opens, answers nothing.
    const std::string empty = fixture::TempDir() + "/city-only.db3";
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(empty.c_str(), &raw), SQLITE_OK);
        sqlite3_exec(raw, "CREATE TABLE db_info (MainCityId INTEGER, MainCityName TEXT)", nullptr, nullptr,
                     nullptr);
        sqlite3_close(raw);
    }
    CDBWrapper db;
    ASSERT_TRUE(db.Open(empty, fixture::NewUserDb()));
    std::vector<FirmCard> firms;
    EXPECT_TRUE(db.SearchBranchesByName("кафе", {}, firms));
    EXPECT_TRUE(firms.empty());
    std::vector<RubricRecord> tree;
    db.GetRubricTree(tree);
    EXPECT_TRUE(tree.empty());
    CompletionRows rows;
    db.SearchPlaces({"сад", rows});
    EXPECT_TRUE(rows.empty());
    db.Close();

    // Tables read by position with too few columns: the missing ones read as empty.
    const std::string narrow = fixture::TempDir() + "/narrow.db3";
    ASSERT_TRUE(WriteStringToFile(ReadFileToString(fixture::CityDbPath()), narrow));
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(narrow.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw,
                               "CREATE TABLE p2 AS SELECT id_service, phone, type, ord FROM db_phones;"
                               "DROP TABLE db_phones; ALTER TABLE p2 RENAME TO db_phones;"
                               "CREATE TABLE r2 AS SELECT idr, id_parent, id_city FROM db_rub;"
                               "DROP TABLE db_rub; ALTER TABLE r2 RENAME TO db_rub;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    ASSERT_TRUE(db.Open(narrow, fixture::NewUserDb()));
    FirmCard card;
    ASSERT_TRUE(db.GetBranchInfo(1, card, ""));
    EXPECT_EQ(card.name, "Кафе Ромашка");
    // Four columns where six are read by position: the shown number and the
    // comment are missing, the kind comes from the wrong place and is never "p".
    EXPECT_TRUE(card.phones.empty());
    ASSERT_EQ(card.faxes.size(), 3u);
    EXPECT_EQ(card.faxes[0].second, "");
    EXPECT_TRUE(card.rubrics.empty());
    db.Close();
}

// Folder and file names outside Windows-1251 reach SQLite as the bytes they
// are, the city database's and the attached user database's alike.
TEST(Connection, PathsOutsideWindows1251AndBackslashesReachTheFiles)
{
    const auto u8 = [](std::u8string_view s) { return std::string(s.begin(), s.end()); };
    const std::string dir = fixture::TempDir() + u8(u8"/josé/日本 Город");
    ASSERT_TRUE(paths::MakeDirectories(dir));
    ASSERT_TRUE(WriteStringToFile(ReadFileToString(fixture::CityDbPath()), dir + u8(u8"/Краснобор.db3")));
    ASSERT_TRUE(EnsureUserDatabase(dir + u8(u8"/Заметки.db3")));
    Notices notices;
    CDBWrapper db;
    ASSERT_TRUE(db.Open(dir + u8(u8"\\Краснобор.db3"), dir + u8(u8"/Заметки.db3")));
    EXPECT_TRUE(notices.seen.empty());
    EXPECT_EQ(db.GetMainCityName(), "Краснобор");
    EXPECT_TRUE(db.SetUserFirmInfo(1, "x"));
    db.Close();
    // The note went into the file of that very name: nothing made under a name with "?".
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir + u8(u8"/Заметки.db3")).c_str(), &raw, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT info FROM db_user_firm_info WHERE idf=1", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "x");
    sqlite3_finalize(st);
    sqlite3_close(raw);
    EXPECT_EQ(paths::ListDirectory(dir),
              (std::vector<std::string>{u8(u8"Заметки.db3"), u8(u8"Краснобор.db3")}));
}

TEST(Connection, TheBundledDemoCityOpensFromTheProgramFolder)
{
    const char* bin = std::getenv("TARVIX_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    const std::string dir = paths::FromOs(bin);
    EXPECT_TRUE(paths::IsDirectory(dir + "/Data")); // both spellings name the folder
    CDBWrapper db;
    ASSERT_TRUE(db.Open(dir + "/Data/" + democity::kDatasetId + ".db3", ""));
    EXPECT_EQ(db.GetMainCityName(), "Краснобор");
    std::vector<RubricRecord> tree;
    db.GetRubricTree(tree);
    EXPECT_FALSE(tree.empty());
    db.Close();
}
