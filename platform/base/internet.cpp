/*
 * Implements blocking URL reads over libcurl's multi interface so that each wait can be bounded
 * and interrupted. OpenUrl checks the address, configures an easy handle whose callbacks write
 * into a per-file Impl, then pumps until the response is known. Read then hands out buffered body
 * bytes and pumps again when the buffer is empty. OnBody pauses the transfer when unread data
 * reaches the buffer limit, and Read resumes it. Every pump checks the stop flag, the deadline and
 * the receive time-out, and Fail keeps only the first error.
 */
#include "platform/base/internet.h"

#include "platform/base/cp1251.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace inet
{
namespace
{
// Bytes kept in memory before the transfer is paused until Read takes them.
constexpr size_t kBufferLimit = 256 * 1024;

// curl_global_init is not thread-safe, so call_once runs it exactly once however many sessions are
// built on however many threads.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string SchemeOf(std::string_view url)
{
    size_t colon = url.find("://");
    if (colon == std::string_view::npos)
        return {};
    return cp1251::Lower(url.substr(0, colon));
}

// Codes not listed here all become Transfer, so adding an Error value means adding a case here
// too.
Error MapCurl(CURLcode rc)
{
    switch (rc)
    {
    case CURLE_OK:
        return Error::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return Error::UnsupportedScheme;
    case CURLE_URL_MALFORMAT:
        return Error::BadUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return Error::Resolve;
    case CURLE_COULDNT_CONNECT:
        return Error::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return Error::Timeout;
    case CURLE_FILE_COULDNT_READ_FILE:
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return Error::NotFound;
    case CURLE_PARTIAL_FILE:
        return Error::Truncated;
    case CURLE_FILESIZE_EXCEEDED:
        return Error::TooLarge;
    case CURLE_HTTP_RETURNED_ERROR:
        return Error::HttpStatus;
    default:
        return Error::Transfer;
    }
}
} // namespace

// '%' (0x25) lies inside the kept range, so existing escapes pass through unchanged. Example: "a
// b" becomes "a%20b", and a non-ASCII letter becomes its UTF-8 bytes, each written as %XX.
std::string EncodeUrl(std::string_view url)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string utf8 = cp1251::ToUtf8(url);
    std::string out;
    for (char ch : utf8)
    {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F)
        {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
        else
            out += ch;
    }
    return out;
}

const char* ErrorText(Error e)
{
    switch (e)
    {
    case Error::None:
        return "no error";
    case Error::BadUrl:
        return "malformed address";
    case Error::UnsupportedScheme:
        return "unsupported address scheme";
    case Error::Resolve:
        return "host not found";
    case Error::Connect:
        return "cannot connect";
    case Error::Timeout:
        return "timed out";
    case Error::NotFound:
        return "file not found";
    case Error::HttpStatus:
        return "server answered with an error status";
    case Error::TooLarge:
        return "larger than allowed";
    case Error::Truncated:
        return "transfer cut short";
    case Error::Transfer:
        return "transfer failed";
    case Error::Deadline:
        return "took longer than allowed";
    case Error::Cancelled:
        return "cancelled";
    }
    return "unknown";
}

// State of one transfer, shared by curl's callbacks (through the user pointer), Pump, Read and the
// accessors of CInternetFile.
struct CInternetFile::Impl
{
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* requestHeaders = nullptr;
    // Body bytes not yet read. Bytes before bufferPos have already been handed to Read.
    std::string buffer;
    size_t bufferPos = 0;
    // Set by OnBody when it returns CURL_WRITEFUNC_PAUSE; cleared by Read when it resumes curl.
    bool paused = false;
    bool done = false;
    bool bodyStarted = false;
    // True only when a blank line ends the headers of a status of 200 or above that is not a
    // redirect curl will follow.
    bool headersComplete = false;
    bool tooLarge = false;
    bool connected = false;
    int status = 0;
    int64_t received = 0;
    int64_t maxBytes = 0;
    int receiveTimeoutMs = 0;
    int deadlineMs = 0;
    std::chrono::steady_clock::time_point deadline;
    const std::atomic<bool>* stop = nullptr;
    // Time of the last connect, header or body bytes; the receive time-out is measured from it.
    std::chrono::steady_clock::time_point lastProgress;
    std::vector<std::pair<std::string, std::string>> headers; // of the last response
    Error error = Error::None;
    std::string message;

