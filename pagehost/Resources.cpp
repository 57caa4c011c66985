/*
 * Lookups over the built-in resource table. A res: URL is cut down to its TYPE/NAME path, matched
 * without regard to case by a linear scan, and served with a MIME type chosen by extension.
 */
#include "pagehost/Resources.h"

#include "platform/base/cp1251.h"

namespace pagehost
{
const Resource* FindResource(std::string_view typeSlashName)
{
    const std::string wanted = cp1251::Upper(typeSlashName);
    for (size_t i = 0; i < kResourceCount; ++i)
        if (wanted == kResources[i].name)
            return &kResources[i];
    return nullptr;
}

const Resource* ResourceForUrl(std::string_view url)
{
    constexpr std::string_view kScheme = "res://";
    if (url.size() < kScheme.size() || cp1251::Lower(url.substr(0, kScheme.size())) != kScheme)
        return nullptr;
    std::string_view rest = url.substr(kScheme.size());
    size_t cut = rest.find_first_of("?#");
    if (cut != std::string_view::npos)
        rest = rest.substr(0, cut);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0)
        return nullptr;
    std::string_view path = rest.substr(slash + 1);
    // A path holding ".." anywhere yields no resource, even when the dots sit inside a name.
    if (path.find("..") != std::string_view::npos)
        return nullptr;
    return FindResource(path);
}

const char* ResourceMimeType(std::string_view name)
{
    const std::string n = cp1251::Lower(name);
    auto ends = [&](std::string_view ext)
    { return n.size() >= ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0; };
    if (ends(".xslt") || ends(".xsl"))
        return "text/xsl";
    if (ends(".css"))
        return "text/css";
    if (ends(".js"))
        return "text/javascript";
    if (ends(".htm") || ends(".html"))
        return "text/html";
    if (ends(".ico"))
        return "image/x-icon";
    // A name with an unknown extension, or with none, falls back to a generic binary type.
    return "application/octet-stream";
}
} // namespace pagehost
