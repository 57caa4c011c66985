// Message types and operations of the maker's web API, the input of soapcpp2.
// The build generates the proxy, the serializers and a service skeleton from
// this file. Element names, order, types and occurrence are the wire contract.
// The URLs below are placeholders: the client and the test service replace the
// endpoint, the SOAP actions and the "ns1" namespace at run time with the
// configured service root URL.

//gsoap ns1 service name: Tarvix_x002eAPISoap
//gsoap ns1 service style: document
//gsoap ns1 service encoding: literal
//gsoap ns1 service namespace: http://webapi.tarvix2.invalid/
//gsoap ns1 service location: http://webapi.tarvix2.invalid/
//gsoap ns1 schema namespace: http://webapi.tarvix2.invalid/
//gsoap ns1 schema elementForm: qualified

// ---- Service and account messages -----------------------------------------

class ns1__pingRequestType
{
public:
    // The number after a member is its minimum occurrence: 1 makes timestamp required on the wire,
    // and 0 lets a member be absent, so a null pointer leaves its element out.
    int timestamp 1;
    // The generated code stores the managing context here, so an instance made by the runtime
    // knows which context owns its memory.
    struct soap* soap;
};

class ns1__getSiteUserRequestType
{
public:
    // Every request type except ping and registerClient carries login and token, and in each of
    // them both are optional in the schema.
    char* login 0;
    char* token 0;
    // _USCORE stands for an underscore in the XML name, so this element is site_login on the wire;
    // renaming the member renames the element.
    char* site_USCORElogin 0;
    char* site_USCOREpass 0;
    struct soap* soap;
};

class ns1__getSiteUserResponseType
{
public:
    // id, birthday and rating are required in this answer; each text field may be missing and then
    // stays null.
    int id 1;
    char* login 0;
    char* mail 0;
    char* first_USCOREname 0;
    char* second_USCOREname 0;
    char* sex 0;
    char* city 0;
    char* about 0;
    char* address 0;
    char* work_USCOREplace 0;
    int birthday 1;
    int rating 1;
    char* avatar 0;
    struct soap* soap;
};

class ns1__registerSiteUserRequestType
{
public:
    char* login 0;
    char* token 0;
    char* mail 0;
    char* pass 0;
    char* first_USCOREname 0;
    char* second_USCOREname 0;
    char* sex 0;
    // birthday is the only required member of this request; every other field is optional text.
    int birthday 1;
    char* city 0;
    char* address 0;
    char* work_USCOREplace 0;
    struct soap* soap;
};

// Unlike the other requests, this one has no token member.
class ns1__registerClientRequestType
{
public:
    char* api_USCORElogin 0;
    char* api_USCOREpass 0;
    char* login 0;
    // city_id is an int pointer, so it is optional: null leaves the element out, and otherwise the
    // pointed-to value is sent.
    int* city_USCOREid 0;
    struct soap* soap;
};

class ns1__registerClientResponseType
{
public:
    char* login 0;
    char* private_USCOREkey 0;
    // login, private_key and error are all optional, so any of them may be null after a successful
    // parse.
    char* error 0;
    struct soap* soap;
};

// ---- Catalogue: rubrics, firms, offices -------------------------------------

class ns1__getDataByRubricRequestType
{
public:
    char* login 0;
    char* token 0;
    // parent_id and firm_limit are required; firm_page and rubric_limit are pointers that are left
    // out when null.
    int parent_USCOREid 1;
    int firm_USCORElimit 1;
    int* firm_USCOREpage 0;
    int* rubric_USCORElimit 0;
    struct soap* soap;
};

class ns1__rubric
{
public:
    int id 1;
    int parent_USCOREid 1;
    char* name 0;
    struct soap* soap;
};

class ns1__rubrics
{
public:
    int count 1;
    // A __size field followed by a pointer array forms a repeated element: __sizelist counts the
    // entries of list, and the runtime fills both when it parses.
    int __sizelist 0;
    ns1__rubric** list 0;
    // way is a second rubric array next to list, counted by its own __sizeway.
    int __sizeway 0;
    ns1__rubric** way 0;
    struct soap* soap;
};

// ns1__user is only declared here because firm_response and photo point to it before its full
// definition below.
class ns1__user;

// Every member here is an optional pointer, whereas ns1__response keeps rating and the useful
// counts as required ints.
class ns1__firm_USCOREresponse
{
public:
    int* timestamp 0;
    char* text 0;
    int* rating 0;
    int* useful_USCOREyes 0;
    int* useful_USCOREno 0;
    char* answer 0;
    ns1__user* user 0;
    struct soap* soap;
};

