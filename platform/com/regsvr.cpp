// tarvix-regsvr [-u] <module>: runs a component module's self-registration.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/paths.h"
#include "platform/com/classreg.h"

int main(int argc, char** argv)
{
    // Exactly two arguments with -u unregisters, exactly one registers; anything else prints usage
    // and exits 2.
    bool unregister = argc == 3 && std::strcmp(argv[1], "-u") == 0;
    if (argc != 2 && !unregister)
    {
        std::fprintf(stderr, "usage: tarvix-regsvr [-u] <module>\n");
        return 2;
    }
    const std::string module = paths::FromOs(argv[argc - 1]);
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    std::string error;
    // Both entry points share one signature, so one function pointer type serves either.
    auto fn = reinterpret_cast<com::DllRegisterServerFn>(com::ModuleEntry(module, entry, &error));
    if (!fn)
    {
        std::fprintf(stderr, "tarvix-regsvr: %s: %s\n", argv[argc - 1], error.c_str());
        return 1;
    }
    // Exit code 1 covers both a module or entry that could not be loaded and a failing result.
    HRESULT hr = fn();
    if (FAILED(hr))
    {
        std::fprintf(stderr, "tarvix-regsvr: %s failed: 0x%08X\n", entry, unsigned(hr));
        return 1;
    }
    return 0;
}
