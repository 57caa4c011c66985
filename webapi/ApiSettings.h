#pragma once
// Settings of the web-service client, kept in the user's registry branch so
// that nothing about the service is built into the program.
#include <string>

struct ApiSettings
{
    // Service root URL: endpoint, "ns1" namespace and SOAP action prefix.
    std::string rootUrl;
    // The maker's web site, ending in "/": firm pages and the user's account.
    std::string siteBaseUrl;
    // API user sent at registration.
    std::string apiLogin;
    std::string apiPassword;
    // Scrambling key of the user file's records (88 bytes by default).
    std::string userFileKey;
};

// Value names in the application profile (the user's "Workspace" key).
inline constexpr const char* kApiRootUrlValue = "WebServiceUrl";
inline constexpr const char* kApiSiteUrlValue = "WebSiteUrl";
inline constexpr const char* kApiLoginValue = "WebServiceApiLogin";
inline constexpr const char* kApiPasswordValue = "WebServiceApiPassword";
inline constexpr const char* kApiUserFileKeyValue = "WebServiceUserFileKey";

ApiSettings DefaultApiSettings();
// The stored values, each falling back to its default when absent or empty.
ApiSettings LoadApiSettings();
