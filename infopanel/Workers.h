#pragma once
// The info panel's two worker threads. Neither keeps a pointer to a window:
// each works on copies and hands its result to a poster, which the view
// binds to a message posted through its window handle.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace infopanel
{
// The info panel's page-ready flag, shared with the deferred marker click.
class PageReadyFlag
{
public:
    PageReadyFlag& operator=(bool value)
    {
        flag_->store(value);
        return *this;
    }
    operator bool() const { return flag_->load(); }
    bool load() const { return flag_->load(); }
    std::shared_ptr<std::atomic<bool>> Share() const { return flag_; }

private:
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

// A marker click that waits until the page that carries the markers is
// loaded again. The wait is bounded, and Cancel (the view goes) stops every
// waiting click before it posts.
class MarkerClickDeferral
{
public:
    using Post = std::function<void(const std::string& objectId)>;
    explicit MarkerClickDeferral(const PageReadyFlag& ready) : ready_(ready.Share()) {}
    ~MarkerClickDeferral() { Cancel(); }
    MarkerClickDeferral(const MarkerClickDeferral&) = delete;
    MarkerClickDeferral& operator=(const MarkerClickDeferral&) = delete;

    // Starts a detached worker that polls the flag every 100 ms; when it is
    // set within the limit, post gets the object id (on the worker thread).
    void Start(std::string objectId, Post post, std::chrono::milliseconds limit = std::chrono::seconds(10));
    void Cancel() { alive_->store(false); }

private:
    std::shared_ptr<std::atomic<bool>> ready_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

// What the web service says about a firm, for its expanded card.
struct FirmInfoResult
{
    bool found = false;
    int32_t firm_id = 0;
    int32_t rating = 0;
    int32_t review_count = 0;
    int32_t photo_count = 0;
    std::string context; // "main" or "extern"
};

// Copies of what the worker needs, taken on the GUI thread.
struct FirmInfoRequest
{
    int firmId = 0;
    std::string context;
    int cityId = 0;
    std::string datasetName;
    bool allowed = false; // the user allows firm data from the server
};

// Asks the service for rating, review count and photo count; false on failure.
using FirmInfoFetch =
    std::function<bool(const FirmInfoRequest& request, int& rating, int& reviews, int& photos)>;
using FirmInfoDeliver = std::function<void(std::unique_ptr<FirmInfoResult> result)>;

// The worker's body: exactly one result is delivered, also on every failure;
// nothing is fetched unless the request is allowed. Never throws.
void RunFirmInfoWorker(const FirmInfoRequest& request, const FirmInfoFetch& fetch,
                       const FirmInfoDeliver& deliver);
// Starts RunFirmInfoWorker on a detached thread.
void StartFirmInfoWorker(FirmInfoRequest request, FirmInfoFetch fetch, FirmInfoDeliver deliver);
// The fetch through the web-service client (one client per request).
FirmInfoFetch WebServiceFirmInfo();
} // namespace infopanel
