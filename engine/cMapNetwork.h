#pragma once
// The engine's view of a map's route network: the stops it draws and picks,
// and the route searches and displays it asks for. Loaded from the map's
// ".ywf" (public transport) and ".ywg" (roads) files.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class cRender;
class cTextureTable;

struct cStopView
{
    std::int32_t id = 0; // dv_stops id
    std::string key;     // map object id text
    std::string name;
    std::int32_t type = 0; // 29 bus, 30 tram, 31 metro
    float x = 0, y = 0;
    bool selected = false;
    std::uint32_t icon = 0, selectedIcon = 0, lineIcon = 0, selectedLineIcon = 0;
    std::vector<std::string> routeNames;
};

class cMapNetwork
{
public:
    virtual ~cMapNetwork() = default;

    std::vector<cStopView> stops;

    virtual bool hasTransport() const { return false; }
    virtual bool hasRoadGraph() const { return false; }
    // Hides the line shown by showRoute.
    virtual void clearSelection() {}
    // Selects a line's routes and may move the camera over them; returns the
    // keys of the stops to mark.
    virtual std::vector<std::string> showRoute(const std::string& route, float& x, float& y, double& zoom,
                                               int width, int height)
    {
        (void)route, (void)x, (void)y, (void)zoom, (void)width, (void)height;
        return {};
    }
    virtual void drawSelectedRoutes(cRender& renderer) { (void)renderer; }
    // Nearest stop (id) to a point, -1 when none lies within the limit.
    virtual std::int32_t nearestStopId(float x, float y) const;
    // Id of the nearest of the stops registered under a key, -1 when none.
    std::int32_t stopIdByKey(const std::string& key, float x, float y) const;

    std::int32_t metroStopType = 31;
    float nearestStopLimit = 500.f;
};

// Metro line number of a metro stop by its routes' names, -1 when none matches.
std::int32_t getMetroLineNumber(const cStopView& stop);

// Loads the network files of a map (path without extension); null when the
// map has no public-transport file. Gives the stops their icons.
std::unique_ptr<cMapNetwork> loadMapNetwork(const std::string& path, cTextureTable& textures);
