#pragma once
// The reviews and photos window without its window: the lists, the pages
// shown, the loads (on worker threads) and the page's click handling.
#include "community/CommunityClient.h"
#include "community/ReviewPages.h"
#include "community/ReviewRecords.h"
#include "community/ServiceCalls.h"
#include "platform/dom/dom.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace community
{
// What the window does for the logic.
class IReviewsHost
{
public:
    virtual ~IReviewsHost() = default;
    virtual void LoadPage(const std::string& html) = 0;
    virtual void HideWindow() = 0;
    virtual void ShowAddReview(int firmId) = 0;
    virtual void ShowAddPhoto(int firmId) = 0;
    // Runs the login when nobody is logged in; true when somebody is afterwards.
    virtual bool EnsureSiteUser() = 0;
    virtual const CSiteUserInfo& SiteUser() = 0;
    virtual void OpenUrl(const std::string& url) = 0;
    // Asks for the current firm's reviews to be loaded again (later, not inside the click).
    virtual void PostReload() = 0;
    // Runs the call on a worker; its answer comes back on the GUI thread
    // with the page then shown.
    virtual void StartServiceCall(PageCall call) = 0;
};

// The outcome of one load, handed from the worker to the GUI thread by value.
struct LoadResult
{
    int request = 0;
    bool photos = false;
    bool ok = false;
    ReviewList reviews;
    PhotoList photoList;
};

// One request on a fresh client: connect, fetch, fill. The client's calls
// end when stop (if any) is set.
LoadResult RunLoad(const CommunityClientFactory& clients, int request, int firmId, bool photos,
                   std::shared_ptr<CallStop> stop = nullptr);

// Runs loads on threads of their own. Each worker hands its result over and
// calls notify(request) from its thread; the owner takes the result on its
// thread. Only the latest request's result is kept: a newer load, Stop and
// the destructor stop the calls of the older ones at once. Nothing waits for
// a worker: one still ending holds only what it owns, and after Stop or the
// destructor it notifies nobody.
class LoadWorkers
{
public:
    LoadWorkers();
    ~LoadWorkers();
    LoadWorkers(const LoadWorkers&) = delete;
    LoadWorkers& operator=(const LoadWorkers&) = delete;

    // Starts a load and returns its request number.
    int Start(CommunityClientFactory clients, int firmId, bool photos,
              std::function<void(int request)> notify);
    // The result of the request when it is the latest one and has arrived.
    std::optional<LoadResult> Take(int request);
    int Latest() const;
    // Stops the running loads; their results are dropped.
    void Stop();
    // Waits until no worker runs (tests).
    void WaitIdle();
    // Load workers still running in the whole program, those of gone windows included.
    static int RunningAnywhere();

private:
    struct Shared;
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<CallStop> stop;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void Reap(); // joins finished workers
    void StopAll();

    std::shared_ptr<Shared> m_shared;
    std::list<Worker> m_workers;
};

class ReviewsLogic
{
public:
    ReviewsLogic(IReviewsHost& host, CommunityClientFactory clients, PageSources sources);
    // The view's city or dataset changed: later calls use these.
    void SetService(CommunityClientFactory clients, PageSources sources);

    // Starts a load; the window shows its loading state meanwhile.
    int BeginLoad(int firmId, bool photos, std::function<void(int request)> notify);
    // A worker's notification: true when it was the latest request, and then
    // caption and the shown page are set (page empty after a failure).
    bool FinishLoad(int request, std::string& caption);
    // The window closed: a load still running ends and shows nothing.
    void StopLoads() { m_workers.Stop(); }
    void ShowSortedReviews(bool byUsefulness);
    // Esc and the close button: back to the photo list, or false to hide.
    bool Cancel();
    void OnDocumentEvent(dom::IDomEvent* event, dom::IDomDocument* document);

    std::string BuildReviewsPage() const
    {
        return community::BuildReviewsPage(m_sources, m_reviews, m_firmId);
    }
    std::string BuildPhotosPage() const { return community::BuildPhotosPage(m_sources, m_photos, m_firmId); }
    std::string BuildPhotoPage() const { return community::BuildPhotoPage(m_sources, m_photos, m_firmId); }

    int FirmId() const { return m_firmId; }
    const ReviewList& Reviews() const { return m_reviews; }
    const PhotoList& Photos() const { return m_photos; }
    const std::string& CurrentPage() const { return m_currentPage; }
    const std::string& SavedPage() const { return m_savedPage; }
    LoadWorkers& Workers() { return m_workers; }

    // Test access: lists as a load would leave them.
    void SetLoaded(int firmId, ReviewList reviews, PhotoList photos);

private:
    void Show(const std::string& page);
    void Vote(dom::IDomElement* link, bool good);
    static void ShowVote(dom::IDomDocument* document, int reviewId, bool good, int count);
    void Comment(dom::IDomElement* button, dom::IDomDocument* document);
    void MovePhoto(dom::IDomDocument* document, int step);

    IReviewsHost& m_host;
    CommunityClientFactory m_clients;
    PageSources m_sources;
    int m_firmId = -1;
    ReviewList m_reviews;
    PhotoList m_photos;
    std::string m_currentPage;
    std::string m_savedPage;
    LoadWorkers m_workers;
};

// Helpers shared by the community windows' click handlers.
std::string Attr(dom::IDomElement* element, const char* name); // CP1251; empty when absent
// The element a click came from; null for any other event.
dom::ElementPtr ClickedElement(dom::IDomEvent* event);
// A decimal whole number, all of the text; false otherwise.
bool ParseInt(const std::string& text, int& value);
std::string Value(dom::IDomElement* element); // CP1251 value of a form field
std::u16string U16(const std::string& cp1251);
} // namespace community
