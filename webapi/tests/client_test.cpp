// CApiClient end to end against the loopback service.
#include "platform/base/paths.h"
#include "platform/base/registry.h"
#include "platform/base/tests/hostile_servers.h"
#include "webapi/ApiClient.h"
#include "webapi/ApiToken.h"
#include "webapi/codecs/codecs.h"
#include "webapi/tests/LoopbackService.h"
#include "webapi/tests/TestUtil.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <ctime>

namespace
{
class ClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.Started());
        // Every test starts without user files.
        paths::EmptyDirectory(paths::CommonDataDir());
    }

    std::unique_ptr<CApiClient> NewClient(const std::string& prefix = "demo")
    {
        auto client = std::make_unique<CApiClient>(77, prefix, service.Settings());
        client->SetLogSink([this](const std::string& text) { log.push_back(text); });
        return client;
    }
    std::unique_ptr<CApiClient> Connected(const std::string& prefix = "demo")
    {
        auto client = NewClient(prefix);
        EXPECT_TRUE(client->Connect());
        return client;
    }
    bool Logged(const std::string& text) const
    {
        return std::find(log.begin(), log.end(), text) != log.end();
    }
    LoopbackService::Received Last(const std::string& operation) const
    {
        auto all = service.Of(operation);
        return all.empty() ? LoopbackService::Received() : all.back();
    }

    LoopbackService service;
    std::vector<std::string> log;
};

// A loopback port that nobody listens on: connections are refused at once.
int ClosedPort()
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}
} // namespace

// ---- Connecting and registering ---------------------------------------------------

TEST_F(ClientTest, FirstConnectRegistersAndWritesUserFileNextOnlyPings)
{
    service.SetTimeCorrection(-250);
    auto first = Connected();
    EXPECT_EQ(service.Count("ping"), 1u);
    ASSERT_EQ(service.Count("registerClient"), 1u);
    auto reg = Last("registerClient");
    EXPECT_EQ(reg.fields["api_login"], "dk_release");
    EXPECT_EQ(reg.fields["api_pass"], "dk_release");
    EXPECT_EQ(reg.fields["city_id"], "77");
    const std::string login = reg.fields["login"];
    EXPECT_EQ(login.size(), 42u);
    EXPECT_EQ(login.rfind("tx_pc_", 0), 0u);
    EXPECT_EQ(first->Login(), login);
    EXPECT_EQ(first->TimeCorrection(), -250);
    EXPECT_TRUE(Logged("time_correction= -250"));
    EXPECT_TRUE(Logged("Registration..."));
    EXPECT_EQ(first->UserFilePath(), paths::Join(paths::CommonDataDir(), "demo_user.dat"));
    EXPECT_TRUE(paths::Exists(first->UserFilePath()));

    // The token is accepted by the service, which checks it with the corrected clock.
    int rating = -1;
    EXPECT_TRUE(first->GetFirmFullInfo(5, &rating, nullptr, nullptr));
    EXPECT_TRUE(Last("getFirmFullInfo").tokenValid);

    auto second = Connected();
    EXPECT_EQ(service.Count("ping"), 2u);
    EXPECT_EQ(service.Count("registerClient"), 1u);
    EXPECT_EQ(second->Login(), login);
    EXPECT_TRUE(second->GetFirmFullInfo(5, &rating, nullptr, nullptr));
    EXPECT_TRUE(Last("getFirmFullInfo").tokenValid);

    // Each dataset has its own user file and registers once with its own login.
    auto other = Connected("other");
    EXPECT_EQ(service.Count("registerClient"), 2u);
    EXPECT_NE(other->Login(), login);
}

TEST_F(ClientTest, UnreachableServiceFailsWithoutUserFile)
{
    ApiSettings settings = service.Settings();
    settings.rootUrl = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    CApiClient client(77, "demo", settings);
    client.SetLogSink([this](const std::string& text) { log.push_back(text); });
    EXPECT_FALSE(client.Connect());
    EXPECT_TRUE(Logged("ERROR: Services available (ping does not pass)"));
    EXPECT_FALSE(paths::Exists(client.UserFilePath()));
    EXPECT_TRUE(client.Token().empty());
}

TEST_F(ClientTest, PingFaultFailsBeforeTheUserFileIsRead)
{
    service.FailNext("ping", 1);
    auto client = NewClient();
    EXPECT_FALSE(client->Connect());
    EXPECT_TRUE(Logged("ERROR: Services available (ping does not pass)"));
    EXPECT_EQ(service.Count("registerClient"), 0u);
}

