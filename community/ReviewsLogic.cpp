/*
 * Runs the reviews window's logic apart from the window itself. LoadWorkers starts each firm load
 * on its own thread and keeps only the newest request's result in the shared state. FinishLoad
 * takes that result on the GUI thread and builds and shows the page. OnDocumentEvent turns clicks
 * on tagged page elements into photo navigation, sorting, external links, add dialogs, votes and
 * comments. Votes and comments go through the host's service calls, and each returns an answer
 * that edits the page or asks for a reload.
 */
#include "community/ReviewsLogic.h"

#include "community/PageText.h"
#include "platform/base/cp1251.h"

#include <exception>

namespace community
{
// Converts CP1251 text to the UTF-16 that the DOM interfaces take.
std::u16string U16(const std::string& cp1251)
{
    return cp1251::ToUtf16(cp1251);
}

std::string Attr(dom::IDomElement* element, const char* name)
{
    std::u16string value;
    // A null element and a missing attribute both give an empty string, so callers cannot tell
    // them apart.
    if (!element || !element->getAttribute(U16(name), value))
        return std::string();
    return cp1251::FromUtf16(value);
}

dom::ElementPtr ClickedElement(dom::IDomEvent* event)
{
    // Any event other than a click, or a null event, yields null, so OnDocumentEvent ignores it.
    if (!event || event->type() != u"click")
        return nullptr;
    return event->srcElement();
}

std::string Value(dom::IDomElement* element)
{
    return element ? cp1251::FromUtf16(element->value()) : std::string();
}

bool ParseInt(const std::string& text, int& value)
{
    size_t i = 0;
    bool negative = false;
    // A leading sign is optional. A lone sign or empty text fails at the next check.
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    if (i == text.size())
        return false;
    long long v = 0;
    for (; i < text.size(); ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
        // Stopping as soon as the digits pass 2^31 keeps v from overflowing on long input.
        // 2147483648 is allowed here only so that "-2147483648" can parse.
        if (v > 2147483648LL)
            return false;
    }
    v = negative ? -v : v;
    // "2147483648" reaches this line and is rejected, while "-2147483648" passes as INT_MIN.
    if (v > 2147483647LL)
        return false;
    value = int(v);
    return true;
}

// ---- Loads ------------------------------------------------------------------------

namespace
{
// Counts load threads across every LoadWorkers instance, including detached threads whose owner is
// gone.
std::atomic<int> g_loadsRunning{0};
}

LoadResult RunLoad(const CommunityClientFactory& clients, int request, int firmId, bool photos,
                   std::shared_ptr<CallStop> stop)
{
    LoadResult result;
    result.request = request;
    result.photos = photos;
    // Any std::exception from the factory or the client counts as a failed load.
    try
    {
        // An empty factory or a null client leaves ok false without throwing.
        std::unique_ptr<ICommunityClient> client = clients ? clients() : nullptr;
        if (client && stop)
            client->SetStop(std::move(stop));
        if (client && client->Connect())
            result.ok = photos ? client->GetFirmPhotos(firmId, result.photoList)
                               : client->GetFirmResponses(firmId, result.reviews);
    }
    catch (const std::exception&)
    {
        result.ok = false;
    }
    if (!result.ok)
    {
        // A failed call may have partly filled a list, so both lists are emptied and no partial
        // data reaches the page.
        result.reviews.Clear();
        result.photoList.Clear();
    }
    return result;
}

// What the owner shares with its workers: it outlives the owner while a
// worker runs.
struct LoadWorkers::Shared
{
    std::mutex lock;
    std::condition_variable changed;
    // This is the newest request number handed out. A worker stores its result only while its
    // request still equals latest.
    int latest = 0;
    std::optional<LoadResult> result;
    // This counts the workers of this owner that have not finished. WaitIdle waits on changed
    // until it reaches 0.
    int running = 0;
    // Held while a worker notifies; the owner going sets closed under it.
    std::mutex notifyLock;
    bool closed = false;
};

LoadWorkers::LoadWorkers() : m_shared(std::make_shared<Shared>()) {}

LoadWorkers::~LoadWorkers()
{
    {
        // Taking notifyLock first waits out a worker that is inside notify. Once closed is set,
        // later workers skip notify entirely.
        std::lock_guard<std::mutex> lock(m_shared->notifyLock);
        m_shared->closed = true;
    }
    StopAll();
    // A finished worker is joined. An unfinished one is detached, and keeps Shared alive through
    // its own shared_ptr copy.
    for (Worker& w : m_workers)
        if (w.done->load())
            w.thread.join();
        else
            w.thread.detach();
}

void LoadWorkers::StopAll()
{
    for (Worker& w : m_workers)
        w.stop->Stop();
}

void LoadWorkers::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_shared->lock);
        // Bumping latest without starting a load makes every running request fail the latest
        // check, so its result is dropped.
        ++m_shared->latest; // no running request is the latest any more
        m_shared->result.reset();
    }
    StopAll();
    Reap();
}