class ns1__photo
{
public:
    int id 1;
    int timestamp 1;
    char* title 0;
    char* preview 0;
    char* full 0;
    ns1__user* user 0;
    struct soap* soap;
};

class ns1__value_USCOREinfo
{
public:
    char* value 0;
    char* info 0;
    struct soap* soap;
};

class ns1__office_USCORErubrics
{
public:
    int id 1;
    char* name 0;
    struct soap* soap;
};

class ns1__service_USCOREmode
{
public:
    char* begin 0;
    char* end 0;
    char* dinner_USCOREbegin 0;
    char* dinner_USCOREend 0;
    // type is the only required member of a service mode; all four time texts may be absent.
    int type 1;
    struct soap* soap;
};

class ns1__office_USCOREservices
{
public:
    char* name 0;
    char* info 0;
    // The 1 on a __size field is the occurrence constraint of the repeated element, so at least
    // one mode entry is expected; mails, https, phones and faxes carry the same constraint.
    int __sizemode 1;
    ns1__service_USCOREmode** mode 0;
    char* status 0;
    int service_USCOREid 1;
    int __sizemails 1;
    ns1__value_USCOREinfo** mails 0;
    int __sizehttps 1;
    ns1__value_USCOREinfo** https 0;
    int __sizephones 1;
    ns1__value_USCOREinfo** phones 0;
    int __sizefaxes 1;
    ns1__value_USCOREinfo** faxes 0;
    struct soap* soap;
};

class ns1__offices
{
public:
    // address is a single optional value_info, while rubrics, services, mode and the contact lists
    // are repeated.
    ns1__value_USCOREinfo* address 0;
    int __sizerubrics 1;
    ns1__office_USCORErubrics** rubrics 0;
    int __sizeservices 1;
    ns1__office_USCOREservices** services 0;
    char* room 0;
    char* info 0;
    char* status 0;
    int service_USCOREid 1;
    int office_USCOREid 1;
    int __sizemode 1;
    ns1__service_USCOREmode** mode 0;
    int __sizemails 1;
    ns1__value_USCOREinfo** mails 0;
    int __sizehttps 1;
    ns1__value_USCOREinfo** https 0;
    int __sizephones 1;
    ns1__value_USCOREinfo** phones 0;
    int __sizefaxes 1;
    ns1__value_USCOREinfo** faxes 0;
    struct soap* soap;
};

// This is the answer of getFirmFullInfo; photos and offices have a minimum of 0 and may be empty,
// while the other arrays are declared with 1.
class ns1__firm
{
public:
    int id 1;
    char* name 0;
    char* info 0;
    int __sizekeywords 1;
    char** keywords 0;
    // rating, responses_count and photo_count are required ints and match the three outputs of the
    // client's GetFirmFullInfo.
    int rating 1;
    int responses_USCOREcount 1;
    int photo_USCOREcount 1;
    // response is one optional firm_response, not a list.
    ns1__firm_USCOREresponse* response 0;
    int __sizephotos 0;
    ns1__photo** photos 0;
    int __sizebanners 1;
    char** banners 0;
    int __sizeoffices 0;
    ns1__offices** offices 0;
    int service_USCOREid 1;
    int office_USCOREid 1;
    int __sizerubrics 1;
    ns1__office_USCORErubrics** rubrics 0;
    int __sizeservices 1;
    ns1__office_USCOREservices** services 0;
    int __sizemails 1;
    ns1__value_USCOREinfo** mails 0;
    int __sizehttps 1;
    ns1__value_USCOREinfo** https 0;
    int __sizephones 1;
    ns1__value_USCOREinfo** phones 0;
    int __sizefaxes 1;
    ns1__value_USCOREinfo** faxes 0;
    struct soap* soap;
};

// This paged firm list is also the whole answer of searchWW; count, limit, page and pages are
// required, and list may be empty.
class ns1__firms
{
public:
    int count 1;
    int limit 1;
    int page 1;
    int pages 1;
    int __sizelist 0;
    ns1__firm** list 0;
    struct soap* soap;
};

class ns1__getDataByRubricResponseType
{
public:
    // Both parts are optional pointers, so either may be null even when the call succeeds.
    ns1__rubrics* rubrics 0;
    ns1__firms* firms 0;
    struct soap* soap;
};

class ns1__searchWWRequestType
{
public:
    char* login 0;
    char* token 0;
    char* what 0;
    char* where 0;
    int* radius 0;
    int* working_USCOREnow 0;
    // limit is the only required member; what, where, radius, working_now and page are left out
    // when null.
    int limit 1;
    int* page 0;
    struct soap* soap;
};

