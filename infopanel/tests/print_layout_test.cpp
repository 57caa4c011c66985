#include "infopanel/PrintLayout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>

using namespace infopanel;

namespace
{
// Every character is 10 pixels wide, 12 in bold.
class FixedMeasurer : public IPrintMeasurer
{
public:
    int FittingChars(const std::string& text, PrintFont font, int width) override
    {
        ++calls;
        const int w = font == PrintFont::Bold ? 12 : 10;
        return std::min<int>(int(text.size()), std::max(0, width) / w);
    }
    int calls = 0;
};

PrintLine L(std::string text, int indent = 0, bool bold = false)
{
    PrintLine l;
    l.text = std::move(text);
    l.indent = indent;
    l.bold = bold;
    return l;
}

std::vector<std::string> Texts(const std::vector<PrintLine>& lines)
{
    std::vector<std::string> out;
    for (const PrintLine& l : lines)
        out.push_back(std::string(size_t(l.indent), ' ') + l.text);
    return out;
}

std::string Letters(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += char('a' + i % 26);
    return s;
}
} // namespace

TEST(PrintWrap, Table)
{
    struct Case
    {
        const char* name;
        std::vector<PrintLine> in;
        int width;
        std::vector<std::string> out;
    };
    const std::vector<Case> cases = {
        {"fits", {L("one two", 4)}, 200, {"    one two"}},
        {"empty list", {}, 100, {}},
        {"empty line", {L("")}, 0, {""}},
        // 17 characters fit: the cut is at the space behind "street," and the
        // rest keeps the indent of the first part.
        {"long address", {L("Main street, 12, room 4", 4)}, 170, {"    Main street,", "    12, room 4"}},
        {"bold is wider", {L("aaaa bbbb cccc", 0, true)}, 120, {"aaaa bbbb", "cccc"}},
        // No space before the point where the line stops fitting: cut there.
        {"no spaces", {L("abcdefghijkl")}, 50, {"abcde", "fghij", "kl"}},
        // The only spaces are the indent's.
        {"only indent spaces", {L("abcdefghij", 4)}, 80, {"    abcd", "    efgh", "    ij"}},
        // Not even the indent fits: one character per line, and it ends.
        {"nothing fits", {L("abc", 6)}, 0, {"      a", "      b", "      c"}},
        {"leading blanks", {L("   abcdef")}, 30, {"abc", "def"}},
        {"next line untouched", {L("aa bb cc"), L("dd")}, 50, {"aa bb", "cc", "dd"}},
    };
    for (const Case& c : cases)
    {
        std::vector<PrintLine> lines = c.in;
        FixedMeasurer m;
        WrapPrintLines(lines, m, c.width);
        EXPECT_EQ(Texts(lines), c.out) << c.name;
    }
}

TEST(PrintWrap, HugeLineEndsWithEveryPieceFittingAndNoWordLost)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += (i ? " " : "") + Letters(size_t(1 + i % 23));
    text += " " + Letters(500); // a word longer than a line
    std::vector<PrintLine> lines = {L(text, 6), L("tail", 0, true)};
    FixedMeasurer m;
    WrapPrintLines(lines, m, 400);
    ASSERT_GT(lines.size(), 100u);
    EXPECT_EQ(lines.back().text, "tail");
    std::string joined;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
    {
        EXPECT_EQ(lines[i].indent, 6);
        EXPECT_LE(int(IndentedText(lines[i]).size()) * 10, 400) << i;
        joined += lines[i].text;
    }
    std::string squeezed = text;
    std::erase(squeezed, ' ');
    std::erase(joined, ' ');
    EXPECT_TRUE(joined == squeezed) << "words lost or changed";
    // Each line is measured once.
    EXPECT_EQ(m.calls, int(lines.size()));
}

