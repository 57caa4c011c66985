#pragma once
// Layout of the map's hint cards, apart from drawing: where a new card goes,
// how wide it is, what is drawn where on it and where its links lie, how its
// tail runs to its anchor and which part of it shows near the window's edges.
// Texts are measured through a measurer, so the rules are tested with fake
// metrics.
#include "platform/base/wintypes.h"

#include <array>
#include <string>
#include <vector>

// Fonts of the cards: 1 title (bold), 2 labels and measuring, 3 values and
// links, 4 links under the pointer (underlined). All Arial, 12 pixels.
enum HintFont
{
    kHintTitleFont = 1,
    kHintLabelFont = 2,
    kHintValueFont = 3,
    kHintLinkHoverFont = 4
};

class IHintTextMeasure
{
public:
    virtual ~IHintTextMeasure() = default;
    // Width and height of the text in whole pixels, wrapped in a 500 x 50 box.
    virtual SIZE Measure(const std::string& text, int font) const = 0;
};

// Address types of the directory.
constexpr int kHintHouse = 4, kHintStreet = 17, kHintSubdistrict = 18, kHintDistrict = 19;
inline bool IsHintStop(int type)
{
    return type == 29 || type == 30 || type == 31;
}

// What a card shows (from the address record and the pages).
struct HintCardData
{
    int type = 0;
    std::string name; // stops and places
    std::string street, house, district, subdistrict, postIndex;
    std::vector<std::string> streetNames, houseNames;
    int levels = 0;
    std::string nearestStopName;
    int nearestStopType = 0;
    int firmCount = 0;
    int networkCount = 0;
};

// Estimated card height by type; serves the placement only.
int HintEstimatedHeight(int type);
// Top-left corner of a new card for a click at (x, y) in a W x H window.
POINT HintPlacement(int x, int y, int clientWidth, int clientHeight, int type, int defaultWidth);

// Regions of a card, in this order.
enum HintRegion
{
    kRegionCard,
    kRegionCaption,
    kRegionClose,
    kRegionPin,
    kRegionFirms,
    kRegionNetworks,
    kRegionFrom,
    kRegionTo,
    kRegionNearestStop,
    kRegionShowRoutes,
    kRegionPhoto,
    kRegionPrevPhoto,
    kRegionNextPhoto,
    kHintRegionCount
};

// One drawing step of a card, in window coordinates.
struct HintDrawOp
{
    enum Kind
    {
        FillWhite,   // rect
        Outline,     // rect, border colour
        Gradient,    // rect, caption gradient
        Text,        // rect, text, font, colour
        Line,        // (rect.left, rect.top) - (rect.right, rect.bottom), border colour
        Separator,   // from rect.left to rect.right at rect.top, with end marks
        CloseButton, // at (rect.left, rect.top)
        PinButton,   // at (rect.left, rect.top)
        Photo        // the photo box
    } kind;
    RECT rect;
    std::string text;
    int font = kHintValueFont;
    COLORREF colour = 0;
};

constexpr COLORREF kHintGreen = RGB(10, 32, 10), kHintBlue = RGB(17, 128, 192),
                   kHintGrey = RGB(120, 122, 128), kHintBorder = RGB(189, 190, 194);

struct HintCardLayout
{
    int left = 0, top = 0, width = 0;
    int anchorShiftX = 0; // how far the card moved left to stay inside the window
    int bottom = 0;       // the card's last row (its bottom border line)
    std::array<RECT, kHintRegionCount> regions{};
    std::vector<HintDrawOp> ops;
    std::string addressText; // houses: first street + " " + first house
    std::vector<std::string> titleLines;
};

// The widest line of the card text.
int HintMeasureMaxLineWidth(const HintCardData& d, const IHintTextMeasure& m, int* titleWidth);
// Lays out a card whose top-left corner is (left, top) and whose width is
// width, in a window viewWidth wide; the pointer decides hovered links.
HintCardLayout LayoutHintCard(HintCardData d, const IHintTextMeasure& m, int left, int top, int width,
                              int viewWidth, POINT pointer, bool pinned);

// The tail from the anchor to the card box: none, one or two triangles, the
// anchor first.
std::vector<std::array<POINT, 3>> HintTailTriangles(POINT anchor, const RECT& box);

// The part of a W x H card at (left, top) that shows: destination, source
// origin in the card image and size; empty when nothing shows.
struct HintVisiblePart
{
    int x = 0, y = 0, srcX = 0, srcY = 0, width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
};
HintVisiblePart HintVisible(int left, int top, int width, int height);

// The object id as "{" + GUID + "}" when it is a GUID with or without its
// braces; empty for anything else.
std::string HintObjectGuid(const std::string& objectId);
// The file a hint photo is stored in: folder + "{" + GUID + "}" + "_" + index
// + "." + extension from the URL's path (a short known one, else "jpg").
// Empty when the object id is no GUID.
std::string HintPhotoFileName(const std::string& folder, const std::string& objectId, int index,
                              const std::string& url);
