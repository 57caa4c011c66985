#include "mapview/HintPhotos.h"

#include "mapview/HintLayout.h"
#include "platform/base/internet.h"
#include "platform/base/paths.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <cstring>

void HintPhotoChannel::Push(HintPhotoResult r)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_results.push_back(std::move(r));
}

std::vector<HintPhotoResult> HintPhotoChannel::Take()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<HintPhotoResult> out(std::make_move_iterator(m_results.begin()),
                                     std::make_move_iterator(m_results.end()));
    m_results.clear();
    return out;
}

std::string DownloadHintUrl(const std::string& url, std::int64_t cap)
{
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        return {};
    inet::SessionOptions options;
    options.connectTimeoutMs = 10000;
    options.receiveTimeoutMs = 10000;
    options.maxBytes = cap;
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
        if (std::int64_t(body.size()) > cap)
            return {};
    }
    const std::int64_t announced = file->Length();
    if (announced >= 0 && std::int64_t(body.size()) != announced)
        return {};
    return body;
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
    if (file.empty())
        return r;
    std::string body;
    for (int attempt = 0; attempt < 10 && body.empty(); ++attempt)
    {
        body = source.download(r.photos[0].first);
        if (body.empty() && sleepMs)
            sleepMs(100);
    }
    if (!body.empty() && paths::WriteFileAtomic(file, body))
        r.firstFile = file;
    return r;
}

namespace
{
unsigned Be16(const std::string& b, std::size_t at)
{
    return unsigned(std::uint8_t(b[at])) << 8 | std::uint8_t(b[at + 1]);
}

// Size from the header, before anything is decoded (a small file may claim a
// huge picture).
bool HeaderSize(const std::string& b, bool png, unsigned& w, unsigned& h)
{
    if (png)
    {
        if (b.size() < 24 || b.compare(12, 4, "IHDR") != 0)
            return false;
        w = Be16(b, 16) << 16 | Be16(b, 18);
        h = Be16(b, 20) << 16 | Be16(b, 22);
        return true;
    }
    for (std::size_t at = 2; at + 9 < b.size();)
    {
        if (std::uint8_t(b[at]) != 0xFF)
            return false;
        const unsigned marker = std::uint8_t(b[at + 1]);
        if (marker == 0xFF)
        {
            ++at;
            continue;
        }
        const unsigned length = Be16(b, at + 2);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
        {
            h = Be16(b, at + 5);
            w = Be16(b, at + 7);
            return true;
        }
        if (length < 2)
            return false;
        at += 2 + length;
    }
    return false;
}
} // namespace

bool DecodeHintPhoto(const std::string& bytes, wxImage& out)
{
    wxBitmapType type;
    bool png = false;
    if (bytes.size() > 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0)
        type = wxBITMAP_TYPE_JPEG;
    else if (bytes.size() > 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1A\n", 8) == 0)
    {
        type = wxBITMAP_TYPE_PNG;
        png = true;
    }
    else
        return false;
    unsigned w = 0, h = 0;
    if (!HeaderSize(bytes, png, w, h) || w == 0 || h == 0 || w > 4096 || h > 4096)
        return false;
    if (wxImage::FindHandler(type) == nullptr)
        wxInitAllImageHandlers();
    wxLogNull quiet;
    wxMemoryInputStream in(bytes.data(), bytes.size());
    wxImage image;
    if (!image.LoadFile(in, type) || !image.IsOk())
        return false;
    if (image.GetWidth() > 4096 || image.GetHeight() > 4096)
        return false;
    out = image;
    return true;
}
