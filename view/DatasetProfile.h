#pragma once
// The profile's lists of installed datasets and update packs, read without a
// window. Entries are separated by "%" and fields by "#".
#include "core/Records.h"

#include <string>
#include <vector>

// A dataset id names files: only a plain file stem is accepted (no folder
// separators, no "." or "..", no control characters, not empty).
bool IsPlainFileStem(const std::string& id);

// Entries with four fields and a plain-file-stem id, in order; other entries
// (the empty text's one empty entry among them) are skipped.
std::vector<InstalledDataset> ParseInstalledDatasets(const std::string& text);
// Entries with three fields, in order; others are skipped.
std::vector<UpdatePackInfo> ParseInstalledUpdatePacks(const std::string& text);
std::string FormatInstalledDatasets(const std::vector<InstalledDataset>& datasets);
// An index outside the list falls back to the first dataset.
int ValidActiveIndex(int index, size_t count);

// The complete datasets in a program folder's "data" (a "<id>.db3" beside its
// "<id>.map"), named by the city of their database and dated by the
// database file, in id order. The program records them at its first start,
// as an installer would.
std::vector<InstalledDataset> FindBundledDatasets(const std::string& programDir);