void LoadWorkers::Reap()
{
    for (auto it = m_workers.begin(); it != m_workers.end();)
    {
        // done is set under the lock just before the thread returns, so join here waits only for
        // the thread's last few steps.
        if (it->done->load())
        {
            it->thread.join();
            it = m_workers.erase(it);
        }
        else
            ++it;
    }
}

int LoadWorkers::Start(CommunityClientFactory clients, int firmId, bool photos,
                       std::function<void(int request)> notify)
{
    // Older calls are stopped first. Their results would fail the latest check anyway, so stopping
    // them frees the network early.
    StopAll(); // older requests' answers would be dropped anyway
    Reap();
    auto stop = std::make_shared<CallStop>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    int request = 0;
    {
        std::lock_guard<std::mutex> lock(m_shared->lock);
        // Request numbers start at 1 and rise by one per Start or Stop. A request returned here is
        // therefore never reused.
        request = ++m_shared->latest;
        m_shared->result.reset();
        ++m_shared->running;
    }
    ++g_loadsRunning;
    std::thread thread(
        [shared = m_shared, clients = std::move(clients), request, firmId, photos, notify = std::move(notify),
         stop, done]
        {
            LoadResult result = RunLoad(clients, request, firmId, photos, stop);
            bool latest = false;
            {
                std::lock_guard<std::mutex> guard(shared->lock);
                // An older or stopped request's answer is dropped: the window wants the latest only.
                if (request == shared->latest && !stop->Stopped())
                {
                    shared->result = std::move(result);
                    latest = true;
                }
            }
            if (latest && notify)
            {
                // notify runs under notifyLock, so the destructor cannot finish while a
                // notification to the owner is in progress.
                std::lock_guard<std::mutex> guard(shared->notifyLock);
                if (!shared->closed)
                {
                    try
                    {
                        // An exception from notify is swallowed so the worker still reaches its
                        // bookkeeping below.
                        notify(request);
                    }
                    catch (...)
                    {
                    }
                }
            }
            {
                std::lock_guard<std::mutex> guard(shared->lock);
                --shared->running;
                // running and done change together under the lock, so WaitIdle and Reap see a
                // consistent state.
                done->store(true);
            }
            shared->changed.notify_all();
            --g_loadsRunning;
        });
    m_workers.push_back(Worker{std::move(thread), std::move(stop), std::move(done)});
    return request;
}

std::optional<LoadResult> LoadWorkers::Take(int request)
{
    std::lock_guard<std::mutex> lock(m_shared->lock);
    // All three checks must pass: a result exists, it belongs to this request, and this request is
    // still the latest. A notification from an older request finds nothing.
    if (!m_shared->result || m_shared->result->request != request || request != m_shared->latest)
        return std::nullopt;
    // The result is moved out and reset, so a second Take for the same request returns nothing.
    std::optional<LoadResult> r = std::move(m_shared->result);
    m_shared->result.reset();
    return r;
}

int LoadWorkers::Latest() const
{
    std::lock_guard<std::mutex> lock(m_shared->lock);
    return m_shared->latest;
}

void LoadWorkers::WaitIdle()
{
    std::unique_lock<std::mutex> lock(m_shared->lock);
    m_shared->changed.wait(lock, [this] { return m_shared->running == 0; });
}

int LoadWorkers::RunningAnywhere()
{
    return g_loadsRunning;
}

// ---- The window's logic ----------------------------------------------------------

ReviewsLogic::ReviewsLogic(IReviewsHost& host, CommunityClientFactory clients, PageSources sources)
    : m_host(host), m_clients(std::move(clients)), m_sources(std::move(sources))
{
}

void ReviewsLogic::SetService(CommunityClientFactory clients, PageSources sources)
{
    m_clients = std::move(clients);
    m_sources = std::move(sources);
}

