#pragma once
// The control's own web resources, reachable as res://<module>/<TYPE>/<NAME>.
#include <cstddef>
#include <string>
#include <string_view>

namespace pagehost
{
struct Resource
{
    const char* name; // "TYPE/NAME", upper case
    const unsigned char* data;
    size_t size;
};
extern const Resource kResources[];
extern const size_t kResourceCount;

// Finds "TYPE/NAME" in any case; null when there is none.
const Resource* FindResource(std::string_view typeSlashName);
// The resource named by a res: URL ("res://Pagehost.dll/XSLT/default.xslt");
// the module part is not checked beyond being present. Null when none.
const Resource* ResourceForUrl(std::string_view url);
// MIME type by the name's extension.
const char* ResourceMimeType(std::string_view name);
} // namespace pagehost
