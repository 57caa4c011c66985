/*
 * A client of a SOAP web service in which each object owns one proxy. It either registers itself
 * with the service or reloads its login and private key from a scrambled user file, then signs a
 * token from them and runs catalogue and community operations that carry that login and token.
 * Connect must run before the operations: it pings to learn the clock correction, then loads the
 * user file and makes a token, or registers anew and saves the file. Every operation keeps its
 * request texts in a RequestTexts that lives for the call and goes through Call, which records a
 * text for the user on failure. Answer texts are turned from UTF-8 to CP1251 in the proxy's
 * memory. Socket open and close hooks report each connection to an optional stop object so a stop
 * can cut a call short.
 */
#include "webapi/ApiClient.h"

#include "platform/base/paths.h"
#include "webapi/ApiToken.h"
#include "webapi/codecs/codecs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <signal.h>
#include <sys/socket.h>

namespace
{
// Each single wait (connect, send, receive, accept) may last this long; SetTimeouts applies it in
// the constructor and again before every ping.
constexpr int kTimeoutSeconds = 3;
// Sending or receiving one message may take no longer than this in all, so a
// peer that trickles bytes cannot hold a call for long.
constexpr int kTransferDeadlineSeconds = 10;
// No answer of the service comes near this; a larger one is refused rather
// than read into memory.
constexpr unsigned long long kMaxAnswerBytes = 16ull << 20;
// A record of the user file holds at most this many bytes.
constexpr int kMaxUserRecord = 1999;
// Appended to the client's prefix, so prefix "a" gives the file name "a_user.dat" in the common
// data directory.
constexpr const char* kUserFileSuffix = "_user.dat";
// Client logins are this prefix followed by a fresh UUID text.
constexpr const char* kLoginPrefix = "tx_pc_";
constexpr const char* kMessageCaption = "ТарВикс";

// What the user is told about a call that brought no answer.
std::string DescribeFailure(struct soap* soap)
{
    // A fault the service sent: its code says whose side it blames.
    if (soap->error == SOAP_FAULT || soap->error == SOAP_SVR_FAULT || soap->error == SOAP_CLI_FAULT)
    {
        // Null, a null text or an empty text all fall through to the message that carries no
        // detail.
        const char** text = soap_faultstring(soap);
        // The conversion may fail and yield an empty optional, which also gives the message
        // without detail.
        std::optional<std::string> shown =
            text && *text && **text ? ConvertUtf8ToCp1251(*text) : std::optional<std::string>();
        if (shown && !shown->empty())
            return "Сервис сообщил об ошибке: " + shown->substr(0, 300);
        return "Сервис сообщил об ошибке.";
    }
    // The runtime ends a call whose peer stays silent or too slow with no
    // system error of its own.
    if ((soap->error == SOAP_EOF || soap->error == SOAP_TCP_ERROR) && soap->errnum == 0)
        return "Сервис не ответил вовремя.";
    // With a system error number set, a socket, end-of-stream or TLS error means the connection
    // itself failed.
    if (soap->error == SOAP_TCP_ERROR || soap->error == SOAP_EOF || soap->error == SOAP_SSL_ERROR)
        return "Нет связи с сервисом.";
    // Every other error code lands here.
    return "Сервис прислал непонятный ответ.";
}

// Guards only the process-wide handler; the thread-local one is touched by its own thread alone
// and needs no lock.
std::mutex g_messageBoxLock;
ApiMessageBoxHandler g_messageBox;
thread_local ApiMessageBoxHandler t_messageBox;

void ShowError(const std::string& text)
{
    // A handler set for this thread takes precedence over the process-wide one.
    if (t_messageBox)
    {
        t_messageBox(text, kMessageCaption);
        return;
    }
    // The handler is copied under the lock and called outside it, so a handler that itself calls
    // SetApiMessageBoxHandler does not wait on the lock it holds.
    ApiMessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_messageBoxLock);
        handler = g_messageBox;
    }
    if (handler)
        handler(text, kMessageCaption);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

// A peer that closes the connection while we write must not end the program.
// Plain sockets send with MSG_NOSIGNAL; TLS writes go through OpenSSL, so the
// signal is ignored once for the process unless someone installed a handler.
void IgnoreSigpipeOnce()
{
    // Static, so the check runs once across all clients and threads.
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       struct sigaction current = {};
                       // Only the default action is replaced; a handler or an ignore set by the
                       // program stays as it is.
                       if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
                           signal(SIGPIPE, SIG_IGN);
                   });
}