// ---- Reviews, photos, users -------------------------------------------------

class ns1__getFirmResponsesRequestType
{
public:
    char* login 0;
    char* token 0;
    // firm_id, limit and page are all required and match the three ints that the client's
    // GetFirmResponses takes.
    int firm_USCOREid 1;
    int limit 1;
    int page 1;
    struct soap* soap;
};

class ns1__firm_USCOREtitle
{
public:
    int id 1;
    char* name 0;
    struct soap* soap;
};

class ns1__user
{
public:
    int id 1;
    char* nick 0;
    // rating is an optional pointer here, but a required int in ns1__getSiteUserResponseType.
    int* rating 0;
    char* avatar 0;
    struct soap* soap;
};

class ns1__response_USCOREcomment
{
public:
    int id 1;
    int timestamp 1;
    char* text 0;
    ns1__user* user 0;
    struct soap* soap;
};

class ns1__response
{
public:
    int id 1;
    int timestamp 1;
    char* text 0;
    char* address 0;
    int rating 1;
    int useful_USCOREyes 1;
    int useful_USCOREno 1;
    char* answer 0;
    ns1__user* user 0;
    // comments has a minimum of 0; when none arrive, __sizecomments stays 0 and comments stays
    // null.
    int __sizecomments 0;
    ns1__response_USCOREcomment** comments 0;
    struct soap* soap;
};

class ns1__getFirmResponsesResponseType
{
public:
    // count, limit, page and pages are required, while firm and the list may be absent.
    int count 1;
    int limit 1;
    int page 1;
    int pages 1;
    ns1__firm_USCOREtitle* firm 0;
    int __sizelist 0;
    ns1__response** list 0;
    struct soap* soap;
};

class ns1__getFirmPhotosRequestType
{
public:
    char* login 0;
    char* token 0;
    int firm_USCOREid 1;
    struct soap* soap;
};

// This type has the same members as ns1__photo but is a separate type with its own serializer, so
// a change to one does not reach the other.
class ns1__firmPhoto
{
public:
    int id 1;
    int timestamp 1;
    char* title 0;
    char* preview 0;
    char* full 0;
    ns1__user* user 0;
    struct soap* soap;
};

class ns1__getFirmPhotosResponseType
{
public:
    ns1__firm_USCOREtitle* firm 0;
    int count 1;
    // count is required even when list is empty.
    int __sizelist 0;
    ns1__firmPhoto** list 0;
    struct soap* soap;
};

// ---- Firm lookups and write operations --------------------------------------

class ns1__getFirmFullInfoRequestType
{
public:
    char* login 0;
    char* token 0;
    int firm_USCOREid 1;
    struct soap* soap;
};

// get42 and get43 have identical requests (login, token and a required id), and each answers with
// a plain int.
class ns1__get42RequestType
{
public:
    char* login 0;
    char* token 0;
    int id 1;
    struct soap* soap;
};

class ns1__get43RequestType
{
public:
    char* login 0;
    char* token 0;
    int id 1;
    struct soap* soap;
};

class ns1__addFirmResponseRequestType
{
public:
    // Write requests carry site_login and site_pass in addition to the client's login and token.
    char* login 0;
    char* token 0;
    char* site_USCORElogin 0;
    char* site_USCOREpass 0;
    int firm_USCOREid 1;
    char* text 0;
    int rating 1;
    // office_id is the only optional int in this request; a null pointer sends the review without
    // it.
    int* office_USCOREid 0;
    struct soap* soap;
};

class ns1__voteFirmResponseRequestType
{
public:
    char* login 0;
    char* token 0;
    char* site_USCORElogin 0;
    char* site_USCOREpass 0;
    int response_USCOREid 1;
    int vote 1;
    struct soap* soap;
};

class ns1__voteFirmResponseResponseType
{
public:
    char* error 0;
    // useful_yes and useful_no are required and match the two output ints of the client's
    // VoteFirmResponse; error is optional text.
    int useful_USCOREyes 1;
    int useful_USCOREno 1;
    struct soap* soap;
};

class ns1__deleteFirmResponseRequestType
{
public:
    char* login 0;
    char* token 0;
    char* site_USCORElogin 0;
    char* site_USCOREpass 0;
    int response_USCOREid 1;
    struct soap* soap;
};

class ns1__addFirmResponseCommentRequestType
{
public:
    char* login 0;
    char* token 0;
    char* site_USCORElogin 0;
    char* site_USCOREpass 0;
    int response_USCOREid 1;
    char* text 0;
    struct soap* soap;
};

