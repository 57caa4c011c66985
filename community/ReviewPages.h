#pragma once
// The pages of the reviews and photos window, composed in memory from the
// view's templates. Every text from the service is escaped on the way in.
#include "community/ReviewRecords.h"
#include "webapi/ApiSettings.h"

#include <map>
#include <string>

namespace community
{
using TemplateMap = std::map<std::string, std::string>;

// The template's text; a missing one is empty.
std::string TemplateText(const TemplateMap& templates, const std::string& name);
// Inserts block just before the first marker; nothing when there is none.
void InsertBefore(std::string& page, const std::string& marker, const std::string& block);

// What the page builders read besides the lists.
struct PageSources
{
    const TemplateMap* templates = nullptr;
    std::string imagePath; // program folder + "/InfoPanelImages"
    ApiSettings settings;  // site base URL and the client's URL builders
    int cityId = 0;
    std::string dataset;
};

std::string BuildReviewsPage(const PageSources& src, const ReviewList& reviews, int firmId);
std::string BuildPhotosPage(const PageSources& src, const PhotoList& photos, int firmId);
// The photo at photos.current, which must lie inside the list.
std::string BuildPhotoPage(const PageSources& src, const PhotoList& photos, int firmId);
} // namespace community
