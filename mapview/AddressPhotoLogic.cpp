/*
 * Holds the address-photo dialog's rules as plain functions: filling the page template, stepping
 * the photo index, and turning a page click into a request. They touch no window; the dialog
 * passes in everything they use.
 */
#include "mapview/AddressPhotoLogic.h"

#include "core/Helpers.h"
#include "mapview/CameraLogic.h"

#include <climits>

std::string ComposeAddressPhotoPage(const std::string& pageTemplate, const std::string& address,
                                    const std::string& photoUrl, std::size_t photoCount,
                                    const std::string& imagesFolder)
{
    std::string page = pageTemplate;
    // A picture address that is not a web address leaves the placeholder empty.
    ReplaceAll(page, "<!--PHOTO_URL-->", IsWebPageAddress(photoUrl) ? EscapeHtml(photoUrl) : std::string());
    ReplaceAll(page, "<!--PHOTO_ADDRESS-->", EscapeHtml(address));
    // The arrows are hidden for zero or one photo.
    ReplaceAll(page, "<!--ARROW_DISPLAY_STYLE-->", photoCount < 2 ? "display:none;" : "");
    ReplaceAll(page, "<!--INFO_PANEL_IMG_PATH-->", imagesFolder);
    return page;
}

int StepAddressPhoto(int index, int step, int count)
{
    // A count of zero or less gives index 0.
    if (count <= 0)
        return 0;
    index += step;
    // The index wraps by jumping to the other end, not by modulo. Index 1, step 5, count 3 gives
    // 6, which is past 2, so the result is 0.
    if (index < 0)
        index = count - 1;
    if (index > count - 1)
        index = 0;
    return index;
}

AddressPhotoClick ClassifyAddressPhotoClick(const std::string& eventType, const std::string& tag,
                                            const std::string& id, const std::string& objectType,
                                            const std::string& objectId)
{
    AddressPhotoClick c;
    if (eventType != "click")
        return c;
    if (tag == "DIV")
    {
        if (id == "left_arrow")
            c.kind = AddressPhotoClick::Previous;
        else if (id == "right_arrow")
            c.kind = AddressPhotoClick::Next;
        return c;
    }
    // The id may have at most nine digits, so the accumulated value stays below 1,000,000,000.
    if (tag != "A" || objectType != "add_photo_link" || objectId.empty() || objectId.size() > 9)
        return c;
    long long id64 = 0;
    for (char ch : objectId)
    {
        if (ch < '0' || ch > '9')
            return c;
        id64 = id64 * 10 + (ch - '0');
    }
    // Rejects an id of zero, such as "000".
    if (id64 <= 0 || id64 > INT_MAX)
        return c;
    c.kind = AddressPhotoClick::AddPhoto;
    c.firmId = int(id64);
    return c;
}