// Texts of one request; they live until the call returns, outside the context,
// so a long-lived client does not grow with every request.
class RequestTexts
{
public:
    // A deque keeps earlier strings in place when new ones are appended, so every pointer handed
    // out stays valid until this object is destroyed; the pointer is mutable because the request
    // fields take char*.
    char* Keep(std::string text)
    {
        m_texts.push_back(std::move(text));
        return m_texts.back().data();
    }
    // XML 1.0 carries no control characters but tab and line ends: they are dropped.
    char* Utf8(std::string cp1251)
    {
        // For example "a\x01b" becomes "ab" before conversion, while a tab stays.
        std::erase_if(cp1251,
                      [](char c) {
                          return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
                      });
        return Keep(ConvertCp1251ToUtf8(cp1251));
    }

private:
    std::deque<std::string> m_texts;
};

// The client's login and token, which every operation but ping and
// registration carries.
template <class Request>
void Sign(Request& request, RequestTexts& t, const std::string& login, const std::string& token)
{
    // Login and token are kept byte for byte, not converted like user texts.
    request.login = t.Keep(login);
    request.token = t.Keep(token);
}

// The site user's login and password of the community operations.
template <class Request>
void SetSiteUser(Request& request, RequestTexts& t, const std::string& siteLogin, const std::string& sitePass)
{
    // Site credentials come in CP1251 and are sent as UTF-8 with control characters dropped.
    request.site_USCORElogin = t.Utf8(siteLogin);
    request.site_USCOREpass = t.Utf8(sitePass);
}

std::int64_t NowSeconds()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

void PutLength(std::string& out, std::int32_t length)
{
    // Low byte first: a length of 300 is written as 2C 01 00 00.
    auto u = static_cast<std::uint32_t>(length);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// Plain text: no control bytes but line ends and tabs. A record unscrambled
// with another key, or garbage, fails this.
bool IsText(const std::string& s)
{
    // Read as unsigned so bytes from 0x80 up, the CP1251 letters, count as text.
    for (unsigned char c : s)
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t')
            return false;
    return true;
}

// Parses a user file; false for a damaged one (bad length, short read, empty
// record, not text).
bool ParseUserFile(const std::string& bytes, const std::string& key, std::string* login,
                   std::string* privateKey)
{
    // pos never passes bytes.size(), so the size checks below cannot wrap around.
    size_t pos = 0;
    std::string* members[2] = {login, privateKey};
    std::string records[2];
    for (int r = 0; r < 2; ++r)
    {
        if (bytes.size() - pos < 4)
            return false;
        std::uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[pos + i])) << (8 * i);
        pos += 4;
        auto length = static_cast<std::int32_t>(u);
        // A header with the top bit set reads as negative (FF FF FF FF is -1) and is refused, as
        // is any length above kMaxUserRecord or past the end of the data.
        if (length < 0 || length > kMaxUserRecord || bytes.size() - pos < static_cast<size_t>(length))
            return false;
        std::string record = bytes.substr(pos, static_cast<size_t>(length));
        pos += static_cast<size_t>(length);
        // Unscrambled with the same routine and key that scrambled it in SaveUserFile.
        XorUserFileBuffer(reinterpret_cast<unsigned char*>(record.data()), length, key);
        // The record is cut at its first zero byte.
        record.resize(std::strlen(record.c_str()));
        if (!IsText(record))
            return false;
        // Registration always stores both; an empty record is a damaged file.
        if (record.empty())
            return false;
        records[r] = std::move(record);
    }
    // The outputs are written only after both records pass, so a failed parse leaves the caller's
    // strings as they were; bytes after the second record are ignored.
    for (int r = 0; r < 2; ++r)
        *members[r] = records[r];
    return true;
}
} // namespace

// Applies to every thread that has no handler of its own.
void SetApiMessageBoxHandler(ApiMessageBoxHandler handler)
{
    std::lock_guard<std::mutex> lock(g_messageBoxLock);
    g_messageBox = std::move(handler);
}

