// The module's entry points: class objects, unload check and self-registration.
#include "pagehost/PagehostIds.h"
#include "pagehost/XHTMLControl.h"
#include "platform/base/cp1251.h"
#include "platform/com/classreg.h"

// Gives the entry points default visibility and C names so a loader can find them by their plain
// names.
#define PAGEHOST_EXPORT extern "C" __attribute__((visibility("default")))

namespace pagehost
{
namespace
{
// One factory object serves the module's one class; DllGetClassObject answers interface requests
// on it.
com::ClassFactory<XHTMLControl> g_factory;

using K = com::RegKey;

// Each key reads as name, removal mode, default value, named values and subkeys; "%NAME%"
// placeholders are filled in from Replacements. NoRemove keeps the shared "AppID" root when
// unregistering.
const std::vector<K>& AppIdScript()
{
    static const std::vector<K> s = {
        K{"AppID",
          K::NoRemove,
          {},
          {},
          {K{"%APPID%", K::Normal, "PagehostTarvix", {}, {}},
           K{"PagehostTarvix.DLL", K::Normal, {}, {{"AppID", "%APPID%"}}, {}}}},
    };
    return s;
}

// Registers a versioned and a version-independent ProgID (linked by CurVer). The CLSID key is
// ForceRemove, so unregistering deletes it whole.
const std::vector<K>& ClassScript()
{
    static const std::vector<K> s = {
        K{"PagehostTarvix.HTMLControlTarvix.1",
          K::Normal,
          "HTMLControlTarvix Class",
          {},
          {K{"CLSID", K::Normal, "%CLSID%", {}, {}}}},
        K{"PagehostTarvix.HTMLControlTarvix",
          K::Normal,
          "HTMLControlTarvix Class",
          {},
          {K{"CLSID", K::Normal, "%CLSID%", {}, {}},
           K{"CurVer", K::Normal, "PagehostTarvix.HTMLControlTarvix.1", {}, {}}}},
        K{"CLSID",
          K::NoRemove,
          {},
          {},
          {K{"%CLSID%",
             K::ForceRemove,
             "HTMLControlTarvix Class",
             {{"AppID", "%APPID%"}},
             {
                 K{"ProgID", K::Normal, "PagehostTarvix.HTMLControlTarvix.1", {}, {}},
                 K{"VersionIndependentProgID", K::Normal, "PagehostTarvix.HTMLControlTarvix", {}, {}},
                 K{"Programmable", K::ForceRemove, {}, {}, {}},
                 K{"InprocServer32", K::Normal, "%MODULE%", {{"ThreadingModel", "Apartment"}}, {}},
                 K{"Control", K::ForceRemove, {}, {}, {}},
                 K{"ToolboxBitmap32", K::ForceRemove, "%MODULE%, 102", {}, {}},
                 K{"MiscStatus", K::Normal, "0", {}, {K{"1", K::Normal, "%OLEMISC%", {}, {}}}},
                 K{"TypeLib", K::Normal, "%LIBID%", {}, {}},
                 K{"Version", K::Normal, "1.0", {}, {}},
             }}}},
    };
    return s;
}

com::Replacements Replacements()
{
    // MODULE is the path of whatever module holds AppIdScript, which is this library itself.
    return {
        {"MODULE", com::ModulePathOf(reinterpret_cast<const void*>(&AppIdScript))},
        {"APPID", com::GuidToString(APPID_PagehostTarvix)},
        {"CLSID", com::GuidToString(CLSID_HTMLControlTarvix)},
        {"LIBID", com::GuidToString(LIBID_PagehostTarvixLib)},
        {"OLEMISC", std::to_string(kMiscStatus)},
    };
}

// When the class registry cannot be opened, this returns SELFREG_E_CLASS without running fn. The
// lambdas passed in capture nothing, so they convert to this function pointer.
HRESULT WithStore(HRESULT (*fn)(com::ClassStore&))
{
    std::unique_ptr<com::ClassStore> store = com::OpenClassRegistry(true);
    if (!store)
        return SELFREG_E_CLASS;
    return fn(*store);
}
} // namespace
} // namespace pagehost

using namespace pagehost;

// *out is cleared before the class check, so every failure after the pointer check leaves it null.
PAGEHOST_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_HTMLControlTarvix)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, out);
}

PAGEHOST_EXPORT HRESULT DllCanUnloadNow()
{
    // Unloading is allowed only while no module locks are counted.
    return com::ModuleLocks::Count() == 0 ? S_OK : S_FALSE;
}

// The class script runs only after the AppID script succeeds; if the class script fails, the AppID
// keys stay registered.
PAGEHOST_EXPORT HRESULT DllRegisterServer()
{
    return WithStore(
        [](com::ClassStore& s)
        {
            const com::Replacements repl = Replacements();
            HRESULT hr = com::RegisterScript(s, AppIdScript(), repl);
            if (SUCCEEDED(hr))
                hr = com::RegisterScript(s, ClassScript(), repl);
            return hr;
        });
}

// Undoes registration in reverse order: class keys first, then the AppID keys.
PAGEHOST_EXPORT HRESULT DllUnregisterServer()
{
    return WithStore(
        [](com::ClassStore& s)
        {
            const com::Replacements repl = Replacements();
            HRESULT hr = com::UnregisterScript(s, ClassScript(), repl);
            if (SUCCEEDED(hr))
                hr = com::UnregisterScript(s, AppIdScript(), repl);
            return hr;
        });
}
