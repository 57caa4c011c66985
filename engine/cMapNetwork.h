#pragma once
// Glue between a map and its route network (cGraph): loading the network
// files, the stop icons and the drawing of a shown line.
#include "engine/route/cGraph.h"

#include <cstdint>
#include <string>

class cRender;
class cTextureTable;

// Metro line number of a metro stop by its routes' names, -1 when none matches.
std::int32_t getMetroLineNumber(const cStop& stop);

// Loads path + ".ywf" into the network and gives its stops their icons;
// true when the public-transport file was loaded. The road graph
// (path + ".ywg") is loaded too; its result does not change the answer.
bool loadMapNetwork(const std::string& path, cGraph& network, cTextureTable& textures);
// The two halves of loadMapNetwork: the files (no GL, any thread), then the
// stops' icons (GL context current).
bool readMapNetwork(const std::string& path, cGraph& network);
void giveStopIcons(cGraph& network, cTextureTable& textures);

// The line shown by showRoute, in the scene projection.
void drawSelectedRoutes(const cGraph& network, cRender& renderer);