// Affects only the calling thread; an empty handler makes that thread use the process-wide one
// again.
void SetThreadApiMessageBoxHandler(ApiMessageBoxHandler handler)
{
    t_messageBox = std::move(handler);
}

// Uses the settings that LoadApiSettings returns.
CApiClient::CApiClient(int cityId, const std::string& userFilePrefix)
    : CApiClient(cityId, userFilePrefix, LoadApiSettings())
{
}

CApiClient::CApiClient(int cityId, const std::string& userFilePrefix, const ApiSettings& settings)
    : m_settings(settings), m_namespaces(std::make_unique<ApiNamespaces>(settings.rootUrl)),
      m_proxy(SOAP_C_UTFSTRING), m_cityId(cityId), m_userFilePrefix(userFilePrefix),
      m_apiLogin(settings.apiLogin), m_apiPassword(settings.apiPassword)
{
    IgnoreSigpipeOnce();
    // Installs the service's namespace table into the proxy's context.
    m_namespaces->Apply(m_proxy.soap);
    // Plain socket writes to a closed peer return an error instead of raising SIGPIPE.
    m_proxy.soap->socket_flags = MSG_NOSIGNAL;
    // An answer announcing more than 16 MiB is refused by the runtime.
    m_proxy.soap->recv_maxlength = kMaxAnswerBytes;
    // The static socket hooks find their client through this pointer.
    m_proxy.soap->user = this;
    // The runtime's own hooks are kept: the replacements call on to them, and the destructor puts
    // them back.
    m_openSocket = m_proxy.soap->fopen;
    m_closeSocket = m_proxy.soap->fclosesocket;
    m_proxy.soap->fopen = &CApiClient::OpenSocket;
    m_proxy.soap->fclosesocket = &CApiClient::CloseSocket;
    if (m_namespaces->IsHttps())
    {
        // The runtime's one-time TLS set-up is not safe to race: clients may
        // be built on several threads at once.
        static std::once_flag tlsInit;
        std::call_once(tlsInit, [] { soap_ssl_init(); });
        // The server's certificate is checked against the system's CAs and its host name.
        if (soap_ssl_client_context(m_proxy.soap, SOAP_SSL_DEFAULT, nullptr, nullptr, nullptr, nullptr,
                                    nullptr))
            Log("ERROR: TLS context");
    }
    SetTimeouts();
}

CApiClient::~CApiClient()
{
    // The connection is closed while the stop it was shown to still lives.
    soap_force_closesock(m_proxy.soap);
    // Restored so that closes during the proxy's own teardown go to the runtime's function rather
    // than to this object.
    m_proxy.soap->fopen = m_openSocket;
    m_proxy.soap->fclosesocket = m_closeSocket;
}

void CApiClient::SetTimeouts()
{
    m_proxy.soap->recv_timeout = kTimeoutSeconds;
    m_proxy.soap->send_timeout = kTimeoutSeconds;
    m_proxy.soap->connect_timeout = kTimeoutSeconds;
    m_proxy.soap->accept_timeout = kTimeoutSeconds;
    // Caps a whole send or receive, while the other timeouts cap each single wait.
    m_proxy.soap->transfer_timeout = kTransferDeadlineSeconds;
}

SOAP_SOCKET CApiClient::OpenSocket(struct soap* soap, const char* endpoint, const char* host, int port)
{
    auto* self = static_cast<CApiClient*>(soap->user);
    if (self->m_stop && self->m_stop->Stopped())
    {
        // With the stop already set, no connection is tried; Call then reports the stop rather
        // than a timeout.
        soap->error = SOAP_TCP_ERROR;
        soap->errnum = ECANCELED;
        return SOAP_INVALID_SOCKET;
    }
    const SOAP_SOCKET socket = self->m_openSocket(soap, endpoint, host, port);
    // A stop that came while connecting shuts the new connection at once.
    if (self->m_stop && soap_valid_socket(socket))
        self->m_stop->Opened(int(socket));
    return socket;
}

int CApiClient::CloseSocket(struct soap* soap, SOAP_SOCKET socket)
{
    auto* self = static_cast<CApiClient*>(soap->user);
    // Reported before the runtime closes the socket, while its number is still in use.
    if (self->m_stop)
        self->m_stop->Closing(int(socket));
    return self->m_closeSocket(soap, socket);
}