TEST(PrintPaginate, Table)
{
    struct Case
    {
        const char* name;
        int lines, top, bottom, map, lh, gap;
        int pages;
        PrintPageTable table;
    };
    const std::vector<Case> cases = {
        {"empty list", 0, 100, 1000, 0, 50, 10, 1, {{1, {0, 0}}}},
        // 15 lines of 60: y reaches 100 + 15*60 = 1000, not greater: one page.
        {"exactly full", 15, 100, 1000, 0, 50, 10, 1, {{1, {0, 15}}}},
        {"one over", 16, 100, 1000, 0, 50, 10, 2, {{1, {0, 15}}, {2, {15, 16}}}},
        // The map takes 300 + gap on page 1 only.
        {"map on page 1", 30, 100, 1000, 300, 50, 10, 3, {{1, {0, 9}}, {2, {9, 24}}, {3, {24, 30}}}},
        // Not one line fits between top and bottom: one line per page.
        {"no line fits", 3, 100, 120, 0, 50, 10, 3, {{1, {0, 1}}, {2, {1, 2}}, {3, {2, 3}}}},
        // The map alone overfills page 1: the lines begin on page 2.
        {"map fills page 1", 2, 100, 500, 600, 50, 10, 2, {{1, {0, 0}}, {2, {0, 2}}}},
    };
    for (const Case& c : cases)
    {
        PrintPageTable table = {{7, {1, 2}}};
        EXPECT_EQ(PaginatePrintLines(table, c.lines, 1, 0, c.top, c.bottom, c.map, c.lh, c.gap), c.pages)
            << c.name;
        EXPECT_EQ(table, c.table) << c.name;
    }
}

TEST(PrintPaginate, FromALaterPageKeepsEarlierPages)
{
    PrintPageTable table = {{1, {0, 4}}};
    EXPECT_EQ(PaginatePrintLines(table, 10, 2, 4, 0, 300, 0, 50, 10), 2);
    EXPECT_EQ(table, (PrintPageTable{{1, {0, 4}}, {2, {4, 9}}, {3, {9, 10}}}));
}

TEST(PrintGeometry, FontSizesAt600Dpi)
{
    const PrintFontSizes s = FontSizesFor(600);
    EXPECT_DOUBLE_EQ(s.text, 85.8);
    EXPECT_NEAR(s.title, 114.114, 1e-9);
}