int ReviewsLogic::BeginLoad(int firmId, bool photos, std::function<void(int request)> notify)
{
    // The lists and both pages are emptied before the load starts, so a failed load leaves no page
    // from the previous firm.
    m_firmId = firmId;
    m_reviews.Clear();
    m_photos.Clear();
    m_currentPage.clear();
    m_savedPage.clear();
    return m_workers.Start(m_clients, firmId, photos, std::move(notify));
}

bool ReviewsLogic::FinishLoad(int request, std::string& caption)
{
    // When Take gives nothing, the caption is left untouched and the shown page stays as it was.
    std::optional<LoadResult> result = m_workers.Take(request);
    if (!result)
        return false;
    if (result->photos)
    {
        if (result->ok)
        {
            m_photos = std::move(result->photoList);
            Show(BuildPhotosPage());
            caption = m_photos.firm_name;
        }
        else
            caption = "Получить фото не удалось";
    }
    else
    {
        if (result->ok)
        {
            m_reviews = std::move(result->reviews);
            Show(BuildReviewsPage());
            caption = m_reviews.firm_name;
        }
        else
            caption = "Получить отзывы не удалось";
    }
    return true;
}

void ReviewsLogic::SetLoaded(int firmId, ReviewList reviews, PhotoList photos)
{
    m_firmId = firmId;
    m_reviews = std::move(reviews);
    m_photos = std::move(photos);
    m_savedPage.clear();
    m_currentPage.clear();
}

void ReviewsLogic::Show(const std::string& page)
{
    m_currentPage = page;
    m_host.LoadPage(page);
}

void ReviewsLogic::ShowSortedReviews(bool byUsefulness)
{
    if (byUsefulness)
        m_reviews.SortByUsefulness();
    else
        m_reviews.SortByDate();
    Show(BuildReviewsPage());
}

bool ReviewsLogic::Cancel()
{
    // An empty saved page means the photo list is not underneath, so the caller hides the window
    // instead.
    if (m_savedPage.empty())
        return false;
    std::string page = std::move(m_savedPage);
    // A moved-from string has unspecified contents, so it is cleared explicitly before the next
    // Cancel.
    m_savedPage.clear();
    Show(page);
    return true;
}

void ReviewsLogic::MovePhoto(dom::IDomDocument* document, int step)
{
    // For example, with 3 photos and current at 2, step +1 gives 3, which is out of range, so
    // nothing changes.
    const int next = m_photos.current + step;
    if (next < 0 || size_t(next) >= m_photos.photos.size())
        return;
    m_photos.current = next;
    if (!document)
        return;
    if (dom::ElementPtr photo = document->getElementById(u"photo"))
        photo->setAttribute(u"src", U16(IsWebUrl(m_photos.photos[size_t(next)].full)
                                            ? m_photos.photos[size_t(next)].full
                                            : std::string()));
}

void ReviewsLogic::OnDocumentEvent(dom::IDomEvent* event, dom::IDomDocument* document)
{
    dom::ElementPtr source = ClickedElement(event);
    if (!source)
        return;
    const std::u16string tag = source->tagName();
    const std::string type = Attr(source.Get(), "object_type");

    // Clicks are dispatched by tag name and then by the object_type attribute that the built pages
    // put on their elements.
    if (tag == u"IMG")
    {
        if (type == "full_photo_link")
        {
            int index = 0;
            // A non-numeric or out-of-range photo_index ignores the click, so current only ever
            // points into photos.
            if (!ParseInt(Attr(source.Get(), "photo_index"), index) || index < 0 ||
                size_t(index) >= m_photos.photos.size())
                return;
            m_photos.current = index;
            const std::string page = BuildPhotoPage();
            // The current page is saved before Show replaces it. Cancel and a click on the single
            // photo then return to the list.
            m_savedPage = m_currentPage;
            Show(page);
        }
        else if (type == "photo_single" && !m_savedPage.empty())
            Cancel();
    }
    else if (tag == u"DIV")
    {
        const std::string cls = cp1251::FromUtf16(source->className());
        if (cls == "left_arrow")
            MovePhoto(document, -1);
        else if (cls == "right_arrow")
            MovePhoto(document, +1);
    }
    else if (tag == u"A")
    {
        if (type == "cabinet_link" || type == "firm_link" || type == "otzyv_link")
        {
            // Only addresses on the maker's site leave the program.
            const std::string href = Attr(source.Get(), "object_href");
            // IsSiteUrl checks the link against the configured site base. Other addresses are
            // ignored rather than opened.
            if (IsSiteUrl(href, m_sources.settings.siteBaseUrl))
                m_host.OpenUrl(href);
        }
        else if (type == "sort_useful_link")
            ShowSortedReviews(true);
        else if (type == "sort_new_link")
            ShowSortedReviews(false);
        else if (type == "add_otzyv_link" || type == "add_photo_link")
        {
            int firmId = 0;
            if (!ParseInt(Attr(source.Get(), "object_id"), firmId))
                return;
            // The window hides before the add dialog opens for the firm id read from the link.
            m_host.HideWindow();
            if (type == "add_otzyv_link")
                m_host.ShowAddReview(firmId);
            else
                m_host.ShowAddPhoto(firmId);
        }
        else if (type == "otzyv_good_link" || type == "otzyv_bad_link")
            Vote(source.Get(), type == "otzyv_good_link");
    }
    else if (tag == u"INPUT" && Attr(source.Get(), "type") == "button" && type == "add_comment")
        Comment(source.Get(), document);
}