void CApiClient::Log(const std::string& text)
{
    // Without a sink, log texts are dropped.
    if (m_logSink)
        m_logSink(text);
}

void CApiClient::LogValue(const std::string& text, int value)
{
    if (m_logSink)
        m_logSink(text + std::to_string(value));
}

template <class Request, class Answer>
int CApiClient::Call(int (Tarvix_x002eAPISoapProxy::*operation)(const char*, const char*, Request*, Answer&),
                     const char* actionPath, Request& request, Answer& answer)
{
    // Action is built from the root URL and the path, and the endpoint is the same for every
    // operation.
    const std::string action = m_namespaces->Action(actionPath);
    const int result =
        (m_proxy.*operation)(m_namespaces->Endpoint().c_str(), action.c_str(), &request, answer);
    // Empty after success; otherwise a stop that was set explains the failure before the runtime's
    // error code is read.
    m_failure = result == SOAP_OK             ? std::string()
                : m_stop && m_stop->Stopped() ? std::string("Вызов остановлен.")
                                              : DescribeFailure(m_proxy.soap);
    return result;
}

char* CApiClient::ToCp1251(const char* utf8)
{
    if (utf8 == nullptr)
        return nullptr;
    std::optional<std::string> text = ConvertUtf8ToCp1251(utf8);
    // The copy is allocated in the proxy's context; a null input or a text that does not convert
    // becomes null.
    return text ? soap_strdup(m_proxy.soap, text->c_str()) : nullptr;
}

// ---- Connection, registration, token ----------------------------------------

bool CApiClient::Connect()
{
    ns1__pingRequestType request;
    // The correction is not known before the ping answers, so 0 is used here.
    request.timestamp = CorrectedTime(NowSeconds(), 0);
    SetTimeouts();
    if (Call(&Tarvix_x002eAPISoapProxy::ping, "/service/ping", request, m_timeCorrection) != SOAP_OK)
    {
        Log("ERROR: Services available (ping does not pass)");
        return false;
    }
    // The ping's answer is the correction that CreateToken later applies to the clock.
    LogValue("time_correction= ", m_timeCorrection);
    // A user file that loads but signs no token falls through to registration, just as a missing
    // file does.
    if (LoadUserFile())
    {
        if (CreateToken())
            return true;
        // A key that makes no token would lock this dataset out for good:
        // the file counts as damaged and the installation registers again.
        Log("ERROR: user file damaged");
    }
    return RegisterClient();
}

std::string CApiClient::MakeClientLogin()
{
    // An empty UUID text means none could be made, and no login is formed.
    std::string uuid = NewUuidText();
    return uuid.empty() ? std::string() : kLoginPrefix + uuid;
}

bool CApiClient::RegisterClient()
{
    Log("Registration...");
    // m_login takes the new login even when the registration then fails.
    m_login = MakeClientLogin();
    if (m_login.empty())
    {
        Log("ERROR: no UUID for the client login");
        return false;
    }
    RequestTexts t;
    ns1__registerClientRequestType request;
    request.api_USCORElogin = t.Keep(m_apiLogin);
    request.api_USCOREpass = t.Keep(m_apiPassword);
    request.login = t.Keep(m_login);
    // The request wants a pointer, and this local lives until Call returns.
    int cityId = m_cityId;
    request.city_USCOREid = &cityId;
    ns1__registerClientResponseType answer;
    // The result code is not checked; the outcome is judged by the answer's fields below.
    Call(&Tarvix_x002eAPISoapProxy::registerClient, "/service/registerClient", request, answer);

    if (answer.error != nullptr && answer.error[0] != '\0')
    {
        static const std::pair<const char*, const char*> kCodes[] = {
            {"api_user_not_valid", "API-user is not found or disabled"},
            {"login_is_already_used", "Login is already used by another API-client"},
            {"city_id_not_valid", "There is no city with the passed ID"},
        };
        // An unknown code logs nothing but still fails the registration.
        for (const auto& [code, message] : kCodes)
            if (std::strcmp(answer.error, code) == 0)
            {
                Log(message);
                break;
            }
        return false;
    }
    if (answer.login == nullptr || answer.private_USCOREkey == nullptr)
        return false;
    // Both go into length-limited records of the user file; a longer text
    // from the peer fails the registration instead of being cut.
    if (std::strlen(answer.login) > size_t(kMaxUserRecord) ||
        std::strlen(answer.private_USCOREkey) > size_t(kMaxUserRecord))
    {
        Log("ERROR: login or key too long");
        return false;
    }
    // The service's login replaces the one that was sent.
    m_login = answer.login;
    m_privateKey = answer.private_USCOREkey;
    // Only a key that makes a token is worth keeping.
    if (!CreateToken())
        return false;
    // A file that fails to save does not fail the registration; the next Connect registers again.
    SaveUserFile();
    return true;
}

