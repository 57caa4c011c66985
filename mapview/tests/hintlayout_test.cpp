// Hint cards with fake text metrics: placement, width, rows and links, the
// tail, clipping at the window's edges and the photo file names.
#include "mapview/HintLayout.h"

#include <gtest/gtest.h>

namespace
{
// 7 pixels a byte, 14 high; a text of "W" marks measures as the test wants.
struct FakeMeasure : IHintTextMeasure
{
    // Width is 7 pixels per byte, not per letter, so each two-byte UTF-8 Cyrillic letter measures
    // 14. The font argument is ignored and every text is 14 high. For example, "ab" measures 14 by
    // 14.
    SIZE Measure(const std::string& text, int) const override
    {
        SIZE s;
        s.cx = LONG(text.size() * 7);
        s.cy = 14;
        return s;
    }
};

POINT Pt(int x, int y)
{
    POINT p;
    p.x = x;
    p.y = y;
    return p;
}

// Builds a house card with one street and one number, plus district, post index and 9 levels, so
// the postcode, district and levels rows all have values to lay out.
HintCardData House(const std::string& street, const std::string& no)
{
    HintCardData d;
    d.type = kHintHouse;
    d.streetNames = {street};
    d.houseNames = {no};
    d.district = "Центр";
    d.postIndex = "101000";
    d.levels = 9;
    return d;
}

// Returns the first Text op whose text matches exactly, or nullptr. Row labels such as "Район: "
// must therefore be searched with their trailing space.
const HintDrawOp* FindText(const HintCardLayout& L, const std::string& text)
{
    for (const HintDrawOp& op : L.ops)
        if (op.kind == HintDrawOp::Text && op.text == text)
            return &op;
    return nullptr;
}

// A rectangle of zero or negative width or height counts as empty. The tests use this to check
// whether a link or box region exists on a card.
bool Empty(const RECT& rc)
{
    return rc.left >= rc.right || rc.top >= rc.bottom;
}
} // namespace

TEST(HintPlacement, BesideTheClickAndInsideTheWindow)
{
    // Each case gives the click, the window size, the object type and the expected top-left
    // corner. When the type is unchanged, only one coordinate varies between neighbouring rows.
    struct Case
    {
        const char* what;
        int x, y, w, h, type;
        int left, top;
    } cases[] = {
        {"exactly half the width goes right", 400, 100, 800, 600, 17, 450, 150},
        {"right half goes left by the default width", 401, 100, 800, 600, 17, 401 - 150 - 50, 150},
        {"a house in the upper half pushed up from the bottom", 10, 250, 800, 600, 4, 60, 260},
        {"a street in the lower half of a low window", 10, 100, 800, 150, 17, 60, 10},
        {"a stop in the lower half", 10, 500, 800, 600, 30, 60, 500 - 130 - 50},
        {"an unknown type", 10, 20, 800, 600, -1, 60, 70},
    };
    for (const Case& c : cases)
    {
        // The last argument is the card width. For a click at 401 in an 800-wide window, the
        // expected left is 401 - 150 - 50 = 201, while a click at exactly 400 still lands at 400 +
        // 50.
        const POINT p = HintPlacement(c.x, c.y, c.w, c.h, c.type, 150);
        EXPECT_EQ(p.x, c.left) << c.what;
        EXPECT_EQ(p.y, c.top) << c.what;
    }
}

