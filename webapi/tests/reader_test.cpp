// The tolerant reader: answers replayed by a canned HTTP server (faults,
// headers, odd element orders, empty/nil/absent texts, broken messages).
#include "platform/base/paths.h"
#include "webapi/ApiClient.h"
#include "webapi/ApiNamespaces.h"
#include "webapi/tests/CannedHttpServer.h"
#include "webapi/tests/LoopbackService.h"
#include "webapi/tests/TestUtil.h"

#include <gtest/gtest.h>

namespace
{
// Envelope namespaces of SOAP 1.1 and SOAP 1.2. Envelope takes one of them as its version
// argument, so the same body can be wrapped for either protocol.
const char kSoap11[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kSoap12[] = "http://www.w3.org/2003/05/soap-envelope";

// Each test queues canned HTTP answers on server, then calls an operation through proxy and checks
// what the reader built from the answer. The proxy's namespace table was applied from ns, which
// was made from the server's root URL.
class ReaderTest : public ::testing::Test
{
protected:
    // Members initialise in declaration order, so server exists before ns reads its root URL.
    // SOAP_C_UTFSTRING makes the gSOAP context keep char strings as UTF-8, which is why expected
    // texts are compared through U8.
    ReaderTest() : ns(server.RootUrl()), proxy(SOAP_C_UTFSTRING)
    {
        ns.Apply(proxy.soap);
        // Positive gSOAP time-outs are in seconds, so a stalled canned answer fails the call after
        // about 3 seconds instead of hanging the test.
        proxy.soap->recv_timeout = proxy.soap->send_timeout = proxy.soap->connect_timeout = 3;
    }
    // Checked in SetUp so that a server that failed to start stops the test before any answer is
    // pushed.
    void SetUp() override { ASSERT_TRUE(server.Started()); }

    // header is inserted verbatim just before Body, so callers pass a whole SOAP-ENV:Header
    // element or nothing. Prefix n is bound to the same root URL that ns was built from, and xsi
    // is declared so bodies can use xsi:nil and xsi:type.
    std::string Envelope(const std::string& body, const std::string& header = "",
                         const char* version = kSoap11)
    {
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") +
               version + "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:n=\"" +
               server.RootUrl() + "\">" + header + "<SOAP-ENV:Body>" + body +
               "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    }
    // Each call helper sends an empty request to ns.Endpoint(), with the action path built by
    // ns.Action. It returns the raw gSOAP status and fills the caller's answer object.
    int Ping(int& answer)
    {
        ns1__pingRequestType request;
        return proxy.ping(ns.Endpoint().c_str(), ns.Action("/service/ping").c_str(), &request, answer);
    }
    int FullInfo(ns1__firm& firm)
    {
        ns1__getFirmFullInfoRequestType request;
        return proxy.getFirmFullInfo(ns.Endpoint().c_str(), ns.Action("/firm/getFirmFullInfo").c_str(),
                                     &request, firm);
    }
    int PhotoList(ns1__getPhotoInfoListByGOIDResponseType& answer)
    {
        ns1__getPhotoInfoListByGOIDRequestType request;
        return proxy.getPhotoInfoListByGOID(
            ns.Endpoint().c_str(), ns.Action("/mapobj/getPhotoInfoListByGOID").c_str(), &request, answer);
    }
    int SiteUser(ns1__getSiteUserResponseType& answer)
    {
        ns1__getSiteUserRequestType request;
        return proxy.getSiteUser(ns.Endpoint().c_str(), ns.Action("/service/getSiteUser").c_str(), &request,
                                 answer);
    }

    CannedHttpServer server;
    ApiNamespaces ns;
    // One proxy and one gSOAP context serve every call of a test, so what one answer leaves behind
    // can show in the next request, as the header test checks.
    Tarvix_x002eAPISoapProxy proxy;
};
} // namespace

TEST_F(ReaderTest, IntAnswerPresentAbsentOrNotFirst)
{
    // Each case gives the content of Body, whether the call must succeed, and the value expected
    // when it does.
    const struct
    {
        const char* body;
        bool ok;
        int value;
    } cases[] = {
        {"<n:pingResponseElement>42</n:pingResponseElement>", true, 42},
        {"<n:pingResponseElement>-7</n:pingResponseElement><n:extra>1</n:extra>", true, -7},
        {"", true, 0},
        {"<n:otherElement>5</n:otherElement><n:pingResponseElement>42</n:pingResponseElement>", false, 0},
        {"<n:pingResponseElement>forty</n:pingResponseElement>", false, 0},
        {"<n:pingResponseElement>99999999999</n:pingResponseElement>", false, 0},
    };
    // Every case pushes exactly one answer and makes exactly one call, so the queue of canned
    // answers stays in step with the calls.
    for (const auto& c : cases)
    {
        server.Push(Envelope(c.body));
        // Starts at -1 so the empty-body case, which expects 0, proves the reader resets the int
        // rather than leaving it alone.
        int answer = -1;
        int rc = Ping(answer);
        // Only success is compared, since the failing cases (an unknown element first, a
        // non-number, a value beyond int range) may fail with different codes.
        EXPECT_EQ(rc == SOAP_OK, c.ok) << c.body << " rc=" << rc;
        EXPECT_TRUE(!c.ok || answer == c.value) << c.body << " answer=" << answer;
    }
}

TEST_F(ReaderTest, FaultsOfBothSoapVersionsAreReadAndFailTheCall)
{
    int answer = 0;
    // A SOAP 1.1 fault sent with HTTP 500. Its detail has a text child followed by an empty child.
    server.Push(Envelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>" +
                         U8(u8"Сбой базы") +
                         "</faultstring><detail><n:why>locked</n:why><n:second/></detail></SOAP-ENV:Fault>"),
                500);
    // A faultcode of Server maps to SOAP_SVR_FAULT, and Client maps to SOAP_CLI_FAULT further
    // down.
    EXPECT_EQ(Ping(answer), SOAP_SVR_FAULT);
    EXPECT_EQ(std::string(proxy.soap_fault_string()), U8(u8"Сбой базы"));
    ASSERT_NE(proxy.soap_fault_detail(), nullptr);
    EXPECT_NE(std::string(proxy.soap_fault_detail()).find("locked"), std::string::npos);
    // The detail string must contain the first child's text but not the name of the empty second
    // child.
    EXPECT_EQ(std::string(proxy.soap_fault_detail()).find("second"), std::string::npos);

    // Children in another order, a repeated faultstring: the first one stays.
    server.Push(Envelope("<SOAP-ENV:Fault><faultstring>first</faultstring><faultstring>again</faultstring>"
                         "<faultcode>SOAP-ENV:Client</faultcode></SOAP-ENV:Fault>"),
                500);
    EXPECT_EQ(Ping(answer), SOAP_CLI_FAULT);
    EXPECT_STREQ(proxy.soap_fault_string(), "first");

    server.Push(Envelope("<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Sender</"
                         "SOAP-ENV:Value><SOAP-ENV:Subcode><SOAP-ENV:Value>n:bad_token"
                         "</SOAP-ENV:Value></SOAP-ENV:Subcode></"
                         "SOAP-ENV:Code><SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">token refused"
                         "</SOAP-ENV:Text></SOAP-ENV:Reason></SOAP-ENV:Fault>",
                         "", kSoap12),
                400, "application/soap+xml; charset=utf-8");
    // In SOAP 1.2 the Sender code yields SOAP_CLI_FAULT, and the fault string comes from
    // Reason/Text.
    EXPECT_EQ(Ping(answer), SOAP_CLI_FAULT);
    EXPECT_STREQ(proxy.soap_fault_string(), "token refused");
    ASSERT_NE(proxy.soap_fault_subcode(), nullptr);
    // The subcode keeps its prefix as sent, so only the local part is searched for.
    EXPECT_NE(std::string(proxy.soap_fault_subcode()).find("bad_token"), std::string::npos);

    // Another prefix for the envelope namespace: the call fails all the same
    // and the text is readable; the runtime then reports the general code.
    server.Push(
        std::string("<soap:Envelope xmlns:soap=\"") + kSoap11 +
            "\"><soap:Body><soap:Fault><faultcode>soap:Server</faultcode><faultstring>down</faultstring>"
            "</soap:Fault></soap:Body></soap:Envelope>",
        500);
    EXPECT_NE(Ping(answer), SOAP_OK);
    EXPECT_STREQ(proxy.soap_fault_string(), "down");

    // A fault with a code of no known kind.
    server.Push(
        Envelope(
            "<SOAP-ENV:Fault><faultcode>n:Custom</faultcode><faultstring>x</faultstring></SOAP-ENV:Fault>"),
        500);
    // A faultcode that is neither Client nor Server gives the plain SOAP_FAULT.
    EXPECT_EQ(Ping(answer), SOAP_FAULT);
}

TEST_F(ReaderTest, HeadersAreSkippedUnlessTheyMustBeUnderstood)
{
    int answer = 0;
    // A header element without mustUnderstand is skipped, and the body is still read.
    server.Push(Envelope("<n:pingResponseElement>3</n:pingResponseElement>",
                         "<SOAP-ENV:Header><n:session><n:id>9</n:id></n:session></SOAP-ENV:Header>"));
    EXPECT_EQ(Ping(answer), SOAP_OK);
    EXPECT_EQ(answer, 3);
    // The answer carried a header, so the next request carries an empty one.
    server.Push(Envelope("<n:pingResponseElement>4</n:pingResponseElement>"));
    EXPECT_EQ(Ping(answer), SOAP_OK);
    // Requests() returns the sent request bodies in order, one per call made in this test.
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The first request goes out before any answer has been read, so it has no header at all.
    EXPECT_EQ(requests[0].find("SOAP-ENV:Header"), std::string::npos);
    EXPECT_NE(requests[1].find("<SOAP-ENV:Header></SOAP-ENV:Header>"), std::string::npos) << requests[1];

    server.Push(
        Envelope("<n:pingResponseElement>5</n:pingResponseElement>",
                 "<SOAP-ENV:Header><n:must SOAP-ENV:mustUnderstand=\"1\">x</n:must></SOAP-ENV:Header>"));
    // mustUnderstand="1" with no actor fails the call even though the body is valid.
    EXPECT_EQ(Ping(answer), SOAP_MUSTUNDERSTAND);
    // Addressed to another actor: not ours to understand.
    server.Push(Envelope(
        "<n:pingResponseElement>6</n:pingResponseElement>",
        "<SOAP-ENV:Header><n:must SOAP-ENV:mustUnderstand=\"1\" SOAP-ENV:actor=\"http://other/\">x</n:must>"
        "</SOAP-ENV:Header>"));
    EXPECT_EQ(Ping(answer), SOAP_OK);
    EXPECT_EQ(answer, 6);
}

TEST_F(ReaderTest, RecordsAcceptAnyOrderSkipUnknownsAndKeepFirstDuplicates)
{
    // Fields arrive in shuffled order, with an unknown nested subtree, a repeated office_id, and
    // keywords split apart by name.
    server.Push(Envelope("<n:getFirmFullInfoResponseElement>"
                         "<n:photo_count>3</n:photo_count>"
                         "<n:unknown><n:deep><n:id>999</n:id></n:deep></n:unknown>"
                         "<n:rating>4</n:rating><n:office_id>1</n:office_id><n:office_id>2</n:office_id>"
                         "<n:responses_count>17</n:responses_count><n:id>5</n:id>"
                         "<n:keywords>a</n:keywords><n:name>" +
                         U8(u8"Кафе «Ёлка»") +
                         "</n:name><n:keywords>b</n:keywords>"
                         "</n:getFirmFullInfoResponseElement>"));
    ns1__firm firm;
    ASSERT_EQ(FullInfo(firm), SOAP_OK);
    EXPECT_EQ(firm.id, 5);
    EXPECT_EQ(firm.rating, 4);
    EXPECT_EQ(firm.responses_USCOREcount, 17);
    EXPECT_EQ(firm.photo_USCOREcount, 3);
    // Of the two office_id elements, the first value, 1, is the one kept.
    EXPECT_EQ(firm.office_USCOREid, 1);
    EXPECT_EQ(std::string(firm.name), U8(u8"Кафе «Ёлка»"));
    // The two keywords, separated by name, still end up in one array of two in document order.
    ASSERT_EQ(firm.__sizekeywords, 2);
    EXPECT_STREQ(firm.keywords[1], "b");
    // Members that were not sent stay null or zero.
    EXPECT_EQ(firm.info, nullptr);
    EXPECT_EQ(firm.__sizeoffices, 0);
    EXPECT_EQ(firm.offices, nullptr);
    EXPECT_EQ(firm.response, nullptr);

    // A minimal firm: the client still gets its numbers, the rest stays at defaults.
    server.Push(
        Envelope("<n:getFirmFullInfoResponseElement><n:id>8</n:id><n:responses_count>2</n:responses_count>"
                 "</n:getFirmFullInfoResponseElement>"));
    // A fresh object, so its zero rating shows the default of an absent field rather than a
    // leftover value.
    ns1__firm bare;
    ASSERT_EQ(FullInfo(bare), SOAP_OK);
    EXPECT_EQ(bare.rating, 0);
    EXPECT_EQ(bare.responses_USCOREcount, 2);
    // The texts of the first answer are still valid after the second.
    EXPECT_EQ(std::string(firm.name), U8(u8"Кафе «Ёлка»"));
}

TEST_F(ReaderTest, EmptyNilAndAbsentTexts)
{
    // login is an empty element, mail is self-closed, city is nil, avatar is absent, and about
    // holds an entity and a character reference.
    server.Push(Envelope("<n:getSiteUserResponseElement><n:id>1</n:id><n:login></n:login><n:mail/>"
                         "<n:city xsi:nil=\"true\"/><n:about>a &amp; b &#x416;</n:about>"
                         "</n:getSiteUserResponseElement>"));
    ns1__getSiteUserResponseType user;
    ASSERT_EQ(SiteUser(user), SOAP_OK);
    // Empty and self-closed elements both give empty strings, not null. Nil and absent texts give
    // null.
    EXPECT_STREQ(user.login, "");
    EXPECT_STREQ(user.mail, "");
    EXPECT_EQ(user.city, nullptr);
    EXPECT_EQ(user.avatar, nullptr);
    // The entity and the character reference are decoded into UTF-8 text.
    EXPECT_EQ(std::string(user.about), U8(u8"a & b Ж"));
}

TEST_F(ReaderTest, PhotoListCountsAndNilItems)
{
    // count says 2 while four list elements follow, so count is checked as sent and not against
    // the array.
    server.Push(Envelope("<n:getPhotoInfoListByGOIDResponseElement><n:count>2</n:count>"
                         "<n:list><n:URL><n:main>m1</n:main><n:preview>p1</n:preview></n:URL></n:list>"
                         "<n:list/>"
                         "<n:list><n:URL><n:main>m3</n:main></n:URL></n:list>"
                         "<n:list xsi:nil=\"true\"/>"
                         "</n:getPhotoInfoListByGOIDResponseElement>"));
    ns1__getPhotoInfoListByGOIDResponseType list;
    ASSERT_EQ(PhotoList(list), SOAP_OK);
    EXPECT_EQ(list.count, 2);
    // __sizelist counts every list element, the empty and nil ones included.
    ASSERT_EQ(list.__sizelist, 4);
    EXPECT_STREQ(list.list[0]->URL->preview, "p1");
    // An empty list element gives an object whose URL is null. A nil one gives a null entry in the
    // array.
    EXPECT_EQ(list.list[1]->URL, nullptr);
    EXPECT_EQ(list.list[2]->URL->preview, nullptr);
    EXPECT_EQ(list.list[3], nullptr);

    server.Push(Envelope("<n:getPhotoInfoListByGOIDResponseElement><n:count>9</n:count>"
                         "</n:getPhotoInfoListByGOIDResponseElement>"));
    ns1__getPhotoInfoListByGOIDResponseType none;
    ASSERT_EQ(PhotoList(none), SOAP_OK);
    // With no list elements the array is null and its size 0, while count keeps the 9 that was
    // sent.
    EXPECT_EQ(none.__sizelist, 0);
    EXPECT_EQ(none.list, nullptr);
}

TEST_F(ReaderTest, RubricArraysAndOptionalNumbersAsTheyCame)
{
    // In rubrics, way and list elements interleave; in firms, pages sits between list items.
    server.Push(
        Envelope("<n:getDataByRubricResponseElement>"
                 "<n:rubrics><n:count>3</n:count><n:way><n:id>1</n:id></n:way>"
                 "<n:list><n:id>2</n:id><n:name>b</n:name></n:list><n:way><n:id>3</n:id></n:way></n:rubrics>"
                 "<n:firms><n:count>25</n:count>"
                 "<n:list><n:id>7</n:id><n:response><n:text>t</n:text><n:useful_yes>0</n:useful_yes>"
                 "<n:user><n:id>1</n:id><n:rating xsi:nil=\"true\"/></n:user></n:response></n:list>"
                 "<n:pages>2</n:pages><n:list><n:id>8</n:id></n:list><n:list><n:id>9</n:id></n:list>"
                 "</n:firms></n:getDataByRubricResponseElement>"));
    ns1__getDataByRubricRequestType request;
    ns1__getDataByRubricResponseType answer;
    ASSERT_EQ(proxy.getDataByRubric(ns.Endpoint().c_str(), ns.Action("/catalog/getDataByRubric").c_str(),
                                    &request, answer),
              SOAP_OK);
    ASSERT_NE(answer.rubrics, nullptr);
    // The way elements are gathered into their own array in order, although a list element lies
    // between them.
    ASSERT_EQ(answer.rubrics->__sizeway, 2);
    EXPECT_EQ(answer.rubrics->way[0]->id, 1);
    EXPECT_EQ(answer.rubrics->way[1]->id, 3);
    ASSERT_EQ(answer.rubrics->__sizelist, 1);
    EXPECT_EQ(answer.rubrics->list[0]->id, 2);
    ASSERT_NE(answer.firms, nullptr);
    EXPECT_EQ(answer.firms->count, 25);
    EXPECT_EQ(answer.firms->pages, 2);
    // List items before and after pages all land in one array of three.
    ASSERT_EQ(answer.firms->__sizelist, 3);
    EXPECT_EQ(answer.firms->list[2]->id, 9);
    const ns1__firm_USCOREresponse* review = answer.firms->list[0]->response;
    ASSERT_NE(review, nullptr);
    // Absent and nil optional numbers stay null; a present 0 is a 0.
    EXPECT_EQ(review->rating, nullptr);
    ASSERT_NE(review->useful_USCOREyes, nullptr);
    // A present useful_yes of 0 gives an allocated pointer to 0, unlike the null of the nil and
    // absent ratings.
    EXPECT_EQ(*review->useful_USCOREyes, 0);
    ASSERT_NE(review->user, nullptr);
    EXPECT_EQ(review->user->rating, nullptr);
}

TEST_F(ReaderTest, TextsOutsideTheCodePageBecomeQuestionMarksBrokenUtf8FailsTheCall)
{
    // Starts from an empty common data directory, so whatever the client stores there comes only
    // from this test.
    paths::EmptyDirectory(paths::CommonDataDir());
    LoopbackService service;
    ASSERT_TRUE(service.Started());
    // A first client with id "utf" connects to the loopback service. A second client with the same
    // id is then pointed at the canned server.
    ASSERT_TRUE(CApiClient(1, "utf", service.Settings()).Connect());
    ApiSettings settings = service.Settings();
    settings.rootUrl = server.RootUrl();
    CApiClient client(1, "utf", settings);
    server.Push(Envelope("<n:pingResponseElement>0</n:pingResponseElement>"));
    // Connect on the redirected client is expected to use the ping answer pushed just before it.
    ASSERT_TRUE(client.Connect());

    server.Push(Envelope("<n:getFirmPhotosResponseElement><n:firm><n:name>" + U8(u8"Кафе 😀 €") +
                         "</n:name></n:firm><n:count>1</n:count><n:list><n:title>" + U8(u8"中Я") +
                         "</n:title></n:list></n:getFirmPhotosResponseElement>"));
    ns1__getFirmPhotosResponseType answer;
    ASSERT_TRUE(client.GetFirmPhotos(1, &answer));
    ASSERT_NE(answer.firm, nullptr);
    // Each character outside the client's code page becomes a single '?', even a four-byte one,
    // while characters the code page has are kept.
    EXPECT_STREQ(answer.firm->name, "Кафе ? €");
    ASSERT_EQ(answer.__sizelist, 1);
    EXPECT_STREQ(answer.list[0]->title, "?Я");

    // Bytes that are no UTF-8 at all: the XML reader refuses the answer.
    server.Push(Envelope("<n:getFirmPhotosResponseElement><n:firm><n:name>A\xD0</n:name></n:firm>"
                         "<n:count>1</n:count><n:list><n:title>\xFF\xE2\x82</n:title></n:list>"
                         "</n:getFirmPhotosResponseElement>"));
    ns1__getFirmPhotosResponseType broken;
    EXPECT_FALSE(client.GetFirmPhotos(1, &broken));
}

TEST_F(ReaderTest, BrokenAnswersFailTheCall)
{
    const struct
    {
        const char* name;
        std::string body;
        int status;
    } cases[] = {
        {"SOAP-ENV child inside a record",
         Envelope("<n:getFirmFullInfoResponseElement><n:id>1</n:id><SOAP-ENV:Body/></"
                  "n:getFirmFullInfoResponseElement>"),
         200},
        {"envelope of no SOAP version",
         "<e:Envelope "
         "xmlns:e=\"urn:nothing\"><e:Body><n:getFirmFullInfoResponseElement/></e:Body></e:Envelope>",
         200},
        {"cut in the middle", Envelope("<n:getFirmFullInfoResponseElement><n:id>1</n:id>").substr(0, 150),
         200},
        {"not XML", "this is not xml at all", 200},
        {"empty body with an error status", "", 500},
        {"HTML error page", "<html><body>Bad gateway</body></html>", 502},
        {"int of another xsi:type",
         Envelope(
             "<n:getFirmFullInfoResponseElement><n:id xsi:type=\"xsd:string\" "
             "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">1</n:id></n:getFirmFullInfoResponseElement>"),
         200},
    };
    // Bodies are pushed raw, so non-envelope cases reach the reader exactly as listed. These
    // include a body cut to 150 characters, an empty 500 answer, an HTML 502 and an id typed
    // xsd:string. Each case must only fail, whatever the code.
    for (const auto& c : cases)
    {
        server.Push(c.body, c.status);
        ns1__firm firm;
        EXPECT_NE(FullInfo(firm), SOAP_OK) << c.name;
    }
}

TEST_F(ReaderTest, ClientRefusesOversizedAndDeeplyNestedAnswers)
{
    paths::EmptyDirectory(paths::CommonDataDir());
    LoopbackService service;
    ASSERT_TRUE(service.Started());
    // The second client reuses the id "big" but talks to the canned server; its Connect uses the
    // pushed ping answer.
    ASSERT_TRUE(CApiClient(1, "big", service.Settings()).Connect());
    ApiSettings settings = service.Settings();
    settings.rootUrl = server.RootUrl();
    CApiClient client(1, "big", settings);
    server.Push(Envelope("<n:pingResponseElement>0</n:pingResponseElement>"));
    ASSERT_TRUE(client.Connect());

    // 20000 opening tags that are never closed, placed after a valid id.
    std::string nested;
    for (int i = 0; i < 20000; ++i)
        nested += "<n:x>";
    // The first case's name is 17 << 20 = 17,825,792 bytes, more than 17 MB.
    const struct
    {
        const char* name;
        std::string body;
    } cases[] = {
        {"17 MB firm name",
         Envelope("<n:getFirmFullInfoResponseElement><n:name>" + std::string(17 << 20, 'a') +
                  "</n:name></n:getFirmFullInfoResponseElement>")},
        {"20000 levels of unknown elements", Envelope("<n:getFirmFullInfoResponseElement><n:id>1</n:id>" +
                                                      nested + "</n:getFirmFullInfoResponseElement>")},
    };
    for (const auto& c : cases)
    {
        server.Push(c.body);
        int rating = -1;
        // A refused answer must leave the output untouched, so rating keeps the -1 it started
        // with.
        EXPECT_FALSE(client.GetFirmFullInfo(1, &rating, nullptr, nullptr)) << c.name;
        EXPECT_EQ(rating, -1) << c.name;
    }
    // The client is still usable afterwards.
    server.Push(Envelope(
        "<n:getFirmFullInfoResponseElement><n:rating>5</n:rating></n:getFirmFullInfoResponseElement>"));
    int rating = -1;
    // After both refusals the same client reads a normal answer and reports rating 5.
    EXPECT_TRUE(client.GetFirmFullInfo(1, &rating, nullptr, nullptr));
    EXPECT_EQ(rating, 5);
}

TEST_F(ReaderTest, ClientSurvivesAPeerThatHangsUpWhileItSends)
{
    paths::EmptyDirectory(paths::CommonDataDir());
    LoopbackService service;
    ASSERT_TRUE(service.Started());
    CApiClient client(1, "hangup", service.Settings());
    ASSERT_TRUE(client.Connect());
    // Same client identity, pointed at a server that resets the connection.
    ApiSettings settings = service.Settings();
    settings.rootUrl = server.RootUrl();
    // writer has the identity registered by client, but its root URL is the canned server's.
    CApiClient writer(1, "hangup", settings);
    server.Push(Envelope("<n:pingResponseElement>0</n:pingResponseElement>"));
    ASSERT_TRUE(writer.Connect());
    // One hang-up is queued for each of the three calls below: two photo uploads and one read.
    for (int i = 0; i < 3; ++i)
        server.PushHangup();
    // Several megabytes: the writes run into the reset connection.
    const std::string photo(6 << 20, 'x');
    EXPECT_FALSE(writer.AddFirmPhoto("u", "p", 1, photo, "t"));
    EXPECT_FALSE(writer.AddFirmPhoto("u", "p", 1, photo, "t"));
    int rating = -1;
    // The read after two failed uploads fails as well and leaves rating at -1.
    EXPECT_FALSE(writer.GetFirmFullInfo(1, &rating, nullptr, nullptr));
    EXPECT_EQ(rating, -1);
}

TEST_F(ReaderTest, AnswersThatTrickleInFailTheCallAtTheDeadline)
{
    paths::EmptyDirectory(paths::CommonDataDir());
    LoopbackService service;
    ASSERT_TRUE(service.Started());
    // As in the other client tests, the first client registers the id "slow" through the loopback
    // service. The second client then connects to the canned server with the pushed ping answer.
    ASSERT_TRUE(CApiClient(1, "slow", service.Settings()).Connect());
    ApiSettings settings = service.Settings();
    settings.rootUrl = server.RootUrl();
    CApiClient client(1, "slow", settings);
    server.Push(Envelope("<n:pingResponseElement>0</n:pingResponseElement>"));
    ASSERT_TRUE(client.Connect());
    // A valid answer, one byte every 200 ms: each read waits far less than the
    // socket time-out, the whole answer would take over a minute.
    const std::string body = Envelope(
        "<n:getFirmFullInfoResponseElement><n:rating>5</n:rating></n:getFirmFullInfoResponseElement>");
    // At one byte per 200 ms, 300 bytes take 60 seconds, so sending the whole body would exceed a
    // minute.
    ASSERT_GT(body.size(), 300u);
    server.PushSlow(body, 200);
    int rating = -1;
    // The call must fail and leave rating untouched, even though each single read stays within the
    // socket time-out.
    EXPECT_FALSE(client.GetFirmFullInfo(1, &rating, nullptr, nullptr));
    EXPECT_EQ(rating, -1);
}

TEST_F(ReaderTest, ControlCharactersNeverReachTheWireAndPhonesAreUtf8)
{
    paths::EmptyDirectory(paths::CommonDataDir());
    LoopbackService service;
    ASSERT_TRUE(service.Started());
    ASSERT_TRUE(CApiClient(1, "ctl", service.Settings()).Connect());
    ApiSettings settings = service.Settings();
    settings.rootUrl = server.RootUrl();
    CApiClient client(1, "ctl", settings);
    server.Push(Envelope("<n:pingResponseElement>0</n:pingResponseElement>"));
    ASSERT_TRUE(client.Connect());
    // The pushed answers are not checked. The test looks only at the requests the client sent.
    server.Push(Envelope("<n:errorFirmDataResponseElement>ok</n:errorFirmDataResponseElement>"));
    // The literal is split so that each hex escape ends where intended; "\x07c" would be read as
    // the single byte 0x7C.
    client.ErrorFirmData(1, 0, "a\x01" "b\x07" "c\td\x1f" "\xC0");
    server.Push(Envelope("<n:requestSMSResponseElement>ok</n:requestSMSResponseElement>"));
    client.RequestSMS(1, 2, "+7 \xEF\xF0\xE8\xEC\xE5\xF0");
    const auto requests = server.Requests();
    // At least the Connect ping, the error report and the SMS request must have been sent.
    ASSERT_GE(requests.size(), 3u);
    // The error report is the second-to-last request, just before the SMS request.
    const std::string& report = requests[requests.size() - 2];
    // The numeric references a serializer would write for these control characters must be absent,
    // while the tab survives in the searched text.
    EXPECT_EQ(report.find("&#x1;"), std::string::npos);
    EXPECT_EQ(report.find("&#x7;"), std::string::npos);
    EXPECT_EQ(report.find("&#x1F;"), std::string::npos);
    EXPECT_NE(report.find(U8(u8"abc\td\u0410")), std::string::npos) << report;
    const std::string& sms = requests.back();
    // The phone text must reach the wire as the UTF-8 string being searched for.
    EXPECT_NE(sms.find(U8(u8"+7 пример")), std::string::npos) << sms;
}