bool CApiClient::CreateToken()
{
    Log("Create token...");
    // The clock is shifted by the ping's correction and held as 32-bit seconds.
    std::int32_t t = CorrectedTime(NowSeconds(), m_timeCorrection);
    // An empty result means no token could be signed, and the old m_token is kept.
    std::string token = SignToken(m_privateKey, MakeSignedText(m_login, t));
    if (token.empty())
        return false;
    m_token = std::move(token);
    return true;
}

// ---- User file --------------------------------------------------------------

std::string CApiClient::UserFilePath() const
{
    return paths::Join(paths::CommonDataDir(), m_userFilePrefix + kUserFileSuffix);
}

void CApiClient::SaveUserFile()
{
    std::string bytes;
    // Two records, login first and then the key, each a 4-byte length and the scrambled bytes: a
    // 40-byte login takes 44 bytes.
    for (const std::string* member : {&m_login, &m_privateKey})
    {
        std::string record = *member;
        XorUserFileBuffer(reinterpret_cast<unsigned char*>(record.data()), static_cast<int>(record.size()),
                          m_settings.userFileKey);
        PutLength(bytes, static_cast<std::int32_t>(record.size()));
        bytes += record;
    }
    // The file holds the client's private key: owner-only, written whole or not at all.
    paths::MakeDirectories(paths::CommonDataDir());
    std::string path = UserFilePath();
    // Mode 0600 leaves the file readable and writable by its owner alone.
    if (!paths::WriteFileAtomic(path, bytes, 0600))
    {
        Log("ERROR: user file not written");
        return;
    }
    std::string back, login, key;
    // The file is read back, compared byte for byte and parsed again with the same key, so only a
    // file that loads to the same login and key is kept.
    if (!paths::ReadFile(path, back) || back != bytes ||
        !ParseUserFile(back, m_settings.userFileKey, &login, &key) || login != m_login || key != m_privateKey)
    {
        // A file that does not read back would lock the dataset out; the next
        // connection registers again instead.
        paths::RemoveFile(path);
        Log("ERROR: user file not written");
    }
}

bool CApiClient::LoadUserFile()
{
    std::string bytes;
    if (!paths::ReadFile(UserFilePath(), bytes))
        return false;
    // Parsed into locals, so the two members change together or not at all.
    std::string login = m_login, key = m_privateKey;
    if (!ParseUserFile(bytes, m_settings.userFileKey, &login, &key))
    {
        Log("ERROR: user file damaged");
        return false;
    }
    m_login = std::move(login);
    m_privateKey = std::move(key);
    return true;
}

// ---- Operations ---------------------------------------------------------------

bool CApiClient::GetFirmFullInfo(int firmId, int* rating, int* responsesCount, int* photoCount)
{
    // Each out-pointer may be null, and that value is then skipped.
    RequestTexts t;
    ns1__getFirmFullInfoRequestType request;
    Sign(request, t, m_login, m_token);
    request.firm_USCOREid = firmId;
    ns1__firm answer;
    if (Call(&Tarvix_x002eAPISoapProxy::getFirmFullInfo, "/firm/getFirmFullInfo", request, answer) != SOAP_OK)
        return false;
    if (rating)
        *rating = answer.rating;
    if (responsesCount)
        *responsesCount = answer.responses_USCOREcount;
    if (photoCount)
        *photoCount = answer.photo_USCOREcount;
    return true;
}

