/*
 * Loads the built module by path and calls its registration entry points against a private class
 * registry. It then checks the keys written and creation by class id and by both program ids. It
 * also checks the unload answers before and after a live object. Unregistering must remove only
 * this module's keys.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "pagehost/PagehostIds.h"
#include "platform/base/paths.h"
#include "platform/base/registry.h"
#include "platform/com/classreg.h"

using namespace pagehost;

namespace
{
std::string ModulePath()
{
    // TARVIX_BIN_DIR must be set to the directory holding the built module.
    return paths::Join(paths::FromOs(std::getenv("TARVIX_BIN_DIR")), "libPagehost.so");
}

// A missing export fails the current test with the loader's error but still returns null, so
// callers assert before calling it.
template <class Fn> Fn Entry(const char* name)
{
    std::string error;
    auto fn = reinterpret_cast<Fn>(com::ModuleEntry(ModulePath(), name, &error));
    EXPECT_TRUE(fn) << error;
    return fn;
}

// An empty name reads the key's default value; any failure returns "<missing>" so a mismatch reads
// plainly in the failure message.
std::string Read(const std::string& key, const std::string& name = "")
{
    registry::Key k;
    std::string v;
    if (k.Open(registry::Hive::ClassesRoot, key) != registry::Status::Ok ||
        k.QueryString(name, v) != registry::Status::Ok)
        return "<missing>";
    return v;
}

bool KeyExists(const std::string& key)
{
    registry::Key k;
    return k.Open(registry::Hive::ClassesRoot, key) == registry::Status::Ok;
}

class Registration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A class registry of our own, as a fresh machine has.
        const std::string dir = std::string(std::getenv("TARVIX_TEST_TMP")) + "/machine-registry";
        // Each test points the machine registry at a directory under TARVIX_TEST_TMP, so
        // registration never touches a shared registry; the last argument overwrites any earlier
        // value.
        setenv("TARVIX_MACHINE_REGISTRY_DIR", dir.c_str(), 1);
    }
};
} // namespace

TEST_F(Registration, RegisterCreateByIdsThenUnregister)
{
    const std::string clsidKey = "CLSID\\" + com::GuidToString(CLSID_HTMLControlTarvix);
    // Something else's class and a stale subkey the forced rewrite must wipe.
    {
        registry::Key k;
        ASSERT_EQ(k.Create(registry::Hive::ClassesRoot, "CLSID\\{OTHER}", registry::Access::Register),
                  registry::Status::Ok);
        ASSERT_EQ(k.Create(registry::Hive::ClassesRoot, clsidKey + "\\Stale", registry::Access::Register),
                  registry::Status::Ok);
    }
    auto reg = Entry<com::DllRegisterServerFn>("DllRegisterServer");
    auto unreg = Entry<com::DllUnregisterServerFn>("DllUnregisterServer");
    auto canUnload = Entry<com::DllCanUnloadNowFn>("DllCanUnloadNow");
    ASSERT_TRUE(reg && unreg && canUnload);
    ASSERT_EQ(reg(), S_OK);

    EXPECT_EQ(Read(clsidKey), "HTMLControlTarvix Class");
    EXPECT_EQ(Read(clsidKey + "\\InprocServer32"), ModulePath());
    EXPECT_EQ(Read(clsidKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(Read(clsidKey + "\\MiscStatus\\1"), "131473");
    EXPECT_EQ(Read(clsidKey + "\\ToolboxBitmap32"), ModulePath() + ", 102");
    EXPECT_EQ(Read(clsidKey, "AppID"), com::GuidToString(APPID_PagehostTarvix));
    EXPECT_EQ(Read("AppID\\" + com::GuidToString(APPID_PagehostTarvix)), "PagehostTarvix");
    EXPECT_EQ(Read("PagehostTarvix.HTMLControlTarvix\\CurVer"), "PagehostTarvix.HTMLControlTarvix.1");
    EXPECT_TRUE(KeyExists(clsidKey + "\\Control"));
    EXPECT_FALSE(KeyExists(clsidKey + "\\Stale"));

    // Creation by class id and by both programmatic ids gives the same class.
    for (const char16_t* progId : {kProgId, kVersionIndependentProgId})
    {
        CLSID found;
        ASSERT_EQ(com::CLSIDFromProgID(progId, &found), S_OK);
        EXPECT_EQ(found, CLSID_HTMLControlTarvix);
    }
    // With no live objects the module may unload; one live control makes it answer S_FALSE, and
    // releasing it gives S_OK again.
    EXPECT_EQ(canUnload(), S_OK);
    com::ComPtr<IHTMLControlTarvix> control;
    ASSERT_EQ(com::CoCreateInstance(CLSID_HTMLControlTarvix, nullptr, IID_IHTMLControlTarvix,
                                    reinterpret_cast<void**>(control.Put())),
              S_OK);
    EXPECT_EQ(canUnload(), S_FALSE);
    uint32_t dl = 0;
    EXPECT_EQ(control->get_DownloadControl(&dl), S_OK);
    EXPECT_EQ(dl, 0x40000030u);
    void* bad = nullptr;
    // Passing an outer object asks for aggregation, which the class refuses.
    EXPECT_EQ(com::CoCreateInstance(CLSID_HTMLControlTarvix, control.Get(), com::IID_IUnknown, &bad),
              CLASS_E_NOAGGREGATION);
    control.Reset();
    EXPECT_EQ(canUnload(), S_OK);

    // Unregistering keeps the shared AppID and CLSID roots and the foreign class. It removes this
    // class, its program ids and its AppID, so afterwards both creation and program-id lookup
    // fail.
    ASSERT_EQ(unreg(), S_OK);
    EXPECT_TRUE(KeyExists("AppID"));
    EXPECT_TRUE(KeyExists("CLSID"));
    EXPECT_TRUE(KeyExists("CLSID\\{OTHER}"));
    EXPECT_FALSE(KeyExists(clsidKey));
    EXPECT_FALSE(KeyExists("PagehostTarvix.HTMLControlTarvix"));
    EXPECT_FALSE(KeyExists("PagehostTarvix.HTMLControlTarvix.1"));
    EXPECT_FALSE(KeyExists("AppID\\" + com::GuidToString(APPID_PagehostTarvix)));
    void* out = nullptr;
    EXPECT_EQ(com::CoCreateInstance(CLSID_HTMLControlTarvix, nullptr, com::IID_IUnknown, &out),
              REGDB_E_CLASSNOTREG);
    CLSID found;
    EXPECT_EQ(com::CLSIDFromProgID(kProgId, &found), CO_E_CLASSSTRING);
}