    // The easy handle leaves the multi handle before either is cleaned up, and the header list is
    // freed last because the easy handle still points to it until then.
    ~Impl()
    {
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        curl_slist_free_all(requestHeaders);
    }

    // Once 256 KiB are unread, curl is paused without taking these bytes and delivers them again
    // after the resume. Cap example: maxBytes 1000, received 900, n 200 gives 1100 > 1000, so
    // tooLarge is set and returning 0 makes curl end with CURLE_WRITE_ERROR, which Pump reports as
    // TooLarge.
    static size_t OnBody(char* data, size_t size, size_t count, void* user)
    {
        Impl* self = static_cast<Impl*>(user);
        size_t n = size * count;
        if (self->buffer.size() - self->bufferPos >= kBufferLimit)
        {
            self->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (self->maxBytes > 0 && self->received + int64_t(n) > self->maxBytes)
        {
            self->tooLarge = true;
            return 0; // aborts the transfer
        }
        self->buffer.append(data, n);
        self->received += int64_t(n);
        self->bodyStarted = true;
        self->lastProgress = std::chrono::steady_clock::now();
        return n;
    }

    // Runs once a connection is made and before the request is sent. From then on Pump measures
    // idleness against the receive time-out instead of resetting it.
    static int OnConnected(void* user, char*, char*, int, int)
    {
        Impl* self = static_cast<Impl*>(user);
        self->connected = true;
        self->lastProgress = std::chrono::steady_clock::now();
        return CURL_PREREQFUNC_OK;
    }

    // Example: "HTTP/1.1 404 Not Found" has its first space at index 8, the next three characters
    // give status 404, and the headers kept so far are dropped. Other lines are stored with
    // lower-cased names and values with leading blanks removed, so headers always describe the
    // latest response.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user)
    {
        Impl* self = static_cast<Impl*>(user);
        size_t n = size * count;
        self->lastProgress = std::chrono::steady_clock::now();
        std::string_view line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.substr(0, 5) == "HTTP/")
        {
            // A new response (after a redirect or an interim 100).
            self->headers.clear();
            size_t space = line.find(' ');
            self->status = space == std::string_view::npos
                               ? 0
                               : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
            return n;
        }
        if (line.empty())
        {
            // The final response's headers are complete; curl goes on past
            // interim answers and redirects it follows.
            bool redirect = self->status >= 300 && self->status < 400 && self->HasHeader("location");
            if (self->status >= 200 && !redirect)
                self->headersComplete = true;
            return n;
        }
        size_t colon = line.find(':');
        if (colon != std::string_view::npos)
        {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            self->headers.emplace_back(cp1251::Lower(line.substr(0, colon)), std::string(value));
        }
        return n;
    }

    // Names must already be lower case, as OnHeader stores them.
    bool HasHeader(std::string_view lowerName) const
    {
        for (const auto& h : headers)
            if (h.first == lowerName)
                return true;
        return false;
    }

    // Only the first failure is kept, so a later cancellation cannot hide the error that actually
    // ended the transfer.
    void Fail(Error e, std::string text)
    {
        if (error == Error::None)
        {
            error = e;
            message = std::move(text);
        }
    }

