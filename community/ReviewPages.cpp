/*
 * Composes the HTML of the reviews, photos and single-photo pages from named templates. Their
 * <!--NAME--> markers are filled with escaped text, addresses checked by SafeUrl, and links that
 * CApiClient builds from the page sources. Repeated parts are filled one record at a time and
 * placed with InsertBefore at an insert-point marker, and each review's comment block is built the
 * same way. A missing template map or template yields empty text instead of failing.
 */
#include "community/ReviewPages.h"

#include "community/PageText.h"
#include "core/Helpers.h"
#include "webapi/ApiClient.h"

namespace community
{
namespace
{
// Marks the active sort link; kHiddenStyle hides a template element.
const std::string kActiveClass = "class=\"active\"";
const std::string kHiddenStyle = "style=\"display:none\"";

std::string Num(int32_t value)
{
    return std::to_string(value);
}

std::string CommentsBlock(const TemplateMap& t, const std::vector<CommentRecord>& comments,
                          const std::string& siteBase)
{
    const size_t n = comments.size();
    std::string block = TemplateText(t, "otzyvy_comments");
    // The show-all control is visible only when there are more than three comments.
    ReplaceAll(block, "<!--SHOW_ALL_COMMENTS_STYLE-->", n > 3 ? "" : kHiddenStyle);
    ReplaceAll(block, "<!--SHOW_ALL_COMMENTS_DISPLAY_STYLE-->", n > 3 ? "" : "display:none");
    const std::string commentTemplate = TemplateText(t, "otzyvy_comment");
    for (size_t i = 0; i < n; ++i)
    {
        const CommentRecord& c = comments[i];
        std::string one = commentTemplate;
        // With more than three comments, all but the last three are marked hide; for five, that is
        // indexes 0 and 1. The n > 3 test must come first, since n - 3 would wrap for a smaller
        // unsigned n.
        ReplaceAll(one, "<!--HIDDEN_MARK-->", n > 3 && i < n - 3 ? "hide" : "");
        ReplaceAll(one, "<!--COMMENT_TEXT-->", EscapeHtml(c.text));
        ReplaceAll(one, "<!--USER_NAME-->", ShownNick(c.user.nick, siteBase));
        ReplaceAll(one, "<!--USER_AVATAR-->", SafeUrl(c.user.avatar));
        ReplaceAll(one, "<!--COMMENT_DATE-->", FormatTimestamp(c.timestamp));
        InsertBefore(block, "<!--COMMENT_INSERT_POINT-->", one);
    }
    ReplaceAll(block, "<!--COMMENTS_NUM-->", std::to_string(n));
    return block;
}
} // namespace

// Uses find, so a missing name neither throws nor adds an entry to the map.
std::string TemplateText(const TemplateMap& templates, const std::string& name)
{
    auto it = templates.find(name);
    return it == templates.end() ? std::string() : it->second;
}

void InsertBefore(std::string& page, const std::string& marker, const std::string& block)
{
    const size_t at = page.find(marker);
    // The marker itself stays, so each later block goes after the ones already inserted and blocks
    // keep their list order.
    if (at != std::string::npos)
        page.insert(at, block);
}

std::string BuildReviewsPage(const PageSources& src, const ReviewList& list, int firmId)
{
    static const TemplateMap kNone;
    // Without a template map every template is empty, and so is the page.
    const TemplateMap& t = src.templates ? *src.templates : kNone;
    const CApiClient links(src.cityId, src.dataset, src.settings);
    const std::string& base = src.settings.siteBaseUrl;

    std::string page = TemplateText(t, "otzyvy_main");
    ReplaceAll(page, "<!--A_SORT_NEW_CLASS-->", list.by_usefulness ? "" : kActiveClass);
    ReplaceAll(page, "<!--A_SORT_USEFUL_CLASS-->", list.by_usefulness ? kActiveClass : "");

    const std::string reviewTemplate = TemplateText(t, "otzyvy_otzyv");
    for (const ReviewRecord& r : list.reviews)
    {
        std::string block = reviewTemplate;
        ReplaceAll(block, "<!--USER_NAME-->", ShownNick(r.user.nick, base));
        ReplaceAll(block, "<!--USER_AVATAR-->", SafeUrl(r.user.avatar));
        ReplaceAll(block, "<!--OTZYV_TEXT-->", EscapeHtml(r.text));
        ReplaceAll(block, "<!--USER_RATING-->", Num(r.user.rating));
        ReplaceAll(block, "<!--CABINET_LINK-->", SafeUrl(links.GetCabinetUrl(r.user.id)));
        ReplaceAll(block, "<!--FIRM_LINK-->", SafeUrl(links.GetFirmPageUrl(firmId)));
        ReplaceAll(block, "<!--OTZYV_LINK-->", SafeUrl(links.GetFirmReviewUrl(firmId, r.id)));
        // 750 matches ShortText's default length, so the full-text link shows exactly when the
        // short text was cut.
        ReplaceAll(block, "<!--SHOW_FULL_OTZYV_DISPLAY_STYLE-->", r.text.size() > 750 ? "" : kHiddenStyle);
        ReplaceAll(block, "<!--OTZYV_SHORT_TEXT-->", EscapeHtml(ShortText(r.text)));
        ReplaceAll(block, "<!--OTZYV_DATE-->", FormatTimestamp(r.timestamp));
        ReplaceAll(block, "<!--OTZYV_RATING-->", Num(r.rating));
        ReplaceAll(block, "<!--OTZYV_RATING_WIDTH-->", Num(RatingWidth(r.rating)));
        ReplaceAll(block, "<!--OTZYV_ID-->", Num(r.id));
        ReplaceAll(block, "<!--OTZYV_USEFUL_YES_NUM-->", Num(r.useful_yes));
        ReplaceAll(block, "<!--OTZYV_USEFUL_NO_NUM-->", Num(r.useful_no));
        // A review without comments leaves the comments marker untouched here.
        if (!r.comments.empty())
            ReplaceAll(block, "<!--OTZYV_COMMENTS-->", CommentsBlock(t, r.comments, base));
        InsertBefore(page, "<!--OTZYV_INSERT_POINT-->", block);
    }
    ReplaceAll(page, "<!--BRANCH_NAME-->", EscapeHtml(list.firm_name));
    ReplaceAll(page, "<!--ID_BRANCH-->", Num(firmId));
    // The image folder path goes in as it is, without escaping.
    ReplaceAll(page, "<!--INFO_PANEL_IMG_PATH-->", src.imagePath);
    return page;
}

std::string BuildPhotosPage(const PageSources& src, const PhotoList& list, int firmId)
{
    static const TemplateMap kNone;
    const TemplateMap& t = src.templates ? *src.templates : kNone;
    const CApiClient links(src.cityId, src.dataset, src.settings);

    std::string page = TemplateText(t, "photos_main");
    const std::string photoTemplate = TemplateText(t, "photos_photo");
    for (size_t i = 0; i < list.photos.size(); ++i)
    {
        const PhotoRecord& p = list.photos[i];
        std::string block = photoTemplate;
        ReplaceAll(block, "<!--PHOTO_URL-->", SafeUrl(p.preview));
        ReplaceAll(block, "<!--FULL_PHOTO_URL-->", SafeUrl(p.full));
        ReplaceAll(block, "<!--FIRM_LINK-->", SafeUrl(links.GetFirmPageUrl(firmId)));
        // PHOTO_INDEX is the zero-based position in the list.
        ReplaceAll(block, "<!--PHOTO_INDEX-->", std::to_string(i));
        ReplaceAll(block, "<!--TIMESTAMP-->", FormatTimestamp(p.timestamp));
        InsertBefore(page, "<!--PHOTO_INSERT_POINT-->", block);
    }
    ReplaceAll(page, "<!--FIRM_NAME-->", EscapeHtml(list.firm_name));
    ReplaceAll(page, "<!--ID_BRANCH-->", Num(firmId));
    ReplaceAll(page, "<!--INFO_PANEL_IMG_PATH-->", src.imagePath);
    return page;
}

std::string BuildPhotoPage(const PageSources& src, const PhotoList& list, int firmId)
{
    static const TemplateMap kNone;
    const TemplateMap& t = src.templates ? *src.templates : kNone;
    // A current index outside the list gives an empty page.
    if (list.current < 0 || size_t(list.current) >= list.photos.size())
        return std::string();
    const CApiClient links(src.cityId, src.dataset, src.settings);
    const PhotoRecord& p = list.photos[size_t(list.current)];

    std::string page = TemplateText(t, "photo_main");
    ReplaceAll(page, "<!--PHOTO_URL-->", SafeUrl(p.full));
    ReplaceAll(page, "<!--FIRM_LINK-->", SafeUrl(links.GetFirmPageUrl(firmId)));
    ReplaceAll(page, "<!--TIMESTAMP-->", FormatTimestamp(p.timestamp));
    ReplaceAll(page, "<!--FIRM_NAME-->", EscapeHtml(list.firm_name));
    ReplaceAll(page, "<!--ID_BRANCH-->", Num(firmId));
    // PlainNick drops icons here, unlike the nicks on the reviews page.
    ReplaceAll(page, "<!--USER_NAME-->", PlainNick(p.user.nick));
    ReplaceAll(page, "<!--CABINET_LINK-->", SafeUrl(links.GetCabinetUrl(p.user.id)));
    ReplaceAll(page, "<!--INFO_PANEL_IMG_PATH-->", src.imagePath);
    return page;
}
} // namespace community
