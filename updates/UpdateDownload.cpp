/*
 * Downloads a plan text into memory or a pack into a file over libcurl, holding the received
 * length to the declared length, the plan's size and a byte cap. Run sets up and drives one easy
 * handle. A Transfer holds the state its two callbacks share: OnWrite checks the length once and
 * then stores each chunk, while OnProgress aborts on cancellation. The first failure recorded
 * through Fail wins, and Run copies it into the result. DownloadPack writes to a ".part" file,
 * syncs and closes it, and renames it over the target only on success; otherwise it removes the
 * part.
 */
#include "updates/UpdateDownload.h"
#include "updates/StagedInstall.h"

#include "platform/base/cp1251.h"
#include "platform/base/internet.h"
#include "platform/base/paths.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace updates
{
namespace
{
// Must run before the handle is cleaned up, since the HTTP case reads the response code from it.
std::string TransferError(CURLcode rc, CURL* easy)
{
    switch (rc)
    {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "сервер не найден";
    case CURLE_COULDNT_CONNECT:
        return "не удалось соединиться с сервером";
    case CURLE_HTTP_RETURNED_ERROR:
    {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return "сервер ответил ошибкой " + std::to_string(code);
    }
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        return "не удалось проверить подлинность сервера";
    case CURLE_FILE_COULDNT_READ_FILE:
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return "файл на сервере не найден";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "адрес сервера не поддерживается";
    case CURLE_TOO_MANY_REDIRECTS:
        return "слишком много перенаправлений";
    default:
        return "ошибка связи с сервером (" + std::to_string(int(rc)) + ")";
    }
}

void GlobalInit()
{
    static std::once_flag once;
    // curl_global_init is not thread-safe, so it runs once per process however many threads start
    // downloads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer
{
    CURL* easy = nullptr;
    // length uses -2 for "not asked yet" because libcurl reports an unknown length as -1.
    int64_t expected = -1; // -1: any length
    int64_t maxBytes = 0;
    int64_t length = -2; // -2: not known yet
    int64_t received = 0;
    const std::atomic<bool>* cancel = nullptr;
    const std::function<bool()>* stop = nullptr;
    const std::function<void(int64_t)>* progress = nullptr;
    std::string* body = nullptr;
    int fd = -1;
    DownloadStatus failure = DownloadStatus::Ok;
    std::string error;

    void Fail(DownloadStatus s, std::string text)
    {
        // After a callback fails, libcurl returns its own write or abort error, and Run's later
        // Fail call must not overwrite the specific message.
        if (failure == DownloadStatus::Ok)
        {
            failure = s;
            error = std::move(text);
        }
    }

    // The length is taken once, when the first bytes or the end arrive.
    bool CheckLength()
    {
        if (length != -2)
            return true;
        curl_off_t len = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
        length = len;
        if (length < 0)
        {
            // A server that sends no Content-Length (for example a chunked reply) is refused.
            Fail(DownloadStatus::Failed, "сервер не сообщил размер файла");
            return false;
        }
        // With expected 1000, a declared 1200 is TooLong and 900 is Failed. A maxBytes of 0 sets
        // no cap.
        if (expected >= 0 && length > expected)
        {
            Fail(DownloadStatus::TooLong, "файл длиннее, чем указано в плане обновлений");
            return false;
        }
        if (expected >= 0 && length < expected)
        {
            Fail(DownloadStatus::Failed, "файл короче, чем указано в плане обновлений");
            return false;
        }
        if (maxBytes > 0 && length > maxBytes)
        {
            Fail(DownloadStatus::TooLong, "файл больше допустимого");
            return false;
        }
        return true;
    }

    static size_t OnWrite(char* data, size_t size, size_t count, void* user)
    {
        Transfer* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        if (!t->CheckLength())
            return 0;
        // Guards against a body longer than declared. With length 100 and 90 received, a 20-byte
        // chunk gives 110 and fails.
        if (t->received + int64_t(n) > t->length)
        {
            t->Fail(DownloadStatus::TooLong, "сервер прислал больше данных, чем объявил");
            // Returning anything but n makes libcurl abort the transfer.
            return 0;
        }
        if (t->body)
            t->body->append(data, n);
        else
        {
            const char* p = data;
            size_t left = n;
            // Handles partial writes and retries EINTR. A write of 0 counts as a failure, so the
            // loop cannot spin.
            while (left > 0)
            {
                ssize_t w = ::write(t->fd, p, left);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                {
                    t->Fail(DownloadStatus::LocalFile, "не удалось записать файл: " + SystemErrorText(errno));
                    return 0;
                }
                p += w;
                left -= size_t(w);
            }
        }
        t->received += int64_t(n);
        if (t->progress && *t->progress)
            (*t->progress)(t->received);
        return n;
    }

    static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        Transfer* t = static_cast<Transfer*>(user);
        if ((t->cancel && t->cancel->load()) || (t->stop && *t->stop && (*t->stop)()))
        {
            t->Fail(DownloadStatus::Cancelled, "загрузка отменена");
            // A non-zero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK, but the
            // Cancelled status stays the one reported.
            return 1;
        }
        return 0;
    }
};

DownloadResult Run(const std::string& url, Transfer& t, const DownloadOptions& options)
{
    GlobalInit();
    // options outlives the transfer, so pointing at its stop function is enough.
    t.stop = &options.stop;
    DownloadResult result;
    std::string lowerUrl = cp1251::Lower(url);
    bool https = lowerUrl.rfind("https://", 0) == 0;
    t.easy = curl_easy_init();
    if (!t.easy)
    {
        result.error = "не удалось начать загрузку";
        return result;
    }
    CURL* e = t.easy;
    std::string encoded = inet::EncodeUrl(url);
    curl_easy_setopt(e, CURLOPT_URL, encoded.c_str());
    // file and ftp are allowed for the first URL only; the redirect list below narrows what a
    // redirect may reach.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,ftp,file");
    // A redirect never leaves https, and never reaches a local file.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    // An HTTP status of 400 or more becomes CURLE_HTTP_RETURNED_ERROR rather than a body to save.
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for timeouts, which is needed when it runs off the main
    // thread.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Tarvix2");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSec);
    // Aborts when under 1 byte per second for lowSpeedTimeSec, which libcurl reports as
    // CURLE_OPERATION_TIMEDOUT.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, options.lowSpeedTimeSec);
    if (options.deadlineSec > 0)
        curl_easy_setopt(e, CURLOPT_TIMEOUT, options.deadlineSec);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);

    CURLcode rc = curl_easy_perform(e);
    if (rc == CURLE_OK)
    {
        // An empty body calls no write: the length is checked here.
        if (t.CheckLength() && t.received != t.length)
            t.Fail(DownloadStatus::Failed, "загрузка оборвалась до конца файла");
    }
    else if (rc == CURLE_OPERATION_TIMEDOUT)
    {
        // Both a stall and the overall deadline give this code, so stalled is set for either.
        t.Fail(DownloadStatus::Failed, "сервер перестал отвечать");
        result.stalled = true;
    }
    else
        t.Fail(DownloadStatus::Failed, TransferError(rc, t.easy));
    // The header list must stay valid until curl_easy_perform returns, so it is freed only now.
    curl_slist_free_all(headers);
    curl_easy_cleanup(e);
    t.easy = nullptr;
    result.status = t.failure;
    result.error = t.error;
    result.bytes = t.received;
    return result;
}
} // namespace