void ReviewsLogic::Vote(dom::IDomElement* link, bool good)
{
    int reviewId = 0;
    // The review id comes from the link's otzyv_id attribute, and a link without a valid number is
    // ignored.
    if (!ParseInt(Attr(link, "otzyv_id"), reviewId))
        return;
    // When no user is logged in after the login prompt, or no client factory is set, the vote is
    // not sent.
    if (!m_host.EnsureSiteUser() || !m_clients)
        return;
    m_host.StartServiceCall(
        [clients = m_clients, user = m_host.SiteUser(), reviewId, good]() -> PageAnswer
        {
            std::unique_ptr<ICommunityClient> client = clients();
            int yes = 0, no = 0;
            if (!client || !client->Connect() ||
                !client->VoteFirmResponse(user, reviewId, good ? 1 : 0, yes, no))
                return nullptr;
            // Only the count for the chosen side is carried to the GUI thread. A failed call
            // returns an empty answer, so the page is left alone.
            return [reviewId, good, n = good ? yes : no](dom::IDomDocument* document)
            { ShowVote(document, reviewId, good, n); };
        });
}

void ReviewsLogic::ShowVote(dom::IDomDocument* document, int reviewId, bool good, int count)
{
    // The page may have changed meanwhile: the review's link, if still shown.
    dom::CollectionPtr links = document ? document->getElementsByTagName(u"A") : nullptr;
    const std::string type = good ? "otzyv_good_link" : "otzyv_bad_link";
    // Every matching link on the page is updated, whether there is one or several. If the page was
    // replaced, none may match and nothing changes.
    for (long i = 0; links && i < links->length(); ++i)
    {
        dom::ElementPtr link = links->item(i);
        if (!link || Attr(link.Get(), "object_type") != type ||
            Attr(link.Get(), "otzyv_id") != std::to_string(reviewId))
            continue;
        // The new count is stored in num and shown in the link text, for example "Да (4)" for four
        // yes votes.
        link->setAttribute(u"num", U16(std::to_string(count)));
        link->setInnerText(U16(std::string(good ? "Да (" : "Нет (") + std::to_string(count) + ")"));
    }
}

void ReviewsLogic::Comment(dom::IDomElement* button, dom::IDomDocument* document)
{
    const std::string idText = Attr(button, "object_id");
    int reviewId = 0;
    if (!ParseInt(idText, reviewId) || !document)
        return;
    // The raw attribute text is used to build the element id, so object_id "42" looks for
    // comment_text_42.
    dom::ElementPtr area = document->getElementById(U16("comment_text_" + idText));
    if (!area)
        return;
    // The text is read before the login prompt, so the comment sent is what the field held at the
    // click.
    const std::string text = Value(area.Get());
    if (!m_host.EnsureSiteUser() || !m_clients)
        return;
    IReviewsHost& host = m_host;
    m_host.StartServiceCall(
        [clients = m_clients, user = m_host.SiteUser(), reviewId, text, &host]() -> PageAnswer
        {
            std::unique_ptr<ICommunityClient> client = clients();
            if (!client || !client->Connect() || !client->AddFirmResponseComment(user, reviewId, text))
                return nullptr;
            // On success the page is not edited in place. The host is asked to reload the reviews
            // so that the new comment appears.
            return [&host](dom::IDomDocument*) { host.PostReload(); };
        });
}
} // namespace community
