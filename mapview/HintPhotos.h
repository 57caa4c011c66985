#pragma once
// Photos of a house card: a worker asks the web service for the photo list
// of the object, downloads the first preview into the Temp folder and hands
// the result back by value, keyed by the object id. The worker touches no
// window and no card; the map window applies results on the GUI thread.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// First the preview address, then the main one.
using HintPhotoUrls = std::pair<std::string, std::string>;

// Where photo lists and pictures come from (callable on any thread).
struct HintPhotoSource
{
    std::function<std::vector<HintPhotoUrls>(const std::string& objectId)> photoList;
    std::function<std::string(const std::string& url)> download;
};

struct HintPhotoResult
{
    std::string objectId;
    std::vector<HintPhotoUrls> photos;
    std::string firstFile; // the first preview's file; empty when it could not be stored
};

// Results waiting for the GUI thread. Workers hold it by a shared pointer, so
// it outlives the map window when it must.
class HintPhotoChannel
{
public:
    void Push(HintPhotoResult r);
    std::vector<HintPhotoResult> Take();

private:
    std::mutex m_lock;
    std::deque<HintPhotoResult> m_results;
};

// What the pictures of the map's pop-ups may take: a house photo's preview
// and a web camera's still picture.
inline constexpr std::int64_t kHintPhotoCap = 2 * 1024 * 1024;
inline constexpr std::int64_t kCameraPictureCap = 4 * 1024 * 1024;
inline constexpr int kPictureDeadlineMs = 20000;

// A whole http or https body, read to its end under a size cap; empty on any
// failure: another scheme, an error, a body over the cap or shorter than it
// announced. A server that sends nothing for receiveTimeoutMs, or a transfer
// not done within deadlineMs, ends the download, and so does the stop flag.
std::string DownloadHintUrl(const std::string& url, std::int64_t cap = kHintPhotoCap,
                            int receiveTimeoutMs = 10000, int deadlineMs = kPictureDeadlineMs,
                            const std::atomic<bool>* stop = nullptr);

// True when file names a plain file (or nothing yet) right inside folder,
// both resolved on disk: no link or ".." leads elsewhere.
bool HintFileInside(const std::string& folder, const std::string& file);

// The worker's steps: the photo list; when it is not empty the first preview
// (up to kHintPhotoTries tries, waiting 100 ms after each empty one) written to
// its file in tempDir. sleepMs waits (tests pass a recorder).
inline constexpr int kHintPhotoTries = 3;
HintPhotoResult RunHintPhotoWorker(const HintPhotoSource& source, const std::string& objectId,
                                   const std::string& tempDir, const std::function<void(int)>& sleepMs);
