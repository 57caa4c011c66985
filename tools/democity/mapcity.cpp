// The demo city's map set: one map per town, each with district areas, water,
// parks, streets with their names, 3D buildings and stop icons, plus web
// cameras, the fonts and the zoom levels; and the engine's pictures.
#include "tools/democity/mapcity.h"
#include "tools/democity/Writers.h"
#include "tools/democity/mapbuttons.h"
#include "tools/democity/mapfile.h"

#include "platform/base/paths.h"

#include <algorithm>
#include <cmath>

namespace democity
{
namespace
{
using mapfile::Rgba;

// Zoom levels: 0 farther than 16 m a pixel (a large city's overview: district
// fills and names, water, main roads and their names), 1 down to 8 (every
// street, no buildings), 2 down to 4 (flat roofs), 3 down to 1.5, 4 closer.
const std::vector<float> kZooms = {16.0f, 8.0f, 4.0f, 1.5f};

// Main roads are this far apart at least, in blocks of the grid; the avenues
// are main roads in any town.
constexpr int kMainRoadBlocks = 10;
constexpr double kGridBlock = 200.0;

std::string Bare(const std::string& guid)
{
    if (guid.size() >= 2 && guid.front() == '{')
        return guid.substr(1, guid.size() - 2);
    return guid;
}

std::vector<float> Flat(const std::vector<Point>& pts)
{
    std::vector<float> xy;
    for (const Point& p : pts)
        xy.push_back(float(p.x)), xy.push_back(float(p.y));
    return xy;
}

mapfile::Lod Ring(std::size_t n, std::uint32_t base = 0)
{
    mapfile::Lod l;
    for (std::size_t i = 0; i < n; ++i)
        l.lines.push_back(base + std::uint32_t(i)), l.lines.push_back(base + std::uint32_t((i + 1) % n));
    return l;
}

mapfile::Object AreaObject(const std::string& id, const std::string& name, const std::vector<Point>& outline,
                           Rgba fill, Rgba edge, float labelFree)
{
    mapfile::Object o;
    o.id = Bare(id);
    o.name = name;
    o.main = fill;
    o.second = edge;
    o.vertices = Flat(outline);
    mapfile::Lod lod = Ring(outline.size());
    lod.triangles = mapfile::Triangulate(o.vertices);
    o.lods.push_back(lod);
    if (!name.empty())
    {
        double cx = 0, cy = 0;
        for (const Point& p : outline)
            cx += p.x, cy += p.y;
        cx /= double(outline.size()), cy /= double(outline.size());
        for (int k = 0; k < 4; ++k)
            o.octaves.push_back({mapfile::Anchor{float(cx), float(cy), 0, labelFree * float(1 << k)}});
    }
    return o;
}

std::vector<Point> Box(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A building part: a roof at height h and its walls. LOD 0 is the whole
// block, LOD 1 the roof alone (far views).
mapfile::Object Block(const std::string& id, const std::vector<Point>& outline, float h, Rgba roof, Rgba edge)
{
    mapfile::Object o;
    o.id = Bare(id);
    o.main = roof;
    o.second = edge;
    const std::size_t n = outline.size();
    for (const Point& p : outline) // roof ring
        o.vertices.insert(o.vertices.end(), {float(p.x), float(p.y), h});
    for (const Point& p : outline) // foot of the walls
        o.vertices.insert(o.vertices.end(), {float(p.x), float(p.y), 0.f});
    const std::vector<std::uint32_t> roofTris = mapfile::Triangulate(Flat(outline));
    mapfile::Lod full = Ring(n);
    full.triangles = roofTris;
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::uint32_t a = std::uint32_t(i), b = std::uint32_t((i + 1) % n);
        const std::uint32_t a0 = std::uint32_t(n) + a, b0 = std::uint32_t(n) + b;
        full.triangles.insert(full.triangles.end(), {a0, b0, b, a0, b, a});
        full.lines.insert(full.lines.end(), {a, a0});
    }
    mapfile::Lod roofOnly; // far away an outline is less than a pixel
    roofOnly.triangles = roofTris;
    o.lods = {full, roofOnly};
    return o;
}

Rgba Shade(Rgba c, float f)
{
    auto s = [&](std::uint8_t v) { return std::uint8_t(std::clamp(v * f, 0.f, 255.f)); };
    return Rgba{s(c.r), s(c.g), s(c.b), c.a};
}

// Label places along a street, one list per octave k (the engine takes the
// octave of its zoom). Octaves below spanFrom put a label in the middle of
// every 2^k-th block; farther ones (main roads' names seen from afar) span
// runs of 2^(k+1) straight blocks with the label in the run's middle block.
std::vector<std::vector<mapfile::Anchor>> StreetOctaves(const std::vector<Point>& line, int count,
                                                        int spanFrom)
{
    auto angleOf = [](const Point& a, const Point& b)
    {
        float angle = float(std::atan2(b.y - a.y, b.x - a.x) * 180 / M_PI);
        if (angle > 90)
            angle -= 180;
        if (angle < -90)
            angle += 180;
        return angle;
    };
    auto straight = [&](std::size_t from, std::size_t to)
    {
        const Point& a = line[from];
        const Point& b = line[to];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        for (std::size_t i = from + 1; i < to; ++i)
            if (std::abs((b.x - a.x) * (line[i].y - a.y) - (b.y - a.y) * (line[i].x - a.x)) > len * 0.5)
                return false;
        return true;
    };
    const std::size_t blocks = line.size() - 1;
    std::vector<std::vector<mapfile::Anchor>> octaves;
    for (int k = 0; k < count; ++k)
    {
        // A spanning run is twice the octave's reach: one name on a main road
        // every screenful or so, not one at every place it fits.
        const bool spanning = k >= spanFrom;
        const std::size_t run = std::size_t(1) << (spanning ? k + 1 : k);
        std::vector<mapfile::Anchor> oct;
        for (std::size_t i = 0; i < blocks; i += run)
        {
            const std::size_t end = std::min(blocks, i + run), mid = spanning ? i + (end - i - 1) / 2 : i;
            if (spanning && !straight(i, end))
                continue;
            const Point& a = line[mid];
            const Point& b = line[mid + 1];
            const Point centre{(a.x + b.x) / 2, (a.y + b.y) / 2};
            double free = std::hypot(b.x - a.x, b.y - a.y);
            if (spanning)
                free = 2 * std::min(std::hypot(centre.x - line[i].x, centre.y - line[i].y),
                                    std::hypot(centre.x - line[end].x, centre.y - line[end].y));
            oct.push_back({float(centre.x), float(centre.y), angleOf(a, b), float(free)});
        }
        octaves.push_back(std::move(oct));
    }
    return octaves;
}

mapfile::Object DistrictObject(const Area& a, Rgba fill)
{
    return AreaObject(a.guid, a.alias.empty() ? a.name : a.alias, Box(a.min.x, a.min.y, a.max.x, a.max.y),
                      fill, Shade(fill, 0.85f), 300);
}

bool InsideTown(const City& c, double x, double y)
{
    const double m = 500;
    return x >= c.origin.x - m && x <= c.origin.x + c.width + m && y >= c.origin.y - m &&
           y <= c.origin.y + c.height + m;
}

mapfile::Map TownMap(const CityModel& city, const City& town, const std::string& name)
{
    mapfile::Map m;
    m.name = name;
    m.fonts.push_back(mapfile::Font{"arial.ttf", 9, {40, 40, 40, 255}, {255, 255, 255, 230}, true});
    m.fonts.push_back(mapfile::Font{"tahoma.ttf", 9, {40, 90, 40, 255}, {255, 255, 255, 200}, true});
    m.fonts.push_back(mapfile::Font{"arial.ttf", 14, {70, 60, 50, 255}, {255, 255, 255, 220}, true});
    m.zooms = kZooms;

    // Far away the districts are coloured fields with their names (a selected
    // one gets a red border); closer in the veil below marks them over the
    // streets and houses.
    mapfile::Layer fields;
    fields.kind = 2;
    fields.outlineWidth = 1;
    fields.levelStyles = {{0, 2}, {0, 2}, {-1, -1}, {-1, -1}, {-1, -1}};
    const Rgba fieldColors[] = {{246, 226, 196, 255}, {222, 236, 206, 255}, {236, 218, 226, 255},
                                {214, 226, 240, 255}, {240, 234, 200, 255}, {218, 236, 230, 255}};

    mapfile::Layer districts;
    districts.kind = 4;
    districts.texture = "district.tga"; // see-through: a highlighted district leaves the map readable
    districts.outlineWidth = 1;
    districts.levelStyles = {{-1, -1}, {-1, -1}, {0, 1}, {0, -1}, {0, -1}};
    const Rgba districtColors[] = {{242, 238, 226, 255}, {236, 240, 228, 255}, {240, 234, 232, 255},
                                   {232, 236, 240, 255}, {238, 236, 224, 255}, {234, 238, 236, 255}};
    for (const Area& a : city.areas)
        if ((a.type == kDistrict) && a.cityId == town.id)
        {
            districts.objects.push_back(DistrictObject(a, districtColors[std::size_t(a.id) % 6]));
            mapfile::Object field = DistrictObject(a, fieldColors[std::size_t(a.id) % 6]);
            field.second = Shade(field.main, 0.8f);
            fields.objects.push_back(std::move(field));
        }
    m.layers.push_back(std::move(fields));
    m.layers.push_back(std::move(districts));

    mapfile::Layer water;
    water.kind = 2;
    water.texture = "water.tga";
    water.outlineWidth = 1.5f;
    water.levelStyles.assign(kZooms.size() + 1, {0, -1});
    if (town.id == city.MainCity().id)
    {
        // A river along the east edge of the main town, wider beside a larger town.
        const double wide = std::max(1.0, town.width / 6000);
        const double x0 = town.origin.x + town.width + 130, y0 = town.origin.y - 100;
        const double y1 = town.origin.y + town.height + 100;
        std::vector<Point> river;
        for (int i = 0; i <= 12; ++i)
            river.push_back({x0 + 25 * std::sin(i * 0.7), y0 + (y1 - y0) * i / 12});
        for (int i = 12; i >= 0; --i)
            river.push_back({x0 + 150 * wide + 30 * std::sin(i * 0.7 + 1), y0 + (y1 - y0) * i / 12});
        water.objects.push_back(AreaObject("", "", river, {170, 205, 235, 255}, {120, 160, 200, 255}, 0));
    }
    m.layers.push_back(std::move(water));

    mapfile::Layer parks;
    parks.kind = 4;
    parks.texture = "park.tga";
    parks.outlineWidth = 1;
    parks.radiusObjects = true;
    parks.levelStyles = {{0, -1}, {0, -1}, {0, -1}, {0, 1}, {0, 1}};
    for (const Place& p : city.places)
        if (p.cityId == town.id)
            parks.objects.push_back(
                AreaObject(p.guid, p.name, p.outline, {200, 228, 180, 255}, {140, 180, 120, 255}, 80));
    m.layers.push_back(std::move(parks));

    // Minor streets, main roads and the avenue, drawn in that order: a main
    // road's casing goes over the streets that cross it. The overview shows
    // the main roads alone, with their names.
    enum Class
    {
        kMinor,
        kMain,
        kAvenue
    };
    auto classOf = [&](const Street& s)
    {
        if (s.typeId == 2)
            return kAvenue;
        if (s.typeId == 4)
            return kMain;
        const bool horizontal = std::abs(s.line.front().y - s.line.back().y) < 1;
        const double along = horizontal ? s.line.front().y - town.origin.y : s.line.front().x - town.origin.x;
        const long index = std::lround(along / kGridBlock);
        return index % kMainRoadBlocks == kMainRoadBlocks / 2 ? kMain : kMinor;
    };
    // Seen from afar (a district at a time) the minor streets are thin lines
    // between the main roads: a second layer of the same streets.
    struct StreetLayer
    {
        Class cls;
        float width, casing;
        bool labelled;
        std::vector<mapfile::LevelStyle> levels;
    };
    const StreetLayer streetLayers[] = {
        {kMinor, 2.f, 1.f, false, {{-1, -1}, {0, -1}, {-1, -1}, {-1, -1}, {-1, -1}}},
        {kMinor, 6.f, 2.f, true, {{-1, -1}, {-1, -1}, {0, -1}, {0, 0}, {0, 0}}},
        {kMain, 6.f, 2.f, true, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {kAvenue, 9.f, 2.f, true, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}}};
    for (const StreetLayer& sl : streetLayers)
    {
        const Class cls = sl.cls;
        mapfile::Layer streets;
        streets.kind = 1;
        streets.lineWidth = sl.width;
        streets.outlineWidth = sl.casing;
        streets.levelStyles = sl.levels;
        for (const Street& s : city.streets)
        {
            if (s.cityId != town.id || s.line.size() < 2 || classOf(s) != cls)
                continue;
            mapfile::Object o;
            o.id = Bare(s.guid);
            o.name = s.name;
            const Rgba fills[] = {{255, 255, 255, 255}, {255, 248, 214, 255}, {255, 236, 160, 255}};
            const Rgba casings[] = {{185, 180, 170, 255}, {205, 180, 125, 255}, {200, 160, 90, 255}};
            o.main = fills[cls];
            o.second = casings[cls];
            o.vertices = Flat(s.line);
            mapfile::Lod lod;
            for (std::size_t i = 0; i + 1 < s.line.size(); ++i)
                lod.lines.push_back(std::uint32_t(i)), lod.lines.push_back(std::uint32_t(i + 1));
            o.lods.push_back(lod);
            if (sl.labelled)
                o.octaves = cls == kMinor ? StreetOctaves(s.line, 4, 4) : StreetOctaves(s.line, 8, 2);
            else
                o.name.clear(); // never labelled
            streets.objects.push_back(std::move(o));
        }
        m.layers.push_back(std::move(streets));
    }

    mapfile::Layer buildings;
    buildings.kind = 4;
    buildings.is3D = true;
    buildings.outlineWidth = 1;
    buildings.lodCount = 2;
    buildings.radiusObjects = true;
    buildings.toolObjects = true;
    buildings.levelStyles = {{-1, -1}, {-1, -1}, {1, -1}, {0, -1}, {0, -1}};
    const Rgba roofs[] = {
        {214, 196, 178, 255}, {206, 190, 190, 255}, {196, 200, 210, 255}, {220, 208, 170, 255}};
    for (const House& h : city.houses)
    {
        if (h.cityId != town.id || h.outline.size() < 3)
            continue;
        const Rgba roof = roofs[std::size_t(h.idAddress) % 4];
        const Rgba edge = Shade(roof, 0.6f);
        const float height = 3.5f * float(h.levels);
        if (h.levels >= 6)
        {
            // A podium and a tower: two parts of one building share its id.
            buildings.objects.push_back(Block(h.guid, h.outline, 7.f, Shade(roof, 0.9f), edge));
            std::vector<Point> tower;
            for (const Point& p : h.outline)
                tower.push_back(
                    {h.centre.x + (p.x - h.centre.x) * 0.6, h.centre.y + (p.y - h.centre.y) * 0.6});
            buildings.objects.push_back(Block(h.guid, tower, height, roof, edge));
        }
        else
            buildings.objects.push_back(Block(h.guid, h.outline, height, roof, edge));
    }
    m.layers.push_back(std::move(buildings));

    // One icon layer per kind of stop, each with its own picture.
    const std::pair<int, const char*> stopKinds[] = {
        {kBusStop, "stop_a.tga"}, {kTramStop, "stop_t.tga"}, {kMetroStation, "stop_selected_m-1.tga"}};
    for (const auto& [type, picture] : stopKinds)
    {
        mapfile::Layer stops;
        stops.kind = 3;
        stops.texture = picture;
        stops.iconWidth = 12;
        stops.iconHeight = 12;
        stops.radiusObjects = true;
        stops.levelStyles = {{-1, -1}, {-1, -1}, {-1, -1}, {0, -1}, {0, -1}};
        for (const Stop& s : city.stops)
            if (s.cityId == town.id && s.type == type)
            {
                mapfile::Object o;
                o.id = Bare(s.goid);
                o.explicitBox = true;
                o.minX = o.maxX = float(s.pos.x);
                o.minY = o.maxY = float(s.pos.y);
                stops.objects.push_back(std::move(o));
            }
        m.layers.push_back(std::move(stops));
    }

    if (town.id == city.MainCity().id)
    {
        const double cx = town.origin.x + town.width / 2, cy = town.origin.y + town.height / 2;
        m.cameras.push_back({"Соборная площадь", "http://cams.example/1.jpg", "http://cams.example/1", "1",
                             float(cx + 14), float(cy + 14)});
        m.cameras.push_back({"Проспект, север", "http://cams.example/2.jpg", "http://cams.example/2", "2",
                             float(cx + 18), float(cy + 17)});
        m.cameras.push_back({"Набережная", "http://cams.example/3.jpg", "http://cams.example/3", "1",
                             float(town.origin.x + town.width + 110), float(cy - 150)});
    }
    (void)InsideTown;
    // An empty layer would still add its root box at the origin to the map's box.
    m.layers.erase(std::remove_if(m.layers.begin(), m.layers.end(),
                                  [](const mapfile::Layer& l) { return l.objects.empty(); }),
                   m.layers.end());
    return m;
}
} // namespace

std::vector<mapfile::Map> BuildMapSet(const CityModel& city)
{
    std::vector<mapfile::Map> maps;
    for (const City& c : city.cities)
        maps.push_back(TownMap(city, c,
                               c.isMain || &c == &city.cities.front()
                                   ? std::string(kDatasetId)
                                   : std::string(kDatasetId) + "_" + std::to_string(c.id)));
    return maps;
}

bool WriteMapFiles(const CityModel& city, const std::string& programDir, std::string& error)
{
    if (!mapbuttons::WriteAll(paths::Join(programDir, "MapToolbarButtons")))
    {
        error = "cannot write the map pictures";
        return false;
    }
    const std::string data = paths::Join(programDir, "data");
    if (!paths::MakeDirectories(data) ||
        !mapfile::WriteMapSet(data, kDatasetId, std::string(kDatasetId) + ".lst", BuildMapSet(city)))
    {
        error = "cannot write the map files";
        return false;
    }
    return true;
}
} // namespace democity
