#pragma once
// The class registry (HKEY_CLASSES_ROOT) and creation of components by class
// id or programmatic id. Modules are loaded with RTLD_NOW and never unloaded.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/classfactory.h"
#include "platform/com/com.h"

namespace com
{
// Key paths are relative to HKEY_CLASSES_ROOT, "\" separated, CP1251. The
// default value of a key has the empty name.
class ClassStore
{
public:
    virtual ~ClassStore() = default;
    virtual bool GetValue(const std::string& key, const std::string& name, std::string& out) = 0;
    virtual bool SetValue(const std::string& key, const std::string& name, const std::string& value) = 0;
    virtual bool DeleteValue(const std::string& key, const std::string& name) = 0;
    virtual bool CreateKey(const std::string& key) = 0;
    virtual bool KeyExists(const std::string& key) = 0;
    // Removes the key with everything below it; true also when it did not exist.
    virtual bool DeleteTree(const std::string& key) = 0;
};

// The class registry of the program folder. Opened for writing only by the
// self-registration entry points.
std::unique_ptr<ClassStore> OpenClassRegistry(bool forRegistering);

// Tests replace the store creation uses; null restores the program folder's.
void SetClassStoreForTesting(ClassStore* store);

// Self-registration script: a tree of keys with values. %NAME% in key names
// and values is replaced from the replacement list.
struct RegKey
{
    enum Flag
    {
        Normal,
        NoRemove,    // unregistering leaves the key (only what is listed below it goes)
        ForceRemove, // registering deletes the key first and rewrites it whole
    };
    std::string name;
    Flag flag = Normal;
    std::optional<std::string> defaultValue;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<RegKey> children;
};
using Replacements = std::vector<std::pair<std::string, std::string>>;

std::string ApplyReplacements(std::string_view text, const Replacements& repl);
HRESULT RegisterScript(ClassStore& store, const std::vector<RegKey>& script, const Replacements& repl);
HRESULT UnregisterScript(ClassStore& store, const std::vector<RegKey>& script, const Replacements& repl);

HRESULT CLSIDFromProgID(std::u16string_view progId, CLSID* out);
HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** out);
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** out);
// Full path (CP1251) of the loaded module containing addr; empty when unknown.
std::string ModulePathOf(const void* addr);

// The self-registration entry points a module exports (C linkage).
using DllGetClassObjectFn = HRESULT (*)(const CLSID&, const IID&, void**);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
// Loads a module (cached, never unloaded) and returns the entry point, or null
// with a reason.
void* ModuleEntry(const std::string& modulePath, const char* name, std::string* error = nullptr);
} // namespace com
