#pragma once
// Texts of the route pages that need no window: the route tools' event texts
// parsed into legs, numbers read and written without any locale, trip costs,
// times and the metro line numbers.
#include <string>
#include <vector>

// Whole text as a decimal number: optional sign, digits, optional "." with
// digits, optional exponent. Anything else (empty, blanks, letters) fails.
bool ParseDecimalNumber(const std::string& text, double& value);
// Whole text as a decimal integer (optional "-"); fails otherwise.
bool ParseDecimalInt(const std::string& text, int& value);
// Truncates toward zero; NaN gives 0, values beyond int are held at its ends.
int CutToInt(double value);
// A decimal-number text cut to an integer; 0 when it is not a number.
int NumberTextToInt(const std::string& text);

// A price typed by the user: "12,5" and "12.5" alike; anything that is not
// wholly a number counts as 0.
float ReadCostInput(std::string text);
// Call charge + (length km - included km) x price per km, the kilometres
// beyond the included ones only: a ride never costs less than the call.
int TaxiCost(int lengthMetres, float callCharge, float kmIncluded, float pricePerKm);
// length km x litres per 100 km / 100 x price per litre.
int CarCost(int lengthMetres, float fuelPrice, float consumption);
// "Стоимость поездки" with the whole cost and its unit.
std::string CostText(int cost);

// "1 ч 1 мин" style: minutes alone up to 60, hours from 61 minutes on.
std::string TimeText(int seconds, const std::string& suffix);
// Width of one of n equal pieces of the time line, the last one 0.5 shorter,
// with "." and at most nine significant digits ("33.3333321").
std::string TimeLinePieceWidth(int n, bool last);
// Line number of a metro line by the stem its name begins with; "" when none.
std::string MetroLineNumber(const std::string& lineName);

// Kind word of a public-transport route type: "bus", "tbus", "tram", "metro",
// "train" (suburban train), and the type text shown in the route snippet.
std::string RouteKindWord(int routeType);
std::string RouteTypeText(int routeType);

std::string TrimText(const std::string& text);

// What "Найти" tells the user: the typed texts no address or stop was found
// for; else, when the first or the last point is missing, how to give them;
// else nothing.
std::string RoutePointsMessage(const std::vector<std::string>& notFound,
                               const std::vector<std::string>& pointIds);
std::vector<std::string> SplitText(const std::string& text, char separator);

// "PathChanged": head "T", "{ID},T" or "I,{ID},T", then "#" and {ID}=L per point.
struct RoadRouteLeg
{
    std::string id; // with braces
    int length = 0; // metres to the next point
    int index = 0;  // row of the point, empty entries counted
};

struct RoadRouteEvent
{
    std::vector<std::string> head;  // trimmed fields
    std::vector<RoadRouteLeg> legs; // entries with an id only
};

RoadRouteEvent ParsePathChanged(const std::string& text);

// "PathMTChanged": "{A},{B},C,D#" then variants joined by "|", legs by "$".
struct PublicRouteLeg
{
    int from = -1; // stop number, -1 for the route's own end
    int to = -1;
    std::string fromText; // as written
    std::string toText;
    std::vector<std::string> routes; // route numbers as written; empty for a walk
    int seconds = 0;
    std::string stops; // number of stops passed, "" when not given
};

struct PublicRouteVariant
{
    // One entry per leg text; a leg that does not have the leg form is absent
    // (valid false) but keeps its position.
    std::vector<PublicRouteLeg> legs;
    std::vector<bool> valid;
};

struct PublicRouteEvent
{
    std::vector<std::string> head; // trimmed fields before "#"
    std::string rest;              // trimmed text behind "#"
    std::vector<PublicRouteVariant> variants;
};

PublicRouteEvent ParsePathMTChanged(const std::string& text);
// Reads one leg «[P,Q]R(T)» or «[P,Q]R(T,N)»; false when it has no leg form.
bool ParsePublicLeg(const std::string& text, PublicRouteLeg& leg);