// The user is told why a call brought no answer; an answered call clears it.
TEST_F(ClientTest, FailureTextTellsFaultTimeOutAndNoConnection)
{
    loopback::HostileServer silent(loopback::HostileServer::Silent);
    auto client = Connected();
    EXPECT_EQ(client->FailureText(), "");
    ns1__getSiteUserResponseType answer;
    service.FailNext("getSiteUser", 1);
    EXPECT_FALSE(client->GetSiteUser("a", "b", &answer));
    EXPECT_EQ(client->FailureText(), "Сервис сообщил об ошибке: scripted failure");
    EXPECT_FALSE(client->GetSiteUser("a", "b", &answer)); // answered, id 0
    EXPECT_EQ(client->FailureText(), "");

    const struct
    {
        std::string root;
        const char* text;
    } unanswered[] = {{silent.Url("/"), "Сервис не ответил вовремя."},
                      {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", "Нет связи с сервисом."}};
    for (const auto& c : unanswered)
    {
        ApiSettings settings = service.Settings();
        settings.rootUrl = c.root;
        CApiClient other(77, "demo", settings);
        EXPECT_FALSE(other.Connect());
        EXPECT_EQ(other.FailureText(), c.text) << c.root;
    }
}

// A stop ends the call under way at once (its connection is shut under it and
// the server sees it go) and fails the client's later calls without sending.
TEST_F(ClientTest, AStopEndsTheCallUnderWayAndTheLaterOnes)
{
    loopback::HostileServer silent(loopback::HostileServer::Silent);
    ApiSettings settings = service.Settings();
    settings.rootUrl = silent.Url("/");
    CApiClient client(77, "demo", settings);
    auto stop = std::make_shared<CallStop>();
    client.SetStop(stop);
    std::thread call([&] { EXPECT_FALSE(client.Connect()); });
    const auto waitFor = [](const std::function<bool()>& ready)
    {
        for (int i = 0; i < 6000 && !ready(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ready();
    };
    ASSERT_TRUE(waitFor([&] { return silent.Requests() == 1; }));
    stop->Stop();
    EXPECT_EQ(stop->ShutConnections(), 1); // the ping was under way
    call.join();
    EXPECT_EQ(client.FailureText(), "Вызов остановлен.");
    EXPECT_TRUE(waitFor([&] { return silent.Hangups() == 1; }));
    EXPECT_FALSE(client.Connect());
    EXPECT_EQ(client.FailureText(), "Вызов остановлен.");
    EXPECT_EQ(silent.Requests(), 1);
}

TEST_F(ClientTest, RefusedRegistrationWritesNothingAndNextTryUsesNewLogin)
{
    const struct
    {
        const char* code;
        const char* message; // null: an unknown code logs nothing
    } cases[] = {
        {"api_user_not_valid", "API-user is not found or disabled"},
        {"login_is_already_used", "Login is already used by another API-client"},
        {"city_id_not_valid", "There is no city with the passed ID"},
        {"something_else", nullptr},
    };
    std::vector<std::string> logins;
    for (const auto& c : cases)
    {
        log.clear();
        service.SetRegisterError(c.code);
        auto client = NewClient();
        EXPECT_FALSE(client->Connect()) << c.code;
        EXPECT_TRUE(c.message == nullptr || Logged(c.message)) << c.code;
        EXPECT_FALSE(Logged("Create token...")) << c.code;
        EXPECT_FALSE(paths::Exists(client->UserFilePath())) << c.code;
        logins.push_back(Last("registerClient").fields["login"]);
    }
    std::sort(logins.begin(), logins.end());
    EXPECT_EQ(std::unique(logins.begin(), logins.end()), logins.end());

    service.SetRegisterError("");
    EXPECT_TRUE(Connected()->Token().size() == 174u);
}

TEST_F(ClientTest, RegistrationAnswersWithoutUsableLoginOrKeyFail)
{
    const std::string goodKey = LoopbackService::NewPrivateKeyPem();
    const struct
    {
        const char* name;
        std::function<void(struct soap*, ns1__registerClientResponseType&)> fill;
        bool connects;
    } cases[] = {
        {"no login", [&](struct soap* s, auto& a) { a.private_USCOREkey = soap_strdup(s, goodKey.c_str()); },
         false},
        {"no key", [](struct soap* s, auto& a) { a.login = soap_strdup(s, "tx_pc_x"); }, false},
        {"login of 2000 bytes",
         [&](struct soap* s, auto& a)
         {
             a.login = soap_strdup(s, std::string(2000, 'a').c_str());
             a.private_USCOREkey = soap_strdup(s, goodKey.c_str());
         },
         false},
        {"key that is no key",
         [](struct soap* s, auto& a)
         {
             a.login = soap_strdup(s, "tx_pc_x");
             a.private_USCOREkey = soap_strdup(s, "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n");
         },
         false},
        {"empty error with login and key",
         [&](struct soap* s, auto& a)
         {
             a.error = soap_strdup(s, "");
             a.login = soap_strdup(s, "tx_pc_fixed");
             a.private_USCOREkey = soap_strdup(s, goodKey.c_str());
         },
         true},
    };
    for (const auto& c : cases)
    {
        paths::RemoveFile(NewClient()->UserFilePath());
        service.SetRegisterAnswer(c.fill);
        auto client = NewClient();
        EXPECT_EQ(client->Connect(), c.connects) << c.name;
        // Only a login and a key that make a token are kept.
        EXPECT_EQ(paths::Exists(client->UserFilePath()), c.connects) << c.name;
    }
}

TEST_F(ClientTest, TokenFollowsTheLatestPingCorrection)
{
    auto client = Connected();
    const std::string key = service.PrivateKeyOf(client->Login());
    ASSERT_FALSE(key.empty());
    const struct
    {
        int correction;
    } cases[] = {{0}, {86400 * 365}, {-2000000000}};
    for (const auto& c : cases)
    {
        service.SetTimeCorrection(c.correction);
        ASSERT_TRUE(client->Connect());
        EXPECT_EQ(client->TimeCorrection(), c.correction);
        auto text = LoopbackService::OpenToken(key, client->Token());
        ASSERT_TRUE(text.has_value());
        long t = std::stol(text->substr(client->Login().size() + 1));
        long expected = CorrectedTime(std::time(nullptr), c.correction);
        EXPECT_LE(std::labs(t - expected), 2) << c.correction;
        EXPECT_TRUE(client->GetFirmFullInfo(1, nullptr, nullptr, nullptr)) << c.correction;
        EXPECT_TRUE(Last("getFirmFullInfo").tokenValid) << c.correction;
    }
}

// ---- Operations ---------------------------------------------------------------------

namespace
{
ns1__user* User(struct soap* s, const std::string& nick)
{
    auto* u = soap_new_ns1__user(s);
    u->id = 9;
    u->nick = soap_strdup(s, nick.c_str());
    return u;
}

template <class T> T** Array(struct soap* s, std::initializer_list<T*> items)
{
    T** a = static_cast<T**>(soap_malloc(s, sizeof(T*) * items.size()));
    std::copy(items.begin(), items.end(), a);
    return a;
}
} // namespace

TEST_F(ClientTest, GetFirmFullInfoGivesTheThreeNumbers)
{
    service.AnswerRecord<ns1__firm>("getFirmFullInfo",
                                    [](struct soap* s, ns1__firm& f)
                                    {
                                        f.id = 5;
                                        f.rating = 4;
                                        f.responses_USCOREcount = 17;
                                        f.photo_USCOREcount = 3;
                                        f.name = soap_strdup(s, "x");
                                    });
    auto client = Connected();
    int rating = 0, responses = 0, photos = 0;
    ASSERT_TRUE(client->GetFirmFullInfo(5, &rating, &responses, &photos));
    EXPECT_EQ(Last("getFirmFullInfo").fields["firm_id"], "5");
    EXPECT_EQ(rating, 4);
    EXPECT_EQ(responses, 17);
    EXPECT_EQ(photos, 3);

    service.FailNext("getFirmFullInfo", 1);
    rating = responses = photos = -1;
    EXPECT_FALSE(client->GetFirmFullInfo(5, &rating, &responses, &photos));
    EXPECT_EQ(rating, -1);
    EXPECT_EQ(responses, -1);
    EXPECT_EQ(photos, -1);
}

TEST_F(ClientTest, GetFirmResponsesConvertsOnlyWhatCountAndListCover)
{
    const std::string review = U8(u8"Хороший сервис"), nick = U8(u8"Иван"), comment = U8(u8"Согласен"),
                      address = U8(u8"ул. Ленина");
    for (int count : {5, 2})
    {
        service.AnswerRecord<ns1__getFirmResponsesResponseType>(
            "getFirmResponses",
            [&, count](struct soap* s, ns1__getFirmResponsesResponseType& a)
            {
                a.count = count;
                a.firm = soap_new_ns1__firm_USCOREtitle(s);
                a.firm->name = soap_strdup(s, U8(u8"Фирма").c_str());
                std::vector<ns1__response*> items;
                for (int i = 0; i < 3; ++i)
                {
                    auto* r = soap_new_ns1__response(s);
                    r->id = i + 1;
                    r->text = soap_strdup(s, review.c_str());
                    r->address = soap_strdup(s, address.c_str());
                    r->user = User(s, nick);
                    auto* c = soap_new_ns1__response_USCOREcomment(s);
                    c->text = soap_strdup(s, comment.c_str());
                    c->user = User(s, nick);
                    r->__sizecomments = 1;
                    r->comments = Array(s, {c});
                    items.push_back(r);
                }
                a.__sizelist = 3;
                a.list = Array(s, {items[0], items[1], items[2]});
            });
        auto client = Connected();
        ns1__getFirmResponsesResponseType answer;
        ASSERT_TRUE(client->GetFirmResponses(8, 1000, 1, &answer)) << count;
        auto req = Last("getFirmResponses");
        EXPECT_EQ(req.fields["firm_id"], "8");
        EXPECT_EQ(req.fields["limit"], "1000");
        EXPECT_EQ(req.fields["page"], "1");
        EXPECT_STREQ(answer.firm->name, "Фирма");
        ASSERT_EQ(answer.__sizelist, 3);
        for (int i = 0; i < 3; ++i)
        {
            const ns1__response* r = answer.list[i];
            const bool converted = i < count;
            EXPECT_EQ(std::string(r->text), converted ? "Хороший сервис" : review) << count << " " << i;
            EXPECT_EQ(std::string(r->user->nick), converted ? "Иван" : nick) << count << " " << i;
            // Comments of a converted review are all converted; the address stays UTF-8.
            EXPECT_EQ(std::string(r->comments[0]->text), converted ? "Согласен" : comment);
            EXPECT_EQ(std::string(r->comments[0]->user->nick), converted ? "Иван" : nick);
            EXPECT_EQ(std::string(r->address), address);
        }
    }
    service.FailNext("getFirmResponses", 1);
    ns1__getFirmResponsesResponseType answer;
    EXPECT_FALSE(Connected()->GetFirmResponses(8, 1000, 1, &answer));
}

TEST_F(ClientTest, GetFirmPhotosConvertsTitlesAndNicksButNotUrls)
{
    service.AnswerRecord<ns1__getFirmPhotosResponseType>(
        "getFirmPhotos",
        [](struct soap* s, ns1__getFirmPhotosResponseType& a)
        {
            a.count = 7; // more than the list holds: never followed
            a.firm = soap_new_ns1__firm_USCOREtitle(s);
            a.firm->name = soap_strdup(s, U8(u8"Кафе").c_str());
            auto* p = soap_new_ns1__firmPhoto(s);
            p->title = soap_strdup(s, U8(u8"Зал").c_str());
            p->preview = soap_strdup(s, "http://img/a%D0.jpg");
            p->full = soap_strdup(s, U8(u8"http://img/зал.jpg").c_str());
            p->user = User(s, U8(u8"Петя"));
            auto* bare = soap_new_ns1__firmPhoto(s); // no user, no title
            a.__sizelist = 2;
            a.list = Array(s, {p, bare});
        });
    auto client = Connected();
    ns1__getFirmPhotosResponseType answer;
    ASSERT_TRUE(client->GetFirmPhotos(3, &answer));
    EXPECT_EQ(Last("getFirmPhotos").fields["firm_id"], "3");
    EXPECT_STREQ(answer.firm->name, "Кафе");
    ASSERT_EQ(answer.__sizelist, 2);
    EXPECT_STREQ(answer.list[0]->title, "Зал");
    EXPECT_STREQ(answer.list[0]->user->nick, "Петя");
    EXPECT_STREQ(answer.list[0]->preview, "http://img/a%D0.jpg");
    EXPECT_EQ(std::string(answer.list[0]->full), U8(u8"http://img/зал.jpg"));
    EXPECT_EQ(answer.list[1]->title, nullptr);
    EXPECT_EQ(answer.list[1]->user, nullptr);
}

TEST_F(ClientTest, GetPhotoInfoListAppendsAndRetriesOnceWithNewToken)
{
    service.AnswerRecord<ns1__getPhotoInfoListByGOIDResponseType>(
        "getPhotoInfoListByGOID",
        [](struct soap* s, ns1__getPhotoInfoListByGOIDResponseType& a)
        {
            a.count = 3;
            auto* p1 = soap_new_ns1__PhotoInfo(s);
            p1->URL = soap_new_ns1__PhotoInfoURL(s);
            p1->URL->main = soap_strdup(s, "http://m/1.jpg");
            p1->URL->preview = soap_strdup(s, "http://p/1.jpg");
            auto* noUrl = soap_new_ns1__PhotoInfo(s);
            auto* p3 = soap_new_ns1__PhotoInfo(s);
            p3->URL = soap_new_ns1__PhotoInfoURL(s);
            p3->URL->main = soap_strdup(s, "http://m/3.jpg");
            a.__sizelist = 3;
            a.list = Array(s, {p1, noUrl, p3});
        });
    auto client = Connected();
    const std::string firstToken = client->Token();
    std::vector<PhotoUrls> photos = {{"kept", "kept"}};
    ASSERT_TRUE(client->GetPhotoInfoListByGOID("1234567890", &photos));
    EXPECT_EQ(Last("getPhotoInfoListByGOID").fields["GOID"], "1234567890");
    const std::vector<PhotoUrls> expected = {
        {"kept", "kept"}, {"http://p/1.jpg", "http://m/1.jpg"}, {"", "http://m/3.jpg"}};
    EXPECT_EQ(photos, expected);

    // The service's clock moved on, so the old token is refused: one
    // reconnection (new ping, new correction, new token), then the retry.
    service.SetTimeCorrection(5000);
    photos.clear();
    ASSERT_TRUE(client->GetPhotoInfoListByGOID("42", &photos));
    EXPECT_EQ(photos.size(), 2u);
    EXPECT_EQ(service.Count("ping"), 2u);
    auto calls = service.Of("getPhotoInfoListByGOID");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].token, firstToken);
    EXPECT_FALSE(calls[1].tokenValid);
    EXPECT_NE(calls[2].token, firstToken);
    EXPECT_EQ(calls[2].token, client->Token());
    EXPECT_TRUE(calls[2].tokenValid);

    // Both calls refused: false after exactly one retry.
    service.FailNext("getPhotoInfoListByGOID", 2);
    EXPECT_FALSE(client->GetPhotoInfoListByGOID("42", &photos));
    EXPECT_EQ(service.Count("getPhotoInfoListByGOID"), 5u);
    // Reconnection impossible: no retry.
    service.FailNext("getPhotoInfoListByGOID", 1);
    service.FailNext("ping", 1);
    EXPECT_FALSE(client->GetPhotoInfoListByGOID("42", &photos));
    EXPECT_EQ(service.Count("getPhotoInfoListByGOID"), 6u);
}

TEST_F(ClientTest, GetSiteUserNeedsNonZeroIdAndConvertsProfileTexts)
{
    for (int id : {0, 31})
    {
        service.AnswerRecord<ns1__getSiteUserResponseType>(
            "getSiteUser",
            [id](struct soap* s, ns1__getSiteUserResponseType& a)
            {
                a.id = id;
                a.first_USCOREname = soap_strdup(s, U8(u8"Анна").c_str());
                a.city = soap_strdup(s, U8(u8"Город").c_str());
                a.sex = soap_strdup(s, U8(u8"ж").c_str());
                a.avatar = soap_strdup(s, "http://a/1.png");
            });
        auto client = Connected();
        ns1__getSiteUserResponseType answer;
        const bool ok = client->GetSiteUser("Логин", "пароль", &answer);
        EXPECT_EQ(ok, id != 0);
        auto req = Last("getSiteUser");
        EXPECT_EQ(req.fields["site_login"], U8(u8"Логин"));
        EXPECT_EQ(req.fields["site_pass"], U8(u8"пароль"));
        EXPECT_EQ(std::string(answer.first_USCOREname), id ? "Анна" : U8(u8"Анна")) << id;
        EXPECT_EQ(std::string(answer.city), id ? "Город" : U8(u8"Город")) << id;
        EXPECT_EQ(std::string(answer.sex), U8(u8"ж"));
        EXPECT_STREQ(answer.avatar, "http://a/1.png");
        EXPECT_EQ(answer.login, nullptr);
    }
}

TEST_F(ClientTest, TextAnswerCodesOfTheWriteOperations)
{
    auto client = Connected();
    const std::string photo("\x89PNG\r\n\x1a\n\0\xff", 10);
    const struct
    {
        const char* operation;
        const char* answer; // null: the service leaves the answer element out
        const char* logged; // null: nothing logged
        bool result;
    } cases[] = {
        {"addFirmResponse", "ok", nullptr, true},
        {"addFirmResponse", "site_user_not_valid", "site-user is not found", false},
        {"addFirmResponse", "site_user_ban", "site-user is banned", false},
        {"addFirmResponse", "text_short", "Reviewed shorter than 70 characters", false},
        {"addFirmResponse", "text_long", "Reviewed longer than 4000 characters", false},
        {"addFirmResponse", "words_long",
         "The length of one or more words in the recall of more than 80 characters", false},
        {"addFirmResponse", "length_text_less_70", nullptr, false},
        {"addFirmResponse", nullptr, nullptr, false},
        {"addFirmPhoto", "ok", nullptr, true},
        {"addFirmPhoto", "site_user_not_valid", "site-user is not found", false},
        {"addFirmPhoto", "site_user_ban", "site-user is banned", false},
        {"addFirmPhoto", "length_text_less_70", "Reviewed shorter than 70 characters", false},
        {"addFirmPhoto", "length_text_more_4000", "Reviewed longer than 4000 characters", false},
        {"addFirmPhoto", "length_word_more_80",
         "The length of one or more words in the recall of more than 80 characters", false},
        {"addFirmPhoto", "text_short", nullptr, false},
        {"addFirmResponseComment", "ok", nullptr, true},
        {"addFirmResponseComment", "site_user_not_valid", "site-user is not found", false},
        {"addFirmResponseComment", "site_user_ban", "site-user is banned", false},
        {"addFirmResponseComment", "text_short", "Comment shorter than 40 characters", false},
        {"addFirmResponseComment", "text_long", "Comment longer than 2000 characters", false},
        {"addFirmResponseComment", "words_long",
         "The length of one or more words in the recall of more than 80 characters", false},
        {"addFirmResponseComment", "OK", nullptr, false},
        {"errorFirmData", "ok", nullptr, true},
        {"errorFirmData", "error", "error", false},
        {"errorFirmData", "", nullptr, false},
    };
    for (const auto& c : cases)
    {
        service.AnswerText(c.operation, c.answer ? std::optional<std::string>(c.answer) : std::nullopt);
        log.clear();
        const std::string op = c.operation;
        bool result = false;
        if (op == "addFirmResponse")
            result = client->AddFirmResponse("Юзер", "pw", 10, 20, "Отзыв", 5);
        else if (op == "addFirmPhoto")
            result = client->AddFirmPhoto("Юзер", "pw", 10, photo, "Фасад");
        else if (op == "addFirmResponseComment")
            result = client->AddFirmResponseComment("Юзер", "pw", 30, "Коммент");
        else
            result = client->ErrorFirmData(10, 2, "Телефон устарел");
        const std::string what = op + " / " + (c.answer ? c.answer : "(none)");
        EXPECT_EQ(result, c.result) << what;
        if (c.logged)
            EXPECT_EQ(log, std::vector<std::string>{c.logged}) << what;
        else
            EXPECT_TRUE(log.empty()) << what;
    }
    // What the service received, converted where it must be.
    auto review = Last("addFirmResponse");
    EXPECT_EQ(review.fields["site_login"], U8(u8"Юзер"));
    EXPECT_EQ(review.fields["text"], U8(u8"Отзыв"));
    EXPECT_EQ(review.fields["firm_id"], "10");
    EXPECT_EQ(review.fields["rating"], "5");
    EXPECT_EQ(review.fields["office_id"], "20");
    auto photoReq = Last("addFirmPhoto");
    EXPECT_EQ(photoReq.fields["image_body"], Base64Encode(photo));
    EXPECT_EQ(photoReq.fields["title"], U8(u8"Фасад"));
    auto comment = Last("addFirmResponseComment");
    EXPECT_EQ(comment.fields["response_id"], "30");
    EXPECT_EQ(comment.fields["text"], U8(u8"Коммент"));
    auto error = Last("errorFirmData");
    EXPECT_EQ(error.fields["type"], "2");
    EXPECT_EQ(error.fields["text"], U8(u8"Телефон устарел"));

    // A failed call leaves no answer: false, nothing logged.
    service.AnswerText("addFirmResponse", "ok");
    service.FailNext("addFirmResponse", 1);
    EXPECT_FALSE(client->AddFirmResponse("u", "p", 1, 1, "t", 1));
    // An empty photo goes out as an empty image_body element.
    service.AnswerText("addFirmPhoto", "ok");
    EXPECT_TRUE(client->AddFirmPhoto("u", "p", 1, "", ""));
    EXPECT_EQ(Last("addFirmPhoto").fields.count("image_body"), 1u);
    EXPECT_EQ(Last("addFirmPhoto").fields["image_body"], "");
}

TEST_F(ClientTest, VoteFirmResponseCodesAndFailedCall)
{
    auto client = Connected();
    const struct
    {
        const char* error; // null: element absent
        const char* logged;
        bool result;
    } cases[] = {
        {nullptr, nullptr, true},
        {"", nullptr, true},
        {"site_user_not_valid", "site-user is not found", false},
        {"error_vote", "Failed to vote. Maybe the user has already voted for this response.", false},
        {"error_response", "Failed to response. Maybe this response does not exist", false},
        {"other", nullptr, false},
    };
    for (const auto& c : cases)
    {
        service.AnswerRecord<ns1__voteFirmResponseResponseType>(
            "voteFirmResponse",
            [&](struct soap* s, ns1__voteFirmResponseResponseType& a)
            {
                a.error = c.error ? soap_strdup(s, c.error) : nullptr;
                a.useful_USCOREyes = 12;
                a.useful_USCOREno = 4;
            });
        log.clear();
        int yes = -1, no = -1;
        EXPECT_EQ(client->VoteFirmResponse("u", "p", 77, 1, &yes, &no), c.result)
            << (c.error ? c.error : "null");
        EXPECT_EQ(yes, c.result ? 12 : -1);
        EXPECT_EQ(no, c.result ? 4 : -1);
        if (c.logged)
            EXPECT_EQ(log, std::vector<std::string>{c.logged});
        else
            EXPECT_TRUE(log.empty());
    }
    auto req = Last("voteFirmResponse");
    EXPECT_EQ(req.fields["response_id"], "77");
    EXPECT_EQ(req.fields["vote"], "1");
    // No answer at all is a failed vote, not a vote of 0 and 0.
    service.FailNext("voteFirmResponse", 1);
    int yes = -1, no = -1;
    EXPECT_FALSE(client->VoteFirmResponse("u", "p", 77, 1, &yes, &no));
    EXPECT_EQ(yes, -1);
    EXPECT_EQ(no, -1);
}

TEST_F(ClientTest, RequestSmsTellsTheUser)
{
    std::vector<std::pair<std::string, std::string>> boxes;
    SetApiMessageBoxHandler([&](const std::string& text, const std::string& caption)
                            { boxes.emplace_back(text, caption); });
    auto client = Connected();
    const struct
    {
        const char* answer; // null: the call fails
        const char* logged;
        const char* box;
        bool result;
    } cases[] = {
        {"ok", nullptr, nullptr, true},
        {"error_phone", "error_phone", "Неверный номер телефона", false},
        {"limit_ip", "limit_ip", "Исчерпан лимит сообщений", false},
        {"error_send", "error_send", "Ошибка при отправке сообщения", false},
        {"strange", nullptr, nullptr, false},
        {nullptr, nullptr, "Ошибка при отправке сообщения", false},
    };
    for (const auto& c : cases)
    {
        if (c.answer)
            service.AnswerText("requestSMS", std::string(c.answer));
        else
            service.FailNext("requestSMS", 1);
        log.clear();
        boxes.clear();
        EXPECT_EQ(client->RequestSMS(10, 20, "+7 900 000-00-00"), c.result);
        if (c.logged)
            EXPECT_EQ(log, std::vector<std::string>{c.logged});
        else
            EXPECT_TRUE(log.empty());
        if (c.box)
        {
            ASSERT_EQ(boxes.size(), 1u) << (c.answer ? c.answer : "(failed call)");
            EXPECT_EQ(boxes[0].first, c.box);
            EXPECT_EQ(boxes[0].second, "ТарВикс");
        }
        else
            EXPECT_TRUE(boxes.empty());
    }
    SetApiMessageBoxHandler(nullptr);
    auto req = Last("requestSMS");
    EXPECT_EQ(req.fields["phone"], "+7 900 000-00-00");
    EXPECT_EQ(req.fields["firm_id"], "10");
    EXPECT_EQ(req.fields["office_id"], "20");
}

TEST_F(ClientTest, OperationsWithoutConnectionAreRefusedByTheService)
{
    auto client = NewClient();
    int rating = -1;
    EXPECT_FALSE(client->GetFirmFullInfo(1, &rating, nullptr, nullptr));
    EXPECT_EQ(rating, -1);
    auto req = Last("getFirmFullInfo");
    EXPECT_EQ(req.login, "");
    EXPECT_FALSE(req.tokenValid);
}

TEST(ClientUrls, SiteLinksAreBuiltFromTheSiteBase)
{
    ApiSettings settings = DefaultApiSettings();
    settings.siteBaseUrl = "http://site.test/";
    CApiClient client(1, "demo", settings);
    EXPECT_EQ(client.GetFirmPageUrl(12), "http://site.test/catalog/firm/12");
    EXPECT_EQ(client.GetFirmReviewUrl(12, 345), "http://site.test/catalog/firm/12/response/345");
    EXPECT_EQ(client.GetCabinetUrl(0), "http://site.test/cabinet/0");
    EXPECT_EQ(client.GetCabinetUrl(-7), "http://site.test/cabinet/-7");
}

TEST_F(ClientTest, SettingsComeFromTheProfileWithDefaults)
{
    ApiSettings defaults = LoadApiSettings();
    EXPECT_EQ(defaults.apiLogin, "dk_release");
    EXPECT_EQ(defaults.apiPassword, "dk_release");
    EXPECT_EQ(defaults.userFileKey.size(), 88u);
    EXPECT_EQ(defaults.rootUrl.back(), '/');

    ASSERT_TRUE(registry::WriteProfileString("", kApiRootUrlValue, service.RootUrl()));
    ASSERT_TRUE(registry::WriteProfileString("", kApiSiteUrlValue, "https://site.example/"));
    ASSERT_TRUE(registry::WriteProfileString("", kApiLoginValue, "api_user"));
    ASSERT_TRUE(registry::WriteProfileString("", kApiUserFileKeyValue, "k"));
    CApiClient client(5, "reg");
    service.SetRegisterError(""); // the service accepts only dk_release
    EXPECT_FALSE(client.Connect());
    EXPECT_EQ(Last("registerClient").fields["api_login"], "api_user");
    EXPECT_EQ(Last("registerClient").fields["api_pass"], "dk_release");
    EXPECT_EQ(client.GetCabinetUrl(3), "https://site.example/cabinet/3");

    ASSERT_TRUE(registry::WriteProfileString("", kApiLoginValue, ""));
    CApiClient second(5, "reg");
    ASSERT_TRUE(second.Connect());
    // The user file is scrambled with the configured key.
    std::string bytes;
    ASSERT_TRUE(paths::ReadFile(second.UserFilePath(), bytes));
    std::string login = bytes.substr(4, 42);
    XorUserFileBuffer(reinterpret_cast<unsigned char*>(login.data()), 42, "k");
    EXPECT_EQ(login, second.Login());
    for (const char* name : {kApiRootUrlValue, kApiSiteUrlValue, kApiUserFileKeyValue})
        registry::WriteProfileString("", name, "");
}

TEST_F(ClientTest, ClientsOnSeveralThreadsAtOnce)
{
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(
            [&, i]
            {
                for (int round = 0; round < 3; ++round)
                {
                    CApiClient client(i + 1, "thread" + std::to_string(i), service.Settings());
                    int rating = -1;
                    if (client.Connect() && client.GetFirmFullInfo(i, &rating, nullptr, nullptr) &&
                        rating == 0)
                        ++succeeded;
                }
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(succeeded.load(), 12);
    // One registration per dataset, however the threads interleaved.
    EXPECT_EQ(service.Count("registerClient"), 4u);
    for (const auto& r : service.Of("getFirmFullInfo"))
        EXPECT_TRUE(r.tokenValid);
}