bool CApiClient::GetFirmResponses(int firmId, int limit, int page, ns1__getFirmResponsesResponseType* answer)
{
    if (answer == nullptr)
        return false;
    RequestTexts t;
    ns1__getFirmResponsesRequestType request;
    Sign(request, t, m_login, m_token);
    request.firm_USCOREid = firmId;
    request.limit = limit;
    request.page = page;
    if (Call(&Tarvix_x002eAPISoapProxy::getFirmResponses, "/firm/getFirmResponses", request, *answer) !=
        SOAP_OK)
        return false;
    // The answer's memory belongs to the proxy's context; its texts are replaced in place with
    // CP1251 copies.
    if (answer->firm)
        answer->firm->name = ToCp1251(answer->firm->name);
    // Only the reviews that both the count and the list cover; a count above
    // the list's length is never followed.
    for (int i = 0; answer->list && i < answer->count && i < answer->__sizelist; ++i)
    {
        ns1__response* review = answer->list[i];
        if (review == nullptr)
            continue;
        review->text = ToCp1251(review->text);
        if (review->user)
            review->user->nick = ToCp1251(review->user->nick);
        // Comments have no count of their own; only the array size bounds them.
        for (int c = 0; review->comments && c < review->__sizecomments; ++c)
        {
            ns1__response_USCOREcomment* comment = review->comments[c];
            if (comment == nullptr)
                continue;
            comment->text = ToCp1251(comment->text);
            if (comment->user)
                comment->user->nick = ToCp1251(comment->user->nick);
        }
    }
    return true;
}

bool CApiClient::GetFirmPhotos(int firmId, ns1__getFirmPhotosResponseType* answer)
{
    if (answer == nullptr)
        return false;
    RequestTexts t;
    ns1__getFirmPhotosRequestType request;
    Sign(request, t, m_login, m_token);
    request.firm_USCOREid = firmId;
    if (Call(&Tarvix_x002eAPISoapProxy::getFirmPhotos, "/firm/getFirmPhotos", request, *answer) != SOAP_OK)
        return false;
    if (answer->firm)
        answer->firm->name = ToCp1251(answer->firm->name);
    // Bounded by both the count and the list's length, as with reviews.
    for (int i = 0; answer->list && i < answer->count && i < answer->__sizelist; ++i)
    {
        ns1__firmPhoto* photo = answer->list[i];
        if (photo == nullptr)
            continue;
        photo->title = ToCp1251(photo->title);
        if (photo->user)
            photo->user->nick = ToCp1251(photo->user->nick);
    }
    return true;
}

bool CApiClient::GetPhotoInfoListByGOID(const std::string& goid, std::vector<PhotoUrls>* photos)
{
    RequestTexts t;
    ns1__getPhotoInfoListByGOIDRequestType request;
    // The GOID goes as it is, without conversion.
    request.GOID = t.Keep(goid);
    ns1__getPhotoInfoListByGOIDResponseType answer;
    auto ask = [&]
    {
        // Signing inside the lambda means the retry carries the token that Connect just made.
        Sign(request, t, m_login, m_token);
        return Call(&Tarvix_x002eAPISoapProxy::getPhotoInfoListByGOID, "/mapobj/getPhotoInfoListByGOID",
                    request, answer) == SOAP_OK;
    };
    // The token may have aged: reconnect once and ask again with the new one.
    if (!ask() && (!Connect() || !ask()))
        return false;
    // With a null photos pointer the call still succeeds and nothing is collected.
    for (int i = 0; photos && answer.list && i < answer.count && i < answer.__sizelist; ++i)
    {
        const ns1__PhotoInfo* photo = answer.list[i];
        if (photo == nullptr || photo->URL == nullptr)
            continue;
        // A missing preview or main URL becomes an empty string.
        photos->emplace_back(photo->URL->preview ? photo->URL->preview : "",
                             photo->URL->main ? photo->URL->main : "");
    }
    return true;
}

bool CApiClient::GetSiteUser(const std::string& siteLogin, const std::string& sitePass,
                             ns1__getSiteUserResponseType* answer)
{
    if (answer == nullptr)
        return false;
    RequestTexts t;
    ns1__getSiteUserRequestType request;
    Sign(request, t, m_login, m_token);
    SetSiteUser(request, t, siteLogin, sitePass);
    // An id of 0 counts as no such user, even after a call that succeeded.
    if (Call(&Tarvix_x002eAPISoapProxy::getSiteUser, "/service/getSiteUser", request, *answer) != SOAP_OK ||
        answer->id == 0)
        return false;
    // Each text field is converted in place; a field that fails conversion becomes null.
    for (char** text : {&answer->first_USCOREname, &answer->second_USCOREname, &answer->about, &answer->city,
                        &answer->address, &answer->avatar, &answer->login, &answer->mail})
        *text = ToCp1251(*text);
    return true;
}

