#pragma once
// What the update code decides from a plan and the installed lists: the
// reminder flags of a check, the lists the selection dialog offers, and the
// installed lists as the profile keeps them.
#include "core/Records.h"
#include "updates/UpdatePlan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace updates
{
enum ReminderFlags : int
{
    kReminderSoft = 1,   // a newer pack of the active dataset, under 30 days newer
    kReminderMedium = 2, // 30 to 89 days newer
    kReminderHard = 4,   // 90 days or more
    kReminderBinary = 8, // a newer program
};

// What a check compares the plan with (a copy of the view's lists).
struct InstalledState
{
    std::vector<UpdatePackInfo> packs;
    std::vector<InstalledDataset> datasets;
    int activeDataset = -1;
    std::string appVersion;
    int64_t nextUpdateTime = 0; // seconds since 1970
};

int FindInstalledPackIndex(const std::vector<UpdatePackInfo>& packs, const std::string& packId);

// Reminder flags for a parsed plan; nullopt when a date in it cannot be read
// (the reminder then keeps its state).
std::optional<int> EvaluateUpdatePlan(const std::vector<UpdatePlanEntry>& entries,
                                      const InstalledState& state, int64_t now);

// The packs the selection dialog offers.
struct PlanOffer
{
    std::vector<UpdatePlanEntry> applications;    // newer programs
    std::vector<UpdatePlanEntry> updatedDatasets; // newer packs of installed datasets
    std::vector<UpdatePlanEntry> newDatasets;     // packs of datasets not installed
    bool empty() const { return applications.empty() && updatedDatasets.empty() && newDatasets.empty(); }
};
PlanOffer ClassifyPlan(const std::vector<UpdatePlanEntry>& entries, const std::vector<UpdatePackInfo>& packs,
                       const std::string& appVersion);

// A plain file stem: not empty, no separators, no "..", no control characters.
bool IsPlainStem(const std::string& id);

// Profile lists: fields joined by "#", entries by "%"; an empty text is an
// empty list; entries with too few fields are skipped.
std::vector<UpdatePackInfo> ParseInstalledPacks(const std::string& text);
std::string FormatInstalledPacks(const std::vector<UpdatePackInfo>& packs);
std::vector<InstalledDataset> ParseInstalledDatasets(const std::string& text);
std::string FormatInstalledDatasets(const std::vector<InstalledDataset>& datasets);

// Records an installed dataset pack: replaces the entry with its pack id in
// place, or appends. Fields are made safe for the profile.
void RecordInstalledPack(std::vector<UpdatePackInfo>& packs, const UpdatePlanEntry& entry);

// Dataset information of a pack ("name#id#date#packId" lines joined by CR LF).
// Lines with fewer than four fields or an id that is no plain stem are skipped.
std::vector<InstalledDataset> ParseDatasetInfo(const std::string& info);
// Merges records into the list (same dataset id: replaced, else appended).
// True when the record of the active dataset was replaced.
bool MergeDatasetInfo(std::vector<InstalledDataset>& datasets, int activeDataset,
                      const std::vector<InstalledDataset>& records);
} // namespace updates
