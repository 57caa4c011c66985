// The class registry over the registry store's HKEY_CLASSES_ROOT hive.
#include "platform/base/registry.h"
#include "platform/com/classreg.h"

namespace com
{
namespace
{
// Lookups open keys without passing access_, while every write and delete passes the access chosen
// at construction.
class RegistryClassStore : public ClassStore
{
public:
    explicit RegistryClassStore(bool forRegistering)
        : access_(forRegistering ? registry::Access::Register : registry::Access::Read)
    {
    }

    bool GetValue(const std::string& key, const std::string& name, std::string& out) override
    {
        registry::Key k;
        return k.Open(registry::Hive::ClassesRoot, key) == registry::Status::Ok &&
               k.QueryString(name, out) == registry::Status::Ok;
    }
    // Create opens the key, making it when absent, before the value is written; both steps must
    // report Ok for true.
    bool SetValue(const std::string& key, const std::string& name, const std::string& value) override
    {
        registry::Key k;
        return k.Create(registry::Hive::ClassesRoot, key, access_) == registry::Status::Ok &&
               k.SetString(name, value) == registry::Status::Ok;
    }
    // A missing key or a missing value counts as deleted, so unregistering twice still reports
    // success.
    bool DeleteValue(const std::string& key, const std::string& name) override
    {
        registry::Key k;
        if (k.Open(registry::Hive::ClassesRoot, key, access_) != registry::Status::Ok)
            return true;
        registry::Status s = k.DeleteValue(name);
        return s == registry::Status::Ok || s == registry::Status::NotFound;
    }
    bool CreateKey(const std::string& key) override
    {
        registry::Key k;
        return k.Create(registry::Hive::ClassesRoot, key, access_) == registry::Status::Ok;
    }
    bool KeyExists(const std::string& key) override
    {
        registry::Key k;
        return k.Open(registry::Hive::ClassesRoot, key) == registry::Status::Ok;
    }
    // Deletion goes through the hive root opened with the store's access; NotFound for the subtree
    // counts as success, as the ClassStore contract asks.
    bool DeleteTree(const std::string& key) override
    {
        registry::Key root;
        if (root.Open(registry::Hive::ClassesRoot, "", access_) != registry::Status::Ok)
            return true; // no hive yet: nothing to delete
        registry::Status s = root.DeleteTree(key);
        return s == registry::Status::Ok || s == registry::Status::NotFound;
    }

private:
    registry::Access access_;
};
} // namespace

// Each call builds a new store holding only the access mode, so nothing is shared between calls.
std::unique_ptr<ClassStore> OpenClassRegistry(bool forRegistering)
{
    return std::make_unique<RegistryClassStore>(forRegistering);
}
} // namespace com
