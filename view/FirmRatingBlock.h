#pragma once
// The rating, review and photo block of a firm card, filled in when the web
// service has answered.
#include <cstdint>
#include <string>

namespace view
{
// block, reviews and photos: the templates "ip_otzyvy", "ip_otzyvy_otzyvy"
// and "ip_otzyvy_photo".
std::string BuildFirmRatingBlock(int32_t firmId, int rating, int reviewCount, int photoCount,
                                 std::string block, std::string reviews, std::string photos);
// The width of the rating stars: rating x 100 / 5 - rating x 3.5, toward zero.
int RatingWidth(int rating);
} // namespace view
