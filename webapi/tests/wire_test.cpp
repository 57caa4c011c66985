// What goes over the wire: the HTTP request, the envelope, element names and
// order, nulls omitted; and all 21 operations through the generated proxy.
#include "webapi/ApiClient.h"
#include "webapi/ApiNamespaces.h"
#include "webapi/tests/CannedHttpServer.h"
#include "webapi/tests/LoopbackService.h"
#include "webapi/tests/TestUtil.h"
#include "webapi/codecs/codecs.h"

#include "platform/base/paths.h"

#include <gtest/gtest.h>

namespace
{
// The body of a raw HTTP request.
std::string Body(const std::string& raw)
{
    size_t end = raw.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

std::string Header(const std::string& raw, const std::string& name)
{
    size_t at = raw.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return {};
    at += name.size() + 4;
    return raw.substr(at, raw.find("\r\n", at) - at);
}

// A proxy set up as the client sets up its own, for calls the client never makes.
struct Proxy
{
    explicit Proxy(const std::string& root) : ns(root), proxy(SOAP_C_UTFSTRING)
    {
        ns.Apply(proxy.soap);
        proxy.soap->recv_timeout = proxy.soap->send_timeout = proxy.soap->connect_timeout = 3;
    }
    const char* Endpoint() const { return ns.Endpoint().c_str(); }
    std::string Action(const char* path) const { return ns.Action(path); }
    ApiNamespaces ns;
    Tarvix_x002eAPISoapProxy proxy;
};
} // namespace

TEST(Wire, RequestIsOneSoap11PostWithLengthActionAndNoKeepAlive)
{
    LoopbackService service;
    ASSERT_TRUE(service.Started());
    paths::EmptyDirectory(paths::CommonDataDir());
    CApiClient client(3, "wire", service.Settings());
    ASSERT_TRUE(client.Connect());
    service.AnswerText("addFirmResponse", "ok");
    ASSERT_TRUE(client.AddFirmResponse("Юзер", "pw", 10, 20, "Текст & <отзыв>", 5));
    const std::string raw = service.Of("addFirmResponse").back().raw;
    const std::string root = service.RootUrl();
    EXPECT_EQ(raw.rfind("POST / HTTP/1.1\r\n", 0), 0u) << raw;
    EXPECT_EQ(Header(raw, "SOAPAction"), "\"" + root + "firm/addFirmResponse\"");
    EXPECT_EQ(Header(raw, "Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(Header(raw, "Content-Length"), std::to_string(Body(raw).size()));
    EXPECT_EQ(Header(raw, "Connection"), "close");
    EXPECT_EQ(Header(raw, "Transfer-Encoding"), "");

    const std::string body = Body(raw);
    EXPECT_NE(body.find("<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""),
              std::string::npos);
    EXPECT_NE(body.find("xmlns:ns1=\"" + root + "\""), std::string::npos);
    EXPECT_EQ(body.find("SOAP-ENV:Header"), std::string::npos);
    EXPECT_EQ(body.find("encodingStyle"), std::string::npos);
    EXPECT_EQ(body.find("xsi:type"), std::string::npos);
    EXPECT_EQ(body.find("xsi:nil"), std::string::npos);
    // Exactly the request element in the body, its children in table order,
    // texts as UTF-8 with markup escaped, the office id last.
    const std::string expected =
        "<SOAP-ENV:Body><ns1:addFirmResponseRequestElement><ns1:login>" + client.Login() +
        "</ns1:login><ns1:token>" + client.Token() + "</ns1:token><ns1:site_login>" + U8(u8"Юзер") +
        "</ns1:site_login><ns1:site_pass>pw</ns1:site_pass><ns1:firm_id>10</ns1:firm_id><ns1:text>" +
        U8(u8"Текст &amp; &lt;отзыв&gt;") +
        "</ns1:text><ns1:rating>5</ns1:rating><ns1:office_id>20</ns1:office_id>"
        "</ns1:addFirmResponseRequestElement></SOAP-ENV:Body>";
    EXPECT_NE(body.find(expected), std::string::npos) << body;
}

TEST(Wire, NullMembersAreLeftOutAndEmptyTextsWrittenEmpty)
{
    CannedHttpServer server;
    ASSERT_TRUE(server.Started());
    Proxy p(server.RootUrl());
    for (int i = 0; i < 5; ++i)
        server.Push("");

    ns1__getDataByRubricRequestType rubric; // optional firm_page and rubric_limit null
    rubric.parent_USCOREid = 4;
    ns1__getDataByRubricResponseType rubricAnswer;
    p.proxy.getDataByRubric(p.Endpoint(), p.Action("/catalog/getDataByRubric").c_str(), &rubric,
                            rubricAnswer);

    ns1__registerClientRequestType reg; // city id null
    ns1__registerClientResponseType regAnswer;
    p.proxy.registerClient(p.Endpoint(), p.Action("/service/registerClient").c_str(), &reg, regAnswer);

    std::string empty;
    int zero = 0;
    ns1__addFirmPhotoRequestType photo; // title null, image body empty
    photo.image_USCOREbody = empty.data();
    char* text = nullptr;
    p.proxy.addFirmPhoto(p.Endpoint(), p.Action("/firm/addFirmPhoto").c_str(), &photo, text);

    ns1__addFirmResponseRequestType review; // office id pointing at 0
    review.office_USCOREid = &zero;
    p.proxy.addFirmResponse(p.Endpoint(), p.Action("/firm/addFirmResponse").c_str(), &review, text);

    std::string shared = "same";
    ns1__getFirmPhotosRequestType photos; // two members pointing at one text
    photos.login = photos.token = shared.data();
    ns1__getFirmPhotosResponseType photosAnswer;
    p.proxy.getFirmPhotos(p.Endpoint(), p.Action("/firm/getFirmPhotos").c_str(), &photos, photosAnswer);

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_NE(Body(requests[4])
                  .find("<ns1:getFirmPhotosRequestElement><ns1:login>same</ns1:login>"
                        "<ns1:token>same</ns1:token><ns1:firm_id>0</ns1:firm_id>"),
              std::string::npos)
        << requests[4];
    EXPECT_NE(Body(requests[0])
                  .find("<ns1:getDataByRubricRequestElement><ns1:parent_id>4</ns1:parent_id>"
                        "<ns1:firm_limit>0</ns1:firm_limit></ns1:getDataByRubricRequestElement>"),
              std::string::npos)
        << requests[0];
    EXPECT_NE(Body(requests[1]).find("<ns1:registerClientRequestElement></ns1:registerClientRequestElement>"),
              std::string::npos)
        << requests[1];
    EXPECT_NE(Body(requests[2])
                  .find("<ns1:firm_id>0</ns1:firm_id><ns1:image_body/>"
                        "</ns1:addFirmPhotoRequestElement>"),
              std::string::npos)
        << requests[2];
    EXPECT_NE(Body(requests[3])
                  .find("<ns1:rating>0</ns1:rating><ns1:office_id>0</ns1:office_id>"
                        "</ns1:addFirmResponseRequestElement>"),
              std::string::npos)
        << requests[3];
}

// Every operation of the service, request to answer, through the generated
// proxy against the loopback service.
TEST(Wire, AllOperationsRunEndToEnd)
{
    LoopbackService service;
    ASSERT_TRUE(service.Started());
    const std::string login = "tx_pc_wire";
    const std::string key = LoopbackService::NewPrivateKeyPem();
    ASSERT_TRUE(service.AddClient(login, key));
    Proxy p(service.RootUrl());
    std::string l = login, t;
    {
        // A token as the client makes it, so every call passes the service's check.
        paths::EmptyDirectory(paths::CommonDataDir());
        paths::MakeDirectories(paths::CommonDataDir());
        ApiSettings settings = service.Settings();
        std::string file;
        for (const std::string* member : {&login, &key})
        {
            std::string record = *member;
            XorUserFileBuffer(reinterpret_cast<unsigned char*>(record.data()), int(record.size()),
                              settings.userFileKey);
            std::uint32_t n = std::uint32_t(record.size());
            for (int i = 0; i < 4; ++i)
                file.push_back(char((n >> (8 * i)) & 0xFF));
            file += record;
        }
        CApiClient client(1, "all", settings);
        ASSERT_TRUE(paths::WriteFileAtomic(client.UserFilePath(), file));
        ASSERT_TRUE(client.Connect());
        t = client.Token();
    }
    service.AnswerInt("get42", 42);
    service.AnswerInt("get43", -43);
    service.AnswerText("registerSiteUser", "registered");
    service.AnswerText("deleteFirmPhoto", "gone");
    service.SetTimeCorrection(7);
    service.AnswerRecord<ns1__firms>("searchWW", [](struct soap*, ns1__firms& f) { f.pages = 9; });

    auto& x = p.proxy;
    const std::string e = p.Endpoint();
    auto A = [&](const char* path) { return p.Action(path); };
    char* text = nullptr;
    int number = 0;
    struct Row
    {
        const char* operation;
        std::function<int()> call;
        std::function<bool()> answered;
    };
    ns1__pingRequestType ping;
    ns1__getSiteUserRequestType siteUser;
    siteUser.login = l.data();
    siteUser.token = t.data();
    ns1__getSiteUserResponseType siteUserAnswer;
    ns1__registerSiteUserRequestType regSite;
    regSite.login = l.data();
    regSite.token = t.data();
    ns1__registerClientRequestType regClient;
    std::string apiUser = "dk_release", newLogin = "tx_pc_new";
    int city = 3;
    regClient.api_USCORElogin = regClient.api_USCOREpass = apiUser.data();
    regClient.login = newLogin.data();
    regClient.city_USCOREid = &city;
    ns1__registerClientResponseType regClientAnswer;
#define WITH_TOKEN(type, name)                                                                               \
    type name;                                                                                               \
    name.login = l.data();                                                                                   \
    name.token = t.data()
    WITH_TOKEN(ns1__getDataByRubricRequestType, rubric);
    ns1__getDataByRubricResponseType rubricAnswer;
    WITH_TOKEN(ns1__searchWWRequestType, search);
    ns1__firms searchAnswer;
    WITH_TOKEN(ns1__getFirmResponsesRequestType, responses);
    ns1__getFirmResponsesResponseType responsesAnswer;
    WITH_TOKEN(ns1__getFirmPhotosRequestType, photos);
    ns1__getFirmPhotosResponseType photosAnswer;
    WITH_TOKEN(ns1__getFirmFullInfoRequestType, fullInfo);
    ns1__firm firm;
    WITH_TOKEN(ns1__get42RequestType, get42);
    WITH_TOKEN(ns1__get43RequestType, get43);
    WITH_TOKEN(ns1__addFirmResponseRequestType, addResponse);
    WITH_TOKEN(ns1__voteFirmResponseRequestType, vote);
    ns1__voteFirmResponseResponseType voteAnswer;
    WITH_TOKEN(ns1__deleteFirmResponseRequestType, delResponse);
    WITH_TOKEN(ns1__addFirmResponseCommentRequestType, addComment);
    WITH_TOKEN(ns1__deleteFirmResponseCommentRequestType, delComment);
    WITH_TOKEN(ns1__addFirmPhotoRequestType, addPhoto);
    WITH_TOKEN(ns1__deleteFirmPhotoRequestType, delPhoto);
    WITH_TOKEN(ns1__requestSMSRequestType, sms);
    WITH_TOKEN(ns1__errorFirmDataRequestType, errorData);
    WITH_TOKEN(ns1__getPhotoInfoListByGOIDRequestType, goid);
#undef WITH_TOKEN
    ns1__getPhotoInfoListByGOIDResponseType goidAnswer;
    auto isOk = [&] { return text && std::string(text) == "ok"; };
    const Row rows[] = {
        {"ping", [&] { return x.ping(e.c_str(), A("/service/ping").c_str(), &ping, number); },
         [&] { return number == 7; }},
        {"getSiteUser",
         [&]
         { return x.getSiteUser(e.c_str(), A("/service/getSiteUser").c_str(), &siteUser, siteUserAnswer); },
         [&] { return siteUserAnswer.id == 0; }},
        {"registerSiteUser",
         [&]
         { return x.registerSiteUser(e.c_str(), A("/service/registerSiteUser").c_str(), &regSite, text); },
         [&] { return text && std::string(text) == "registered"; }},
        {"registerClient",
         [&] {
             return x.registerClient(e.c_str(), A("/service/registerClient").c_str(), &regClient,
                                     regClientAnswer);
         },
         [&] { return regClientAnswer.private_USCOREkey && regClientAnswer.error == nullptr; }},
        {"getDataByRubric",
         [&] {
             return x.getDataByRubric(e.c_str(), A("/catalog/getDataByRubric").c_str(), &rubric,
                                      rubricAnswer);
         },
         [&] { return rubricAnswer.rubrics == nullptr; }},
        {"searchWW",
         [&] { return x.searchWW(e.c_str(), A("/catalog/searchWW").c_str(), &search, searchAnswer); },
         [&] { return searchAnswer.pages == 9; }},
        {"getFirmResponses",
         [&] {
             return x.getFirmResponses(e.c_str(), A("/firm/getFirmResponses").c_str(), &responses,
                                       responsesAnswer);
         },
         [&] { return responsesAnswer.__sizelist == 0; }},
        {"getFirmPhotos",
         [&] { return x.getFirmPhotos(e.c_str(), A("/firm/getFirmPhotos").c_str(), &photos, photosAnswer); },
         [&] { return photosAnswer.__sizelist == 0; }},
        {"getFirmFullInfo",
         [&] { return x.getFirmFullInfo(e.c_str(), A("/firm/getFirmFullInfo").c_str(), &fullInfo, firm); },
         [&] { return firm.id == 0; }},
        {"get42", [&] { return x.get42(e.c_str(), A("/firm/get42").c_str(), &get42, number); },
         [&] { return number == 42; }},
        {"get43", [&] { return x.get43(e.c_str(), A("/firm/get43").c_str(), &get43, number); },
         [&] { return number == -43; }},
        {"addFirmResponse",
         [&] { return x.addFirmResponse(e.c_str(), A("/firm/addFirmResponse").c_str(), &addResponse, text); },
         isOk},
        {"voteFirmResponse",
         [&]
         { return x.voteFirmResponse(e.c_str(), A("/firm/voteFirmResponse").c_str(), &vote, voteAnswer); },
         [&] { return voteAnswer.error == nullptr; }},
        {"deleteFirmResponse",
         [&] {
             return x.deleteFirmResponse(e.c_str(), A("/firm/deleteFirmResponse").c_str(), &delResponse,
                                         text);
         },
         isOk},
        {"addFirmResponseComment",
         [&] {
             return x.addFirmResponseComment(e.c_str(), A("/firm/addFirmResponseComment").c_str(),
                                             &addComment, text);
         },
         isOk},
        {"deleteFirmResponseComment",
         [&]
         {
             return x.deleteFirmResponseComment(e.c_str(), A("/firm/deleteFirmResponseComment").c_str(),
                                                &delComment, text);
         },
         isOk},
        {"addFirmPhoto",
         [&] { return x.addFirmPhoto(e.c_str(), A("/firm/addFirmPhoto").c_str(), &addPhoto, text); }, isOk},
        {"deleteFirmPhoto",
         [&] { return x.deleteFirmPhoto(e.c_str(), A("/firm/deleteFirmPhoto").c_str(), &delPhoto, text); },
         [&] { return text && std::string(text) == "gone"; }},
        {"requestSMS", [&] { return x.requestSMS(e.c_str(), A("/firm/requestSMS").c_str(), &sms, text); },
         isOk},
        {"errorFirmData",
         [&] { return x.errorFirmData(e.c_str(), A("/firm/errorFirmData").c_str(), &errorData, text); },
         isOk},
        {"getPhotoInfoListByGOID",
         [&]
         {
             return x.getPhotoInfoListByGOID(e.c_str(), A("/mapobj/getPhotoInfoListByGOID").c_str(), &goid,
                                             goidAnswer);
         },
         [&] { return goidAnswer.__sizelist == 0; }},
    };
    ASSERT_EQ(std::size(rows), 21u);
    // The service's clock moved by 7 s after the token was made: still in its window.
    for (const Row& row : rows)
    {
        text = nullptr;
        number = 0;
        EXPECT_EQ(row.call(), SOAP_OK) << row.operation;
        EXPECT_TRUE(row.answered()) << row.operation;
        auto received = service.Of(row.operation);
        ASSERT_FALSE(received.empty()) << row.operation;
        EXPECT_NE(Header(received.back().raw, "SOAPAction").find(std::string(row.operation) + "\""),
                  std::string::npos)
            << row.operation;
        const bool tokenFree =
            std::string(row.operation) == "ping" || std::string(row.operation) == "registerClient";
        EXPECT_TRUE(tokenFree || received.back().tokenValid) << row.operation;
    }
    // Error paths: a service fault, and for the token-carrying operations a
    // token the service does not accept, each fail the call with a readable fault.
    std::string bad = "AAAA";
    for (auto* token : {&siteUser.token, &regSite.token, &rubric.token, &search.token, &responses.token,
                        &photos.token, &fullInfo.token, &get42.token, &get43.token, &addResponse.token,
                        &vote.token, &delResponse.token, &addComment.token, &delComment.token,
                        &addPhoto.token, &delPhoto.token, &sms.token, &errorData.token, &goid.token})
        *token = bad.data();
    for (const Row& row : rows)
    {
        const std::string op = row.operation;
        const bool tokenFree = op == "ping" || op == "registerClient";
        if (tokenFree)
            service.FailNext(op, 1);
        regClient.login = newLogin.data(); // a fresh login each time
        newLogin += "x";
        const size_t before = service.Count(op);
        EXPECT_EQ(row.call(), tokenFree ? SOAP_SVR_FAULT : SOAP_CLI_FAULT) << op;
        ASSERT_NE(p.proxy.soap_fault_string(), nullptr) << op;
        EXPECT_STREQ(p.proxy.soap_fault_string(), tokenFree ? "scripted failure" : "token_not_valid") << op;
        EXPECT_EQ(service.Count(op), before + 1) << op;
    }
}
