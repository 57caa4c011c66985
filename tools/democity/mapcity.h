#pragma once
// The demo city's map set, built from the city model.
#include "tools/democity/CityModel.h"
#include "tools/democity/mapfile.h"

#include <vector>

namespace democity
{
// One map per town; the main town's map is named after the dataset.
std::vector<mapfile::Map> BuildMapSet(const CityModel& city);
} // namespace democity
