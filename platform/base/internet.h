#pragma once
// Internet session over libcurl: open a URL (http, https, ftp, file), learn
// its length and headers, read the body in chunks. Every open goes to the
// server (there is no cache; http requests ask proxies for a fresh copy too).
// Failures come back as typed errors, never as exceptions. Besides the idle
// time-outs a session may bound a whole transfer by a deadline, a size cap
// and a stop flag, seen at least every 100 ms.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace inet
{
enum class Error
{
    None,
    BadUrl,
    UnsupportedScheme, // anything but http, https, ftp and file
    Resolve,           // host name not found
    Connect,           // refused or unreachable
    Timeout,           // connect time-out, or no bytes for the receive time-out
    NotFound,          // file:// or ftp:// path missing
    HttpStatus,        // status 400 or above, when the open asked to fail on it
    TooLarge,          // more bytes than the size cap
    Truncated,         // the body ended before its announced length
    Transfer,          // any other failure of the transfer
    Deadline,          // the whole transfer took longer than the session allows
    Cancelled,         // the session's stop flag was set
};
const char* ErrorText(Error e);
// CP1251 URL -> bytes curl accepts: UTF-8 with blanks, controls and
// non-ASCII bytes percent-encoded; existing escapes stay.
std::string EncodeUrl(std::string_view url);

struct SessionOptions
{
    int connectTimeoutMs = 30000;
    int receiveTimeoutMs = 30000;            // longest wait for the next bytes
    int64_t maxBytes = 0;                    // size cap of one body; 0: none
    int deadlineMs = 0;                      // longest time from an open to the body's end; 0: none
    const std::atomic<bool>* stop = nullptr; // when set, a transfer ends (Cancelled)
    std::string agent = "Tarvix2";
};

enum OpenFlags : unsigned
{
    kOpenDefault = 0,
    kFailOnHttpError = 1, // an error page (status >= 400) fails the open
};

class CInternetFile
{
public:
    ~CInternetFile();
    CInternetFile(const CInternetFile&) = delete;
    CInternetFile& operator=(const CInternetFile&) = delete;

    // Announced length of the body (Content-Length, a file's size); -1 unknown.
    int64_t Length() const;
    // HTTP status of the final response; 0 for other schemes.
    int HttpStatus() const;
    // A header of the final response (name without case); none when absent.
    std::optional<std::string> QueryHeader(std::string_view name) const;
    // Reads up to size bytes: the count read, 0 at the end of the body, -1 on
    // an error (GetError). Bytes that arrived before an error are read first.
    long Read(void* buffer, size_t size);
    Error GetError() const;
    const std::string& ErrorMessage() const;
    void Close();

    struct Impl;

private:
    friend class CInternetSession;
    explicit CInternetFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

class CInternetSession
{
public:
    explicit CInternetSession(SessionOptions options = {});
    // The URL is CP1251 text; blanks and non-ASCII bytes are sent encoded.
    // Null with error (and message when asked) on failure.
    std::unique_ptr<CInternetFile> OpenUrl(std::string_view url, unsigned flags, Error& error,
                                           std::string* message = nullptr);
    const SessionOptions& Options() const { return m_options; }

private:
    SessionOptions m_options;
};
} // namespace inet