class ns1__deleteFirmResponseCommentRequestType
{
public:
    char* login 0;
    char* token 0;
    char* site_USCORElogin 0;
    char* site_USCOREpass 0;
    int comment_USCOREid 1;
    struct soap* soap;
};

class ns1__addFirmPhotoRequestType
{
public:
    char* login 0;
    char* token 0;
    char* site_USCORElogin 0;
    char* site_USCOREpass 0;
    int firm_USCOREid 1;
    // image_body is a NUL-terminated text element, so whatever is stored here ends at its first
    // zero byte.
    char* image_USCOREbody 0;
    char* title 0;
    struct soap* soap;
};

class ns1__deleteFirmPhotoRequestType
{
public:
    char* login 0;
    char* token 0;
    char* site_USCORElogin 0;
    char* site_USCOREpass 0;
    int photo_USCOREid 1;
    struct soap* soap;
};

class ns1__requestSMSRequestType
{
public:
    char* login 0;
    char* token 0;
    char* phone 0;
    // firm_id and office_id are both required here, unlike addFirmResponse, where office_id is
    // optional.
    int firm_USCOREid 1;
    int office_USCOREid 1;
    struct soap* soap;
};

class ns1__errorFirmDataRequestType
{
public:
    char* login 0;
    char* token 0;
    int firm_USCOREid 1;
    // type is a required int, while text is optional.
    int type 1;
    char* text 0;
    struct soap* soap;
};

// ---- Map-object photos ------------------------------------------------------

class ns1__getPhotoInfoListByGOIDRequestType
{
public:
    char* login 0;
    char* token 0;
    // GOID is the only member besides login and token, and like them it is optional.
    char* GOID 0;
    struct soap* soap;
};

class ns1__PhotoInfoURL
{
public:
    // main and preview are both optional; the client's PhotoUrls holds them the other way round,
    // preview first and main second.
    char* main 0;
    char* preview 0;
    struct soap* soap;
};

class ns1__PhotoInfo
{
public:
    // URL may be null when its element is missing, so a reader has to check it before reaching
    // main or preview.
    ns1__PhotoInfoURL* URL 0;
    struct soap* soap;
};

class ns1__getPhotoInfoListByGOIDResponseType
{
public:
    // count is required, while the list has a minimum of 0 and may arrive empty.
    int count 1;
    int __sizelist 0;
    ns1__PhotoInfo** list 0;
    struct soap* soap;
};

// ---- Operations, in the order of the service's operation table --------------

//gsoap ns1 service method-action: ping http://webapi.tarvix2.invalid/service/ping
int __ns1__ping(ns1__pingRequestType* ns1__pingRequestElement, int& ns1__pingResponseElement);

//gsoap ns1 service method-action: getSiteUser http://webapi.tarvix2.invalid/service/getSiteUser
int __ns1__getSiteUser(ns1__getSiteUserRequestType* ns1__getSiteUserRequestElement,
                       ns1__getSiteUserResponseType& ns1__getSiteUserResponseElement);

//gsoap ns1 service method-action: registerSiteUser http://webapi.tarvix2.invalid/service/registerSiteUser
int __ns1__registerSiteUser(ns1__registerSiteUserRequestType* ns1__registerSiteUserRequestElement,
                            char*& ns1__registerSiteUserResponseElement);

//gsoap ns1 service method-action: registerClient http://webapi.tarvix2.invalid/service/registerClient
int __ns1__registerClient(ns1__registerClientRequestType* ns1__registerClientRequestElement,
                          ns1__registerClientResponseType& ns1__registerClientResponseElement);

//gsoap ns1 service method-action: getDataByRubric http://webapi.tarvix2.invalid/catalog/getDataByRubric
int __ns1__getDataByRubric(ns1__getDataByRubricRequestType* ns1__getDataByRubricRequestElement,
                           ns1__getDataByRubricResponseType& ns1__getDataByRubricResponseElement);

//gsoap ns1 service method-action: searchWW http://webapi.tarvix2.invalid/catalog/searchWW
int __ns1__searchWW(ns1__searchWWRequestType* ns1__searchWWRequestElement, ns1__firms& ns1__searchWWResponseElement);

//gsoap ns1 service method-action: getFirmResponses http://webapi.tarvix2.invalid/firm/getFirmResponses
int __ns1__getFirmResponses(ns1__getFirmResponsesRequestType* ns1__getFirmResponsesRequestElement,
                            ns1__getFirmResponsesResponseType& ns1__getFirmResponsesResponseElement);