namespace
{
// Answer codes of the text-answer operations and what the log hook gets for each.
struct AnswerCode
{
    const char* code;
    const char* message;
};

// The photo operation answers with its own codes for the same cases, so each operation has its own
// table.
const AnswerCode kAddResponseCodes[] = {
    {"site_user_not_valid", "site-user is not found"},
    {"site_user_ban", "site-user is banned"},
    {"text_short", "Reviewed shorter than 70 characters"},
    {"text_long", "Reviewed longer than 4000 characters"},
    {"words_long", "The length of one or more words in the recall of more than 80 characters"},
};
const AnswerCode kAddPhotoCodes[] = {
    {"site_user_not_valid", "site-user is not found"},
    {"site_user_ban", "site-user is banned"},
    {"length_text_less_70", "Reviewed shorter than 70 characters"},
    {"length_text_more_4000", "Reviewed longer than 4000 characters"},
    {"length_word_more_80", "The length of one or more words in the recall of more than 80 characters"},
};
const AnswerCode kAddCommentCodes[] = {
    {"site_user_not_valid", "site-user is not found"},
    {"site_user_ban", "site-user is banned"},
    {"text_short", "Comment shorter than 40 characters"},
    {"text_long", "Comment longer than 2000 characters"},
    {"words_long", "The length of one or more words in the recall of more than 80 characters"},
};
const AnswerCode kVoteCodes[] = {
    {"site_user_not_valid", "site-user is not found"},
    {"error_vote", "Failed to vote. Maybe the user has already voted for this response."},
    {"error_response", "Failed to response. Maybe this response does not exist"},
};

// Returns null for a code not in the table, including "ok".
template <size_t N> const char* MessageOf(const AnswerCode (&codes)[N], const std::string& answer)
{
    for (const AnswerCode& c : codes)
        if (answer == c.code)
            return c.message;
    return nullptr;
}
} // namespace

bool CApiClient::AddFirmResponse(const std::string& siteLogin, const std::string& sitePass, int firmId,
                                 int officeId, const std::string& text, int rating)
{
    RequestTexts t;
    ns1__addFirmResponseRequestType request;
    Sign(request, t, m_login, m_token);
    SetSiteUser(request, t, siteLogin, sitePass);
    request.firm_USCOREid = firmId;
    request.text = t.Utf8(text);
    request.rating = rating;
    // The pointer to the parameter stays valid until Call returns.
    request.office_USCOREid = &officeId;
    char* answer = nullptr;
    // The result code is ignored; success is only an answer that reads "ok".
    Call(&Tarvix_x002eAPISoapProxy::addFirmResponse, "/firm/addFirmResponse", request, answer);
    std::string result = TextAnswer(answer);
    if (const char* message = MessageOf(kAddResponseCodes, result))
        Log(message);
    return result == "ok";
}

bool CApiClient::AddFirmPhoto(const std::string& siteLogin, const std::string& sitePass, int firmId,
                              const std::string& imageBytes, const std::string& title)
{
    RequestTexts t;
    ns1__addFirmPhotoRequestType request;
    Sign(request, t, m_login, m_token);
    SetSiteUser(request, t, siteLogin, sitePass);
    request.firm_USCOREid = firmId;
    // The image bytes are sent as Base64 text, unconverted.
    request.image_USCOREbody = t.Keep(Base64Encode(imageBytes));
    request.title = t.Utf8(title);
    char* answer = nullptr;
    Call(&Tarvix_x002eAPISoapProxy::addFirmPhoto, "/firm/addFirmPhoto", request, answer);
    std::string result = TextAnswer(answer);
    if (const char* message = MessageOf(kAddPhotoCodes, result))
        Log(message);
    return result == "ok";
}

