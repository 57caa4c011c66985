// The address-photo page: its placeholders, stepping round the photos and
// what a click on the page asks for.
#include "mapview/AddressPhotoLogic.h"

#include <gtest/gtest.h>

// Each case feeds ComposeAddressPhotoPage the same template with an address, a picture address, a
// photo count and an image folder, and states the exact page expected back.
TEST(AddressPhotoPage, PlaceholdersFilledAndOutsideTextEscaped)
{
    // PHOTO_URL appears both inside the src attribute and as bare text at the end, so every case
    // checks what the picture address becomes in both places.
    const std::string tmpl =
        "<h1><!--PHOTO_ADDRESS--></h1><img id=\"photo\" src=\"<!--PHOTO_URL-->\">"
        "<div style=\"<!--ARROW_DISPLAY_STYLE-->\"></div><i><!--INFO_PANEL_IMG_PATH--></i>"
        "<!--PHOTO_URL-->";
    struct Case
    {
        std::string address, url;
        // The count decides ARROW_DISPLAY_STYLE: in these cases 0 and 1 give "display:none;" and 2
        // or 3 give an empty style, so the arrows show only when there is more than one photo to
        // step to.
        std::size_t count;
        std::string page;
    } cases[] = {
        {"Садовая 1", "http://p/1.jpg", 1,
         "<h1>Садовая 1</h1><img id=\"photo\" src=\"http://p/1.jpg\"><div style=\"display:none;\"></div>"
         "<i>/prog/InfoPanelImages</i>http://p/1.jpg"},
        {"Садовая 1", "https://p/1.jpg?a=1&b=2", 3,
         "<h1>Садовая 1</h1><img id=\"photo\" src=\"https://p/1.jpg?a=1&amp;b=2\"><div style=\"\"></div>"
         "<i>/prog/InfoPanelImages</i>https://p/1.jpg?a=1&amp;b=2"},
        // A picture address from the service that breaks out of the attribute stays text.
        {"<b>x</b>", "http://p/\" onerror=\"alert(1)", 2,
         "<h1>&lt;b&gt;x&lt;/b&gt;</h1><img id=\"photo\" src=\"http://p/&quot; onerror=&quot;alert(1)\">"
         "<div style=\"\"></div><i>/prog/InfoPanelImages</i>http://p/&quot; onerror=&quot;alert(1)"},
        // Only web addresses become the picture.
        {"a", "javascript:alert(1)", 2,
         "<h1>a</h1><img id=\"photo\" src=\"\"><div style=\"\"></div><i>/prog/InfoPanelImages</i>"},
        {"a", "file:///etc/passwd", 0,
         "<h1>a</h1><img id=\"photo\" src=\"\"><div "
         "style=\"display:none;\"></div><i>/prog/InfoPanelImages</i>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComposeAddressPhotoPage(tmpl, c.address, c.url, c.count, "/prog/InfoPanelImages"), c.page)
            << c.url;
    // Without a template nothing is filled, even though the address and picture address are valid.
    EXPECT_EQ(ComposeAddressPhotoPage("", "a", "http://p/1.jpg", 1, "/x"), ""); // no template: an empty page
}

// StepAddressPhoto wraps past either end: for example, index 0 stepped by -1 with 3 photos gives
// 2, and index 2 stepped by +1 gives 0; with 1 or 0 photos the result stays 0.
TEST(AddressPhotoPage, StepsWrapRoundBothEnds)
{
    struct Case
    {
        int index, step, count, expected;
    } cases[] = {
        {0, -1, 3, 2}, {2, 1, 3, 0}, {1, 1, 3, 2}, {1, -1, 3, 0}, {0, 1, 1, 0}, {0, -1, 1, 0}, {0, 1, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StepAddressPhoto(c.index, c.step, c.count), c.expected)
            << c.index << " " << c.step << " " << c.count;
}

TEST(AddressPhotoPage, ClicksOnArrowsAndTheAddPhotoLink)
{
    using K = AddressPhotoClick;
    struct Case
    {
        std::string type, tag, id, objectType, objectId;
        K::Kind kind;
        // firmId is 0 whenever the kind is not AddPhoto.
        int firmId;
    } cases[] = {
        {"click", "DIV", "left_arrow", "", "", K::Previous, 0},
        {"click", "DIV", "right_arrow", "", "", K::Next, 0},
        {"click", "DIV", "photo", "", "", K::None, 0},
        {"click", "IMG", "photo", "", "", K::None, 0},
        {"mouseover", "DIV", "right_arrow", "", "", K::None, 0},
        {"click", "div", "right_arrow", "", "", K::None, 0}, // tags compare exactly
        {"click", "A", "", "add_photo_link", "1234", K::AddPhoto, 1234},
        {"click", "A", "", "add_photo_link", "12a", K::None, 0},
        {"click", "A", "", "add_photo_link", "-5", K::None, 0},
        {"click", "A", "", "add_photo_link", "0", K::None, 0},
        {"click", "A", "", "add_photo_link", "", K::None, 0},
        {"click", "A", "", "add_photo_link", "99999999999999999999", K::None, 0},
        {"click", "A", "", "other_link", "12", K::None, 0},
        {"click", "SPAN", "", "add_photo_link", "12", K::None, 0},
    };
    // Only "click" events count, and tags must be exactly upper case: DIV left_arrow and
    // right_arrow step, and an A with add_photo_link and a positive whole number gives AddPhoto
    // with that number; non-digits, a sign, zero, an empty id and a value past int's range all
    // give None.
    for (const Case& c : cases)
    {
        const AddressPhotoClick k = ClassifyAddressPhotoClick(c.type, c.tag, c.id, c.objectType, c.objectId);
        EXPECT_EQ(k.kind, c.kind) << c.tag << " " << c.id << " " << c.objectId;
        EXPECT_EQ(k.firmId, c.firmId) << c.tag << " " << c.objectId;
    }
}