    // Drives the transfer for up to waitMs; records the end or an error.
    void Pump(int waitMs)
    {
        // One pass runs curl's callbacks and then collects finished transfers. The stop flag, the
        // deadline and idleness are checked only while the transfer is still running.
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
        {
            Fail(Error::Transfer, "transfer engine failed");
            done = true;
            return;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
        {
            if (msg->msg != CURLMSG_DONE)
                continue;
            done = true;
            CURLcode rc = msg->data.result;
            // A write error caused by the size cap is reported as TooLarge rather than as a
            // generic write failure.
            if (rc == CURLE_WRITE_ERROR && tooLarge)
                Fail(Error::TooLarge, "body larger than " + std::to_string(maxBytes) + " bytes");
            else if (rc != CURLE_OK)
                Fail(MapCurl(rc), curl_easy_strerror(rc));
        }
        if (done)
            return;
        if (stop && stop->load())
        {
            Fail(Error::Cancelled, "cancelled");
            done = true;
            return;
        }
        if (deadlineMs > 0 && std::chrono::steady_clock::now() >= deadline)
        {
            Fail(Error::Deadline, "not done within " + std::to_string(deadlineMs) + " ms");
            done = true;
            return;
        }
        // While connecting, curl's connect time-out governs.
        if (!connected)
            lastProgress = std::chrono::steady_clock::now();
        auto idle = std::chrono::steady_clock::now() - lastProgress;
        // A paused transfer is waiting on the reader, not the network, so idleness does not count
        // against it until Read resumes it.
        if (!paused && idle > std::chrono::milliseconds(receiveTimeoutMs))
        {
            Fail(Error::Timeout, "no data for " + std::to_string(receiveTimeoutMs) + " ms");
            done = true;
            return;
        }
        if (!paused)
        {
            // Never sleep past the deadline.
            if (deadlineMs > 0)
            {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count();
                // Example: 30 ms before the deadline with waitMs 100 the poll waits 30 ms. Once
                // the deadline has passed, left is negative and is clamped to 1.
                waitMs = int(std::clamp<long long>(left, 1, waitMs));
            }
            curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
        }
    }
};

// Only CInternetSession creates files, and always with a live Impl.
CInternetFile::CInternetFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
CInternetFile::~CInternetFile() = default;

// After this every accessor reports a closed file: Length -1, HttpStatus 0, no headers, no error,
// and Read -1.
void CInternetFile::Close()
{
    m_impl.reset();
}

// The value comes from curl's own record of the announced size; -1 when it is unknown or the file
// is closed.
int64_t CInternetFile::Length() const
{
    if (!m_impl)
        return -1;
    curl_off_t length = -1;
    if (curl_easy_getinfo(m_impl->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        return -1;
    return length;
}

// Whatever curl records as the last response code; 0 when the file is closed.
int CInternetFile::HttpStatus() const
{
    if (!m_impl)
        return 0;
    long code = 0;
    curl_easy_getinfo(m_impl->easy, CURLINFO_RESPONSE_CODE, &code);
    return int(code);
}

// The name is lowered with the same table OnHeader used, so the lookup ignores case. When a header
// is repeated, the first occurrence wins.
std::optional<std::string> CInternetFile::QueryHeader(std::string_view name) const
{
    if (!m_impl)
        return std::nullopt;
    std::string lower = cp1251::Lower(name);
    for (const auto& [n, v] : m_impl->headers)
        if (n == lower)
            return v;
    return std::nullopt;
}

Error CInternetFile::GetError() const
{
    return m_impl ? m_impl->error : Error::None;
}

// The static empty string lets a closed file still return a valid reference.
const std::string& CInternetFile::ErrorMessage() const
{
    static const std::string kEmpty;
    return m_impl ? m_impl->message : kEmpty;
}

// Buffered bytes always come before done or an error is looked at, so data received before a
// failure is still delivered. The buffer is emptied once fully read, so it does not grow across
// the transfer.
long CInternetFile::Read(void* out, size_t size)
{
    if (!m_impl || size == 0)
        return m_impl ? 0 : -1;
    Impl& f = *m_impl;
    for (;;)
    {
        size_t available = f.buffer.size() - f.bufferPos;
        if (available > 0)
        {
            size_t n = std::min(available, size);
            std::memcpy(out, f.buffer.data() + f.bufferPos, n);
            f.bufferPos += n;
            if (f.bufferPos == f.buffer.size())
            {
                f.buffer.clear();
                f.bufferPos = 0;
            }
            return long(n);
        }
        if (f.done)
            return f.error == Error::None ? 0 : -1;
        // Resetting lastProgress keeps the time spent paused from counting as idle once the
        // transfer runs again.
        if (f.paused)
        {
            f.paused = false;
            f.lastProgress = std::chrono::steady_clock::now();
            curl_easy_pause(f.easy, CURLPAUSE_CONT);
        }
        f.Pump(100);
    }
}

CInternetSession::CInternetSession(SessionOptions options) : m_options(std::move(options))
{
    GlobalInit();
}

// The fail lambda lets each early exit set error and the optional message in one place. A partly
// built Impl is destroyed when it goes out of scope.
std::unique_ptr<CInternetFile> CInternetSession::OpenUrl(std::string_view url, unsigned flags, Error& error,
                                                         std::string* message)
{
    auto fail = [&](Error e, const std::string& text) -> std::unique_ptr<CInternetFile>
    {
        error = e;
        if (message)
            *message = text;
        return nullptr;
    };
    error = Error::None;
    // A zero byte would cut the address short once it is handed to curl as a C string.
    if (url.find('\0') != std::string_view::npos)
        return fail(Error::BadUrl, "zero byte in address");
    std::string scheme = SchemeOf(url);
    if (scheme.empty())
        return fail(Error::BadUrl, "no scheme in address");
    if (scheme != "http" && scheme != "https" && scheme != "ftp" && scheme != "file")
        return fail(Error::UnsupportedScheme, "scheme " + scheme + " not supported");

    auto impl = std::make_unique<CInternetFile::Impl>();
    impl->easy = curl_easy_init();
    impl->multi = curl_multi_init();
    if (!impl->easy || !impl->multi)
        return fail(Error::Transfer, "cannot create a transfer");
    impl->maxBytes = m_options.maxBytes;
    impl->stop = m_options.stop;
    impl->deadlineMs = std::max(0, m_options.deadlineMs);
    impl->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(impl->deadlineMs);
    // A receive time-out of 0 or less falls back to 30 s, so an idle transfer always ends
    // eventually.
    impl->receiveTimeoutMs = m_options.receiveTimeoutMs > 0 ? m_options.receiveTimeoutMs : 30000;
    CURL* e = impl->easy;
    std::string encoded = EncodeUrl(url);
    if (curl_easy_setopt(e, CURLOPT_URL, encoded.c_str()) != CURLE_OK)
        return fail(Error::BadUrl, "malformed address");
    // Redirects may not lead to file:, so a remote server cannot redirect a read into the local
    // file system.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,ftp,file");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(m_options.connectTimeoutMs));
    curl_easy_setopt(e, CURLOPT_USERAGENT, m_options.agent.c_str());
    if (m_options.maxBytes > 0)
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_options.maxBytes));
    if (flags & kFailOnHttpError)
        curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    impl->requestHeaders = curl_slist_append(impl->requestHeaders, "Cache-Control: no-cache");
    impl->requestHeaders = curl_slist_append(impl->requestHeaders, "Pragma: no-cache");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, impl->requestHeaders);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CInternetFile::Impl::OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, impl.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CInternetFile::Impl::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, impl.get());
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &CInternetFile::Impl::OnConnected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, impl.get());
    curl_multi_add_handle(impl->multi, e);

    // Until the response is known: the first body bytes, the end of the final
    // headers, or the end of the transfer.
    impl->lastProgress = std::chrono::steady_clock::now();
    // The loop exits at the first body bytes, at the end of the final headers, at the end of the
    // transfer, or when the buffer fills. Length and headers are therefore known when the file is
    // returned.
    while (!impl->done && !impl->bodyStarted && !impl->headersComplete && !impl->paused)
        impl->Pump(100);
    // An error after body bytes arrived still yields the file, so the caller can read those bytes
    // before Read reports -1.
    if (impl->error != Error::None && !impl->bodyStarted)
        return fail(impl->error, impl->message);
    auto file = std::unique_ptr<CInternetFile>(new CInternetFile(std::move(impl)));
    // When the announced length is above the cap, the open fails before any byte is read, and the
    // file is destroyed on return.
    if (m_options.maxBytes > 0 && file->Length() > m_options.maxBytes)
        return fail(Error::TooLarge, "announced length " + std::to_string(file->Length()) + " above the cap");
    return file;
}
} // namespace inet