DownloadResult DownloadText(const std::string& url, std::string& body, const DownloadOptions& options)
{
    // Only maxBytes bounds a text, since no expected size is given; the body is cleared on failure
    // so a caller never sees a partial text.
    body.clear();
    Transfer t;
    t.body = &body;
    t.maxBytes = options.maxBytes;
    DownloadResult r = Run(url, t, options);
    if (!r.ok())
        body.clear();
    return r;
}

DownloadResult DownloadPack(const std::string& url, const std::string& localPath, int64_t expectedSize,
                            const std::atomic<bool>* cancel, const std::function<void(int64_t)>& progress,
                            const DownloadOptions& options)
{
    // The part file sits next to the target, and any stale one is removed first.
    const std::string part = paths::ToOs(localPath + ".part");
    const std::string target = paths::ToOs(localPath);
    ::unlink(part.c_str());
    Transfer t;
    t.expected = expectedSize;
    t.cancel = cancel;
    t.progress = &progress;
    // O_NOFOLLOW refuses a symbolic link at the part path.
    t.fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (t.fd < 0)
    {
        DownloadResult r;
        r.status = DownloadStatus::LocalFile;
        r.error = "не удалось создать файл: " + SystemErrorText(errno);
        return r;
    }
    DownloadResult r = Run(url, t, options);
    // Syncing before the rename keeps the renamed file's data on disk after a crash.
    if (r.ok() && ::fsync(t.fd) != 0)
    {
        r.status = DownloadStatus::LocalFile;
        r.error = "не удалось записать файл: " + SystemErrorText(errno);
    }
    // The descriptor is always closed; a close error is only reported if nothing failed before.
    if (::close(t.fd) != 0 && r.ok())
    {
        r.status = DownloadStatus::LocalFile;
        r.error = "не удалось закрыть файл: " + SystemErrorText(errno);
    }
    // The rename replaces an existing target in one step, so the target path always names a whole
    // file.
    if (r.ok() && ::rename(part.c_str(), target.c_str()) != 0)
    {
        r.status = DownloadStatus::LocalFile;
        r.error = "не удалось переименовать файл: " + SystemErrorText(errno);
    }
    // Any failure, cancellation included, leaves no part file behind.
    if (!r.ok())
        ::unlink(part.c_str());
    return r;
}
} // namespace updates
