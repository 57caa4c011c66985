/*
 * Adapts CApiClient to ICommunityClient and hands out factories that build one adapter per call.
 * Read calls copy the service's answer records into ReviewList, PhotoList or CSiteUserInfo. The
 * four calls made for a logged-in user go through Call, which listens to the client's log for the
 * English texts of kRefusals and keeps the matching user text for LastRefusal. The other calls
 * pass straight through, and LastFailure reads the wrapped client's own failure text.
 */
#include "community/CommunityClient.h"

#include "webapi/ApiClient.h"

namespace
{
// Refusal texts the client logs in English, told to the user in Russian.
struct Refusal
{
    const char* logged;
    const char* shown;
};
// Each logged text is compared whole and case-sensitively with one log line; a line that matches
// no entry leaves the kept refusal unchanged.
const Refusal kRefusals[] = {
    {"site-user is not found", "Пользователь сайта не найден."},
    {"site-user is banned", "Пользователь сайта заблокирован."},
    {"Reviewed shorter than 70 characters", "Текст короче 70 символов."},
    {"Reviewed longer than 4000 characters", "Текст длиннее 4000 символов."},
    {"Comment shorter than 40 characters", "Комментарий короче 40 символов."},
    {"Comment longer than 2000 characters", "Комментарий длиннее 2000 символов."},
    {"The length of one or more words in the recall of more than 80 characters",
     "В тексте есть слова длиннее 80 символов."},
};

class ApiCommunityClient final : public ICommunityClient
{
public:
    // m_owned is declared before m_client, so it is built first and m_client can bind to the
    // object it owns; a null settings pointer picks the constructor without settings.
    ApiCommunityClient(int cityId, const std::string& dataset, const ApiSettings* settings)
        : m_owned(settings ? std::make_unique<CApiClient>(cityId, dataset, *settings)
                           : std::make_unique<CApiClient>(cityId, dataset)),
          m_client(*m_owned)
    {
    }
    void SetStop(std::shared_ptr<CallStop> stop) override { m_client.SetStop(std::move(stop)); }
    bool Connect() override { return m_client.Connect(); }
    bool GetFirmResponses(int firmId, ReviewList& out) override
    {
        ns1__getFirmResponsesResponseType answer;
        // The two fixed arguments go to the service as given; on failure out is left as the caller
        // passed it.
        if (!m_client.GetFirmResponses(firmId, 1000, 1, &answer))
            return false;
        out.FillFrom(answer);
        return true;
    }
    bool GetFirmPhotos(int firmId, PhotoList& out) override
    {
        ns1__getFirmPhotosResponseType answer;
        if (!m_client.GetFirmPhotos(firmId, &answer))
            return false;
        out.FillFrom(answer);
        return true;
    }
    bool GetSiteUser(const std::string& login, const std::string& password, CSiteUserInfo& out) override
    {
        ns1__getSiteUserResponseType answer;
        if (!m_client.GetSiteUser(login, password, &answer))
            return false;
        out.m_id = answer.id;
        // A null avatar in the answer becomes an empty address instead of being copied.
        out.m_avatarUrl = answer.avatar ? answer.avatar : "";
        return true;
    }
    bool VoteFirmResponse(const CSiteUserInfo& user, int reviewId, int vote, int& yes, int& no) override
    {
        // Capturing by reference holds because Call runs the lambda before returning; yes and no
        // receive the counts the service gives back.
        return Call(
            [&]
            { return m_client.VoteFirmResponse(user.m_login, user.m_password, reviewId, vote, &yes, &no); });
    }
    bool AddFirmResponseComment(const CSiteUserInfo& user, int reviewId, const std::string& text) override
    {
        return Call(
            [&] { return m_client.AddFirmResponseComment(user.m_login, user.m_password, reviewId, text); });
    }
    bool AddFirmResponse(const CSiteUserInfo& user, int firmId, int officeId, const std::string& text,
                         int rating) override
    {
        return Call(
            [&] {
                return m_client.AddFirmResponse(user.m_login, user.m_password, firmId, officeId, text,
                                                rating);
            });
    }
    bool AddFirmPhoto(const CSiteUserInfo& user, int firmId, const std::string& bytes,
                      const std::string& title) override
    {
        return Call([&]
                    { return m_client.AddFirmPhoto(user.m_login, user.m_password, firmId, bytes, title); });
    }
    bool RequestSMS(int firmId, int officeId, const std::string& phone) override
    {
        return m_client.RequestSMS(firmId, officeId, phone);
    }
    bool ErrorFirmData(int firmId, int type, const std::string& text) override
    {
        return m_client.ErrorFirmData(firmId, type, text);
    }
    std::string LastRefusal() const override { return m_refusal; }
    std::string LastFailure() const override { return m_client.FailureText(); }

private:
    // Example: the log line "site-user is banned" during the call sets m_refusal to its shown
    // text, and a later matching line in the same call replaces it. The sink is removed after the
    // call, so calls that skip Call do not reach it.
    template <class F> bool Call(F call)
    {
        // Cleared first so that a refusal from an earlier call is not reported for this one.
        m_refusal.clear();
        m_client.SetLogSink(
            [this](const std::string& text)
            {
                for (const Refusal& r : kRefusals)
                    if (text == r.logged)
                        m_refusal = r.shown;
            });
        const bool ok = call();
        m_client.SetLogSink(nullptr);
        return ok;
    }

    std::unique_ptr<CApiClient> m_owned;
    CApiClient& m_client;
    std::string m_refusal;
};
} // namespace

CommunityClientFactory MakeApiClientFactory(int cityId, const std::string& dataset)
{
    // Each call of the factory builds a fresh client; cityId and dataset are copied into the
    // closure, so the factory outlives the caller's arguments.
    return [cityId, dataset] { return std::make_unique<ApiCommunityClient>(cityId, dataset, nullptr); };
}

CommunityClientFactory MakeApiClientFactory(int cityId, const std::string& dataset,
                                            const ApiSettings& settings)
{
    // settings is copied into the closure, and each client gets a pointer to that copy, which
    // lives as long as the factory.
    return [cityId, dataset, settings]
    { return std::make_unique<ApiCommunityClient>(cityId, dataset, &settings); };
}
