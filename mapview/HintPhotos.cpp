/*
 * Hands photo results from worker threads to the GUI thread through a mutex-guarded queue,
 * downloads a size-capped http or https body, checks that a target file sits directly inside a
 * folder, and runs one object's worker. The worker fetches the photo list, checks the preview's
 * file with HintFileInside before any download, retries the first preview's download and writes it
 * into the temp folder. It returns its result by value.
 */
#include "mapview/HintPhotos.h"

#include "mapview/HintLayout.h"
#include "platform/base/internet.h"
#include "platform/base/paths.h"

#include <cstring>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

void HintPhotoChannel::Push(HintPhotoResult r)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_results.push_back(std::move(r));
}

std::vector<HintPhotoResult> HintPhotoChannel::Take()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Moves every queued result out and empties the queue under one lock, so each result is taken
    // once; an empty queue gives an empty vector.
    std::vector<HintPhotoResult> out(std::make_move_iterator(m_results.begin()),
                                     std::make_move_iterator(m_results.end()));
    m_results.clear();
    return out;
}

std::string DownloadHintUrl(const std::string& url, std::int64_t cap, int receiveTimeoutMs, int deadlineMs,
                            const std::atomic<bool>* stop)
{
    // rfind at position 0 is a prefix test, so any other scheme returns empty before a session
    // opens.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        return {};
    inet::SessionOptions options;
    options.connectTimeoutMs = 10000;
    options.receiveTimeoutMs = receiveTimeoutMs;
    options.maxBytes = cap;
    options.deadlineMs = deadlineMs;
    options.stop = stop;
    inet::CInternetSession session(options);
    inet::Error error = inet::Error::None;
    std::unique_ptr<inet::CInternetFile> file = session.OpenUrl(url, inet::kFailOnHttpError, error);
    if (!file)
        return {};
    std::string body;
    char buffer[65536];
    for (;;)
    {
        const long n = file->Read(buffer, sizeof buffer);
        if (n < 0)
            return {}; // an error, a cut or an oversized body: nothing half
        if (n == 0)
            break;
        body.append(buffer, std::size_t(n));
        // Checked after every append, so a body even one byte over cap returns empty.
        if (std::int64_t(body.size()) > cap)
            return {};
    }
    const std::int64_t announced = file->Length();
    // A negative Length means nothing was announced; otherwise 900 bytes against an announced 1000
    // is a cut transfer and yields empty.
    if (announced >= 0 && std::int64_t(body.size()) != announced)
        return {};
    return body;
}

namespace
{
std::string RealPath(const std::string& cp1251Path)
{
    char buf[PATH_MAX];
    if (::realpath(paths::ToOs(cp1251Path).c_str(), buf) == nullptr)
        return {};
    return buf;
}
} // namespace

bool HintFileInside(const std::string& folder, const std::string& file)
{
    const std::string dir = RealPath(folder);
    // Both sides go through realpath, so a directory reached through a link or ".." matches only
    // if it resolves to the folder itself; an unresolvable folder fails.
    if (dir.empty() || RealPath(paths::Directory(file)) != dir)
        return false;
    const std::string name = paths::FileName(file);
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        return false;
    // A link in the folder would carry the write elsewhere.
    struct stat st;
    // lstat failing means the file does not exist yet, which is allowed; an existing entry must be
    // a regular file, and a link to one is refused.
    return ::lstat(paths::ToOs(file).c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

HintPhotoResult RunHintPhotoWorker(const HintPhotoSource& source, const std::string& objectId,
                                   const std::string& tempDir, const std::function<void(int)>& sleepMs)
{
    HintPhotoResult r;
    r.objectId = objectId;
    if (source.photoList)
        r.photos = source.photoList(objectId);
    if (r.photos.empty() || !source.download)
        return r;
    const std::string file = HintPhotoFileName(tempDir, objectId, 0, r.photos[0].first);
    if (file.empty() || !HintFileInside(tempDir, file))
        return r;
    std::string body;
    // With kHintPhotoTries at 3, three empty downloads mean three 100 ms waits and an empty
    // firstFile, while photos still returns.
    for (int attempt = 0; attempt < kHintPhotoTries && body.empty(); ++attempt)
    {
        body = source.download(r.photos[0].first);
        if (body.empty() && sleepMs)
            sleepMs(100);
    }
    // firstFile is set only when the write reports success.
    if (!body.empty() && paths::WriteFileAtomic(file, body))
        r.firstFile = file;
    return r;
}
