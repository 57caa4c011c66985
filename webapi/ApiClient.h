#pragma once
// Client of the maker's web service: ping and clock correction, registration
// of the installation per dataset, the user file, the request token and one
// call per operation that the program uses. A client serves one thread at a
// time; build one per request (or per window), Connect, call, destroy.
#include "webapi/ApiNamespaces.h"
#include "webapi/CallStop.h"
#include "webapi/ApiSettings.h"

#include "soapTarvix_x002eAPISoapProxy.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One photo of a map object: first the preview picture's URL, second the main picture's URL.
typedef std::pair<std::string, std::string> PhotoUrls;

// Shows an error message box with the text and caption (CP1251). The program
// installs the platform's message box at start; without a handler the text
// goes to standard error.
using ApiMessageBoxHandler = std::function<void(const std::string& text, const std::string& caption)>;
void SetApiMessageBoxHandler(ApiMessageBoxHandler handler);
// Messages of the clients used on the calling thread go to this handler
// instead (a worker collects them for the GUI thread); null ends that.
void SetThreadApiMessageBoxHandler(ApiMessageBoxHandler handler);

class CApiClient
{
public:
    // Settings come from the registry store.
    CApiClient(int cityId, const std::string& userFilePrefix);
    CApiClient(int cityId, const std::string& userFilePrefix, const ApiSettings& settings);
    ~CApiClient();
    CApiClient(const CApiClient&) = delete;
    CApiClient& operator=(const CApiClient&) = delete;

    // Pings (keeps the clock correction), loads the user file or registers,
    // and makes the token. True when the client holds a login and a token.
    bool Connect();

    bool GetFirmFullInfo(int firmId, int* rating, int* responsesCount, int* photoCount);
    // Answer records belong to the caller; what is inside them lives until
    // this client is destroyed. Texts named in the code are converted to CP1251.
    bool GetFirmResponses(int firmId, int limit, int page, ns1__getFirmResponsesResponseType* answer);
    bool GetFirmPhotos(int firmId, ns1__getFirmPhotosResponseType* answer);
    // Appends the photos of a map object; reconnects and retries once.
    bool GetPhotoInfoListByGOID(const std::string& goid, std::vector<PhotoUrls>* photos);
    bool GetSiteUser(const std::string& siteLogin, const std::string& sitePass,
                     ns1__getSiteUserResponseType* answer);
    bool AddFirmResponse(const std::string& siteLogin, const std::string& sitePass, int firmId, int officeId,
                         const std::string& text, int rating);
    bool AddFirmPhoto(const std::string& siteLogin, const std::string& sitePass, int firmId,
                      const std::string& imageBytes, const std::string& title);
    bool AddFirmResponseComment(const std::string& siteLogin, const std::string& sitePass, int responseId,
                                const std::string& text);
    bool VoteFirmResponse(const std::string& siteLogin, const std::string& sitePass, int responseId, int vote,
                          int* usefulYes, int* usefulNo);
    // Tells the user about a failure with a message box.
    bool RequestSMS(int firmId, int officeId, const std::string& phone);
    bool ErrorFirmData(int firmId, int type, const std::string& text);

    // Why the last call of this client brought no answer, for the user
    // (CP1251): the service's own fault text, a time-out or no connection.
    // Empty when the last call was answered.
    const std::string& FailureText() const { return m_failure; }

    std::string GetFirmPageUrl(int firmId) const;
    std::string GetFirmReviewUrl(int firmId, int reviewId) const;
    std::string GetCabinetUrl(int siteUserId) const;

    // Calls of this client end when the stop is set (FailureText says so).
    // Set before the first call.
    void SetStop(std::shared_ptr<CallStop> stop) { m_stop = std::move(stop); }

    // Receives the progress and error texts; without a sink they are dropped.
    void SetLogSink(std::function<void(const std::string&)> sink) { m_logSink = std::move(sink); }

    const std::string& Login() const { return m_login; }
    const std::string& Token() const { return m_token; }
    int TimeCorrection() const { return m_timeCorrection; }
    std::string UserFilePath() const;

private:
    bool RegisterClient();
    std::string MakeClientLogin();
    bool CreateToken();
    void SaveUserFile();
    bool LoadUserFile();
    void Log(const std::string& text);
    void LogValue(const std::string& text, int value);

    void SetTimeouts();
    // The runtime's socket open and close, seen by the stop.
    static SOAP_SOCKET OpenSocket(struct soap* soap, const char* endpoint, const char* host, int port);
    static int CloseSocket(struct soap* soap, SOAP_SOCKET socket);
    // Sends a request to the operation at its action path and reads the answer.
    template <class Request, class Answer>
    int Call(int (Tarvix_x002eAPISoapProxy::*operation)(const char*, const char*, Request*, Answer&),
             const char* actionPath, Request& request, Answer& answer);
    // A CP1251 copy of a UTF-8 answer text, allocated in the call's context
    // (released with the client); null for null or unconvertible text.
    char* ToCp1251(const char* utf8);
    // The text answer of a call, or empty when none arrived.
    static std::string TextAnswer(const char* answer) { return answer ? answer : ""; }

    ApiSettings m_settings;
    // Outlives the proxy, whose context points at its table.
    std::unique_ptr<ApiNamespaces> m_namespaces;

    Tarvix_x002eAPISoapProxy m_proxy;
    int m_cityId;
    std::string m_userFilePrefix;
    std::string m_apiLogin;
    std::string m_apiPassword;
    std::string m_login;
    std::string m_privateKey;
    std::string m_token;
    int m_timeCorrection = 0;
    std::string m_failure;
    std::function<void(const std::string&)> m_logSink;
    std::shared_ptr<CallStop> m_stop;
    SOAP_SOCKET (*m_openSocket)(struct soap*, const char*, const char*, int) = nullptr;
    int (*m_closeSocket)(struct soap*, SOAP_SOCKET) = nullptr;
};
