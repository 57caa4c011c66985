/*
 * Fills a firm card's rating template by text replacement. The review and photo sub-templates get
 * their counts and are spliced in only when that count is non-zero. Then the firm id, the rating
 * and the star width are written in.
 */
#include "view/FirmRatingBlock.h"

#include "core/Helpers.h"

namespace view
{
int RatingWidth(int rating)
{
    // The first term uses integer division: rating 3 gives 60 - 10.5 = 49.5, truncated to 49.
    return static_cast<int>(static_cast<double>(rating * 100 / 5) - rating * 3.5);
}

std::string BuildFirmRatingBlock(int32_t firmId, int rating, int reviewCount, int photoCount,
                                 std::string block, std::string reviews, std::string photos)
{
    if (reviewCount != 0)
    {
        ReplaceAll(reviews, "<!--NUM_OTZ-->", std::to_string(reviewCount));
        ReplaceAll(block, "<!--OTZYVY-->", reviews);
    }
    if (photoCount != 0)
    {
        ReplaceAll(photos, "<!--NUM_PHOTO-->", std::to_string(photoCount));
        ReplaceAll(block, "<!--PHOTO-->", photos);
    }
    const std::string id = std::to_string(firmId);
    ReplaceAll(block, "<!--ID_BRANCH-->", id);
    ReplaceAll(block, "<!--OBJECT_ID-->", id);
    ReplaceAll(block, "<!--RATING-->", std::to_string(rating));
    ReplaceAll(block, "<!--RATING_WIDTH-->", std::to_string(RatingWidth(rating)));
    return block;
}
} // namespace view
