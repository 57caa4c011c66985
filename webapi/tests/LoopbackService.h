#pragma once
// A web service on 127.0.0.1 for the client's tests, built from the same
// generated layer: it registers clients with real 1024-bit RSA keys, checks
// request tokens, answers from a script table and records what it received.
#include "webapi/ApiSettings.h"

#include "soapH.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class LoopbackService
{
public:
    LoopbackService();
    // Speaks HTTPS with the key and certificate of a PEM file (key first).
    explicit LoopbackService(const std::string& tlsKeyAndCertFile);
    ~LoopbackService();
    LoopbackService(const LoopbackService&) = delete;
    LoopbackService& operator=(const LoopbackService&) = delete;

    bool Started() const { return m_port != 0; }
    // "http(s)://127.0.0.1:<port>/": endpoint and "ns1" namespace.
    std::string RootUrl() const;
    // Default client settings pointed at this service.
    ApiSettings Settings() const;

    struct Received
    {
        std::string operation; // "ping", "registerClient", ...
        std::string raw;       // the HTTP request as it arrived
        std::string login;
        std::string token;
        bool tokenValid = false;                   // signature, login and time window all checked
        std::map<std::string, std::string> fields; // elements present, values as received (UTF-8)
    };
    std::vector<Received> Requests() const;
    size_t Count(const std::string& operation) const;
    std::vector<Received> Of(const std::string& operation) const;

    // ---- Script ----
    // What ping answers: the seconds to add to the client's clock.
    void SetTimeCorrection(int seconds);
    // The next n calls of the operation get a SOAP fault.
    void FailNext(const std::string& operation, int times);
    // Error code of registerClient ("" = register).
    void SetRegisterError(const std::string& code);
    // Replaces the registerClient answer; the default registers with a fresh key.
    void SetRegisterAnswer(std::function<void(struct soap*, ns1__registerClientResponseType&)> fill);
    // Answer of a text-answer operation; nullopt leaves the answer element out.
    void AnswerText(const std::string& operation, std::optional<std::string> text);
    void AnswerInt(const std::string& operation, int value);
    // Fills the answer record of an operation.
    template <class T>
    void AnswerRecord(const std::string& operation, std::function<void(struct soap*, T&)> fill)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_fills[operation] = [fill](struct soap* soap, void* answer)
        { fill(soap, *static_cast<T*>(answer)); };
    }
    // Lets the service accept tokens of a client registered elsewhere (PEM private key).
    bool AddClient(const std::string& login, const std::string& privateKeyPem);
    // The private key (PEM) handed to a registered login.
    std::string PrivateKeyOf(const std::string& login) const;

    // A fresh 1024-bit RSA private key in PEM form.
    static std::string NewPrivateKeyPem();
    // The text inside a token ("login:time"), or nullopt when it does not verify.
    static std::optional<std::string> OpenToken(const std::string& privateKeyPem, const std::string& token);

private:
    class Handler;
    friend class Handler;
    struct Script
    {
        int failures = 0;
        std::optional<std::string> text;
        bool hasText = false;
        int number = 0;
    };

    void Run();
    // Records one request and checks its token; false when the token fails.
    bool Record(Received received, bool checkToken);
    bool TakeFailure(const std::string& operation);
    Script ScriptOf(const std::string& operation);
    bool Fill(const std::string& operation, struct soap* soap, void* answer);

    std::unique_ptr<Handler> m_handler;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_port = 0;
    bool m_tls = false;

    mutable std::mutex m_lock;
    std::vector<Received> m_requests;
    std::map<std::string, Script> m_scripts;
    std::map<std::string, std::function<void(struct soap*, void*)>> m_fills;
    std::map<std::string, std::string> m_clients; // login -> private key PEM
    int m_timeCorrection = 0;
    std::string m_registerError;
    std::function<void(struct soap*, ns1__registerClientResponseType&)> m_registerFill;
};
