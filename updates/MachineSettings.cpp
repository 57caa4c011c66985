// tarvix-machine-settings [public-key.pem]: writes the machine-wide values an
// installation provides into the program folder's machine hive. The reminder
// time "NextUpdateTime" is created (0) when missing, so the program's start
// keeps the user's "remind me later"; the program's version "AppVersion" is
// the one built; the update key is stored when given.
#include "updates/UpdateIntegrity.h"

#include "platform/base/paths.h"
#include "platform/base/registry.h"

#include <cstdio>

int main(int argc, char** argv)
{
    registry::Key key;
    if (key.Create(registry::Hive::LocalMachine, updates::kMachineKey, registry::Access::Register) !=
        registry::Status::Ok)
    {
        std::fprintf(stderr, "tarvix-machine-settings: cannot open the machine key\n");
        return 1;
    }
    DWORD value = 0;
    if (key.QueryDword("NextUpdateTime", value) != registry::Status::Ok &&
        key.SetDword("NextUpdateTime", 0) != registry::Status::Ok)
        return 1;
    if (key.SetString("AppVersion", TARVIX_APP_VERSION) != registry::Status::Ok)
        return 1;
    if (argc > 1)
    {
        std::string pem;
        if (!paths::ReadFile(paths::FromOs(argv[1]), pem) ||
            key.SetString(updates::kPublicKeyValue, pem) != registry::Status::Ok)
        {
            std::fprintf(stderr, "tarvix-machine-settings: cannot store the key %s\n", argv[1]);
            return 1;
        }
    }
    return 0;
}
