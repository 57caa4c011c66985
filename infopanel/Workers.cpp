/*
 * Runs the info panel's background work on detached threads. One job is a deferred marker click
 * that polls a shared page-ready flag; the other is a firm-info fetch whose result goes to a
 * deliver callback. Each thread captures copies of the shared_ptr flags, the request and the
 * callbacks, so it can outlive whatever started it. Exceptions are caught on the threads, so none
 * escapes a detached thread.
 */
#include "infopanel/Workers.h"

#include <thread>

#include "webapi/ApiClient.h"

namespace infopanel
{
void MarkerClickDeferral::Start(std::string objectId, Post post, std::chrono::milliseconds limit)
{
    std::thread(
        [ready = ready_, alive = alive_, objectId = std::move(objectId), post = std::move(post), limit]
        {
            try
            {
                // The deadline is fixed when the thread starts, and the flag is polled every 100
                // ms, so a post can come up to about 100 ms after the page becomes ready. A zero
                // or negative limit skips the wait, and the click posts only if the page is
                // already ready.
                const auto end = std::chrono::steady_clock::now() + limit;
                while (alive->load() && !ready->load() && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // The loop also ends on a timeout or a Cancel, so both flags are checked again
                // before posting.
                if (alive->load() && ready->load())
                    post(objectId);
            }
            catch (...)
            {
            }
        })
        .detach();
}

void RunFirmInfoWorker(const FirmInfoRequest& request, const FirmInfoFetch& fetch,
                       const FirmInfoDeliver& deliver)
{
    // The result is created before the try block, so deliver always receives one, and the context
    // is copied even when nothing is found.
    auto result = std::make_unique<FirmInfoResult>();
    result->context = request.context;
    try
    {
        // The counts start at -1. Once fetch returns true, its values are stored as they are, so a
        // fetch that leaves a count untouched delivers -1 for it.
        int rating = -1, reviews = -1, photos = -1;
        if (request.allowed && fetch && fetch(request, rating, reviews, photos))
        {
            result->found = true;
            result->firm_id = request.firmId;
            result->rating = rating;
            result->review_count = reviews;
            result->photo_count = photos;
        }
    }
    catch (...)
    {
        // A throwing fetch or request check delivers a result that is not found but still carries
        // the context.
        result->found = false;
    }
    try
    {
        deliver(std::move(result));
    }
    catch (...)
    {
    }
}

void StartFirmInfoWorker(FirmInfoRequest request, FirmInfoFetch fetch, FirmInfoDeliver deliver)
{
    std::thread([request = std::move(request), fetch = std::move(fetch), deliver = std::move(deliver)]
                { RunFirmInfoWorker(request, fetch, deliver); })
        .detach();
}

FirmInfoFetch WebServiceFirmInfo()
{
    return [](const FirmInfoRequest& request, int& rating, int& reviews, int& photos)
    {
        CApiClient client(request.cityId, request.datasetName);
        // GetFirmFullInfo is only called after Connect succeeds, because && stops at the first
        // false.
        return client.Connect() && client.GetFirmFullInfo(request.firmId, &rating, &reviews, &photos);
    };
}
} // namespace infopanel
