// tarvix-machine-settings [public-key.pem]: writes the machine-wide values an
// installation provides into the program folder's machine hive: the version
// of the program this build made ("AppVersion", what the update check
// compares with until a program pack is installed). The reminder
// time "NextUpdateTime" is created (0) when missing, so the program's start
// keeps the user's "remind me later"; the update key is stored when given
// and removed when not, so a build whose key option was cleared trusts no
// key of an earlier build.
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
    {
        std::fprintf(stderr, "tarvix-machine-settings: cannot record the version\n");
        return 1;
    }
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
    else
    {
        const registry::Status s = key.DeleteValue(updates::kPublicKeyValue);
        if (s != registry::Status::Ok && s != registry::Status::NotFound)
        {
            std::fprintf(stderr, "tarvix-machine-settings: cannot remove the old key\n");
            return 1;
        }
    }
    return 0;
}