TEST(PrintGeometry, PageAndMapTable)
{
    // A4 at 600 dpi: 4960 x 7016 pixels, paper 2100 tenths of a millimetre wide.
    struct Case
    {
        const char* name;
        int horz, vert, paper, pw, ph;
        bool map, firms;
        bool turned;
        int mapW, mapH;
    };
    const std::vector<Case> cases = {
        // Upright: scale = min(4362 / 800, 6018 / 600) = 5.4525.
        {"map and firms", 4960, 7016, 2100, 800, 600, true, true, false, 4362, 3271},
        // Map alone, landscape picture on portrait paper: turned, scale =
        // min(4362 / 600, 6018 / 800) = 7.27; the printed height is the
        // picture's width scaled.
        {"map alone turned", 4960, 7016, 2100, 800, 600, true, false, true, 4362, 5816},
        {"portrait picture", 4960, 7016, 2100, 600, 800, true, false, false, 4362, 5816},
        // Landscape paper, landscape picture: upright, limited by the room:
        // scale = min(6416 / 800, 3960 / 600) = 6.6.
        {"landscape paper", 7016, 4960, 2970, 800, 600, true, false, false, 5280, 3960},
        {"no picture", 4960, 7016, 2100, 0, 0, true, false, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        PrintDevice d;
        d.horzRes = c.horz;
        d.vertRes = c.vert;
        d.paperWidth = c.paper;
        d.lineHeight = 100;
        d.pictureWidth = c.pw;
        d.pictureHeight = c.ph;
        d.printMap = c.map;
        d.printFirms = c.firms;
        const PrintGeometry g = ComputePrintGeometry(d);
        EXPECT_EQ(g.mapTurned, c.turned) << c.name;
        EXPECT_EQ(g.mapWidth, c.mapW) << c.name;
        EXPECT_EQ(g.mapHeight, c.mapH) << c.name;
        EXPECT_LE(g.mapWidth, g.printableWidth) << c.name;
        EXPECT_LE(g.mapHeight, g.mapRoom) << c.name;
    }
    PrintDevice a4;
    a4.horzRes = 4960;
    a4.vertRes = 7016;
    a4.paperWidth = 2100;
    a4.lineHeight = 99;
    const PrintGeometry g = ComputePrintGeometry(a4);
    EXPECT_EQ(g.margin, 299); // half an inch: 4960 / 2100 * 127 = 299.96
    EXPECT_EQ(g.printableWidth, 4960 - 598);
    EXPECT_EQ(g.printableHeight, 7016 - 598);
    EXPECT_EQ(g.lineGap, 24);
    EXPECT_EQ(g.contentTop, 3 * 99 + 299);
    EXPECT_EQ(g.contentBottom, 7016 - 299 - 3 * 99);
    EXPECT_EQ(g.mapRoom, 7016 - 598 - 4 * 99);
    EXPECT_FALSE(g.paperLandscape);
}

TEST(PrintGeometry, PageCountAndPlans)
{
    PrintDevice d;
    d.horzRes = 4960;
    d.vertRes = 7016;
    d.paperWidth = 2100;
    d.lineHeight = 100;
    d.pictureWidth = 800;
    d.pictureHeight = 600;
    const PrintGeometry g = ComputePrintGeometry(d);
    PrintPageTable table;
    // 125 pixels a line between 599 and 6417: 46 lines a page, 20 below the map.
    EXPECT_EQ(PrintPageCount(table, g, 130, true, true), 4);
    EXPECT_EQ(table.at(1), std::make_pair(0, 20));
    EXPECT_EQ(table.at(2), std::make_pair(20, 66));
    EXPECT_EQ(table.at(4), std::make_pair(112, 130));
    // The map alone is one page whatever the lines; without it the pages follow the lines.
    EXPECT_EQ(PrintPageCount(table, g, 130, true, false), 1);
    EXPECT_EQ(PrintPageCount(table, g, 130, false, false), 3);

    PrintPageCount(table, g, 130, true, true);
    const PrintPagePlan p1 = PlanPrintPage(g, table, 1, true, true, 200, 60, 2000, 500);
    EXPECT_EQ(p1.logo, (PrintBox{299, 299, 600, 180}));
    EXPECT_EQ(p1.title.x, 299 + 600 + 100);
    EXPECT_EQ(p1.dates, (PrintBox{4362 + 299 - 2000, 299, 2000, 100}));
    EXPECT_EQ(p1.map, (PrintBox{299, 299 + 200, 4362, 3271}));
    ASSERT_EQ(p1.lines.size(), 20u);
    EXPECT_EQ(p1.lines.front().second.y, 299 + 300 + 3271 + 25);
    EXPECT_EQ(p1.footer, (PrintBox{4362 + 299 - 500, 6418 + 299 - 100, 500, 100}));

    const PrintPagePlan p2 = PlanPrintPage(g, table, 2, true, true, 0, 0, 2000, 500);
    EXPECT_EQ(p2.logo, PrintBox{});
    EXPECT_EQ(p2.title.x, 299);
    EXPECT_EQ(p2.map, PrintBox{});
    ASSERT_EQ(p2.lines.size(), 46u);
    EXPECT_EQ(p2.lines.front(), std::make_pair(20, PrintBox{299, 599, 4362, 100}));
    EXPECT_LE(p2.lines.back().second.y + 100, g.contentBottom);

    // Firms off: no lines, map still there.
    const PrintPagePlan off = PlanPrintPage(g, table, 1, true, false, 0, 0, 0, 0);
    EXPECT_TRUE(off.lines.empty());
    EXPECT_EQ(off.map.height, 3271);
}

TEST(PrintLines, Worktime)
{
    auto days = [](std::vector<std::pair<int, std::string>> v)
    {
        std::map<int32_t, DayHours> m;
        for (auto& [d, t] : v)
            m[d].text = t;
        return m;
    };
    struct Case
    {
        std::map<int32_t, DayHours> in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {days({{1, "9-18"}, {2, "9-18"}, {3, "9-18"}, {4, "9-18"}, {5, "9-18"}, {6, "10-15."}}),
         "пн.-пт. 9-18, сб. 10-15, "},
        {days({{1, "9-18"}}), "пн. 9-18, "},
        // Equal hours apart: one range from the first to the last, once per run.
        {days({{1, "9-18"}, {2, "10-16"}, {3, "9-18"}}), "пн.-ср. 9-18, вт. 10-16, пн.-ср. 9-18, "},
        {days({{6, "выходной.."}, {7, "выходной.."}}), "сб.-вс. выходной, "},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildWorktimeText(c.in), c.out);
}

TEST(PrintLines, FirmLines)
{
    FirmCard f;
    f.name = "Ромашка";
    f.rubrics = {RubricRecord{1, -1, "Кафе", "", {}}, RubricRecord{2, -1, "Бары", "", {}}};
    f.phones = {{"11-22", ""}, {"33-44", ""}};
    f.sites = {{"http://a.example", "a", ""}};
    ServiceRecord main;
    main.name = "Главная";
    main.phones = {{"99", ""}};
    ServiceRecord delivery;
    delivery.name = "Доставка";
    delivery.phones = {{"55", ""}};
    delivery.faxes = {{"66", ""}};
    delivery.dayHours[1].text = "9-18";
    delivery.dayHours[2].text = "9-18";
    f.services = {main, delivery};
    OfficeRecord mainOffice;
    mainOffice.isMain = 1;
    mainOffice.addressText = "ул. Главная, 1";
    OfficeRecord branch;
    branch.addressText = "ул. Лесная, 5";
    branch.room = "оф. 2";
    branch.name = "Склад";
    branch.phones = {{"77", ""}};
    ServiceRecord contact; // the office's own contact service prints no line
    contact.isOfficeContact = 1;
    contact.name = "Контакт";
    ServiceRecord shop;
    shop.name = "Магазин";
    ServiceRecord bare; // neither name nor phones: no line
    bare.dayHours[7].text = "10-12";
    branch.services = {contact, shop, bare};
    f.offices = {mainOffice, branch};

    std::vector<PrintLine> lines;
    AppendFirmPrintLines(f, lines);
    const std::vector<PrintLine> want = {
        {"Ромашка", true, false, 0},
        {"Рубрики: Кафе, Бары", false, true, 4},
        {"Тел. 11-22, 33-44", false, false, 4},
        {"Сайт: http://a.example", false, false, 4},
        {"Доставка", false, false, 4},
        {"тел. 55, факс 66", false, false, 6},
        {"пн.-вт. 9-18", false, false, 6},
        {"ул. Лесная, 5, оф. 2 (Склад)", false, false, 4},
        {"тел. 77", false, false, 6},
        {"Магазин", false, false, 6},
        {"вс. 10-12", false, false, 6},
        {"", false, false, 0},
    };
    EXPECT_EQ(lines, want);

    // Only the main office and the first service: name and the empty line.
    FirmCard plain;
    plain.name = "Лютик";
    plain.services = {main};
    plain.offices = {mainOffice};
    lines.clear();
    AppendFirmPrintLines(plain, lines);
    EXPECT_EQ(lines, (std::vector<PrintLine>{{"Лютик", true, false, 0}, {"", false, false, 0}}));
}

// The header's logo picture: a 24-bit picture whose drawing keeps clear of its
// edges (nothing cut off where the picture ends).
TEST(PrintGeometry, LogoPictureIsWholeInsideItsEdges)
{
    const char* src = std::getenv("TARVIX_SOURCE_DIR");
    ASSERT_TRUE(src);
    std::ifstream in(std::string(src) + "/resources/InfoPanelImages/logo_print.bmp", std::ios::binary);
    const std::string bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bmp.size(), 54u);
    auto u32 = [&](size_t at)
    {
        return uint32_t(uint8_t(bmp[at])) | uint32_t(uint8_t(bmp[at + 1])) << 8 |
               uint32_t(uint8_t(bmp[at + 2])) << 16 | uint32_t(uint8_t(bmp[at + 3])) << 24;
    };
    const int w = int(u32(18)), h = int(u32(22)), bits = uint8_t(bmp[28]), offset = int(u32(10));
    ASSERT_EQ(bits, 24);
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    const size_t stride = (size_t(w) * 3 + 3) / 4 * 4;
    ASSERT_GE(bmp.size(), size_t(offset) + stride * size_t(h));
    int ink = 0, inkAtEdges = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const uint8_t* p =
                reinterpret_cast<const uint8_t*>(bmp.data()) + offset + size_t(y) * stride + x * 3;
            if (p[0] > 235 && p[1] > 235 && p[2] > 235)
                continue;
            ++ink;
            if (x < 3 || y < 3 || x >= w - 3 || y >= h - 3)
                ++inkAtEdges;
        }
    EXPECT_GT(ink, w * h / 10);
    EXPECT_EQ(inkAtEdges, 0);
}
