#pragma once
// What the update windows need of the main view. The view implements it;
// the windows hold it as m_pView.
#include "core/Records.h"

#include <vector>

namespace updates
{
class IUpdatesHost
{
public:
    virtual ~IUpdatesHost() = default;

    // The installed datasets' update packs, which the selection offers updates for.
    virtual const std::vector<UpdatePackInfo>& InstalledPacks() = 0;
    // The view's install-updates command, posted: it runs once the caller has returned.
    virtual void PostInstallUpdates() = 0;
};
} // namespace updates
