/*
 * Turns a parsed update plan into reminder flags and into the lists the selection dialog offers,
 * and reads and writes the installed-pack and dataset lists kept in the profile.
 * EvaluateUpdatePlan and ClassifyPlan both walk the plan entries. They judge application entries
 * by program version, and dataset entries by the pack id taken from the file name and looked up
 * with FindInstalledPackIndex. The profile lists pass through SplitList and JoinList, with "%"
 * between entries and "#" between fields, and every written field goes through ProfileField.
 * ParseDatasetInfo and MergeDatasetInfo bring a pack's dataset records into the installed list.
 */
#include "updates/UpdateDecisions.h"

#include "core/Helpers.h"

namespace updates
{
// Linear search that returns the first matching index, so with duplicate ids the later entries are
// never found; -1 when absent.
int FindInstalledPackIndex(const std::vector<UpdatePackInfo>& packs, const std::string& packId)
{
    for (size_t i = 0; i < packs.size(); ++i)
        if (packs[i].id == packId)
            return int(i);
    return -1;
}

std::optional<int> EvaluateUpdatePlan(const std::vector<UpdatePlanEntry>& entries,
                                      const InstalledState& state, int64_t now)
{
    int flags = 0;
    // The default activeDataset of -1, or any index past the list, gives a null pointer. Every
    // dataset entry is then skipped, but application entries still set their flag.
    const InstalledDataset* active =
        state.activeDataset >= 0 && size_t(state.activeDataset) < state.datasets.size()
            ? &state.datasets[size_t(state.activeDataset)]
            : nullptr;
    for (const UpdatePlanEntry& e : entries)
    {
        if (IsApplicationType(e.type))
        {
            if (IsNewerVersion(e.applicationVersion, state.appVersion))
                flags |= kReminderBinary;
            continue;
        }
        if (!IsDatasetType(e.type))
            continue;
        const std::string packId = PackIdOf(e.fileName);
        int i = FindInstalledPackIndex(state.packs, packId);
        // Only a newer pack feeding the active dataset raises a reminder; packs that are not
        // installed, or that feed other datasets, are ignored here.
        if (i < 0 || !active || active->updatePackId != packId)
            continue;
        const std::string& installed = state.packs[size_t(i)].version;
        if (!IsNewerVersion(e.datasetVersion, installed))
            continue;
        std::optional<int64_t> from = ParseVersionDate(installed), to = ParseVersionDate(e.datasetVersion);
        // One unreadable date discards the whole evaluation, including flags already set by
        // earlier entries.
        if (!from || !to)
            return std::nullopt;
        int64_t days = *to - *from;
        // Flags are ORed across entries, so several bits can be set. A difference of 120 sets
        // Hard, 45 sets Medium, and 10 sets Soft only when now is past nextUpdateTime.
        if (days >= 90)
            flags |= kReminderHard;
        else if (days >= 30)
            flags |= kReminderMedium;
        else if (now > state.nextUpdateTime)
            flags |= kReminderSoft;
    }
    return flags;
}

PlanOffer ClassifyPlan(const std::vector<UpdatePlanEntry>& entries, const std::vector<UpdatePackInfo>& packs,
                       const std::string& appVersion)
{
    PlanOffer offer;
    for (const UpdatePlanEntry& e : entries)
    {
        if (IsApplicationType(e.type))
        {
            if (IsNewerVersion(e.applicationVersion, appVersion))
                offer.applications.push_back(e);
            continue;
        }
        if (!IsDatasetType(e.type))
            continue;
        // Dataset packs are checked against the program version too, so they never land in either
        // dataset list.
        if (IsNewerVersion(e.applicationVersion, appVersion))
            continue; // needs a newer program
        // Not installed gives a new dataset, installed and newer gives an update, and installed
        // and not newer is offered nothing.
        int i = FindInstalledPackIndex(packs, PackIdOf(e.fileName));
        if (i < 0)
            offer.newDatasets.push_back(e);
        else if (IsNewerVersion(e.datasetVersion, packs[size_t(i)].version))
            offer.updatedDatasets.push_back(e);
    }
    return offer;
}

bool IsPlainStem(const std::string& id)
{
    // Any ".." substring is rejected, so "a..b" fails as well.
    if (id.empty() || id == "." || id.find("..") != std::string::npos)
        return false;
    for (char c : id)
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

namespace
{
// Keeps only entries with at least the given number of fields and cuts extra ones off: with 2
// fields, "a#b#c%d" yields just ["a","b"].
std::vector<std::vector<std::string>> SplitList(const std::string& text, size_t fields)
{
    std::vector<std::vector<std::string>> rows;
    if (text.empty())
        return rows;
    std::vector<std::string> entries;
    SplitString(text, "%", entries);
    for (const std::string& entry : entries)
    {
        std::vector<std::string> parts;
        SplitString(entry, "#", parts);
        if (parts.size() >= fields)
        {
            parts.resize(fields);
            rows.push_back(std::move(parts));
        }
    }
    return rows;
}

std::string JoinList(const std::vector<std::vector<std::string>>& rows)
{
    std::string text;
    for (const auto& row : rows)
    {
        if (!text.empty())
            text += '%';
        for (size_t i = 0; i < row.size(); ++i)
            text += (i ? "#" : "") + ProfileField(row[i]);
    }
    return text;
}
} // namespace

std::vector<UpdatePackInfo> ParseInstalledPacks(const std::string& text)
{
    std::vector<UpdatePackInfo> packs;
    for (auto& row : SplitList(text, 3))
        packs.push_back({row[0], row[1], row[2]});
    return packs;
}

std::string FormatInstalledPacks(const std::vector<UpdatePackInfo>& packs)
{
    std::vector<std::vector<std::string>> rows;
    for (const auto& p : packs)
        rows.push_back({p.description, p.id, p.version});
    return JoinList(rows);
}

std::vector<InstalledDataset> ParseInstalledDatasets(const std::string& text)
{
    std::vector<InstalledDataset> datasets;
    for (auto& row : SplitList(text, 4))
        if (IsPlainStem(row[1]))
            datasets.push_back({row[0], row[1], row[2], row[3]});
    return datasets;
}

std::string FormatInstalledDatasets(const std::vector<InstalledDataset>& datasets)
{
    std::vector<std::vector<std::string>> rows;
    for (const auto& d : datasets)
        rows.push_back({d.displayName, d.datasetId, d.dataDate, d.updatePackId});
    return JoinList(rows);
}

void RecordInstalledPack(std::vector<UpdatePackInfo>& packs, const UpdatePlanEntry& entry)
{
    UpdatePackInfo record{ProfileField(entry.description), ProfileField(PackIdOf(entry.fileName)),
                          ProfileField(entry.datasetVersion)};
    // The lookup uses the id after ProfileField, the same form the record is stored in.
    int i = FindInstalledPackIndex(packs, record.id);
    if (i < 0)
        packs.push_back(record);
    else
        packs[size_t(i)] = record;
}

std::vector<InstalledDataset> ParseDatasetInfo(const std::string& info)
{
    std::vector<InstalledDataset> records;
    std::vector<std::string> lines;
    SplitString(info, "\r\n", lines);
    for (const std::string& line : lines)
    {
        std::vector<std::string> f;
        SplitString(line, "#", f);
        // Fields past the fourth are ignored.
        if (f.size() < 4 || !IsPlainStem(f[1]))
            continue;
        records.push_back({ProfileField(f[0]), ProfileField(f[1]), ProfileField(f[2]), ProfileField(f[3])});
    }
    return records;
}

// Replacing keeps every existing index, and appending only adds at the end, so activeDataset still
// points at the same dataset afterwards.
bool MergeDatasetInfo(std::vector<InstalledDataset>& datasets, int activeDataset,
                      const std::vector<InstalledDataset>& records)
{
    bool activeChanged = false;
    for (const InstalledDataset& r : records)
    {
        size_t i = 0;
        while (i < datasets.size() && datasets[i].datasetId != r.datasetId)
            ++i;
        if (i == datasets.size())
            datasets.push_back(r);
        else
        {
            // This counts as a change whenever the active entry is overwritten, even with
            // identical fields.
            if (int(i) == activeDataset)
                activeChanged = true;
            datasets[i] = r;
        }
    }
    return activeChanged;
}
} // namespace updates
