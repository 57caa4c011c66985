// Builds the demo city from a seed: a grid of streets per city, houses along
// both sides of every street, districts as rectangles over the grid, stops on
// the streets with bus, trolleybus, tram and metro routes, a rubric tree and
// firms with offices, services, contacts and working hours. A handful of
// hand-made firms come first (fixed ids) so that every screen and every query
// has a case to show; the rest is generated.
#include "tools/democity/CityModel.h"
#include "tools/democity/Pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>

namespace democity
{
namespace
{
// Every grid coordinate is a city origin plus a multiple of this value. A grid of n streets each
// way is (n - 1) * kBlock wide, so 5 streets give 800 m.
const double kBlock = 200.0; // street spacing, metres

// StreetName cycles through these 40 stems. Each full pass adds an ordinal prefix, so index 45
// gives "2-я " followed by stem 5.
const char* const kStreetStems[] = {
    "Садовая",    "Липовая",    "Лесная",    "Школьная",   "Заводская", "Речная",     "Полевая",
    "Солнечная",  "Кленовая",   "Озёрная",   "Берёзовая",  "Мира",      "Молодёжная", "Гагарина",
    "Рябиновая",  "Вишнёвая",   "Луговая",   "Строителей", "Парковая",  "Сосновая",   "Весенняя",
    "Зелёная",    "Кирпичная",  "Майская",   "Тополиная",  "Северная",  "Южная",      "Восточная",
    "Западная",   "Новая",      "Дачная",    "Кузнечная",  "Торговая",  "Почтовая",   "Вокзальная",
    "Мельничная", "Пионерская", "Цветочная", "Каштановая", "Ясеневая"};
// Used as stop names. The tram line indexes this list with j % 15, which matches its 15 entries.
const char* const kLandmarks[] = {"Рынок",    "Школа",     "Поликлиника", "Стадион", "Библиотека",
                                  "Почта",    "Универмаг", "Больница",    "Музей",   "Театр",
                                  "Гимназия", "Фабрика",   "Цирк",        "Депо",    "Вокзал"};
// Generated firms pick one of these 28 stems at random. From the 29th generated firm on, a number
// is appended to the name.
const char* const kFirmStems[] = {
    "Берёза",   "Ромб",  "Вектор", "Аврора",  "Меридиан", "Гранит", "Радуга", "Сфера",  "Орбита", "Кристалл",
    "Стимул",   "Альфа", "Омега",  "Фортуна", "Восход",   "Зенит",  "Маяк",   "Каскад", "Пульс",  "Спектр",
    "Экспресс", "Уют",   "Лидер",  "Профи",   "Гармония", "Атлант", "Парус",  "Янтарь"};

// One top-level rubric of the main city, with its alias and the names of its child rubrics.
// BuildRubrics turns every child into a leaf rubric that generated firms can draw from.
struct RubricSeed
{
    const char* name;
    const char* alias;
    std::vector<const char*> children;
};

// The order here fixes the rubric ids, because AddRubric numbers rubrics in push order. The first
// top rubric gets 1 and its children 2 to 4, the next top rubric 5, and so on up to 23. The last
// seed has no children, so no generated firm ever lands in it.
const RubricSeed kRubrics[] = {
    {"Автосервис", "Авто", {"Автомойки", "Шиномонтаж", "Автозапчасти"}},
    {"Кафе и рестораны", "Общепит", {"Кафе", "Пиццерии", "Рестораны"}},
    {"Медицина", "Здоровье", {"Аптеки", "Поликлиники", "Стоматология"}},
    {"Магазины", "Торговля", {"Книги", "Одежда", "Продукты"}},
    {"Строительство", "Стройка", {"Новостройки", "Стройматериалы"}},
    {"Связь и интернет", "Связь", {"Интернет-провайдеры", "Мобильная связь"}},
    {"Образование", "Учёба", {}},
};
// These become top-level tag rubrics with ids 24 to 28. Generated firms pick tags only from index
// 1 on, so the first tag is reached only through the network providers' extra service.
const char* const kTags[] = {"Компьютерные сети", "Доставка", "Парковка", "Круглосуточно", "Банкоматы"};

// A deterministic source of choices. The same seed replays the same draws, so the same seed builds
// the same city. Below(0) returns 0 instead of taking a remainder by zero.
class Rng
{
public:
    explicit Rng(uint32_t seed) : m_gen(seed) {}
    uint32_t Below(uint32_t n) { return n ? m_gen() % n : 0; }
    // True for percent out of 100 draws. Chance(0) is never true, and every call consumes one
    // draw.
    bool Chance(uint32_t percent) { return Below(100) < percent; }

private:
    std::mt19937 m_gen;
};

std::string Num(int n)
{
    return std::to_string(n);
}

// The four corners of an axis-aligned rectangle, in the order min-min, max-min, max-max, min-max.
std::vector<Point> Rect(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Holds the model by reference plus one id counter per kind, each starting at 1. Streets, stops,
// rubrics and firms get ids equal to their index plus one, and FindStreet, FindStop and the
// m.streets[id - 1] lookups rely on that. The Build steps must run in BuildCity's order: areas
// before houses, houses before firms, rubrics before firms.
struct Builder
{
    CityModel& m;
    // Every random choice in the build draws from this one generator in call order. Adding,
    // removing or reordering any draw changes every later choice for the same seed.
    Rng rng;
    // One address counter is shared by cities, areas, streets, houses, stops and places, so
    // idAddress is unique across all kinds. Houses receive increasing values in the order they are
    // pushed, which FindHouse's binary search needs.
    int nextAddress = 1;
    int nextStreet = 1;
    int nextStop = 1;
    int nextRoute = 1;
    // Counted separately from nextRoute. Each route takes one goid number but two route ids, one
    // forward and one backward.
    int nextRouteGoid = 1;
    int nextOffice = 1;
    int nextService = 1;
    int nextFirm = 1;
    int nextBanner = 1;
    int nextArticle = 1;
    int nextArea = 1;
    // Looking up a name that was never added with [] inserts it and yields 0.
    std::map<std::string, int> rubricByName; // name -> idr (main city)
    // Holds only the children of kRubrics seeds, which all belong to the main city.
    std::vector<int> leafRubrics;

    // The generator is seeded from model.seed, so the seed must already be set on the model, as
    // BuildCity does.
    Builder(CityModel& model) : m(model), rng(model.seed) {}

    int NewAddress() { return nextAddress++; }

    // The id comes from the caller, not from a counter, because area ids are numbered per type:
    // districts 1 to 4, subdistricts 1 to 8 and so on. The returned reference into m.areas is good
    // only until the next area is added.
    Area& AddArea(int type, int cityId, const std::string& name, const std::string& alias, Point a, Point b,
                  int id)
    {
        Area ar;
        ar.id = id;
        ar.cityId = cityId;
        ar.type = type;
        ar.name = name;
        ar.alias = alias;
        ar.idAddress = NewAddress();
        ar.guid = MakeGuid(type, ar.idAddress);
        ar.min = a;
        ar.max = b;
        m.areas.push_back(ar);
        return m.areas.back();
    }

    // Returns the first area of that type and city, in insertion order, containing the point. The
    // test is half-open: min is inclusive and max exclusive, so a point on a shared border belongs
    // to the area with the larger coordinates.
    const Area* AreaAt(int type, int cityId, Point p) const
    {
        for (const Area& a : m.areas)
            if (a.type == type && a.cityId == cityId && p.x >= a.min.x && p.x < a.max.x && p.y >= a.min.y &&
                p.y < a.max.y)
                return &a;
        return nullptr;
    }

    // With 40 stems, index 3 gives the plain stem 3. Index 43 gives "2-я " plus stem 3, and index
    // 83 gives "3-я " plus stem 3.
    std::string StreetName(int i) const
    {
        const int n = int(std::size(kStreetStems));
        std::string stem = kStreetStems[i % n];
        if (i >= n)
            return Num(i / n + 1) + "-я " + stem;
        return stem;
    }

    // Adds a grid of nx vertical and ny horizontal streets with houses along both
    // sides of every street segment. Returns the ids of the streets (horizontal first).
    void AddGrid(City& c, int nx, int ny, int streetNameBase, std::vector<int>& horizontal,
                 std::vector<int>& vertical)
    {
        // These repeat the width and height BuildMainCity set for the main city. The other towns
        // get theirs only here.
        c.width = (nx - 1) * kBlock;
        c.height = (ny - 1) * kBlock;
        // The end points only decide the direction and the fixed coordinate. A difference in x of
        // more than 1 means a horizontal street. The line is rebuilt with one vertex per crossing
        // street, so in a 5 by 5 grid every street has 5 points. Street ids come from nextStreet
        // in push order, which keeps id equal to index plus one.
        auto addStreet = [&](int nameIndex, Point a, Point b, int typeId)
        {
            Street s;
            s.id = nextStreet++;
            s.cityId = c.id;
            s.typeId = typeId;
            s.name = StreetName(nameIndex);
            s.alias = s.name;
            s.idAddress = NewAddress();
            s.guid = MakeGuid(kStreet, s.idAddress);
            s.line = {a, b};
            if (std::abs(a.x - b.x) > 1)
            { // a middle vertex on every crossing, so the drawn street meets its crossings
                s.line.clear();
                for (int i = 0; i < nx; ++i)
                    s.line.push_back({c.origin.x + i * kBlock, a.y});
            }
            else
            {
                s.line.clear();
                for (int j = 0; j < ny; ++j)
                    s.line.push_back({a.x, c.origin.y + j * kBlock});
            }
            m.streets.push_back(s);
            return s.id;
        };
        int nameIndex = streetNameBase;
        for (int j = 0; j < ny; ++j)
        {
            double y = c.origin.y + j * kBlock;
            // In a 5-street grid the avenue is the street at j = 2.
            int type = (j == ny / 2) ? 2 : 1; // the middle one is an avenue
            horizontal.push_back(addStreet(nameIndex++, {c.origin.x, y}, {c.origin.x + c.width, y}, type));
        }
        for (int i = 0; i < nx; ++i)
        {
            double x = c.origin.x + i * kBlock;
            // Every fourth vertical street (i % 4 == 3) takes type 3 even when it is also the
            // middle one. With 7 streets, i = 3 is the middle but still gets 3. The type ids are
            // the ones BuildCity names in streetTypes.
            int type = (i % 4 == 3) ? 3 : (i == nx / 2 ? 4 : 1);
            vertical.push_back(addStreet(nameIndex++, {x, c.origin.y}, {x, c.origin.y + c.height}, type));
        }
        // Houses: along horizontal streets at 40, 80, 120, 160 m of each block,
        // along vertical ones at 60, 100, 140 m, 18 to 34 m from the centre line.
        for (int j = 0; j < ny; ++j)
            AddHousesAlong(c, horizontal[j], true, nx, {40, 80, 120, 160});
        // Horizontal streets give 4 offsets times 2 sides, 8 houses per block. Vertical ones give
        // 3 times 2, 6 houses. That is 14 per block, as BuildMainCity's estimate assumes.
        for (int i = 0; i < nx; ++i)
            AddHousesAlong(c, vertical[i], false, ny, {60, 100, 140});
    }

    // Looks the street up as m.streets[streetId - 1]. No street is added inside, so the reference
    // s stays valid. Every segment between two neighbouring crossings gets a house at each offset
    // on both sides. Side 0 lies on the positive side of the centre line and takes odd numbers,
    // side 1 takes even ones.
    void AddHousesAlong(City& c, int streetId, bool horizontal, int crossings, const std::vector<double>& at)
    {
        const Street& s = m.streets[streetId - 1];
        int odd = 1, even = 2;
        for (int seg = 0; seg + 1 < crossings; ++seg)
            for (double off : at)
                for (int side = 0; side < 2; ++side)
                {
                    House h;
                    h.idAddress = NewAddress();
                    h.guid = MakeGuid(kHouse, h.idAddress);
                    h.cityId = c.id;
                    h.streetId = streetId;
                    // Both numbering sequences run on across segments, so the first house of the
                    // second segment continues the sequence. A suffix never changes the counter.
                    int& counter = side == 0 ? odd : even;
                    h.number = Num(counter);
                    // About 6% of houses get the "а" suffix. Of the rest, 4% get "/1" to "/3". A
                    // house that fails the first test costs a second draw.
                    if (rng.Chance(6))
                        h.number += "а";
                    else if (rng.Chance(4))
                        h.number += "/" + Num(1 + int(rng.Below(3)));
                    counter += 2;
                    double along = seg * kBlock + off;
                    double sign = side == 0 ? 1.0 : -1.0;
                    // w is a half-length of 10 to 14 m and d a half-depth of 8 m. With the centre
                    // 26 m from the street line, the house spans 18 to 34 m from it.
                    double w = 10 + rng.Below(5), d = 8;
                    if (horizontal)
                    {
                        h.centre = {s.line.front().x + along, s.line.front().y + sign * 26};
                        h.outline = Rect(h.centre.x - w, h.centre.y - d, h.centre.x + w, h.centre.y + d);
                    }
                    else
                    {
                        h.centre = {s.line.front().x + sign * 26, s.line.front().y + along};
                        h.outline = Rect(h.centre.x - d, h.centre.y - w, h.centre.x + d, h.centre.y + w);
                    }
                    // The Chance draw is taken first. One house in five gets 1 to 16 levels, the
                    // rest 1 to 5.
                    h.levels = 1 + int(rng.Below(rng.Chance(20) ? 16 : 5));
                    // The district, subdistrict and okrug of a house are found from its centre
                    // point. This is why the areas of a city must exist before AddGrid runs.
                    if (const Area* a = AreaAt(kDistrict, c.id, h.centre))
                        h.districtId = a->id;
                    if (const Area* a = AreaAt(kSubdistrict, c.id, h.centre))
                        h.subdistrictId = a->id;
                    if (const Area* a = AreaAt(kOkrug, c.id, h.centre))
                        h.okrugId = a->id;
                    // The first three digits are 214 + cityId - 1 and the last three are
                    // districtId % 1000, both zero-padded. City 1, district 3 gives "214003".
                    char post[16];
                    std::snprintf(post, sizeof post, "%03d%03d", 214 + c.id - 1, h.districtId % 1000);
                    h.postIndex = post;
                    m.houses.push_back(std::move(h));
                }
    }

    // Only the first city added becomes the main one. The returned reference into m.cities is good
    // only until the next AddCity, which is why the callers go back to m.cities by index.
    City& AddCity(int id, const std::string& name, Point origin, bool related, int region, int subregion)
    {
        City c;
        c.id = id;
        c.name = name;
        c.origin = origin;
        c.related = related;
        c.isMain = m.cities.empty();
        c.idRegion = region;
        c.idSubregion = subregion;
        c.idAddress = NewAddress();
        c.guid = MakeGuid(kCity, c.idAddress);
        m.cities.push_back(c);
        return m.cities.back();
    }

    // The stop's goid is built from the stop type and its fresh address id. Stop ids equal index
    // plus one, which AddRoute's m.stops[id - 1] relies on.
    Stop& AddStop(int cityId, int type, const std::string& name, int streetId, Point pos)
    {
        Stop s;
        s.id = nextStop++;
        s.cityId = cityId;
        s.type = type;
        s.name = name;
        s.streetId = streetId;
        s.pos = pos;
        s.idAddress = NewAddress();
        s.goid = MakeGuid(type, s.idAddress);
        m.stops.push_back(s);
        return m.stops.back();
    }

    // A route over the given stops; the way back skips every other stop when
    // skipBack is set (an express that stops less often on its return).
    void AddRoute(int cityId, int type, const std::string& name, const std::vector<int>& stops, bool skipBack)
    {
        // A line with fewer than two stops makes no route and uses no route ids.
        if (stops.size() < 2)
            return;
        Route r;
        r.cityId = cityId;
        r.type = type;
        r.name = name;
        // The goid kind is 100 plus the route type, kept apart from the stop kinds passed to
        // MakeGuid.
        r.goid = MakeGuid(100 + type, nextRouteGoid++);
        r.idForward = nextRoute++;
        r.idBackward = nextRoute++;
        r.forwardStops = stops;
        // Walks the stops from last to first. With skipBack set, it keeps even indices and always
        // the last forward stop, so the way back starts at the far end and ends at the first stop.
        // Five stops a to e return as e, c, a. Four stops a to d return as d, c, a.
        for (size_t i = stops.size(); i-- > 0;)
            if (!skipBack || i % 2 == 0 || i + 1 == stops.size())
                r.backwardStops.push_back(stops[i]);
        // Each stop records every directional route id that serves it. A stop served both ways
        // holds both ids of the route.
        for (int id : r.forwardStops)
            m.stops[id - 1].routeIds.push_back(r.idForward);
        for (int id : r.backwardStops)
            m.stops[id - 1].routeIds.push_back(r.idBackward);
        m.routes.push_back(std::move(r));
    }

    // Sizes the grid from the scale. Scale 1 gives a target of 330, and sqrt(330 / 14) + 0.5 =
    // 5.35 truncates to 5, which is also the minimum: 5 * 4 * 14 = 280 houses. Scale 4 gives a 10
    // by 10 grid.
    void BuildMainCity(int scale)
    {
        // 14 houses per grid block side pair: n(n-1)*14 houses for an n x n grid.
        const double target = 330.0 * scale;
        int n = std::max(5, int(std::sqrt(target / 14.0) + 0.5));
        City& c = AddCity(1, "Краснобор", {0, 0}, false, 1, 1);
        c.width = (n - 1) * kBlock;
        c.height = (n - 1) * kBlock;
        // The region and subregion reach a million metres each way, so they cover the whole main
        // city. Both have id 1.
        AddArea(kRegion, 1, "Красноборская область", "область", {-1e6, -1e6}, {1e6, 1e6}, 1);
        AddArea(kSubregion, 1, "Красноборский район", "", {-1e6, -1e6}, {1e6, 1e6}, 1);
        // Four districts as quadrants, each cut into two subdistricts; two okrugs (west, east).
        const double w = c.width + kBlock, h = c.height + kBlock, x0 = -kBlock / 2, y0 = -kBlock / 2;
        const char* districts[] = {"Центральный", "Северный", "Заводской", "Октябрьский"};
        const char* subdistricts[] = {"Первомайский", "Кировский", "Ольховка", "Сосновка",
                                      "Мирный",       "Зелёный",   "Луч",      "Радужный"};
        int d = 0;
        // d numbers the quadrants row by row: 0 is the low x, low y quadrant, 1 the high x one in
        // that row, then 2 and 3. Each quadrant is split at a.y + h / 4 into two subdistricts,
        // with ids 2d + 1 for the lower half and 2d + 2 for the upper.
        for (int qy = 0; qy < 2; ++qy)
            for (int qx = 0; qx < 2; ++qx, ++d)
            {
                Point a{x0 + qx * w / 2, y0 + qy * h / 2}, b{a.x + w / 2, a.y + h / 2};
                AddArea(kDistrict, 1, std::string(districts[d]) + " район", districts[d], a, b, d + 1);
                AddArea(kSubdistrict, 1, std::string("микрорайон ") + subdistricts[2 * d],
                        subdistricts[2 * d], a, {b.x, a.y + h / 4}, 2 * d + 1);
                AddArea(kSubdistrict, 1, std::string("микрорайон ") + subdistricts[2 * d + 1],
                        subdistricts[2 * d + 1], {a.x, a.y + h / 4}, b, 2 * d + 2);
            }
        // The okrugs split at the same x as the districts, so each holds exactly two district
        // quadrants.
        AddArea(kOkrug, 1, "Западный округ", "Запад", {x0, y0}, {x0 + w / 2, y0 + h}, 1);
        AddArea(kOkrug, 1, "Восточный округ", "Восток", {x0 + w / 2, y0}, {x0 + w, y0 + h}, 2);
        std::vector<int> hz, vt;
        // The houses are added only now, after every area of the main city exists.
        AddGrid(m.cities[0], n, n, 0, hz, vt);

        // Stops: on every horizontal street one bus stop in every block;
        // trolleybus stops on two vertical streets, tram stops on a third, and
        // metro stations along the middle vertical street. A stop on a street
        // is named after its cross street, then its own: "Речная / Садовая".
        auto crossing = [&](int crossStreet, const Street& own)
        { return m.streets[crossStreet - 1].name + " / " + own.name; };
        // Each horizontal street gets n - 1 bus stops, one in the middle of each block and 8 m off
        // the line. line.size() equals i when a name is chosen, so i = 1, 4, 7 and so on get
        // landmark names. The landmark index (j * 7 + i) shifts from street to street. The routes
        // are numbered 1 to n.
        for (size_t j = 0; j < hz.size(); ++j)
        {
            std::vector<int> line;
            const Street& s = m.streets[hz[j] - 1];
            for (int i = 0; i + 1 < n; ++i)
            {
                std::string name = (line.size() % 3 == 1) ? kLandmarks[(j * 7 + i) % std::size(kLandmarks)]
                                                          : crossing(vt[i], s);
                line.push_back(
                    AddStop(1, kBusStop, name, s.id, {s.line.front().x + i * kBlock + 100, s.line[0].y + 8})
                        .id);
            }
            AddRoute(1, 0, Num(int(j) + 1), line, false);
            // The express reuses the same stop ids, so those stops list both routes' ids.
            if (j == 0) // an express over the same stops, fewer on the way back
                AddRoute(1, 0, "1к", line, true);
        }
        // Puts a stop at every second block (j = 0, 2, ...), so a 5-street grid gets 2 stops. Tram
        // stops take landmark names, the others their crossing names. The trolleybus lines use
        // bus-stop type stops with route type 1.
        auto verticalLine = [&](int street, int type, int routeType, const std::string& routeName)
        {
            std::vector<int> line;
            const Street& s = m.streets[vt[street] - 1];
            for (int j = 0; j + 1 < n; j += 2)
                line.push_back(
                    AddStop(1, type, type == kTramStop ? std::string(kLandmarks[j % 15]) : crossing(hz[j], s),
                            s.id, {s.line[0].x + 8, s.line.front().y + j * kBlock + 100})
                        .id);
            AddRoute(1, routeType, routeName, line, false);
        };
        verticalLine(0, kBusStop, 1, "Т1");
        verticalLine(n - 1, kBusStop, 1, "Т2");
        verticalLine(1, kTramStop, 2, "7");
        {
            // Stations sit at the crossings themselves, without the 100 m block offset, on the
            // middle vertical street. j runs up to n - 1, so for n = 5 there are stations at j =
            // 0, 2 and 4. After eight stations the names repeat with a number: j = 16 gives the
            // first name plus " 2".
            const char* stations[] = {"Площадь Победы", "Университет", "Речной вокзал", "Парк культуры",
                                      "Спортивная",     "Садовая",     "Заводская",     "Лесопарк"};
            std::vector<int> line;
            const Street& s = m.streets[vt[n / 2] - 1];
            for (int j = 0; j < n; j += 2)
            {
                std::string name = stations[(j / 2) % 8];
                if (j / 2 >= 8)
                    name += " " + Num(j / 16 + 1);
                line.push_back(
                    AddStop(1, kMetroStation, name, s.id, {s.line[0].x, s.line.front().y + j * kBlock}).id);
            }
            AddRoute(1, 3, "М1", line, false);
        }
        // North-south buses: a line on every vertical street that has none on
        // itself or its neighbours, so no street is more than a block from a
        // line either way and a trip across town needs one change. The small
        // town has the lines above close enough already.
        std::vector<bool> served(size_t(n), false);
        for (int i : {0, 1, n / 2, n - 1})
            served[size_t(i)] = true;
        int routeNumber = n;
        for (int i = 1; i + 1 < n; ++i)
        {
            if (served[size_t(i - 1)] || served[size_t(i)] || served[size_t(i + 1)])
                continue;
            served[size_t(i)] = true;
            std::vector<int> line;
            const Street& s = m.streets[vt[i] - 1];
            // These north-south lines stop in every block, and j = 1, 4, 7 and so on get landmark
            // names.
            for (int j = 0; j + 1 < n; ++j)
            {
                std::string name =
                    (j % 3 == 1) ? kLandmarks[(i * 5 + j) % std::size(kLandmarks)] : crossing(hz[j], s);
                line.push_back(
                    AddStop(1, kBusStop, name, s.id, {s.line[0].x + 8, s.line.front().y + j * kBlock + 100})
                        .id);
            }
            AddRoute(1, 0, Num(++routeNumber), line, false);
        }
    }

    // Needs the main city first, because both towns are placed relative to its width. The related
    // town starts 1500 m east of the main city's east edge. The unrelated town starts at x =
    // -4000, inside its own region, which covers x below -3000.
    void BuildOtherCities()
    {
        const double mainWidth = m.cities[0].width;
        // A related town east of the main city and an unrelated one to the west.
        AddCity(2, "Заречный", {mainWidth + 1500, 0}, true, 1, 2);
        AddArea(kSubregion, 2, "Заречный район области", "", {mainWidth + 1000, -1e6}, {1e6, 1e6}, 2);
        // The district spans a 700 by 700 m box around the town's 400 by 400 m grid, so all its
        // houses are inside.
        AddArea(kDistrict, 2, "Приречный район", "Приречный", {mainWidth + 1400, -100},
                {mainWidth + 2100, 600}, 5);
        std::vector<int> hz, vt;
        // Name base 60 is one and a half passes over the 40 stems, so the first street is "2-я "
        // plus stem 20. Base 70 starts at stem 30.
        AddGrid(m.cities[1], 3, 3, 60, hz, vt);
        AddCity(3, "Верхнеречье", {-4000, 0}, false, 2, 3);
        AddArea(kRegion, 3, "Верхнереченский край", "край", {-1e7, -1e7}, {-3000, 1e7}, 2);
        AddArea(kDistrict, 3, "Нагорный район", "Нагорный", {-4100, -100}, {-3500, 500}, 6);
        std::vector<int> hz3, vt3;
        AddGrid(m.cities[2], 3, 3, 70, hz3, vt3);
        // Each town gets one two-stop bus line along its middle horizontal street hz[1]. The
        // unrelated town's route is added first, so it takes the lower route ids.
        std::vector<int> line;
        for (int i = 0; i < 2; ++i)
        {
            const Street& s = m.streets[hz3[1] - 1];
            line.push_back(AddStop(3, kBusStop, std::string("Нагорная ") + Num(i + 1), s.id,
                                   {s.line[0].x + i * kBlock + 100, s.line[0].y + 8})
                               .id);
        }
        AddRoute(3, 0, "101", line, false);
        std::vector<int> relLine;
        for (int i = 0; i < 2; ++i)
        {
            const Street& s = m.streets[hz[1] - 1];
            relLine.push_back(AddStop(2, kBusStop, std::string("Заречная ") + Num(i + 1), s.id,
                                      {s.line[0].x + i * kBlock + 100, s.line[0].y + 8})
                                  .id);
        }
        AddRoute(2, 0, "55", relLine, false);
    }

    // Within a city no two stops share a name, or the stop lists could not
    // tell them apart: a repeated name gets a number, as real cities do.
    void MakeStopNamesDistinct()
    {
        // taken starts with every original name, so a new name never clashes with a later stop's
        // own name. Three stops of one city named X become X, X 2 and X 3. If a stop is already
        // named X 2, the second X becomes X 3 instead. Pairs are keyed by city, so equal names in
        // different cities stay as they are. This must run after every stop is added.
        std::set<std::pair<int, std::string>> taken;
        for (const Stop& s : m.stops)
            taken.insert({s.cityId, s.name});
        std::set<std::pair<int, std::string>> seen;
        for (Stop& s : m.stops)
        {
            if (seen.insert({s.cityId, s.name}).second)
                continue;
            std::string name;
            // The empty name forces at least one try, so numbering starts at 2.
            for (int k = 2; name.empty() || taken.count({s.cityId, name}); ++k)
                name = s.name + " " + Num(k);
            s.name = name;
            taken.insert({s.cityId, name});
            seen.insert({s.cityId, name});
        }
    }

    // bx and by are block indices counted from the city origin. Each place fills the middle 100 by
    // 100 m of its block. The main city's places use blocks up to 3, which the smallest 5-street
    // grid has.
    void BuildPlaces()
    {
        struct P
        {
            int city;
            const char* name;
            const char* alias;
            int bx, by;
        };
        const P places[] = {{1, "Центральный парк", "парк", 1, 1}, {1, "Соборная площадь", "площадь", 2, 2},
                            {1, "Сквер Победы", "сквер", 0, 2},    {1, "Городской пляж", "пляж", 3, 0},
                            {2, "Заречная роща", "роща", 0, 0},    {3, "Нагорный сад", "сад", 0, 0}};
        for (const P& p : places)
        {
            const City& c = m.cities[p.city - 1];
            Place pl;
            pl.idAddress = NewAddress();
            pl.guid = MakeGuid(27, pl.idAddress);
            pl.cityId = p.city;
            pl.name = p.name;
            pl.alias = p.alias;
            double x = c.origin.x + p.bx * kBlock, y = c.origin.y + p.by * kBlock;
            pl.outline = Rect(x + 50, y + 50, x + 150, y + 150); // inside the block, clear of the houses
            pl.centre = {x + 100, y + 100};
            m.places.push_back(pl);
        }
    }

    // idr is the new size of the list, so idr - 1 is always the rubric's index, as
    // BuildGeneratedFirms assumes. A parent of 0 marks a top-level rubric.
    int AddRubric(int cityId, int parent, const std::string& name, const std::string& alias, bool tag)
    {
        Rubric r;
        r.idr = int(m.rubrics.size()) + 1;
        r.idParent = parent;
        r.cityId = cityId;
        r.isTag = tag;
        r.name = name;
        r.alias = alias;
        m.rubrics.push_back(r);
        return r.idr;
    }

    void BuildRubrics()
    {
        for (const RubricSeed& top : kRubrics)
        {
            int idr = AddRubric(1, 0, top.name, top.alias, false);
            rubricByName[top.name] = idr;
            for (const char* child : top.children)
            {
                int c = AddRubric(1, idr, child, "", false);
                rubricByName[child] = c;
                leafRubrics.push_back(c);
            }
        }
        // The tags take ids 24 to 28. The city 3 rubrics that follow take 29 to 31, and the
        // related town's rubric is 32.
        for (const char* tag : kTags)
            rubricByName[tag] = AddRubric(1, 0, tag, "", true);
        // The unrelated city's own catalogue, and a rubric of the main city hung
        // under it by mistake (it must not show in the main city's tree).
        int fishing = AddRubric(3, 0, "Рыбалка", "Рыболовство", false);
        AddRubric(3, fishing, "Снасти", "", false);
        AddRubric(1, fishing, "Прокат лодок", "", false);
        // Related city: a rubric of its own at the top of the shared tree.
        rubricByName["Пекарни"] = AddRubric(2, 0, "Пекарни", "Хлеб", false);
    }

    // Times are minutes from midnight. Days 1 to 5 get a from..to row with fourth value 1, plus a
    // 780..840 row with value 2 when lunch is set. Day 6 gets the Saturday row. With sunday set,
    // day 7 gets one 0..0 row with value 3.
    std::vector<Interval> Week(int from, int to, int satFrom, int satTo, bool lunch, bool sunday)
    {
        std::vector<Interval> v;
        for (int d = 1; d <= 5; ++d)
        {
            v.push_back({d, from, to, 1});
            if (lunch)
                v.push_back({d, 780, 840, 2});
        }
        v.push_back({6, satFrom, satTo, 1});
        if (sunday)
            v.push_back({7, 0, 0, 3});
        return v;
    }

    // A six-digit number is shown in pairs, so "551240" shows as "55-12-40". Any other length is
    // shown as given.
    Service MakeService(int idr, const std::string& name, bool own, const std::string& phoneDigits)
    {
        Service s;
        s.id = nextService++;
        s.idr = idr;
        s.name = name;
        s.officeContacts = own;
        std::string shown =
            phoneDigits.size() == 6
                ? phoneDigits.substr(0, 2) + "-" + phoneDigits.substr(2, 2) + "-" + phoneDigits.substr(4)
                : phoneDigits;
        s.phones.push_back({phoneDigits, shown, false, ""});
        return s;
    }

    // Always yields 300000 to 499999, six digits, so MakeService always shows these numbers in
    // pairs.
    std::string PhoneDigits() { return Num(300000 + int(rng.Below(200000))); }

    // Tries up to 1000 random houses for one in the city, and in the district unless districtId is
    // 0. Next it takes the city's first house in any district, and last the model's first house.
    // It needs at least one house. Every try consumes a draw.
    const House& HouseIn(int cityId, int districtId)
    {
        for (int tries = 0; tries < 1000; ++tries)
        {
            const House& h = m.houses[rng.Below(uint32_t(m.houses.size()))];
            if (h.cityId == cityId && (districtId == 0 || h.districtId == districtId))
                return h;
        }
        for (const House& h : m.houses)
            if (h.cityId == cityId)
                return h;
        return m.houses.front();
    }

    // Every office starts with one service of its own contacts. It is open 9:00 to 18:00 on
    // weekdays, 10:00 to 15:00 on Saturday, with no lunch row and a Sunday row.
    Office MakeOffice(bool main, int idAddress, int ord, int idr, const std::string& phone)
    {
        Office o;
        o.id = nextOffice++;
        o.main = main;
        o.idAddress = idAddress;
        o.ord = ord;
        o.name = main ? "Главный офис" : "Филиал";
        o.rubrics.push_back(idr);
        Service s = MakeService(idr, "Основная деятельность", true, phone);
        s.intervals = Week(540, 1080, 600, 900, false, true);
        o.services.push_back(std::move(s));
        return o;
    }

    // A firm with a main office record and branch offices at the given houses.
    Firm& AddFirm(int cityId, const std::string& name, const std::string& alias, const std::string& keywords,
                  int priority, int idr, const std::vector<int>& branchHouses)
    {
        Firm f;
        f.id = nextFirm++;
        f.idFirmGroup = 1000 + f.id;
        f.cityId = cityId;
        f.name = name;
        f.alias = alias;
        f.keywords = keywords;
        f.keywordsMerged = keywords;
        // Each "##" becomes ", ", so "кофе##выпечка" reads "кофе, выпечка". The search restarts
        // from the start, and ends because ", " holds no "##".
        for (size_t p; (p = f.keywordsMerged.find("##")) != std::string::npos;)
            f.keywordsMerged.replace(p, 2, ", ");
        f.priority = priority;
        f.info = name + ": " + (alias.empty() ? std::string("работаем для вас") : alias);
        std::string phone = PhoneDigits();
        f.offices.push_back(MakeOffice(true, branchHouses.empty() ? 0 : branchHouses[0], 0, idr, phone));
        int ord = 1;
        for (int h : branchHouses)
            f.offices.push_back(MakeOffice(false, h, ord++, idr, PhoneDigits()));
        m.firms.push_back(std::move(f));
        return m.firms.back();
    }

    void AddBanner(int type, int firmId, std::string bytes)
    {
        m.banners.push_back({nextBanner++, type, firmId, std::move(bytes)});
    }

    void AddArticle(int firmId, const std::string& title)
    {
        m.articles.push_back({nextArticle++, firmId, MakeHelpFile(title)});
    }

    // Firm ids follow the numbers in the comments below, since firms are added in this order. It
    // needs the rubrics and houses to exist. Each house(d) call draws from the generator.
    void BuildHandMadeFirms()
    {
        auto house = [&](int district) { return HouseIn(1, district).idAddress; };
        // 1: a cafe with every kind of contact, a card banner and a list banner.
        {
            // This house holds the cafe's main office, the cafe's first branch and the pharmacy's
            // last branch.
            int shared = house(1);
            Firm& f = AddFirm(1, "Кафе Ромашка", "Ромашка", "кофе##выпечка##завтраки", 50,
                              rubricByName["Кафе"], {shared, house(2), house(3)});
            // The first line break is a real CR LF pair. The second is the four characters
            // backslash, r, backslash, n, so the text holds both forms.
            f.info = "Уютное кафе в центре.\r\nЗавтраки с 9 утра.\\r\\nЕсть летняя веранда.";
            Office& mo = f.offices[0];
            Service& s = mo.services[0];
            // These replace the one phone the default service had. The second number has empty
            // shown text, and only the third carries the true flag.
            s.phones = {{"551234", "55-12-34", false, "администратор\r\nс 9 до 18"},
                        {"551235", "", false, ""},
                        {"551299", "55-12-99", true, "факс"}};
            s.sites = {{"http://romashka.example", "romashka.example", "сайт кафе"}};
            s.emails = {{"info@romashka.example", "для заказов"}};
            s.intervals = Week(540, 1080, 600, 900, true, true);
            mo.rubrics.push_back(rubricByName["Парковка"]);
            mo.rubrics.push_back(rubricByName["Доставка"]);
            // A second service without the office's own contacts. It runs 10:00 to 22:00 on
            // weekdays and Saturday, with no Sunday row.
            Service extra = MakeService(rubricByName["Доставка"], "Доставка обедов", false, "551240");
            extra.description = "Доставка по городу\r\nот 500 рублей";
            extra.intervals = Week(600, 1320, 600, 1320, false, false);
            mo.services.push_back(extra);
            AddBanner(0, f.id, MakeGif(0x3366cc));
            AddBanner(3, f.id, MakePng(240, 60, 0xcc6633));
            AddBanner(5, f.id, MakePng(400, 100, 0x33aa55));
            AddArticle(f.id, "Кафе Ромашка");
            // 2: a pharmacy open round the clock with an office in every district, one of
            // them in the cafe's building.
            Firm& p = AddFirm(1, "Аптека Здоровье", "Здоровье", "лекарства##витамины", 40,
                              rubricByName["Аптеки"], {house(1), house(2), house(3), house(4), shared});
            // The Week rows are replaced by seven whole-day rows, 0 to 1440.
            for (Office& o : p.offices)
            {
                o.services[0].intervals.clear();
                for (int d = 1; d <= 7; ++d)
                    o.services[0].intervals.push_back({d, 0, 1440, 1});
            }
            p.offices[0].rubrics.push_back(rubricByName["Круглосуточно"]);
            AddBanner(0, p.id, MakeJpeg(200, 60, 0x22aa22));
            AddBanner(5, p.id, MakeJpeg(400, 100, 0x2288cc)); // city banner, no article
            AddBanner(5, p.id, std::string());                // an empty picture: left out of the slide show
        }
        // 3: a bar open over midnight: 10:00 to 2:00 every day.
        {
            Firm& f = AddFirm(1, "Бар Полночь", "Полночь", "коктейли##музыка", 30, rubricByName["Рестораны"],
                              {house(2)});
            for (Office& o : f.offices)
            {
                o.services[0].intervals.clear();
                for (int d = 1; d <= 7; ++d)
                {
                    // The span past midnight is stored as two rows of the same day, one up to 2:00
                    // and one from 10:00.
                    o.services[0].intervals.push_back({d, 0, 120, 1});
                    o.services[0].intervals.push_back({d, 600, 1440, 1});
                }
            }
        }
        // 4: a bookshop with a six-day week (no Sunday rows at all).
        {
            Firm& f = AddFirm(1, "Книжный дом Глобус", "Глобус", "книги##учебники##канцтовары", 20,
                              rubricByName["Книги"], {house(3), house(4)});
            for (Office& o : f.offices)
            {
                o.services[0].intervals.clear();
                // Days 1 to 6, 10:00 to 20:00, with no day 7 row.
                for (int d = 1; d <= 6; ++d)
                    o.services[0].intervals.push_back({d, 600, 1200, 1});
            }
            AddBanner(0, f.id, MakePng(200, 60, 0x884422));
        }
        // 5, 6: network providers whose service area covers the houses of a street.
        {
            // The second service of each provider covers houses through areaAddresses. Streets 0
            // and 1 are the main city's first horizontal streets, so the second provider covers
            // both and includes the first provider's whole area. Their priorities are 25 and 24.
            const int net = rubricByName["Компьютерные сети"];
            const char* names[] = {"Сеть Плюс", "ТелеКом Линк"};
            for (int k = 0; k < 2; ++k)
            {
                Firm& f = AddFirm(1, names[k], "", "интернет##провайдер##wi-fi", 25 - k,
                                  rubricByName["Интернет-провайдеры"], {house(k + 1)});
                Service s = MakeService(net, "Компьютерные сети", false, PhoneDigits());
                s.description = "Подключение к интернету";
                const int street = m.streets[k].id; // the first horizontal streets
                for (const House& h : m.houses)
                    if (h.streetId == street || (k == 1 && h.streetId == m.streets[0].id))
                        s.areaAddresses.push_back(h.idAddress);
                f.offices[0].services.push_back(s);
                if (k == 0)
                    AddBanner(0, f.id, MakeGif(0x0088ff));
            }
        }
        // 7, 8: new buildings.
        {
            Firm& a = AddFirm(1, "ЖК Солнечный", "Солнечный", "квартиры##новостройка", 15,
                              rubricByName["Новостройки"], {house(4)});
            AddBanner(0, a.id, MakePng(200, 60, 0xffaa00));
            AddFirm(1, "ЖК Северный квартал", "Северный", "квартиры##новостройка", 15,
                    rubricByName["Новостройки"], {house(2)});
        }
        // 9: a shop whose name carries Ё, for case folding of ё and Ё.
        AddFirm(1, "Ёлочные игрушки", "ЁЛКА", "гирлянды##ёлки", 5, rubricByName["Одежда"], {house(1)});
        // 10: a pizzeria found through the "Доставка" tag only.
        {
            Firm& f =
                AddFirm(1, "Пиццерия Марио", "", "пицца##паста", 12, rubricByName["Пиццерии"], {house(3)});
            f.offices[0].rubrics.push_back(rubricByName["Доставка"]);
            AddArticle(f.id, "Пиццерия Марио");
        }
        // 11: a bakery of the related town: it counts as the main city's.
        {
            const House& h = HouseIn(2, 0);
            AddFirm(2, "Заречная пекарня", "Пекарня", "хлеб##выпечка", 10, rubricByName["Пекарни"],
                    {h.idAddress});
            AddBanner(3, m.firms.back().id, MakeGif(0xaa7733));
        }
        // 12: firms of the unrelated city, with names that would match: never shown.
        {
            // Finds the child rubric of the city 3 catalogue by name, which is id 30. It stays 0
            // if no rubric has that name.
            const House& h = HouseIn(3, 0);
            int fishing = 0;
            for (const Rubric& r : m.rubrics)
                if (r.name == "Снасти")
                    fishing = r.idr;
            AddFirm(3, "Кафе Ромашка Нагорное", "Ромашка", "кофе##выпечка", 99, fishing, {h.idAddress});
            AddBanner(3, m.firms.back().id, MakeGif(0x777777));
            AddBanner(5, m.firms.back().id, MakePng(400, 100, 0x777777));
            // This firm of city 3 uses a main-city rubric id.
            AddFirm(3, "Сеть Плюс Нагорье", "", "интернет##провайдер", 99,
                    rubricByName["Интернет-провайдеры"], {h.idAddress});
        }
    }

    // Makes 150 generated firms per scale unit, all in the main city. Each is filed under a random
    // leaf rubric.
    void BuildGeneratedFirms(int scale)
    {
        const int count = 150 * scale;
        for (int k = 0; k < count; ++k)
        {
            int idr = leafRubrics[rng.Below(uint32_t(leafRubrics.size()))];
            const Rubric& r = m.rubrics[idr - 1];
            std::string stem = kFirmStems[rng.Below(uint32_t(std::size(kFirmStems)))];
            std::string name = r.name + " " + stem;
            // Names from the 29th firm on get a suffix of 1 to 97 from k % 97.
            if (k >= int(std::size(kFirmStems)))
                name += " " + Num(k % 97 + 1);
            std::vector<int> offices;
            // The Chance draw comes first. 15% of firms get 1 to 5 branch houses, the rest 1 or 2.
            // The firm then has one more office than n, its main office.
            int n = 1 + int(rng.Below(rng.Chance(15) ? 5 : 2));
            for (int i = 0; i < n; ++i)
                offices.push_back(HouseIn(1, 0).idAddress);
            std::string keywords = stem + "##" + r.name;
            Firm& f =
                AddFirm(1, name, rng.Chance(30) ? stem : "", keywords, int(rng.Below(10)), idr, offices);
            // Picks from kTags indices 1 to 4, never the first tag.
            if (rng.Chance(10))
                f.offices[0].rubrics.push_back(rubricByName[kTags[1 + rng.Below(std::size(kTags) - 1)]]);
            if (rng.Chance(5))
                AddBanner(0, f.id, MakeGif(0x101010 * (1 + k % 15)));
            // This reference into the main office's first service stays valid for the rest of the
            // iteration, because no firm is added before the next one.
            Service& own = f.offices[0].services[0];
            if (rng.Chance(40))
            {
                const std::string host = "firm" + Num(f.id) + ".example";
                own.sites.push_back({"http://" + host, host, ""});
                own.emails.push_back({"info@" + host, ""});
            }
            if (rng.Chance(20))
                own.phones.push_back({PhoneDigits(), "", true, "факс"});
            // Branches start at index 1, so the main office never gets a room.
            for (size_t i = 1; i < f.offices.size(); ++i)
                if (rng.Chance(30))
                    f.offices[i].room = "офис " + Num(1 + int(rng.Below(300)));
        }
    }

    // Makes four startup banners with ids 1 to 4. Each has a 258 by 166 picture carrying the title
    // and a line, plus the help file made from the same title.
    void BuildStartupBanners()
    {
        // Each banner opens the help article of its title; the slot's size.
        struct Topic
        {
            uint32_t colour;
            const char* title;
            const char* line;
        };
        const Topic topics[] = {{0x2f5fb3, "Поиск организаций", "по названию, рубрике, товару и телефону"},
                                {0xb3542f, "Маршруты", "транспорт, автомобиль и такси"},
                                {0x2f9a6a, "Избранное", "папки, заметки и печать"},
                                {0x7a3fa0, "Карта города", "2D и 3D, линейка и поиск в радиусе"}};
        int id = 0;
        for (const Topic& t : topics)
            m.startupBanners.push_back(
                {++id, MakeTitledPng(258, 166, t.colour, t.title, t.line), MakeHelpFile(t.title)});
    }
};
} // namespace

// The first group is n times the constant, wrapping at 32 bits. The next groups are the low 16
// bits of kind, then 4 followed by its low 12 bits, a fixed 8000, and n in full. MakeGuid(3, 0)
// gives "{00000000-0003-4003-8000-000000000000}".
std::string MakeGuid(int kind, int n)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "{%08x-%04x-4%03x-8000-%012x}", unsigned(n) * 2654435761u,
                  unsigned(kind) & 0xffff, unsigned(kind) & 0xfff, unsigned(n));
    return buf;
}

