/*
 * Connects a cGraph route network to the map. readMapNetwork fills the network from the ".ywf"
 * transport file and the ".ywg" road graph. giveStopIcons then gives its stops textures through
 * cTextureTable, and loadMapNetwork runs the icon step only when the transport file loaded.
 * getMetroLineNumber turns a type-31 stop's route names into the number that picks its line icon.
 * drawSelectedRoutes draws the selected route strokes as untextured line strips.
 */
#include "engine/cMapNetwork.h"
#include "engine/cLog.h"
#include "engine/cRender.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"

#include <GL/gl.h>

std::int32_t getMetroLineNumber(const cStop& stop)
{
    // Only stops of type 31 with at least one route get a number; any other stop gives -1.
    if (stop.type != 31 || stop.routes.empty())
        return -1;
    static const struct
    {
        const char* prefix;
        int line;
    } kLines[] = {{"АРБАТСК", 8}, {"БУТОВ", 11}, {"ЗАМОСКВОРЕЦ", 9}, {"КАЛИНИН", 3},    {"КАЛУЖСК", 5},
                  {"КАХОВСК", 0}, {"КОЛЬЦ", 6},  {"ЛЮБЛИН", 1},      {"СЕРПУХОВСК", 2}, {"СОКОЛЬНИЧ", 10},
                  {"ТАГАНСК", 4}, {"ФИЛЕВС", 7}, {"СВЯТОШИНСК", 10}, {"КУРЕНЕВСК", 12}, {"СЫРЕЦК", 13}};
    std::int32_t result = -1;
    // Every route is tried, and a later match overwrites an earlier one, so the result is the line
    // of the last route whose upper-cased name starts with a listed prefix. Null routes are
    // skipped.
    for (const cRoute* route : stop.routes)
    {
        if (!route)
            continue;
        const std::string upper = cp1251::Upper(route->name);
        for (const auto& l : kLines)
            if (upper.rfind(l.prefix, 0) == 0)
            {
                result = l.line;
                // Leaves only the prefix loop; the outer loop goes on to the next route.
                break;
            }
    }
    return result;
}

bool loadMapNetwork(const std::string& path, cGraph& network, cTextureTable& textures)
{
    const bool transport = readMapNetwork(path, network);
    if (transport)
        giveStopIcons(network, textures);
    return transport;
}

bool readMapNetwork(const std::string& path, cGraph& network)
{
    bool transport = false;
    // A failed transport load is logged only when the file exists, so a map without a ".ywf" file
    // loads silently.
    if (network.loadTransport(path + ".ywf"))
    {
        transport = true;
        writeLog("Грузим общ транспорт");
    }
    else if (paths::Exists(path + ".ywf"))
        writeLog("Общ транспорт: " + network.lastError());
    writeLog("Грузим граф");
    // The road graph is tried whether or not the transport file loaded, and its outcome does not
    // change the return value; its error is logged only when the file exists.
    if (!network.loadRoadGraph(path + ".ywg") && paths::Exists(path + ".ywg"))
        writeLog("Граф: " + network.lastError());
    return transport;
}

void giveStopIcons(cGraph& network, cTextureTable& textures)
{
    const std::uint32_t busIcon = textures.getTexture("stop_a.tga");
    const std::uint32_t busSelected = textures.getTexture("stop_selected_a.tga");
    const std::uint32_t tramIcon = textures.getTexture("stop_t.tga");
    const std::uint32_t tramSelected = textures.getTexture("stop_selected_t.tga");
    const std::uint32_t metroIcon = textures.getTexture("stop_selected_m10.tga");
    const std::uint32_t metroSelected = textures.getTexture("stop_selected_m10.tga");
    for (auto& s : network.stops)
    {
        if (s->type == 29)
            s->icon = busIcon, s->selectedIcon = busSelected;
        else if (s->type == 30)
            s->icon = tramIcon, s->selectedIcon = tramSelected;
        else if (s->type == 31)
        {
            s->icon = metroIcon, s->selectedIcon = metroSelected;
            const std::uint32_t line =
                textures.getTexture("stop_selected_m" + std::to_string(getMetroLineNumber(*s)) + ".tga");
            s->lineIcon = s->selectedLineIcon = line;
        }
    }
}

void drawSelectedRoutes(const cGraph& network, cRender& renderer)
{
    if (network.selectedRoutes.empty())
        return;
    // Texture 0 is bound so the strokes are drawn untextured.
    renderer.bindTexture(0);
    for (const sRouteStroke& s : network.selectedRouteStrokes())
    {
        // A strip needs at least two points, so missing or shorter point lists are skipped.
        if (!s.points || s.points->size() < 2)
            continue;
        // drawLineStrip takes interleaved x, y floats, so each point becomes two entries: a
        // three-point stroke gives six floats and a count of 3.
        std::vector<float> xy;
        xy.reserve(s.points->size() * 2);
        for (const cVector2& p : *s.points)
            xy.push_back(p.x), xy.push_back(p.y);
        renderer.drawLineStrip(PackColor(s.rgba[0], s.rgba[1], s.rgba[2], s.rgba[3]), s.width, xy.data(),
                               int(s.points->size()));
    }
}
