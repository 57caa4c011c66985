/*
 * Reads and writes the profile's lists of datasets and update packs, and finds the datasets
 * shipped beside the program. The parsers split the text into entries on "%" and each entry into
 * fields on "#", keeping only entries with the exact field count. FormatInstalledDatasets writes
 * the same layout back. FindBundledDatasets pairs each "<id>.db3" with its "<id>.map", names it
 * from the database and dates it from the file's modification time.
 */
#include "view/DatasetProfile.h"

#include "core/Helpers.h"
#include "platform/base/paths.h"
#include "platform/base/pathtext.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <ctime>

bool IsPlainFileStem(const std::string& id)
{
    if (id.empty() || id == "." || id == ".." || id.size() > 200)
        return false;
    for (unsigned char c : id)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    return id.find("..") == std::string::npos;
}

std::vector<InstalledDataset> ParseInstalledDatasets(const std::string& text)
{
    std::vector<InstalledDataset> out;
    std::vector<std::string> entries;
    SplitString(text, "%", entries);
    for (const std::string& e : entries)
    {
        std::vector<std::string> f;
        SplitString(e, "#", f);
        // An entry like "Name#x/y#D#P" has four fields but a slash in its id, so it is dropped
        // rather than letting that id reach a file path.
        if (f.size() != 4 || !IsPlainFileStem(f[1]))
            continue;
        out.push_back(InstalledDataset{f[0], f[1], f[2], f[3]});
    }
    return out;
}

std::vector<UpdatePackInfo> ParseInstalledUpdatePacks(const std::string& text)
{
    std::vector<UpdatePackInfo> out;
    std::vector<std::string> entries;
    SplitString(text, "%", entries);
    for (const std::string& e : entries)
    {
        std::vector<std::string> f;
        SplitString(e, "#", f);
        if (f.size() != 3)
            continue;
        out.push_back(UpdatePackInfo{f[0], f[1], f[2]});
    }
    return out;
}

std::string FormatInstalledDatasets(const std::vector<InstalledDataset>& datasets)
{
    std::string text;
    for (const InstalledDataset& d : datasets)
    {
        if (!text.empty())
            text += "%";
        // Fields are joined unescaped, so a field holding "#" or "%" would come back as different
        // fields or entries when parsed again.
        text += d.displayName + "#" + d.datasetId + "#" + d.dataDate + "#" + d.updatePackId;
    }
    return text;
}

int ValidActiveIndex(int index, size_t count)
{
    // With count 3, index 3 or -1 gives 0; with count 0 it also gives 0.
    return index >= 0 && size_t(index) < count ? index : 0;
}

namespace
{
std::string CityName(const std::string& dbPath)
{
    std::string name;
    if (!paths::IsRegularFile(dbPath))
        return name; // SQLite would wait on a FIFO for good
    // The handle is closed whatever the open returned, because a failed open can still hand one
    // back, and closing a null handle does nothing.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(paths::ReadOnlyDatabaseUri(dbPath).c_str(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT MainCityName FROM db_info LIMIT 1", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
        {
            const unsigned char* t = sqlite3_column_text(st, 0);
            // The byte count bounds the copy; a NULL or empty column leaves the name empty, and
            // the caller then uses the id.
            const int n = sqlite3_column_bytes(st, 0);
            if (t && n > 0)
                name.assign(reinterpret_cast<const char*>(t), size_t(n));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return name;
}

std::string FileDate(const std::string& path)
{
    struct stat st
    {
    };
    if (::stat(paths::ToOs(path).c_str(), &st) != 0)
        return std::string();
    std::tm tm{};
    const time_t t = st.st_mtime;
    // gmtime_r gives the UTC day, so the date does not depend on the machine's time zone; it is
    // written as year.month.day, zero-padded.
    gmtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d.%02d.%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}
} // namespace

std::vector<InstalledDataset> FindBundledDatasets(const std::string& programDir)
{
    std::vector<InstalledDataset> out;
    const std::string data = programDir + "/data";
    for (const std::string& name : paths::ListDirectory(data))
    {
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".db3") != 0)
            continue;
        const std::string id = name.substr(0, name.size() - 4);
        if (!IsPlainFileStem(id) || !paths::Exists(data + "/" + id + ".map"))
            continue;
        std::string city = CityName(data + "/" + name);
        // A city holding "#" or "%" would break the profile's layout once formatted, so the id is
        // shown instead.
        if (city.empty() || city.find_first_of("#%") != std::string::npos)
            city = paths::ToText(id); // the file name shown as text
        out.push_back(InstalledDataset{city, id, FileDate(data + "/" + name), id});
    }
    return out;
}
