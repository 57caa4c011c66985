/*
 * Checks that the firm rating block fills its markers with the branch id, the rating, the review
 * and photo counts, and a star width taken from the rating.
 */
#include "view/FirmRatingBlock.h"

#include <gtest/gtest.h>

using view::BuildFirmRatingBlock;

TEST(FirmRatingBlock, FillsCountsRatingAndWidth)
{
    EXPECT_EQ(view::RatingWidth(5), 82);
    EXPECT_EQ(view::RatingWidth(4), 66);
    EXPECT_EQ(view::RatingWidth(3), 49);
    EXPECT_EQ(view::RatingWidth(0), 0);

    const std::string block =
        "<div id=\"site_info_<!--ID_BRANCH-->\" o=\"<!--OBJECT_ID-->\"><!--RATING-->:<!--RATING_WIDTH-->"
        "<!--OTZYVY--><!--PHOTO--></div>";
    const std::string reviews = "[<!--NUM_OTZ--> отзывов]";
    const std::string photos = "[<!--NUM_PHOTO--> фото]";
    // The branch id 17 fills both the ID_BRANCH and OBJECT_ID markers, rating 4 gives width 66,
    // and each count fills its own small template.
    EXPECT_EQ(BuildFirmRatingBlock(17, 4, 3, 2, block, reviews, photos),
              "<div id=\"site_info_17\" o=\"17\">4:66[3 отзывов][2 фото]</div>");
    // No reviews: no review part; the marker stays for the page to ignore.
    EXPECT_EQ(BuildFirmRatingBlock(17, 5, 0, 1, block, reviews, photos),
              "<div id=\"site_info_17\" o=\"17\">5:82<!--OTZYVY-->[1 фото]</div>");
}
