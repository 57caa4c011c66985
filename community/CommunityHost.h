#pragma once
// What the community windows (reviews, adding a review or photo, the web
// forms) need of the main view. The view implements it; the windows hold it
// as m_pView.
#include <cstdint>
#include <map>
#include <string>

class CDBWrapper;
class CSiteUserInfo;
class CWnd;

namespace community
{
class ICommunityHost
{
public:
    virtual ~ICommunityHost() = default;

    // The open city, for the service's clients.
    virtual int CityId() = 0;
    virtual std::string DatasetName() = 0;
    // The info panel's page templates.
    virtual const std::map<std::string, std::string>& PageTemplates() = 0;
    // The open directory database, or null.
    virtual CDBWrapper* GetDatabase() = 0;
    // The map's window: the review pop-ups cover it.
    virtual CWnd* MapWindow() = 0;
    // The add-review and add-photo pop-up for a firm.
    virtual void ShowAddReview(int32_t firmId) = 0;
    virtual void ShowAddPhoto(int32_t firmId) = 0;
    // Runs the site login when nobody is logged in; SiteUser tells the outcome.
    virtual void ShowSiteUserDialog() = 0;
    // The logged-in site user, for the run only.
    virtual const CSiteUserInfo& SiteUser() = 0;
};
} // namespace community