//gsoap ns1 service method-action: getFirmPhotos http://webapi.tarvix2.invalid/firm/getFirmPhotos
int __ns1__getFirmPhotos(ns1__getFirmPhotosRequestType* ns1__getFirmPhotosRequestElement,
                         ns1__getFirmPhotosResponseType& ns1__getFirmPhotosResponseElement);

//gsoap ns1 service method-action: getFirmFullInfo http://webapi.tarvix2.invalid/firm/getFirmFullInfo
int __ns1__getFirmFullInfo(ns1__getFirmFullInfoRequestType* ns1__getFirmFullInfoRequestElement,
                           ns1__firm& ns1__getFirmFullInfoResponseElement);

//gsoap ns1 service method-action: get42 http://webapi.tarvix2.invalid/firm/get42
int __ns1__get42(ns1__get42RequestType* ns1__get42RequestElement, int& ns1__get42ResponseElement);

//gsoap ns1 service method-action: get43 http://webapi.tarvix2.invalid/firm/get43
int __ns1__get43(ns1__get43RequestType* ns1__get43RequestElement, int& ns1__get43ResponseElement);

//gsoap ns1 service method-action: addFirmResponse http://webapi.tarvix2.invalid/firm/addFirmResponse
int __ns1__addFirmResponse(ns1__addFirmResponseRequestType* ns1__addFirmResponseRequestElement,
                           char*& ns1__addFirmResponseResponseElement);

//gsoap ns1 service method-action: voteFirmResponse http://webapi.tarvix2.invalid/firm/voteFirmResponse
int __ns1__voteFirmResponse(ns1__voteFirmResponseRequestType* ns1__voteFirmResponseRequestElement,
                            ns1__voteFirmResponseResponseType& ns1__voteFirmResponseResponseElement);

//gsoap ns1 service method-action: deleteFirmResponse http://webapi.tarvix2.invalid/firm/deleteFirmResponse
int __ns1__deleteFirmResponse(ns1__deleteFirmResponseRequestType* ns1__deleteFirmResponseRequestElement,
                              char*& ns1__deleteFirmResponseResponseElement);

//gsoap ns1 service method-action: addFirmResponseComment http://webapi.tarvix2.invalid/firm/addFirmResponseComment
int __ns1__addFirmResponseComment(ns1__addFirmResponseCommentRequestType* ns1__addFirmResponseCommentRequestElement,
                                  char*& ns1__addFirmResponseCommentResponseElement);

//gsoap ns1 service method-action: deleteFirmResponseComment http://webapi.tarvix2.invalid/firm/deleteFirmResponseComment
int __ns1__deleteFirmResponseComment(
    ns1__deleteFirmResponseCommentRequestType* ns1__deleteFirmResponseCommentRequestElement,
    char*& ns1__deleteFirmResponseCommentResponseElement);

//gsoap ns1 service method-action: addFirmPhoto http://webapi.tarvix2.invalid/firm/addFirmPhoto
int __ns1__addFirmPhoto(ns1__addFirmPhotoRequestType* ns1__addFirmPhotoRequestElement,
                        char*& ns1__addFirmPhotoResponseElement);

//gsoap ns1 service method-action: deleteFirmPhoto http://webapi.tarvix2.invalid/firm/deleteFirmPhoto
int __ns1__deleteFirmPhoto(ns1__deleteFirmPhotoRequestType* ns1__deleteFirmPhotoRequestElement,
                           char*& ns1__deleteFirmPhotoResponseElement);

//gsoap ns1 service method-action: requestSMS http://webapi.tarvix2.invalid/firm/requestSMS
int __ns1__requestSMS(ns1__requestSMSRequestType* ns1__requestSMSRequestElement,
                      char*& ns1__requestSMSResponseElement);

//gsoap ns1 service method-action: errorFirmData http://webapi.tarvix2.invalid/firm/errorFirmData
int __ns1__errorFirmData(ns1__errorFirmDataRequestType* ns1__errorFirmDataRequestElement,
                         char*& ns1__errorFirmDataResponseElement);

//gsoap ns1 service method-action: getPhotoInfoListByGOID http://webapi.tarvix2.invalid/mapobj/getPhotoInfoListByGOID
int __ns1__getPhotoInfoListByGOID(ns1__getPhotoInfoListByGOIDRequestType* ns1__getPhotoInfoListByGOIDRequestElement,
                                  ns1__getPhotoInfoListByGOIDResponseType& ns1__getPhotoInfoListByGOIDResponseElement);
