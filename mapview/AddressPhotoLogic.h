#pragma once
// The address-photo dialog's rules apart from its window: the page composed
// from its template, stepping through the photos, and what a click on the
// page asks for.
#include <string>
#include <utility>
#include <vector>

// First the preview address, then the main one.
using AddressPhotoUrls = std::pair<std::string, std::string>;

// The page of one photo: the template with its placeholders replaced. The
// address and the picture address are escaped for HTML; a picture address
// that is no http or https address shows no picture.
std::string ComposeAddressPhotoPage(const std::string& pageTemplate, const std::string& address,
                                    const std::string& photoUrl, std::size_t photoCount,
                                    const std::string& imagesFolder);

// index + step, wrapping round at both ends of count photos.
int StepAddressPhoto(int index, int step, int count);

// What a click on the page asks for.
struct AddressPhotoClick
{
    enum Kind
    {
        None,
        Previous,
        Next,
        AddPhoto
    } kind = None;
    int firmId = 0;
};
// tag as the page reports it ("DIV", "A", ...), the element's id and its
// object_type and object_id attributes. An add-photo link whose firm id is
// not a decimal number above 0 asks for nothing.
AddressPhotoClick ClassifyAddressPhotoClick(const std::string& eventType, const std::string& tag,
                                            const std::string& id, const std::string& objectType,
                                            const std::string& objectId);