// A linear search by id, because city ids are given by the builder, not by position.
const City* CityModel::FindCity(int id) const
{
    for (const City& c : cities)
        if (c.id == id)
            return &c;
    return nullptr;
}

// Relies on street ids being index plus one. An id of 0 or out of range gives null.
const Street* CityModel::FindStreet(int id) const
{
    return id >= 1 && id <= int(streets.size()) ? &streets[id - 1] : nullptr;
}

// A binary search that needs the houses in ascending idAddress. That holds because each house
// takes a fresh NewAddress as it is pushed.
const House* CityModel::FindHouse(int idAddress) const
{
    auto it = std::lower_bound(houses.begin(), houses.end(), idAddress,
                               [](const House& h, int id) { return h.idAddress < id; });
    return it != houses.end() && it->idAddress == idAddress ? &*it : nullptr;
}

const Stop* CityModel::FindStop(int id) const
{
    return id >= 1 && id <= int(stops.size()) ? &stops[id - 1] : nullptr;
}

// A scale below 1 is raised to 1. The steps run in this order: the main city must be city 0 and
// own the first areas and houses, and stop names are made distinct only after both towns add their
// stops. Rubrics come before firms, and the random draws follow this order. The street type names
// set at the end label the type ids AddGrid gave out.
CityModel BuildCity(uint32_t seed, int scale)
{
    CityModel m;
    m.seed = seed;
    m.scale = std::max(1, scale);
    Builder b(m);
    b.BuildMainCity(m.scale);
    b.BuildOtherCities();
    b.MakeStopNamesDistinct();
    b.BuildPlaces();
    b.BuildRubrics();
    b.BuildHandMadeFirms();
    b.BuildGeneratedFirms(m.scale);
    b.BuildStartupBanners();
    m.streetTypes = {
        {1, "улица", "ул."}, {2, "проспект", "пр-т"}, {3, "переулок", "пер."}, {4, "бульвар", "б-р"}};
    return m;
}
} // namespace democity
