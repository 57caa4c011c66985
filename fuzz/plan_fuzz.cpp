// The update server's plan, version dates, and the installed-pack lists kept in settings.
#include "updates/UpdateDecisions.h"
#include "updates/UpdatePlan.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// Only a crash, a sanitizer report or the abort below counts as a failure here; return values are
// otherwise ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<UpdatePlanEntry> entries;
    std::string error;
    if (updates::ParseUpdatePlan(text, entries, error))
        for (const UpdatePlanEntry& e : entries)
        {
            // Every accepted entry must have a bare file name, a non-negative size and a
            // 64-character digest, the length of SHA-256 in hex.
            if (!updates::IsBareFileName(e.fileName) || e.size < 0 || e.sha256.size() != 64)
                std::abort();
            updates::ParseVersionDate(e.datasetVersion);
            updates::IsNewerVersion(e.datasetVersion, e.applicationVersion);
        }
    // The raw input goes to each other parser whatever the plan parse returned.
    updates::ParseVersionDate(text);
    const std::vector<UpdatePackInfo> packs = updates::ParseInstalledPacks(text);
    // Format and parse again, checking only that the round trip runs.
    updates::ParseInstalledPacks(updates::FormatInstalledPacks(packs));
    updates::ParseInstalledDatasets(updates::FormatInstalledDatasets(updates::ParseInstalledDatasets(text)));
    updates::ParseDatasetInfo(text);
    return 0;
}
