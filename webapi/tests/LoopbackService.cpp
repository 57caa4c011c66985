/*
 * Serves a scripted version of the SOAP web service on 127.0.0.1. The constructor binds a port the
 * system picks, optionally with TLS, and starts a thread whose Run loop accepts one connection at
 * a time for the nested Handler, a subclass of the generated skeleton. Each operation override
 * copies its request's fields, plus the raw bytes caught by a receive hook, into a Received
 * record. It passes the record to Record, which checks the RSA-signed token against the stored
 * client keys and keeps the record. Scripts set by FailNext, AnswerText, AnswerInt and the fill
 * callbacks decide the reply, and all state shared with the tests' thread is guarded by m_lock.
 */
#include "webapi/tests/LoopbackService.h"

#include "webapi/ApiNamespaces.h"

#include "soapTarvix_x002eAPISoapService.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <ctime>

namespace
{
// Tokens whose time lies further than this from the service's clock are refused.
constexpr int kTokenWindowSeconds = 120;

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Parses a PEM private key without a password callback. A failed buffer or an unreadable key gives
// an empty pointer, which AddClient and OpenToken treat as refusal.
PKey ReadKey(const std::string& pem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    return PKey(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
}

// Turns a null C string from an optional SOAP field into an empty string so it can be compared and
// stored.
std::string Str(const char* s)
{
    return s ? s : "";
}
} // namespace

std::string LoopbackService::NewPrivateKeyPem()
{
    // Every registration gets a fresh 1024-bit RSA key, and any failure yields an empty string.
    PKey key(EVP_RSA_gen(1024), EVP_PKEY_free);
    if (!key)
        return {};
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    // The traditional "RSA PRIVATE KEY" form, as an RSA key is usually handed out.
    if (!bio ||
        !PEM_write_bio_PrivateKey_traditional(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
        return {};
    char* data = nullptr;
    // The pointer refers to the BIO's own buffer, so the text is copied out before the BIO is
    // freed on return.
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

// Opens a token: Base64 text, possibly broken into lines, holding an RSA PKCS#1 block made with
// the client's private key. There is no value for an unreadable key, for Base64 whose length is
// not a multiple of 4, or for a block the key cannot recover.
std::optional<std::string> LoopbackService::OpenToken(const std::string& privateKeyPem,
                                                      const std::string& token)
{
    PKey key = ReadKey(privateKeyPem);
    if (!key)
        return std::nullopt;
    std::string b64;
    // Line feeds are dropped because Base64Encode breaks its output every 64 characters.
    for (char c : token)
        if (c != '\n')
            b64.push_back(c);
    if (b64.empty() || b64.size() % 4 != 0)
        return std::nullopt;
    std::string block(b64.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(block.data()),
                            reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
    if (n < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the zero bytes it writes for padding, so one byte is removed per
    // trailing "=". For example, "Zg==" decodes to 3 bytes and padding 2 leaves 1.
    size_t padding = b64.size() - b64.find_last_not_of('=') - 1;
    block.resize(static_cast<size_t>(n) - padding);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                    EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        return std::nullopt;
    unsigned char out[256];
    size_t outLength = sizeof out;
    // Recovery uses the key's public operation, so only a block made with the matching private key
    // yields text.
    if (EVP_PKEY_verify_recover(ctx.get(), out, &outLength,
                                reinterpret_cast<const unsigned char*>(block.data()), block.size()) <= 0)
        return std::nullopt;
    return std::string(reinterpret_cast<char*>(out), outLength);
}

// ---- The generated service skeleton with the script behind it ---------------

class LoopbackService::Handler : public Tarvix_x002eAPISoapService
{
public:
    // soap->user lets the static RecordingRecv find this handler. The saved frecv is the library's
    // receive function, which the hook still calls for the actual read.
    explicit Handler(LoopbackService* owner) : Tarvix_x002eAPISoapService(SOAP_C_UTFSTRING), m_owner(owner)
    {
        soap->user = this;
        m_recv = soap->frecv;
        soap->frecv = &Handler::RecordingRecv;
        soap->socket_flags = MSG_NOSIGNAL;
        soap->recv_timeout = 3;
        soap->send_timeout = 3;
        // Positive timeouts are seconds, so a stalled client is given up on after 3 seconds.
        soap->accept_timeout = -100000; // 100 ms, so the stop flag is seen
    }

    // Set by the LoopbackService constructor once the port is known and null before that, which is
    // why the init override checks it.
    std::unique_ptr<ApiNamespaces> namespaces;

    // One thread serves one connection at a time; no copies are made.
    Tarvix_x002eAPISoapService* copy() override { return nullptr; }

    int ping(ns1__pingRequestType* r, int& answer) override
    {
        // ping is recorded without a token check. Its answer is the same time correction that
        // Record adds to the clock when judging tokens.
        Received rec = Begin("ping");
        if (r)
            Int(rec, "timestamp", r->timestamp);
        if (int fault = Common(std::move(rec), false))
            return fault;
        std::lock_guard<std::mutex> lock(m_owner->m_lock);
        answer = m_owner->m_timeCorrection;
        return SOAP_OK;
    }

    int getSiteUser(ns1__getSiteUserRequestType* r, ns1__getSiteUserResponseType& answer) override
    {
        // Signed operations share one pattern. BeginSigned takes the login and token, fields are
        // copied only when the request exists, and RecordAnswer or TextAnswer checks the token and
        // builds the reply.
        Received rec = BeginSigned("getSiteUser", r);
        if (r)
        {
            SiteUser(rec, r);
        }
        return RecordAnswer(std::move(rec), &answer);
    }

    int registerSiteUser(ns1__registerSiteUserRequestType* r, char*& answer) override
    {
        Received rec = BeginSigned("registerSiteUser", r);
        if (r)
        {
            Text(rec, "mail", r->mail);
            Text(rec, "pass", r->pass);
            Text(rec, "first_name", r->first_USCOREname);
            Text(rec, "second_name", r->second_USCOREname);
            Text(rec, "sex", r->sex);
            Int(rec, "birthday", r->birthday);
            Text(rec, "city", r->city);
            Text(rec, "address", r->address);
            Text(rec, "work_place", r->work_USCOREplace);
        }
        return TextAnswer(std::move(rec), answer);
    }

    int registerClient(ns1__registerClientRequestType* r, ns1__registerClientResponseType& answer) override
    {
        // Registration is not token-checked. Its answer is chosen in this order: a fill from
        // SetRegisterAnswer replaces everything, then the code from SetRegisterError, then a login
        // already known, then wrong API credentials, then a missing or non-positive city id.
        Received rec = Begin("registerClient");
        if (r)
        {
            Text(rec, "api_login", r->api_USCORElogin);
            Text(rec, "api_pass", r->api_USCOREpass);
            Text(rec, "login", r->login);
            if (r->city_USCOREid)
                Int(rec, "city_id", *r->city_USCOREid);
        }
        if (int fault = Common(std::move(rec), false))
            return fault;
        // The callback and error are copied under the lock and used after it is released, so a
        // callback may call the service's own setters without deadlocking.
        std::function<void(struct soap*, ns1__registerClientResponseType&)> fill;
        std::string error;
        {
            std::lock_guard<std::mutex> lock(m_owner->m_lock);
            fill = m_owner->m_registerFill;
            error = m_owner->m_registerError;
            if (error.empty() && r && r->login && m_owner->m_clients.count(r->login))
                error = "login_is_already_used";
        }
        if (fill)
        {
            fill(soap, answer);
            return SOAP_OK;
        }
        // Only one fixed API login and password pair is accepted.
        if (error.empty() &&
            (!r || Str(r->api_USCORElogin) != "dk_release" || Str(r->api_USCOREpass) != "dk_release"))
            error = "api_user_not_valid";
        if (error.empty() && (!r || !r->city_USCOREid || *r->city_USCOREid <= 0))
            error = "city_id_not_valid";
        if (!error.empty())
        {
            // Errors travel in the answer's error field with SOAP_OK, not as a SOAP fault.
            answer.error = soap_strdup(soap, error.c_str());
            return SOAP_OK;
        }
        // The new key is stored under the login, and later tokens from that login are opened with
        // it in Record.
        std::string key = NewPrivateKeyPem();
        {
            std::lock_guard<std::mutex> lock(m_owner->m_lock);
            m_owner->m_clients[r->login] = key;
        }
        answer.login = soap_strdup(soap, r->login);
        answer.private_USCOREkey = soap_strdup(soap, key.c_str());
        return SOAP_OK;
    }

    int getDataByRubric(ns1__getDataByRubricRequestType* r, ns1__getDataByRubricResponseType& answer) override
    {
        Received rec = BeginSigned("getDataByRubric", r);
        if (r)
        {
            Int(rec, "parent_id", r->parent_USCOREid);
            Int(rec, "firm_limit", r->firm_USCORElimit);
            OptInt(rec, "firm_page", r->firm_USCOREpage);
            OptInt(rec, "rubric_limit", r->rubric_USCORElimit);
        }
        return RecordAnswer(std::move(rec), &answer);
    }

    int searchWW(ns1__searchWWRequestType* r, ns1__firms& answer) override
    {
        Received rec = BeginSigned("searchWW", r);
        if (r)
        {
            Text(rec, "what", r->what);
            Text(rec, "where", r->where);
            OptInt(rec, "radius", r->radius);
            OptInt(rec, "working_now", r->working_USCOREnow);
            Int(rec, "limit", r->limit);
            OptInt(rec, "page", r->page);
        }
        return RecordAnswer(std::move(rec), &answer);
    }

    int getFirmResponses(ns1__getFirmResponsesRequestType* r,
                         ns1__getFirmResponsesResponseType& answer) override
    {
        Received rec = BeginSigned("getFirmResponses", r);
        if (r)
        {
            Int(rec, "firm_id", r->firm_USCOREid);
            Int(rec, "limit", r->limit);
            Int(rec, "page", r->page);
        }
        return RecordAnswer(std::move(rec), &answer);
    }

    int getFirmPhotos(ns1__getFirmPhotosRequestType* r, ns1__getFirmPhotosResponseType& answer) override
    {
        Received rec = BeginSigned("getFirmPhotos", r);
        if (r)
            Int(rec, "firm_id", r->firm_USCOREid);
        return RecordAnswer(std::move(rec), &answer);
    }

    int getFirmFullInfo(ns1__getFirmFullInfoRequestType* r, ns1__firm& answer) override
    {
        Received rec = BeginSigned("getFirmFullInfo", r);
        if (r)
            Int(rec, "firm_id", r->firm_USCOREid);
        return RecordAnswer(std::move(rec), &answer);
    }

    // Both lookups record the id and answer the number set by AnswerInt under their own operation
    // name.
    int get42(ns1__get42RequestType* r, int& answer) override { return IdLookup("get42", r, answer); }
    int get43(ns1__get43RequestType* r, int& answer) override { return IdLookup("get43", r, answer); }

    int addFirmResponse(ns1__addFirmResponseRequestType* r, char*& answer) override
    {
        Received rec = BeginSigned("addFirmResponse", r);
        if (r)
        {
            SiteUser(rec, r);
            Int(rec, "firm_id", r->firm_USCOREid);
            Text(rec, "text", r->text);
            Int(rec, "rating", r->rating);
            OptInt(rec, "office_id", r->office_USCOREid);
        }
        return TextAnswer(std::move(rec), answer);
    }

    int voteFirmResponse(ns1__voteFirmResponseRequestType* r,
                         ns1__voteFirmResponseResponseType& answer) override
    {
        Received rec = BeginSigned("voteFirmResponse", r);
        if (r)
        {
            SiteUser(rec, r);
            Int(rec, "response_id", r->response_USCOREid);
            Int(rec, "vote", r->vote);
        }
        return RecordAnswer(std::move(rec), &answer);
    }

    int deleteFirmResponse(ns1__deleteFirmResponseRequestType* r, char*& answer) override
    {
        Received rec = BeginSigned("deleteFirmResponse", r);
        if (r)
        {
            SiteUser(rec, r);
            Int(rec, "response_id", r->response_USCOREid);
        }
        return TextAnswer(std::move(rec), answer);
    }

    int addFirmResponseComment(ns1__addFirmResponseCommentRequestType* r, char*& answer) override
    {
        Received rec = BeginSigned("addFirmResponseComment", r);
        if (r)
        {
            SiteUser(rec, r);
            Int(rec, "response_id", r->response_USCOREid);
            Text(rec, "text", r->text);
        }
        return TextAnswer(std::move(rec), answer);
    }

    int deleteFirmResponseComment(ns1__deleteFirmResponseCommentRequestType* r, char*& answer) override
    {
        Received rec = BeginSigned("deleteFirmResponseComment", r);
        if (r)
        {
            SiteUser(rec, r);
            Int(rec, "comment_id", r->comment_USCOREid);
        }
        return TextAnswer(std::move(rec), answer);
    }

    int addFirmPhoto(ns1__addFirmPhotoRequestType* r, char*& answer) override
    {
        Received rec = BeginSigned("addFirmPhoto", r);
        if (r)
        {
            SiteUser(rec, r);
            Int(rec, "firm_id", r->firm_USCOREid);
            Text(rec, "image_body", r->image_USCOREbody);
            Text(rec, "title", r->title);
        }
        return TextAnswer(std::move(rec), answer);
    }

    int deleteFirmPhoto(ns1__deleteFirmPhotoRequestType* r, char*& answer) override
    {
        Received rec = BeginSigned("deleteFirmPhoto", r);
        if (r)
        {
            SiteUser(rec, r);
            Int(rec, "photo_id", r->photo_USCOREid);
        }
        return TextAnswer(std::move(rec), answer);
    }

    int requestSMS(ns1__requestSMSRequestType* r, char*& answer) override
    {
        Received rec = BeginSigned("requestSMS", r);
        if (r)
        {
            Text(rec, "phone", r->phone);
            Int(rec, "firm_id", r->firm_USCOREid);
            Int(rec, "office_id", r->office_USCOREid);
        }
        return TextAnswer(std::move(rec), answer);
    }

    int errorFirmData(ns1__errorFirmDataRequestType* r, char*& answer) override
    {
        Received rec = BeginSigned("errorFirmData", r);
        if (r)
        {
            Int(rec, "firm_id", r->firm_USCOREid);
            Int(rec, "type", r->type);
            Text(rec, "text", r->text);
        }
        return TextAnswer(std::move(rec), answer);
    }

    int getPhotoInfoListByGOID(ns1__getPhotoInfoListByGOIDRequestType* r,
                               ns1__getPhotoInfoListByGOIDResponseType& answer) override
    {
        Received rec = BeginSigned("getPhotoInfoListByGOID", r);
        if (r)
            Text(rec, "GOID", r->GOID);
        return RecordAnswer(std::move(rec), &answer);
    }

    // Run calls this before each accept so a record's raw bytes come only from its own connection.
    void ClearRaw() { m_raw.clear(); }
    // The skeleton re-initialises the context for every request, which puts
    // the placeholder namespace back; the service's own root URL wins.
    void Tarvix_x002eAPISoapService_init(soap_mode imode, soap_mode omode) override
    {
        Tarvix_x002eAPISoapService::Tarvix_x002eAPISoapService_init(imode, omode);
        if (namespaces)
            namespaces->Apply(soap);
    }

private:
    // Every read goes through the library's receive, and whatever it returned is appended. m_raw
    // therefore holds all request bytes read so far on this connection.
    static size_t RecordingRecv(struct soap* soap, char* buffer, size_t length)
    {
        auto* self = static_cast<Handler*>(soap->user);
        size_t n = self->m_recv(soap, buffer, length);
        self->m_raw.append(buffer, n);
        return n;
    }

    // Starts a record with the raw bytes read so far. A login or token goes into fields only when
    // present, and into its own member in any case, as an empty string when null.
    Received Begin(const char* operation, const char* login = nullptr, const char* token = nullptr)
    {
        Received rec;
        rec.operation = operation;
        rec.raw = m_raw;
        if (login)
            Text(rec, "login", login);
        if (token)
            Text(rec, "token", token);
        rec.login = Str(login);
        rec.token = Str(token);
        return rec;
    }
    // A request that carries the client's login and token.
    template <class R> Received BeginSigned(const char* operation, R* r)
    {
        return Begin(operation, r ? r->login : nullptr, r ? r->token : nullptr);
    }
    // The site user's login and password of the community operations.
    template <class R> static void SiteUser(Received& rec, R* r)
    {
        Text(rec, "site_login", r->site_USCORElogin);
        Text(rec, "site_pass", r->site_USCOREpass);
    }
    // A null text leaves the field out entirely, so a test can tell an absent element from an
    // empty one.
    static void Text(Received& rec, const char* name, const char* value)
    {
        if (value)
            rec.fields[name] = value;
    }
    static void Int(Received& rec, const char* name, int value) { rec.fields[name] = std::to_string(value); }
    // An optional integer is recorded only when the element was sent.
    static void OptInt(Received& rec, const char* name, const int* value)
    {
        if (value)
            Int(rec, name, *value);
    }

    // Records the request, then refuses it for a bad token or a scripted failure.
    int Common(Received rec, bool checkToken)
    {
        // The name is saved first because the record is moved into Record.
        std::string operation = rec.operation;
        // A bad token becomes a sender fault with code token_not_valid, while the request is still
        // kept. A scripted failure is consumed only after the token check passes.
        if (!m_owner->Record(std::move(rec), checkToken))
            return ::soap_sender_fault(soap, "token_not_valid", nullptr);
        if (m_owner->TakeFailure(operation))
            return ::soap_receiver_fault(soap, "scripted failure", nullptr);
        return SOAP_OK;
    }

    int TextAnswer(Received rec, char*& answer)
    {
        std::string operation = rec.operation;
        if (int fault = Common(std::move(rec), true))
            return fault;
        // Without AnswerText the reply is "ok". AnswerText with no value makes the reply a null
        // string.
        Script script = m_owner->ScriptOf(operation);
        if (!script.hasText)
            answer = soap_strdup(soap, "ok");
        else
            answer = script.text ? soap_strdup(soap, script.text->c_str()) : nullptr;
        return SOAP_OK;
    }

    int RecordAnswer(Received rec, void* answer)
    {
        std::string operation = rec.operation;
        if (int fault = Common(std::move(rec), true))
            return fault;
        // Fill's result is ignored, so without a registered fill the answer stays as the skeleton
        // built it.
        m_owner->Fill(operation, soap, answer);
        return SOAP_OK;
    }

    template <class R> int IdLookup(const char* operation, R* r, int& answer)
    {
        Received rec = BeginSigned(operation, r);
        if (r)
            Int(rec, "id", r->id);
        if (int fault = Common(std::move(rec), true))
            return fault;
        // An operation never given AnswerInt answers the number of a default-constructed script.
        answer = m_owner->ScriptOf(operation).number;
        return SOAP_OK;
    }

    LoopbackService* m_owner;
    // The library's receive function, saved before RecordingRecv replaced it.
    size_t (*m_recv)(struct soap*, char*, size_t) = nullptr;
    std::string m_raw;
};

// ---- LoopbackService -------------------------------------------------------------

LoopbackService::LoopbackService() : LoopbackService(std::string()) {}

// A non-empty file turns on TLS with that key and certificate. A failed TLS context, bind or
// getsockname returns early, before the port is read and before any thread is started.
LoopbackService::LoopbackService(const std::string& tlsKeyAndCertFile)
    : m_handler(std::make_unique<Handler>(this))
{
    struct soap* soap = m_handler->soap;
    if (!tlsKeyAndCertFile.empty())
    {
        if (soap_ssl_server_context(soap, SOAP_SSL_DEFAULT, tlsKeyAndCertFile.c_str(), nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr))
            return;
        m_tls = true;
    }
    soap->bind_flags = SO_REUSEADDR;
    // Port 0 lets the system pick a free port, and getsockname then reads which one was bound.
    if (!soap_valid_socket(soap_bind(soap, "127.0.0.1", 0, 16)))
        return;
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    if (getsockname(soap->master, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    // The namespaces are built from RootUrl, so this step must follow setting m_tls and m_port.
    // The thread starts last, once the handler is fully set up.
    m_handler->namespaces = std::make_unique<ApiNamespaces>(RootUrl());
    m_handler->namespaces->Apply(soap);
    m_thread = std::thread([this] { Run(); });
}

LoopbackService::~LoopbackService()
{
    // Run sees the flag within one 100 ms accept timeout, after which join returns.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::string LoopbackService::RootUrl() const
{
    return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port) + "/";
}

// The default settings, pointed at this service's root URL.
ApiSettings LoopbackService::Settings() const
{
    ApiSettings settings = DefaultApiSettings();
    settings.rootUrl = RootUrl();
    return settings;
}

void LoopbackService::Run()
{
    struct soap* soap = m_handler->soap;
    while (!m_stop)
    {
        m_handler->ClearRaw();
        // A timed-out accept returns here so the loop can check m_stop again.
        if (!soap_valid_socket(soap_accept(soap)))
            continue;
        // A client that refuses our certificate ends the handshake; serve the next.
        if (m_tls && soap_ssl_accept(soap) != SOAP_OK)
        {
            m_handler->destroy();
            continue;
        }
        // Connections are served one at a time. destroy then frees everything the library
        // allocated for this connection.
        m_handler->serve();
        m_handler->destroy();
    }
}

// The token is accepted when its text is the login, a colon and a decimal number of seconds within
// kTokenWindowSeconds of the corrected clock. Example: login "u" with text "u:1000" and a
// corrected clock of 1100 is valid, but "u:1000x" is not, and neither is a clock of 1121. RSA work
// runs outside the lock.
bool LoopbackService::Record(Received received, bool checkToken)
{
    if (checkToken)
    {
        std::string key;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto it = m_clients.find(received.login);
            if (it != m_clients.end())
                key = it->second;
        }
        // With no key stored for the login, the token is not opened and tokenValid keeps the value
        // the record was built with.
        std::optional<std::string> text = key.empty() ? std::nullopt : OpenToken(key, received.token);
        if (text && text->rfind(received.login + ":", 0) == 0)
        {
            char* end = nullptr;
            const char* number = text->c_str() + received.login.size() + 1;
            long t = std::strtol(number, &end, 10);
            std::lock_guard<std::mutex> lock(m_lock);
            long now = static_cast<long>(std::time(nullptr)) + m_timeCorrection;
            received.tokenValid = end != number && *end == '\0' && std::labs(t - now) <= kTokenWindowSeconds;
        }
    }
    // Every request is stored, valid or not; the return value alone decides the fault.
    bool valid = !checkToken || received.tokenValid;
    std::lock_guard<std::mutex> lock(m_lock);
    m_requests.push_back(std::move(received));
    return valid;
}

// Consumes one failure set by FailNext. FailNext(op, 2) makes the next two token-valid calls of op
// fail, and later calls succeed.
bool LoopbackService::TakeFailure(const std::string& operation)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_scripts.find(operation);
    if (it == m_scripts.end() || it->second.failures <= 0)
        return false;
    --it->second.failures;
    return true;
}

LoopbackService::Script LoopbackService::ScriptOf(const std::string& operation)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // operator[] inserts a default script for an operation never scripted, so such operations get
    // the default values.
    return m_scripts[operation];
}

// The callback is copied out and run without the lock, so it may call back into the service.
bool LoopbackService::Fill(const std::string& operation, struct soap* soap, void* answer)
{
    std::function<void(struct soap*, void*)> fill;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_fills.find(operation);
        if (it == m_fills.end())
            return false;
        fill = it->second;
    }
    fill(soap, answer);
    return true;
}

std::vector<LoopbackService::Received> LoopbackService::Requests() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
}

// Counts through a filtered copy of the stored records.
size_t LoopbackService::Count(const std::string& operation) const
{
    return Of(operation).size();
}

std::vector<LoopbackService::Received> LoopbackService::Of(const std::string& operation) const
{
    std::vector<Received> result;
    std::lock_guard<std::mutex> lock(m_lock);
    for (const Received& r : m_requests)
        if (r.operation == operation)
            result.push_back(r);
    return result;
}

// The correction is added to the system clock in Record and returned by ping.
void LoopbackService::SetTimeCorrection(int seconds)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_timeCorrection = seconds;
}

// Replaces any remaining failure count instead of adding to it.
void LoopbackService::FailNext(const std::string& operation, int times)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_scripts[operation].failures = times;
}

// An empty code turns the scripted registration error off.
void LoopbackService::SetRegisterError(const std::string& code)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_registerError = code;
}

void LoopbackService::SetRegisterAnswer(
    std::function<void(struct soap*, ns1__registerClientResponseType&)> fill)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_registerFill = std::move(fill);
}

// hasText tells an unscripted operation, which replies "ok", from one scripted to reply with a
// null string.
void LoopbackService::AnswerText(const std::string& operation, std::optional<std::string> text)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_scripts[operation].hasText = true;
    m_scripts[operation].text = std::move(text);
}

void LoopbackService::AnswerInt(const std::string& operation, int value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_scripts[operation].number = value;
}

// A PEM that does not parse as a private key is refused. A known login's key is replaced.
bool LoopbackService::AddClient(const std::string& login, const std::string& privateKeyPem)
{
    if (!ReadKey(privateKeyPem))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    m_clients[login] = privateKeyPem;
    return true;
}

std::string LoopbackService::PrivateKeyOf(const std::string& login) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_clients.find(login);
    // An unknown login gives an empty string.
    return it == m_clients.end() ? std::string() : it->second;
}
