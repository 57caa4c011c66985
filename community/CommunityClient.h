#pragma once
// The web-service calls the community windows make, behind an interface so
// that their click handling can be tested with a fake. The real one wraps a
// CApiClient built for one request.
#include "community/ReviewRecords.h"
#include "community/SiteUserInfo.h"
#include "webapi/ApiSettings.h"
#include "webapi/CallStop.h"

#include <functional>
#include <memory>
#include <string>

class ICommunityClient
{
public:
    virtual ~ICommunityClient() = default;
    // Calls after this end when the stop is set.
    virtual void SetStop(std::shared_ptr<CallStop> stop) = 0;
    virtual bool Connect() = 0;
    // Fill the (empty) list from the answer.
    virtual bool GetFirmResponses(int firmId, ReviewList& out) = 0;
    virtual bool GetFirmPhotos(int firmId, PhotoList& out) = 0;
    // True for a known user: id and avatar address are stored in out.
    virtual bool GetSiteUser(const std::string& login, const std::string& password, CSiteUserInfo& out) = 0;
    virtual bool VoteFirmResponse(const CSiteUserInfo& user, int reviewId, int vote, int& yes, int& no) = 0;
    virtual bool AddFirmResponseComment(const CSiteUserInfo& user, int reviewId, const std::string& text) = 0;
    virtual bool AddFirmResponse(const CSiteUserInfo& user, int firmId, int officeId, const std::string& text,
                                 int rating) = 0;
    virtual bool AddFirmPhoto(const CSiteUserInfo& user, int firmId, const std::string& bytes,
                              const std::string& title) = 0;
    virtual bool RequestSMS(int firmId, int officeId, const std::string& phone) = 0;
    virtual bool ErrorFirmData(int firmId, int type, const std::string& text) = 0;
    // What the service said about the last refused call (CP1251), empty when nothing.
    virtual std::string LastRefusal() const = 0;
    // Why the last call brought no answer at all (time-out, the service's
    // fault, no connection; CP1251), empty when it was answered.
    virtual std::string LastFailure() const = 0;
};

// Makes one client per request; may be called on any thread.
using CommunityClientFactory = std::function<std::unique_ptr<ICommunityClient>()>;

// Clients over CApiClient for the city and dataset; settings from the registry
// store unless given.
CommunityClientFactory MakeApiClientFactory(int cityId, const std::string& dataset);
CommunityClientFactory MakeApiClientFactory(int cityId, const std::string& dataset,
                                            const ApiSettings& settings);
