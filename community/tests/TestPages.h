/*
 * Helpers shared by the community tests. LogIn runs the login's three steps inline on one thread.
 * TinyTemplates wraps every placeholder between separators so a test can read both the filled
 * values and their order. Sources fixes the page settings, and UseUtc makes dates render the same
 * on every machine.
 */
#pragma once
// Tiny templates and page sources shared by the community tests.
#include "community/FormsLogic.h"
#include "community/ReviewPages.h"

#include <cstdlib>
#include <ctime>

namespace community_test
{
// The login's three steps on one thread, as the dialog runs them.
inline community::LoginOutcome LogIn(dom::IDomDocument* page, const CommunityClientFactory& clients,
                                     CSiteUserInfo& user)
{
    community::LoginForm form;
    // If the form cannot be read, the service is never asked and the user record stays as it was.
    if (!community::ReadLoginForm(page, form))
        return community::LoginOutcome::Nothing;
    // AskSiteUser is the step the dialog runs on a worker. Here it runs inline, so the answer is
    // already on the page and in the user record when LogIn returns.
    return community::ShowLoginAnswer(page, form, community::AskSiteUser(clients, form), user);
}

inline community::TemplateMap TinyTemplates()
{
    // Each template keeps only its placeholders, separated by punctuation such as |, ; and :.
    // Comparing a whole output string then checks every filled value and where it went.
    return {
        {"otzyvy_main",
         "[<!--BRANCH_NAME-->|<!--ID_BRANCH-->|<!--A_SORT_NEW_CLASS-->|<!--A_SORT_USEFUL_CLASS-->|"
         "<!--INFO_PANEL_IMG_PATH-->]<!--OTZYV_INSERT_POINT-->."},
        {"otzyvy_otzyv",
         "{<!--USER_NAME-->;<!--USER_AVATAR-->;<!--OTZYV_TEXT-->;<!--USER_RATING-->;"
         "<!--CABINET_LINK-->;<!--FIRM_LINK-->;<!--OTZYV_LINK-->;<!--SHOW_FULL_OTZYV_DISPLAY_STYLE-->;"
         "<!--OTZYV_SHORT_TEXT-->;<!--OTZYV_DATE-->;<!--OTZYV_RATING-->;<!--OTZYV_RATING_WIDTH-->;"
         "<!--OTZYV_ID-->;<!--OTZYV_USEFUL_YES_NUM-->;<!--OTZYV_USEFUL_NO_NUM-->;<!--OTZYV_COMMENTS-->}"},
        {"otzyvy_comments",
         "(<!--SHOW_ALL_COMMENTS_STYLE-->|<!--SHOW_ALL_COMMENTS_DISPLAY_STYLE-->|<!--COMMENTS_NUM-->"
         "<!--COMMENT_INSERT_POINT-->)"},
        {"otzyvy_comment", "<<!--HIDDEN_MARK-->:<!--COMMENT_TEXT-->:<!--USER_NAME-->:<!--USER_AVATAR-->:"
                           "<!--COMMENT_DATE-->>"},
        {"photos_main",
         "[<!--FIRM_NAME-->|<!--ID_BRANCH-->|<!--INFO_PANEL_IMG_PATH-->]<!--PHOTO_INSERT_POINT-->."},
        {"photos_photo",
         "{<!--PHOTO_URL-->;<!--FULL_PHOTO_URL-->;<!--FIRM_LINK-->;<!--PHOTO_INDEX-->;<!--TIMESTAMP-->}"},
        {"photo_main",
         "[<!--PHOTO_URL-->|<!--FIRM_LINK-->|<!--TIMESTAMP-->|<!--FIRM_NAME-->|<!--ID_BRANCH-->|"
         "<!--USER_NAME-->|<!--CABINET_LINK-->|<!--INFO_PANEL_IMG_PATH-->]"},
    };
}

inline community::PageSources Sources(const community::TemplateMap* templates)
{
    community::PageSources s;
    // Only the pointer is stored. The map the caller passes must outlive the returned sources.
    s.templates = templates;
    s.imagePath = "/prog/InfoPanelImages";
    s.settings.rootUrl = "http://127.0.0.1:9/";
    s.settings.siteBaseUrl = "https://site.test/";
    s.cityId = 77;
    s.dataset = "demo";
    return s;
}

// Dates in the tests read in UTC.
inline void UseUtc()
{
    // The last argument overwrites any TZ already set. tzset makes the C library reread it;
    // without that call, time conversions could keep the zone read earlier.
    setenv("TZ", "UTC", 1);
    tzset();
}
} // namespace community_test