TEST(HintCard, WidthGrowsWithTheWidestLineAndStaysInsideTheWindow)
{
    FakeMeasure m;
    HintCardData district;
    district.type = kHintDistrict;
    // 200 / 7 is 28 bytes, and "xx" makes 30. The expected width of 221 is those 210 pixels plus
    // 11, so the card grows past the 150 it was given.
    district.district = std::string(200 / 7, 'x') + "xx"; // 30 bytes: 210 pixels
    district.streetNames = {""};
    EXPECT_EQ(LayoutHintCard(district, m, 10, 10, 150, 2000, Pt(-1, -1), false).width, 210 + 11);

    HintCardData street;
    street.type = kHintStreet;
    street.streetNames = {std::string(20, 's')}; // 140 pixels: title width + 70 = 210
    street.houseNames = {""};
    // Expected 221 here as well: the 140-pixel street title, the extra 70 and the same 11 as the
    // district card.
    EXPECT_EQ(LayoutHintCard(street, m, 10, 10, 150, 2000, Pt(-1, -1), false).width, 140 + 70 + 11);

    HintCardData small;
    // With a two-byte title of 14 pixels, the card keeps the 150 it was given, and its close box
    // starts 17 in from the right: 10 + 150 - 17 = 143.
    small.type = 27;
    small.streetNames = {"ab"};
    HintCardLayout L = LayoutHintCard(small, m, 10, 10, 150, 2000, Pt(-1, -1), false);
    EXPECT_EQ(L.width, 150);
    EXPECT_EQ(L.regions[kRegionClose].left, 10 + 150 - 17);

    // Near the right edge the card moves left until it is 50 pixels inside.
    L = LayoutHintCard(small, m, 700, 10, 150, 800, Pt(-1, -1), false);
    // A 150-wide card at 700 would end at 850 in an 800-wide window. It is moved back to end at
    // 750, so its left becomes 600 and anchorShiftX records the 100-pixel move.
    EXPECT_EQ(L.left + L.width, 800 - 50);
    EXPECT_EQ(L.anchorShiftX, 700 + 150 - 800 + 50);
    // The pin box is placed from the moved card's right edge, 34 pixels in, so regions follow the
    // shift.
    EXPECT_EQ(L.regions[kRegionPin].left, L.left + L.width - 34);
}

TEST(HintCard, HouseRowsLieWhereTheTitleBlockLeavesThem)
{
    FakeMeasure m;
    HintCardData d = House("Лесная", "5");
    d.nearestStopName = "Рынок";
    d.firmCount = 3;
    HintCardLayout L = LayoutHintCard(d, m, 100, 50, 150, 2000, Pt(-1, -1), false);
    // cb is 20 below the card top of 50. The title is expected 14 below it, and the rows start 46
    // below it, each 15 below the last.
    const int cb = 50 + 20;
    ASSERT_EQ(L.titleLines, (std::vector<std::string>{"Лесная 5"}));
    ASSERT_NE(FindText(L, "Лесная 5"), nullptr);
    EXPECT_EQ(FindText(L, "Лесная 5")->rect.top, cb + 14);
    struct Row
    {
        const char* label;
        int y;
    } rows[] = {{"Почтовый индекс: ", cb + 46},
                {"Район: ", cb + 61},
                {"Этажность: ", cb + 76},
                {"Остановка рядом: ", cb + 91}};
    for (const Row& r : rows)
    {
        const HintDrawOp* op = FindText(L, r.label);
        ASSERT_NE(op, nullptr) << r.label;
        EXPECT_EQ(op->rect.top, r.y) << r.label;
    }
    const int right = L.left + L.width;
    // The photo box begins 70 from the card's right edge and runs from cb + 6 to cb + 70, beside
    // the title and the first rows.
    EXPECT_EQ(L.regions[kRegionPhoto].left, right - 70);
    EXPECT_EQ(L.regions[kRegionPhoto].top, cb + 6);
    EXPECT_EQ(L.regions[kRegionPhoto].bottom, cb + 70);
    EXPECT_EQ(L.addressText, "Лесная 5");
    EXPECT_FALSE(Empty(L.regions[kRegionNearestStop]));
    EXPECT_FALSE(Empty(L.regions[kRegionFirms]));
    EXPECT_TRUE(Empty(L.regions[kRegionNetworks])); // 0 networks: plain text
    EXPECT_FALSE(Empty(L.regions[kRegionFrom]));
    EXPECT_FALSE(Empty(L.regions[kRegionTo]));
    // From and To share one row, with From wholly to the left of To.
    EXPECT_LT(L.regions[kRegionFrom].right, L.regions[kRegionTo].left);
    // The card region ends where the layout ends, below the last link row.
    EXPECT_EQ(L.regions[kRegionCard].bottom, L.bottom);
    EXPECT_GT(L.bottom, L.regions[kRegionTo].bottom);

    // The link under the pointer is drawn underlined.
    const RECT firms = L.regions[kRegionFirms];
    // The pointer is one pixel inside the firms link's corner. Laying out the same data again with
    // it there changes the firm count "3" from the value font to the hover font.
    HintCardLayout hover = LayoutHintCard(d, m, 100, 50, 150, 2000, Pt(firms.left + 1, firms.top + 1), false);
    ASSERT_NE(FindText(hover, "3"), nullptr);
    EXPECT_EQ(FindText(hover, "3")->font, kHintLinkHoverFont);
    EXPECT_EQ(FindText(L, "3")->font, kHintValueFont);
}

