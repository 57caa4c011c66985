// Loaded into the web process: a page's requests for local files reach only the
// folders its control was given (message "pagehost-local-folders" to the page,
// or else the process's start-up data). A file counts where it really lies: links and ".."
// are resolved before the folder is compared. Without folders nothing is
// refused. The page's own document is not a request of the page's and passes.
#include <webkit2/webkit-web-extension.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using Folders = std::vector<std::string>;

// The folders of the process's start-up data: those of a page given none of its own.
Folders g_startFolders;

Folders ReadFolders(GVariant* list)
{
    Folders folders;
    if (!list || !g_variant_is_of_type(list, G_VARIANT_TYPE_STRING_ARRAY))
        return folders;
    gsize n = 0;
    const gchar** items = g_variant_get_strv(list, &n);
    for (gsize i = 0; i < n; ++i)
        if (items[i] && items[i][0] == '/')
            folders.emplace_back(items[i]);
    g_free(items);
    return folders;
}

// Views can share one web process: each page keeps the folders of its own control.
constexpr const char* kPageFolders = "pagehost-local-folders";

const Folders& FoldersOf(WebKitWebPage* page)
{
    const auto* own = static_cast<const Folders*>(g_object_get_data(G_OBJECT(page), kPageFolders));
    return own ? *own : g_startFolders;
}

std::string RealPath(const char* path)
{
    char* real = realpath(path, nullptr);
    std::string r = real ? real : "";
    std::free(real);
    return r;
}

// Whether a file: address names a regular file inside one of the folders.
bool InsideFolders(const char* uri, const Folders& folders)
{
    std::string address = uri;
    address = address.substr(0, address.find_first_of("?#"));
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(address.c_str(), &host, nullptr);
    const bool local = path && (!host || std::strcmp(host, "localhost") == 0);
    const std::string file = local ? RealPath(path) : std::string();
    g_free(path);
    g_free(host);
    struct stat st;
    if (file.empty() || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    for (const std::string& folder : folders)
    {
        std::string real = RealPath(folder.c_str());
        if (real.empty())
            continue;
        if (real.back() != '/')
            real += '/';
        if (file.compare(0, real.size(), real) == 0)
            return true;
    }
    return false;
}

gboolean SendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer)
{
    const Folders& folders = FoldersOf(page);
    if (folders.empty())
        return FALSE;
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri || g_ascii_strncasecmp(uri, "file:", 5) != 0)
        return FALSE;
    const char* pageUri = webkit_web_page_get_uri(page);
    if (pageUri && std::strcmp(pageUri, uri) == 0)
        return FALSE;
    return InsideFolders(uri, folders) ? FALSE : TRUE;
}

gboolean UserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer)
{
    if (std::strcmp(webkit_user_message_get_name(message), kPageFolders) != 0)
        return FALSE;
    g_object_set_data_full(G_OBJECT(page), kPageFolders,
                           new Folders(ReadFolders(webkit_user_message_get_parameters(message))),
                           [](gpointer p) { delete static_cast<Folders*>(p); });
    return TRUE;
}

void PageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer)
{
    g_signal_connect(page, "send-request", G_CALLBACK(SendRequest), nullptr);
    g_signal_connect(page, "user-message-received", G_CALLBACK(UserMessage), nullptr);
}
} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data)
{
    g_startFolders = ReadFolders(const_cast<GVariant*>(data));
    g_signal_connect(extension, "page-created", G_CALLBACK(PageCreated), nullptr);
}