bool CApiClient::AddFirmResponseComment(const std::string& siteLogin, const std::string& sitePass,
                                        int responseId, const std::string& text)
{
    RequestTexts t;
    ns1__addFirmResponseCommentRequestType request;
    Sign(request, t, m_login, m_token);
    SetSiteUser(request, t, siteLogin, sitePass);
    request.response_USCOREid = responseId;
    request.text = t.Utf8(text);
    char* answer = nullptr;
    Call(&Tarvix_x002eAPISoapProxy::addFirmResponseComment, "/firm/addFirmResponseComment", request, answer);
    std::string result = TextAnswer(answer);
    if (const char* message = MessageOf(kAddCommentCodes, result))
        Log(message);
    return result == "ok";
}

bool CApiClient::VoteFirmResponse(const std::string& siteLogin, const std::string& sitePass, int responseId,
                                  int vote, int* usefulYes, int* usefulNo)
{
    RequestTexts t;
    ns1__voteFirmResponseRequestType request;
    Sign(request, t, m_login, m_token);
    SetSiteUser(request, t, siteLogin, sitePass);
    request.response_USCOREid = responseId;
    request.vote = vote;
    ns1__voteFirmResponseResponseType answer;
    // A call that brought no answer is a failed vote, not a vote of 0 and 0.
    if (Call(&Tarvix_x002eAPISoapProxy::voteFirmResponse, "/firm/voteFirmResponse", request, answer) !=
        SOAP_OK)
        return false;
    if (answer.error != nullptr && answer.error[0] != '\0')
    {
        // An unknown code logs nothing but still fails the vote.
        if (const char* message = MessageOf(kVoteCodes, answer.error))
            Log(message);
        return false;
    }
    if (usefulYes)
        *usefulYes = answer.useful_USCOREyes;
    if (usefulNo)
        *usefulNo = answer.useful_USCOREno;
    return true;
}

bool CApiClient::RequestSMS(int firmId, int officeId, const std::string& phone)
{
    RequestTexts t;
    ns1__requestSMSRequestType request;
    Sign(request, t, m_login, m_token);
    request.phone = t.Utf8(phone);
    request.firm_USCOREid = firmId;
    request.office_USCOREid = officeId;
    char* answer = nullptr;
    Call(&Tarvix_x002eAPISoapProxy::requestSMS, "/firm/requestSMS", request, answer);
    // No answer at all is shown to the user as a sending error.
    if (answer == nullptr)
    {
        ShowError("Ошибка при отправке сообщения");
        return false;
    }
    static const AnswerCode kCodes[] = {
        {"error_phone", "Неверный номер телефона"},
        {"limit_ip", "Исчерпан лимит сообщений"},
        {"error_send", "Ошибка при отправке сообщения"},
    };
    std::string result = answer;
    for (const AnswerCode& c : kCodes)
        if (result == c.code)
        {
            // The log gets the code, while the user is shown the message.
            Log(c.code);
            ShowError(c.message);
            return false;
        }
    return result == "ok";
}

bool CApiClient::ErrorFirmData(int firmId, int type, const std::string& text)
{
    RequestTexts t;
    ns1__errorFirmDataRequestType request;
    Sign(request, t, m_login, m_token);
    request.firm_USCOREid = firmId;
    request.type = type;
    request.text = t.Utf8(text);
    char* answer = nullptr;
    Call(&Tarvix_x002eAPISoapProxy::errorFirmData, "/firm/errorFirmData", request, answer);
    std::string result = TextAnswer(answer);
    // Only the code "error" is logged; any other answer but "ok" fails silently.
    if (result == "error")
        Log("error");
    return result == "ok";
}

// ---- Links into the web site --------------------------------------------------

std::string CApiClient::GetFirmPageUrl(int firmId) const
{
    // The base is joined with no separator, so it must end with one: firm 42 gives the base
    // followed by "catalog/firm/42".
    return m_settings.siteBaseUrl + "catalog/firm/" + std::to_string(firmId);
}

std::string CApiClient::GetFirmReviewUrl(int firmId, int reviewId) const
{
    // Firm 42 and review 7 give the base followed by "catalog/firm/42/response/7".
    return GetFirmPageUrl(firmId) + "/response/" + std::to_string(reviewId);
}

std::string CApiClient::GetCabinetUrl(int siteUserId) const
{
    // User 5 gives the base followed by "cabinet/5".
    return m_settings.siteBaseUrl + "cabinet/" + std::to_string(siteUserId);
}
