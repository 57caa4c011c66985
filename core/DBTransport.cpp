// Public transport: stops, routes and their comma-separated id lists.
#include "core/DBStatement.h"
#include "core/DBWrapper.h"
#include "core/Helpers.h"
#include "core/Sql.h"

#include <charconv>

namespace
{
// Maps the stop type codes 29, 30 and 31 to their shown names; any other code gets an empty name.
std::string StopTypeName(int type)
{
    switch (type)
    {
    case 29:
        return "Автобус";
    case 30:
        return "Трамвай";
    case 31:
        return "Метро";
    }
    return std::string();
}

// Type 3 is named only when withMetro is set, so GetRoutesByIdList, which passes false, leaves
// those routes with an empty type name.
std::string RouteTypeName(int type, bool withMetro)
{
    switch (type)
    {
    case 0:
        return "Автобус";
    case 1:
        return "Троллейбус";
    case 2:
        return "Трамвай";
    case 3:
        return withMetro ? "Метро" : std::string();
    }
    return std::string();
}

// Only spaces are trimmed, not tabs. The rest must be one whole integer: " 12 " gives 12, while
// "12a", "", "+5" and values outside int32_t all fail.
bool ParseId(const std::string& text, int32_t& value)
{
    const char* b = text.data();
    const char* e = b + text.size();
    while (b < e && *b == ' ')
        ++b;
    while (e > b && e[-1] == ' ')
        --e;
    auto [end, ec] = std::from_chars(b, e, value);
    return b != e && ec == std::errc() && end == e;
}
} // namespace

bool CDBWrapper::GetStopById(int32_t stopId, AddressInfo& info)
{
    Statement st(m_sqlite, sql::kStopById);
    st.Bind(1, stopId);
    if (!st.Step())
        return false;
    info.nearestStopName = st.Text(0);
    info.nearestStopType = st.Int(1);
    info.nearestStopId = st.Int(2);
    info.nearestStopGoid = st.Text(3);
    return true;
}

bool CDBWrapper::GetStopGoid(std::string& idText)
{
    int32_t id = 0;
    const bool valid = ParseId(idText, id);
    // Cleared before any lookup, so on every false return the caller holds an empty string rather
    // than the id it passed in.
    idText.clear();
    if (!valid)
        return false;
    Statement st(*this, sql::kStopGoid, Statement::Lookup{});
    st.Bind(1, id);
    if (!st.Step())
        return false;
    idText = st.Text(0);
    return true;
}

// Returns true even when no row matches; stop is then left exactly as the caller passed it.
bool CDBWrapper::GetStopBrief(int32_t stopId, StopInfo& stop)
{
    Statement st(*this, sql::kStopBrief, Statement::Lookup{});
    st.Bind(1, stopId);
    if (st.Step())
    {
        stop.id = st.Int(0);
        stop.name = st.Text(1);
        stop.type = st.Int(2);
        stop.goid = st.Text(3);
    }
    return true;
}

namespace
{
// Columns 0 to 4 must be id, name, type, route list and goid in this order for every statement
// read here; the type name is derived, not read.
template <class Statement> StopInfo ReadStop(Statement& st)
{
    StopInfo s;
    s.id = st.Int(0);
    s.name = st.Text(1);
    s.type = st.Int(2);
    s.routesText = st.Text(3);
    s.goid = st.Text(4);
    s.typeName = StopTypeName(s.type);
    return s;
}
} // namespace

bool CDBWrapper::GetStopByGoid(std::string goid, std::vector<StopInfo>& out)
{
    Statement st(m_sqlite, sql::kStopByGoid);
    st.Bind(1, goid);
    while (st.Step())
    {
        // Each stop's comma-separated route list is expanded into its routes before the stop is
        // appended.
        StopInfo s = ReadStop(st);
        GetRoutesByIdList(s.routesText, s.routes);
        out.push_back(std::move(s));
    }
    return true;
}

bool CDBWrapper::GetStopWithRoutes(int32_t stopId, std::vector<StopInfo>& out)
{
    Statement st(m_sqlite, sql::kStopWithRoutes);
    st.Bind(1, stopId);
    while (st.Step())
    {
        StopInfo s = ReadStop(st);
        GetRoutesByIdList(s.routesText, s.routes);
        out.push_back(std::move(s));
    }
    return true;
}

bool CDBWrapper::GetRouteById(int32_t routeId, RouteBrief& route)
{
    Statement st(*this, sql::kRouteById, Statement::Lookup{});
    st.Bind(1, routeId);
    if (st.Step())
    {
        route.id = st.Int(0);
        route.name = st.Text(1);
        route.type = st.Int(2);
        route.goid = st.Text(3);
        route.typeName = RouteTypeName(route.type, true);
    }
    return true;
}

bool CDBWrapper::GetRouteDirections(std::string goid, RouteInfo& route)
{
    Statement st(m_sqlite, sql::kRouteDirections);
    st.Bind(1, goid);
    // Each row overwrites the scalar fields, so the last row's id, name and goid remain. Only the
    // stop lists accumulate, split by direction.
    while (st.Step())
    {
        route.id = st.Int(0);
        route.name = st.Text(1);
        route.direction = st.Int(2);
        route.type = st.Int(3);
        route.stopsText = st.Text(4);
        // Direction 0 fills forwardStops; any other value fills backwardStops.
        GetStopsByIdList(route.stopsText, route.direction != 0 ? route.backwardStops : route.forwardStops);
        route.goid = st.Text(5);
        route.typeName = RouteTypeName(route.type, true);
    }
    return true;
}

bool CDBWrapper::GetStopsByIdList(std::string ids, std::vector<StopBrief>& out)
{
    std::vector<std::string> parts;
    SplitString(ids, ",", parts);
    // One statement serves the whole list; Reset before each bind clears the previous id's row and
    // binding.
    Statement st(m_sqlite, sql::kStopsByIdList);
    for (const std::string& part : parts)
    {
        int32_t id = 0;
        if (!ParseId(part, id))
            continue; // a damaged list loses only the entries that are not ids
        st.Reset();
        st.Bind(1, id);
        // Only the first row per id is taken. An id with no stop adds nothing, so the output keeps
        // the list's order minus unknown ids.
        if (st.Step())
        {
            StopBrief s;
            s.id = st.Int(0);
            s.name = st.Text(1);
            s.type = st.Int(2);
            s.goid = st.Text(3);
            out.push_back(std::move(s));
        }
    }
    return true;
}

bool CDBWrapper::GetRoutesByIdList(std::string ids, std::vector<RouteBrief>& out)
{
    // The list comes from dataset text: only integers reach the statement.
    std::vector<std::string> parts;
    SplitString(ids, ",", parts);
    std::string clean;
    for (const std::string& part : parts)
    {
        int32_t id = 0;
        if (ParseId(part, id))
            clean += (clean.empty() ? "" : ",") + std::to_string(id);
    }
    // Rows come in the order the query returns them, not the order of the id list.
    std::string text = sql::kRoutesByIdList;
    ReplaceAll(text, "%1%", clean);
    Statement st(m_sqlite, text);
    while (st.Step())
    {
        RouteBrief r;
        r.id = st.Int(0);
        r.name = st.Text(1);
        r.type = st.Int(2);
        r.goid = st.Text(3);
        r.typeName = RouteTypeName(r.type, false);
        out.push_back(std::move(r));
    }
    return true;
}