TEST(HintCard, AddressLinesTitlesAndKinds)
{
    FakeMeasure m;
    HintCardData same = House("Лесная", "5");
    same.streetNames = {"Лесная", "ЛЕСНАЯ"};
    same.houseNames = {"5", "5"};
    // Street names that differ only in letter case, with the same house number, are expected to
    // give one title line.
    EXPECT_EQ(LayoutHintCard(same, m, 0, 0, 150, 2000, Pt(-1, -1), false).titleLines.size(), 1u);
    HintCardData two = same;
    two.streetNames = {"Лесная", "Садовая"};
    HintCardLayout L2 = LayoutHintCard(two, m, 0, 0, 150, 2000, Pt(-1, -1), false);
    // Different streets give one title line each, in the given order, each followed by the shared
    // number.
    EXPECT_EQ(L2.titleLines, (std::vector<std::string>{"Лесная 5", "Садовая 5"}));

    // A district: caption and name only, no links.
    HintCardData district;
    district.type = kHintDistrict;
    district.district = "Северный";
    HintCardLayout L = LayoutHintCard(district, m, 0, 0, 150, 2000, Pt(-1, -1), false);
    EXPECT_EQ(L.titleLines, (std::vector<std::string>{"Северный"}));
    // Every region from kRegionFirms up to kHintRegionCount must be empty for a district.
    for (int r = kRegionFirms; r < kHintRegionCount; ++r)
        EXPECT_TRUE(Empty(L.regions[std::size_t(r)])) << r;
    // With the card top at 0, a district card is expected to end at 61.
    EXPECT_EQ(L.bottom, 20 + 13 + 28);

    // A stop: its name, the routes link and the route links.
    HintCardData stop;
    // 30 is the stop type also used in the placement table's "a stop in the lower half" case.
    stop.type = 30;
    stop.name = "Вокзал";
    HintCardLayout S = LayoutHintCard(stop, m, 0, 0, 150, 2000, Pt(-1, -1), false);
    EXPECT_EQ(S.titleLines, (std::vector<std::string>{"Вокзал"}));
    EXPECT_FALSE(Empty(S.regions[kRegionShowRoutes]));
    EXPECT_FALSE(Empty(S.regions[kRegionFrom]));
    // Unlike a house, a stop card has no photo box.
    EXPECT_TRUE(Empty(S.regions[kRegionPhoto]));

    // A street without house numbers: its firm row is a link only with firms.
    HintCardData street;
    street.type = kHintStreet;
    street.street = "Полевая";
    HintCardLayout St = LayoutHintCard(street, m, 0, 0, 150, 2000, Pt(-1, -1), false);
    EXPECT_EQ(St.titleLines, (std::vector<std::string>{"Полевая"}));
    // With no firms, the street's firm row gets no link region, and the card has no From link
    // either.
    EXPECT_TRUE(Empty(St.regions[kRegionFirms]));
    EXPECT_TRUE(Empty(St.regions[kRegionFrom]));
}

