#include "webapi/ApiSettings.h"

#include "platform/base/registry.h"

namespace
{
// Placeholders until the real service's address is known; README says how to
// set the values. ".invalid" never resolves, so nothing is sent by accident.
constexpr const char* kDefaultRootUrl = "http://webapi.tarvix2.invalid/";
constexpr const char* kDefaultSiteUrl = "http://www.tarvix2.invalid/";
constexpr const char* kDefaultApiUser = "dk_release";
constexpr const char* kDefaultUserFileKey =
    "IMKmu}[!@*=[bkqU7D#WL/m%3+!3^IQN.ml_,]wiRW?qs>:EanbnHou02=H~%&])eSrTFI~1Z5^zATkkUGJJ!I6V";
static_assert(std::char_traits<char>::length(kDefaultUserFileKey) == 88);
} // namespace

ApiSettings DefaultApiSettings()
{
    return {kDefaultRootUrl, kDefaultSiteUrl, kDefaultApiUser, kDefaultApiUser, kDefaultUserFileKey};
}

ApiSettings LoadApiSettings()
{
    ApiSettings s = DefaultApiSettings();
    for (auto [name, member] :
         {std::pair{kApiRootUrlValue, &s.rootUrl}, std::pair{kApiSiteUrlValue, &s.siteBaseUrl},
          std::pair{kApiLoginValue, &s.apiLogin}, std::pair{kApiPasswordValue, &s.apiPassword},
          std::pair{kApiUserFileKeyValue, &s.userFileKey}})
    {
        std::string value = registry::GetProfileString("", name);
        if (!value.empty())
            *member = value;
    }
    return s;
}
