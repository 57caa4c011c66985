#include "tools/democity/CityModel.h"
#include "tools/democity/Pictures.h"
#include "tools/democity/Writers.h"
#include "tools/democity/mapbuttons.h"

#include "core/Helpers.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

using namespace democity;

namespace
{
std::string Tmp()
{
    const char* t = std::getenv("TARVIX_TEST_TMP");
    return t ? t : "/tmp";
}

bool Inside(const Area& a, Point p)
{
    return p.x >= a.min.x && p.x < a.max.x && p.y >= a.min.y && p.y < a.max.y;
}
} // namespace

TEST(DemoCity, IsDeterministicAndSelfConsistent)
{
    const CityModel a = BuildCity(7, 1), b = BuildCity(7, 1), c = BuildCity(8, 1);
    ASSERT_EQ(a.houses.size(), b.houses.size());
    for (size_t i = 0; i < a.houses.size(); ++i)
        EXPECT_EQ(a.houses[i].number, b.houses[i].number);
    bool differs = false;
    for (size_t i = 0; i < std::min(a.houses.size(), c.houses.size()); ++i)
        differs =
            differs || a.houses[i].number != c.houses[i].number || a.houses[i].levels != c.houses[i].levels;
    EXPECT_TRUE(differs) << "the seed changes the city";

    // Map object ids are unique over the dataset and lower case within braces.
    std::set<std::string> guids;
    std::set<int> addressIds;
    auto add = [&](int id, const std::string& g)
    {
        EXPECT_TRUE(guids.insert(g).second) << g;
        EXPECT_TRUE(addressIds.insert(id).second) << id;
        EXPECT_EQ(g.size(), 38u);
        EXPECT_EQ(g.front(), '{');
        EXPECT_EQ(g, "{" + std::string(g.begin() + 1, g.end() - 1) + "}");
        for (char ch : g)
            EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << g;
    };
    for (const House& h : a.houses)
        add(h.idAddress, h.guid);
    for (const Street& s : a.streets)
        add(s.idAddress, s.guid);
    for (const Stop& s : a.stops)
        add(s.idAddress, s.goid);
    for (const Area& ar : a.areas)
        add(ar.idAddress, ar.guid);

    // Houses lie in the district their row names; stops and routes refer to each other.
    for (const House& h : a.houses)
    {
        ASSERT_NE(a.FindStreet(h.streetId), nullptr);
        for (const Area& ar : a.areas)
        {
            if (ar.type == kDistrict && ar.id == h.districtId)
            {
                EXPECT_TRUE(Inside(ar, h.centre));
            }
        }
    }
    for (const Route& r : a.routes)
    {
        ASSERT_GE(r.forwardStops.size(), 2u);
        for (int id : r.forwardStops)
        {
            const Stop* s = a.FindStop(id);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(std::count(s->routeIds.begin(), s->routeIds.end(), r.idForward), 1);
        }
    }
}

// The route's start reads "A" on the map whatever its first leg is, as in the
// route panel: the first-leg pictures carry the letter of the start picture.
TEST(DemoCity, RouteStartPicturesReadA)
{
    const std::string dir = Tmp() + "/democity_buttons";
    ASSERT_TRUE(mapbuttons::WriteAll(dir));
    // White letter pixels well inside the badge's disc.
    auto letter = [&](const std::string& name)
    {
        const std::string tga = ReadFileToString(dir + "/" + name);
        std::vector<bool> mask;
        if (tga.size() < 18 + 24 * 24 * 4)
            return mask;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
            {
                const unsigned char* p =
                    reinterpret_cast<const unsigned char*>(tga.data()) + 18 + (y * 24 + x) * 4;
                const bool inner = std::hypot(x + 0.5 - 12, y + 0.5 - 12) < 7;
                mask.push_back(inner && p[0] > 230 && p[1] > 230 && p[2] > 230);
            }
        return mask;
    };
    const std::vector<bool> start = letter("path_point_1.tga");
    ASSERT_EQ(start.size(), 24u * 24u);
    EXPECT_GE(std::count(start.begin(), start.end(), true), 12); // the letter is drawn
    for (const char* kind : {"foot", "bus", "troll", "tram", "metro", "electr"})
        EXPECT_EQ(letter(std::string("path_point1_") + kind + ".tga"), start) << kind;
}

// The stop lists show names only: within a city every stop has its own, at
// the bundled size and at a size where street and landmark names repeat.
TEST(DemoCity, StopsOfACityHaveDistinctNames)
{
    for (int scale : {1, 40})
    {
        const CityModel city = BuildCity(1, scale);
        std::set<std::pair<int, std::string>> names;
        for (const Stop& s : city.stops)
        {
            EXPECT_FALSE(s.name.empty()) << s.id;
            EXPECT_TRUE(names.insert({s.cityId, s.name}).second) << "scale " << scale << ": " << s.name;
        }
        // A stop on a street names its cross street and its own.
        const Stop& first = city.stops.front();
        const Street* own = city.FindStreet(first.streetId);
        ASSERT_NE(own, nullptr);
        EXPECT_NE(first.name.find(" / " + own->name), std::string::npos) << first.name;
    }
}

TEST(DemoCity, ScalesToRealCitySize)
{
    const CityModel big = BuildCity(1, 200);
    EXPECT_GE(big.firms.size(), 30000u);
    EXPECT_GE(big.houses.size(), 60000u);
}

TEST(DemoCity, PicturesAreRealImages)
{
    const std::string gif = MakeGif(0x336699);
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    EXPECT_EQ(gif.back(), ';');

    const std::string png = MakePng(40, 10, 0x336699);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png_sig_cmp(reinterpret_cast<png_const_bytep>(png.data()), 0, 8), 0);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    EXPECT_EQ(image.width, 40u);
    EXPECT_EQ(image.height, 10u);
    png_image_free(&image);

    const std::string jpg = MakeJpeg(64, 16, 0x336699);
    EXPECT_EQ(jpg.substr(6, 4), "JFIF");
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpg.data()), jpg.size());
    ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(cinfo.image_width, 64u);
    EXPECT_EQ(cinfo.image_height, 16u);
    jpeg_destroy_decompress(&cinfo);
}

TEST(DemoCity, DirectoryDatabaseIsWholeAndIndexedThroughOurTokenizer)
{
    const std::string path = Tmp() + "/demo.db3";
    std::string error;
    ASSERT_TRUE(WriteDirectoryDatabaseFile(BuildCity(1, 1), path, error)) << error;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto one = [&](const char* sql, const std::string& param = std::string())
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (!param.empty())
            sqlite3_bind_text(st, 1, param.data(), int(param.size()), SQLITE_TRANSIENT);
        std::string v = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0)
                            ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0))
                            : "";
        sqlite3_finalize(st);
        return v;
    };
    EXPECT_EQ(one("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(one("SELECT MainCityName FROM db_info"), "Краснобор");
    // This connection has the library's own tokenizer, which folds only A to Z:
    // the lower-case query term finds "Кафе Ромашка" only because the index
    // was built with the Windows-1251 folding.
    EXPECT_EQ(one("SELECT count(*) FROM fts_branch WHERE name MATCH ?", "ромашка"), "2");
    EXPECT_EQ(one("SELECT count(*) FROM fts_branch WHERE name MATCH ?", "Ромашка"), "0");
    EXPECT_EQ(one("SELECT count(*) FROM db_rub WHERE name = ? AND istag = 1", "Компьютерные сети"), "1");
    sqlite3_close(db);
}