TEST(HintTail, TrianglesRunFromTheAnchorToTheFacingEdges)
{
    // The box spans 100..200 across and 100..150 down. Anchors outside both ranges give two
    // triangles, anchors beside one side give one, and an anchor inside gives none.
    RECT box;
    box.left = 100;
    box.top = 100;
    box.right = 200;
    box.bottom = 150;
    struct Case
    {
        int x, y;
        std::size_t triangles;
        POINT second; // second vertex of the first triangle
    } cases[] = {
        {50, 50, 2, Pt(200, 100)},  {50, 200, 2, Pt(100, 100)},  {50, 120, 1, Pt(100, 100)},
        {250, 50, 2, Pt(200, 150)}, {250, 200, 2, Pt(100, 150)}, {250, 120, 1, Pt(200, 150)},
        {150, 50, 1, Pt(200, 100)}, {150, 200, 1, Pt(200, 150)}, {150, 120, 0, Pt(0, 0)},
        {100, 50, 1, Pt(200, 100)}, // on the left edge: over the card
    };
    for (const Case& c : cases)
    {
        // The first vertex of the first triangle is always the anchor. For example, from (50,50)
        // the second vertex is the box's top-right corner (200,100).
        const auto t = HintTailTriangles(Pt(c.x, c.y), box);
        ASSERT_EQ(t.size(), c.triangles) << c.x << "," << c.y;
        if (t.empty())
            continue;
        EXPECT_EQ(t[0][0].x, c.x);
        EXPECT_EQ(t[0][1].x, c.second.x) << c.x << "," << c.y;
        EXPECT_EQ(t[0][1].y, c.second.y) << c.x << "," << c.y;
    }
}

TEST(HintVisible, CardsBeyondTheLeftOrTopEdgeAreCut)
{
    // A 150-wide card at x = -20 loses its first 20 columns. It is drawn at 0 from source column
    // 20 and is 130 wide, while y and height are unchanged.
    HintVisiblePart v = HintVisible(-20, 30, 150, 100);
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.srcX, 20);
    EXPECT_EQ(v.width, 130);
    EXPECT_EQ(v.y, 30);
    EXPECT_EQ(v.height, 100);
    v = HintVisible(5, -10, 150, 100);
    EXPECT_EQ(v.srcY, 10);
    EXPECT_EQ(v.height, 90);
    // At -150 the card's right edge is exactly 0, which leaves nothing visible.
    EXPECT_TRUE(HintVisible(-150, 0, 150, 100).Empty());
    EXPECT_TRUE(HintVisible(0, -200, 150, 100).Empty());
}

TEST(HintPhotoFile, NamesNeverComeFromOutsideText)
{
    // A braced GUID, the only id form here that yields a name unchanged.
    const std::string guid = "{0A1B2C3D-0000-4000-8000-00000000ABCD}";
    struct Case
    {
        std::string id, url;
        int index;
        std::string name;
    } cases[] = {
        {guid, "http://x.test/p/1.PNG", 0, "/t/Temp/" + guid + "_0.png"},
        {guid, "http://x.test/p/photo.jpeg?size=small#top", 2, "/t/Temp/" + guid + "_2.jpeg"},
        {guid, "http://x.test/p/run.sh", 0, "/t/Temp/" + guid + "_0.jpg"},
        {guid, "http://x.test/p.gif/noext", 1, "/t/Temp/" + guid + "_1.jpg"},
        {guid, "http://x.test.png", 0, "/t/Temp/" + guid + "_0.jpg"}, // a host is no file name
        {"0a1b2c3d-0000-4000-8000-00000000abcd", "http://x/1.jpg", 3, "/t/Temp/{0a1b2c3d-0000-4000-8000-00000000abcd}_3.jpg"},
        {"{../../etc/passwd}", "http://x/1.jpg", 0, ""},
        {"{0A1B2C3D-0000-4000-8000-00000000AB/D}", "http://x/1.jpg", 0, ""},
        {"{0A1B2C3D-0000-4000-8000-00000000ABCD", "http://x/1.jpg", 0, ""},
        {"{0A1B2C3D-0000-4000-8000-00000000ABCDE}", "http://x/1.jpg", 0, ""},
        {"../..", "http://x/1.jpg", 0, ""},
        {"", "http://x/1.jpg", 0, ""},
        {guid, "http://x/1.jpg", -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HintPhotoFileName("/t/Temp", c.id, c.index, c.url), c.name) << c.id << " " << c.url;
}
