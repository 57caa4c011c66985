/*
 * Maps class and program identifiers to module paths through a ClassStore, loads those modules
 * with dlopen and calls their DllGetClassObject entry point, and writes or removes registrations
 * described as trees of RegKey with %name% replacements. Every lookup goes through WithStore,
 * which uses the test store when one is set and otherwise opens the registry for that one call.
 * CoCreateInstance calls CoGetClassObject, which reads CLSID\<guid>\InprocServer32 and then
 * resolves the entry point through ModuleEntry. Loaded module handles are shared process-wide in a
 * mutex-guarded map.
 */
#include "platform/com/classreg.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/base/cp1251.h"
#include "platform/base/paths.h"

namespace com
{
namespace
{
// When this is non-null, WithStore uses it for every lookup instead of opening the registry.
ClassStore* g_testStore = nullptr;

std::string JoinKey(const std::string& parent, const std::string& name)
{
    // An empty parent yields the name alone, so top-level script keys get no leading backslash.
    return parent.empty() ? name : parent + "\\" + name;
}

HRESULT RegisterKey(ClassStore& store, const std::string& parent, const RegKey& k, const Replacements& repl)
{
    const std::string path = JoinKey(parent, ApplyReplacements(k.name, repl));
    // ForceRemove deletes the existing subtree first, so values from an earlier registration do
    // not survive. The first failing store call stops the walk and leaves whatever was already
    // written.
    if (k.flag == RegKey::ForceRemove && !store.DeleteTree(path))
        return REGDB_E_WRITEREGDB;
    if (!store.CreateKey(path))
        return REGDB_E_WRITEREGDB;
    if (k.defaultValue && !store.SetValue(path, "", ApplyReplacements(*k.defaultValue, repl)))
        return REGDB_E_WRITEREGDB;
    for (const auto& [name, value] : k.values)
        if (!store.SetValue(path, name, ApplyReplacements(value, repl)))
            return REGDB_E_WRITEREGDB;
    for (const auto& c : k.children)
    {
        HRESULT hr = RegisterKey(store, path, c, repl);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT UnregisterKey(ClassStore& store, const std::string& parent, const RegKey& k, const Replacements& repl)
{
    const std::string path = JoinKey(parent, ApplyReplacements(k.name, repl));
    // A key not marked NoRemove goes with its whole subtree. A NoRemove key stays: only its listed
    // values are removed, with DeleteValue failures ignored, and then its children are visited.
    if (k.flag != RegKey::NoRemove)
        return store.DeleteTree(path) ? S_OK : REGDB_E_WRITEREGDB;
    // A missing NoRemove key counts as already unregistered.
    if (!store.KeyExists(path))
        return S_OK;
    for (const auto& [name, value] : k.values)
        store.DeleteValue(path, name);
    for (const auto& c : k.children)
    {
        HRESULT hr = UnregisterKey(store, path, c, repl);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

struct LoadedModules
{
    std::mutex mutex;
    // The key is the path as given, before paths::ToOs, so the same path loads a module only once.
    std::map<std::string, void*> handles; // never closed
};

LoadedModules& Modules()
{
    static LoadedModules m;
    return m;
}

HRESULT ReadClassValue(ClassStore& store, const std::string& key, const std::string& name, std::string& out)
{
    return store.GetValue(key, name, out) ? S_OK : REGDB_E_CLASSNOTREG;
}
} // namespace

void SetClassStoreForTesting(ClassStore* store)
{
    g_testStore = store;
}

std::string ApplyReplacements(std::string_view text, const Replacements& repl)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size())
    {
        if (text[i] == '%')
        {
            // With {"MODULE", "/lib/x.so"}, "%MODULE%\x" becomes "/lib/x.so\x". An unknown name or
            // a '%' with no closing one copies only that '%', and scanning resumes right after it.
            size_t end = text.find('%', i + 1);
            if (end != std::string_view::npos)
            {
                std::string_view name = text.substr(i + 1, end - i - 1);
                if (name.empty())
                {
                    out += '%'; // "%%" is a literal percent sign
                    i = end + 1;
                    continue;
                }
                bool done = false;
                // When keys repeat, the first matching pair wins.
                for (const auto& [k, v] : repl)
                    if (k == name)
                    {
                        out += v;
                        done = true;
                        break;
                    }
                if (done)
                {
                    i = end + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

HRESULT RegisterScript(ClassStore& store, const std::vector<RegKey>& script, const Replacements& repl)
{
    for (const auto& k : script)
    {
        HRESULT hr = RegisterKey(store, "", k, repl);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT UnregisterScript(ClassStore& store, const std::vector<RegKey>& script, const Replacements& repl)
{
    // Every top-level key is attempted even after a failure, and the first failure is the one
    // returned.
    HRESULT first = S_OK;
    for (const auto& k : script)
    {
        HRESULT hr = UnregisterKey(store, "", k, repl);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

namespace
{
// The callback takes untyped in and out pointers, so one captureless function runs against either
// store. An opened store is released when this returns.
HRESULT WithStore(HRESULT (*fn)(ClassStore&, const void*, void*), const void* in, void* out)
{
    if (g_testStore)
        return fn(*g_testStore, in, out);
    std::unique_ptr<ClassStore> store = OpenClassRegistry(false);
    if (!store)
        return REGDB_E_CLASSNOTREG;
    return fn(*store, in, out);
}
} // namespace

HRESULT CLSIDFromProgID(std::u16string_view progId, CLSID* out)
{
    if (!out)
        return E_POINTER;
    *out = CLSID{};
    const std::string name = cp1251::FromUtf16(progId);
    // A backslash would let the name reach into another key path, so such names are rejected
    // before any lookup.
    if (name.empty() || name.find('\\') != std::string::npos)
        return CO_E_CLASSSTRING;
    struct In
    {
        const std::string* name;
    } in{&name};
    return WithStore(
        [](ClassStore& s, const void* i, void* o) -> HRESULT
        {
            const std::string& n = *static_cast<const In*>(i)->name;
            std::string text;
            // A missing value and text that GuidFromString rejects both give CO_E_CLASSSTRING.
            if (!s.GetValue(n + "\\CLSID", "", text))
                return CO_E_CLASSSTRING;
            return GuidFromString(text, *static_cast<CLSID*>(o)) ? S_OK : CO_E_CLASSSTRING;
        },
        &in, out);
}

void* ModuleEntry(const std::string& modulePath, const char* name, std::string* error)
{
    void* handle = nullptr;
    {
        LoadedModules& m = Modules();
        std::lock_guard lock(m.mutex);
        // The lookup and the dlopen stay under one lock, so two threads loading the same path
        // insert only one handle.
        auto it = m.handles.find(modulePath);
        if (it != m.handles.end())
            handle = it->second;
        else
        {
            // RTLD_NOW: a module with missing symbols fails here, not at first call.
            handle = dlopen(paths::ToOs(modulePath).c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle)
            {
                if (error)
                {
                    const char* e = dlerror();
                    *error = e ? e : "cannot load module";
                }
                return nullptr;
            }
            m.handles.emplace(modulePath, handle);
        }
    }
    // Symbol lookup runs outside the lock, because a stored handle stays in the map.
    void* sym = dlsym(handle, name);
    if (!sym && error)
        *error = std::string("no entry point ") + name;
    return sym;
}

HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::string module;
    struct In
    {
        const CLSID* clsid;
    } in{&clsid};
    HRESULT hr = WithStore(
        [](ClassStore& s, const void* i, void* o) -> HRESULT
        {
            const std::string key =
                "CLSID\\" + GuidToString(*static_cast<const In*>(i)->clsid) + "\\InprocServer32";
            return ReadClassValue(s, key, "", *static_cast<std::string*>(o));
        },
        &in, &module);
    if (FAILED(hr))
        return hr;
    // A registration whose module value is empty counts as not registered.
    if (module.empty())
        return REGDB_E_CLASSNOTREG;
    auto fn = reinterpret_cast<DllGetClassObjectFn>(ModuleEntry(module, "DllGetClassObject"));
    if (!fn)
        return paths::Exists(module) ? CO_E_ERRORINDLL : CO_E_DLLNOTFOUND;
    return fn(clsid, iid, out);
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.Put()));
    if (FAILED(hr))
        return hr;
    // A call that succeeds but yields no factory is still reported as a failure.
    if (!factory)
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory->CreateInstance(outer, iid, out);
}

std::string ModulePathOf(const void* addr)
{
    Dl_info info{};
    // dladdr finds the loaded module that contains addr; if realpath fails, the unresolved name is
    // returned.
    if (!dladdr(addr, &info) || !info.dli_fname)
        return {};
    char resolved[4096];
    if (!realpath(info.dli_fname, resolved))
        return paths::FromOs(info.dli_fname);
    return paths::FromOs(resolved);
}
} // namespace com
