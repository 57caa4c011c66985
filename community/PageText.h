#pragma once
// Texts that go into the community pages. Everything other users wrote is
// escaped; addresses are accepted only as http/https. Texts are CP1251.
#include "core/Helpers.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace community
{
using ::EscapeHtml;
// The address escaped for a quoted attribute when it is an absolute http or
// https URL without control characters or spaces; empty otherwise.
std::string SafeUrl(std::string_view url);
// An absolute http/https URL without spaces, quotes or control characters.
bool IsWebUrl(std::string_view url);
// True when url is an http/https address under the site's base URL (which
// ends in "/") and holds nothing that could leave an argument or a URL.
bool IsSiteUrl(std::string_view url, std::string_view siteBaseUrl);

// The author's nick as shown in review pages: its text escaped, its icons
// (<img> with a source under "/public/img/icons/") rebuilt against the
// site's base URL and followed by a non-breaking space, every other tag dropped.
std::string ShownNick(std::string_view nick, std::string_view siteBaseUrl);
// The nick's text alone, tags dropped, escaped.
std::string PlainNick(std::string_view nick);

// "05 марта 2011, 14:07" in the computer's local time; month names from a
// fixed table, not the process locale.
std::string FormatTimestamp(int32_t timestamp);
// Whole when at most maxChars (CP1251 characters), else the first maxChars
// cut after their last space when they hold one.
std::string ShortText(const std::string& text, size_t maxChars = 750);
// Width of the rating bar: rating*100/5 - rating*3.5, truncated; the rating
// is held to 0..5 first.
int RatingWidth(int32_t rating);
} // namespace community
