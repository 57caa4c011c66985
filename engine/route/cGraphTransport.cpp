// Public-transport half of cGraph: ".ywf" decoding, the route search, the
// route display and the nearest-stop lookups.
#include "engine/route/cGraph.h"

#include <algorithm>
#include <deque>
#include <cmath>
#include <climits>

#include "engine/route/RouteFile.h"
#include "engine/route/RouteTexts.h"
#include "platform/base/paths.h"

namespace
{
// Sentinel cost for a ride that runs against its route or has no usable polyline; ranking sorts by
// ascending cost, so such a connection sorts behind every real ride.
constexpr float kWrongWay = 9999999.0f;
// Charged once per stop a ride passes: evaluateConnection adds stopCount times this to the travel
// time, e.g. 5 stops add 200.
constexpr float kStopTime = 40.0f;
// Speeds are distance units per second, so a 500-unit walk takes 500 / 1.3888888 = 360.
constexpr float kWalkSpeed = 1.3888888f;  // 5 km/h
constexpr float kMetroSpeed = 19.444445f; // 70 km/h
constexpr float kRideSpeed = 9.722222f;   // 35 km/h
// Sets how many rides the search may chain, and also how many visited arrays
// findPublicTransportRoutes allocates, one per depth.
constexpr int kMaxDepth = 4;
// Cap on the variants returned, applied after sorting by total time.
constexpr size_t kMaxVariants = 5;

// Sorts ids; the first id (in that order) that appears twice, null when none.
const int32_t* firstDuplicate(std::vector<int32_t>& ids)
{
    // The sort is in place, so the caller's vector comes back ordered and the result is the
    // smallest repeated id, e.g. {7,3,7,3} gives 3.
    std::sort(ids.begin(), ids.end());
    const auto it = std::adjacent_find(ids.begin(), ids.end());
    return it == ids.end() ? nullptr : &*it;
}
} // namespace

// Always a straight two-point leg; time is written through the reference, and the returned text is
// only the bracketed time.
std::string walkLeg(const cVector2& p1, const cVector2& p2, float& time, std::vector<cVector2>& points)
{
    points = {p1, p2};
    time = distance2D(p1, p2) / kWalkSpeed;
    return "(" + TruncatedText(time) + ")";
}

// Plain sum of the legs' times; an empty list gives 0.
float sumLegTimes(const std::vector<cTransportLeg>& legs)
{
    float total = 0.0f;
    for (const cTransportLeg& l : legs)
        total += l.time;
    return total;
}

// Empties the transport half, the road half, the search buffers and the grid, leaving the graph as
// it was before any load.
void cGraph::clear()
{
    stopLandmarks(); // the worker reads the road half
    selectedRoutes.clear();
    routesByKey.clear();
    stopsByKey.clear();
    routes.clear();
    stops.clear();
    m_stopRoutes.clear();
    m_stopLinks.clear();
    hasMetro = false;
    forwardNodes.clear();
    m_byIndex.clear();
    m_costs.clear();
    m_centres.clear();
    m_adjStart.clear();
    m_adj.clear();
    m_linkIds.clear();
    m_linkCosts.clear();
    m_roadPoints.clear();
    m_forwardCentres.clear();
    m_gridW = m_gridH = 0;
    m_cellStart.clear();
    m_cellItems.clear();
    m_state.clear();
    m_recordOf.clear();
    m_predStart.clear();
    m_pred.clear();
    m_search.clear();
    m_stopGroup.clear();
    m_rideJoinStart.clear();
    m_rideJoins.clear();
    m_ridesToEnd.clear();
    m_centreEstimate = sEstimate();
    roadNodes.clear();
    roadNodeCount = 0;
    twinOffset = 0;
}

// A failed read or an empty file sets m_lastError and returns false before decoding, so the
// network already loaded stays in place.
bool cGraph::loadTransport(const std::string& path)
{
    std::string bytes;
    if (!paths::ReadFile(path, bytes) || bytes.empty())
    {
        m_lastError = "cannot open or empty: " + path;
        return false;
    }
    return loadTransportFromBytes(bytes);
}

// Decodes four sections in file order: stops, routes with polylines, each route's stop list, then
// each stop's route list and links. Everything is built in local vectors and moved into the
// members only after every check passes, so a refused file leaves the previous network untouched.
// Every refusal goes through fail, which sets m_lastError and returns false.
bool cGraph::loadTransportFromBytes(std::string_view bytes)
{
    if (bytes.empty())
    {
        m_lastError = "empty public-transport network";
        return false;
    }
    auto fail = [this](const std::string& why)
    {
        m_lastError = "public-transport network refused: " + why;
        return false;
    };
    cRouteFileReader r(bytes);
    std::vector<std::unique_ptr<cStop>> newStops;
    std::vector<std::unique_ptr<cRoute>> newRoutes;
    bool metro = false;

    int32_t stopCount = 0;
    // The count is refused by readCount itself before anything is reserved with it, so a bad count
    // cannot size an allocation.
    if (!r.readCount(stopCount, 24))
        return fail("stop count beyond the data");
    // The ids, checked for duplicates by one sort once all are read.
    std::vector<int32_t> stopIds;
    stopIds.reserve(size_t(stopCount));
    for (int32_t i = 0; i < stopCount; ++i)
    {
        auto s = std::make_unique<cStop>();
        // The individual reads are not checked one by one; the single r.ok() test after the record
        // refuses the stop if any of them failed.
        r.readInt(s->id);
        r.readString(s->key);
        r.readString(s->name);
        r.readInt(s->type);
        r.readFloat(s->x);
        r.readFloat(s->y);
        if (!r.ok())
            return fail("stop " + std::to_string(i) + " truncated or its text too long");
        // Non-finite coordinates would break every distance comparison in the nearest-stop
        // searches.
        if (!std::isfinite(s->x) || !std::isfinite(s->y))
            return fail("stop " + std::to_string(s->id) + " has a position that is not a number");
        stopIds.push_back(s->id);
        if (s->type == metroStopType)
            metro = true;
        // The stop's position in the table; it is the slot used by the union-find, the visited
        // arrays and m_ridesToEnd.
        s->index = i;
        newStops.push_back(std::move(s));
    }

    if (const int32_t* d = firstDuplicate(stopIds))
        return fail("duplicate stop id " + std::to_string(*d));

    int32_t routeCount = 0;
    if (!r.readCount(routeCount, 21))
        return fail("route count beyond the data");
    std::vector<int32_t> routeIds;
    routeIds.reserve(size_t(routeCount));
    for (int32_t i = 0; i < routeCount; ++i)
    {
        auto rt = std::make_unique<cRoute>();
        int32_t m = 0;
        r.readInt(rt->id);
        r.readString(rt->key);
        r.readInt(rt->kind);
        r.readByte(rt->direction);
        r.readString(rt->name);
        if (!r.readCount(m, 8))
            return fail("route " + std::to_string(i) + " truncated or its text too long");
        rt->points.reserve(size_t(m));
        for (int32_t k = 0; k < m; ++k)
        {
            cVector2 p;
            r.readFloat(p.x);
            r.readFloat(p.y);
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return fail("route " + std::to_string(rt->id) + " has a point that is not a number");
            // Seeds the box from the first point; the min/max lines below then leave it unchanged
            // for that point.
            if (k == 0)
                rt->boxMin = rt->boxMax = p;
            rt->boxMin.x = std::min(rt->boxMin.x, p.x);
            rt->boxMin.y = std::min(rt->boxMin.y, p.y);
            rt->boxMax.x = std::max(rt->boxMax.x, p.x);
            rt->boxMax.y = std::max(rt->boxMax.y, p.y);
            rt->points.push_back(p);
        }
        // Catches a failed coordinate read inside the point loop, since those reads are not
        // checked individually.
        if (!r.ok())
            return fail("route " + std::to_string(i) + " truncated");
        routeIds.push_back(rt->id);
        newRoutes.push_back(std::move(rt));
    }
    if (const int32_t* d = firstDuplicate(routeIds))
        return fail("duplicate route id " + std::to_string(*d));

    // Route stop lists come after all routes and name stops by their position in the stop table,
    // so each index is checked against stopCount.
    for (auto& rt : newRoutes)
    {
        int32_t k = 0;
        if (!r.readCount(k, 4))
            return fail("stop list of route " + std::to_string(rt->id) + " beyond the data");
        rt->stopCount = k;
        rt->stops.reserve(size_t(k));
        for (int32_t j = 0; j < k; ++j)
        {
            int32_t idx = -1;
            r.readInt(idx);
            if (idx < 0 || idx >= stopCount)
                return fail("route " + std::to_string(rt->id) + " names stop index " + std::to_string(idx));
            // Raw pointers into newStops stay valid after the move into stops, because moving a
            // unique_ptr does not move the object it owns.
            rt->stops.push_back(newStops[size_t(idx)].get());
        }
    }
    // Each stop's route indices, in the order of its route list.
    std::vector<int32_t> stopRouteIndex;
    // The lists go into two flat arrays; each stop's views are made once
    // those are complete.
    std::vector<cRoute*> stopRoutes;
    std::vector<cStop*> stopLinks;
    // Two offsets per stop: stop i's route list starts at stopRoutes[listStarts[2i]] and its links
    // at stopLinks[listStarts[2i+1]].
    std::vector<size_t> listStarts; // routes, then links, a stop
    listStarts.reserve(newStops.size() * 2);
    for (auto& s : newStops)
    {
        int32_t n = 0;
        if (!r.readCount(n, 4))
            return fail("route list of stop " + std::to_string(s->id) + " beyond the data");
        s->routeCount = n;
        listStarts.push_back(stopRoutes.size());
        for (int32_t j = 0; j < n; ++j)
        {
            int32_t idx = -1;
            r.readInt(idx);
            if (idx < 0 || idx >= routeCount)
                return fail("stop " + std::to_string(s->id) + " names route index " + std::to_string(idx));
            stopRoutes.push_back(newRoutes[size_t(idx)].get());
            // Kept parallel to stopRoutes, so eachJoin can turn a stop's k-th route back into a
            // route slot without searching.
            stopRouteIndex.push_back(idx);
        }
        if (!r.readCount(n, 4))
            return fail("linked stops of stop " + std::to_string(s->id) + " beyond the data");
        s->linkedStopCount = n;
        listStarts.push_back(stopLinks.size());
        for (int32_t j = 0; j < n; ++j)
        {
            int32_t idx = -1;
            r.readInt(idx);
            if (idx < 0 || idx >= stopCount)
                return fail("stop " + std::to_string(s->id) + " links stop index " + std::to_string(idx));
            stopLinks.push_back(newStops[size_t(idx)].get());
        }
    }
    if (!r.ok())
        return fail("truncated");
    // The spans are made only now because push_back may reallocate the flat arrays, which would
    // leave earlier data pointers dangling.
    for (size_t i = 0; i < newStops.size(); ++i)
    {
        cStop& s = *newStops[i];
        s.routes = std::span<cRoute* const>(stopRoutes.data() + listStarts[2 * i], size_t(s.routeCount));
        s.linkedStops =
            std::span<cStop* const>(stopLinks.data() + listStarts[2 * i + 1], size_t(s.linkedStopCount));
    }

    // Accepted: replace the public-transport half.
    selectedRoutes.clear();
    routesByKey.clear();
    stopsByKey.clear();
    routes = std::move(newRoutes);
    stops = std::move(newStops);
    m_stopRoutes = std::move(stopRoutes); // the views stay: moving keeps the bytes
    m_stopLinks = std::move(stopLinks);
    hasMetro = metro;
    // Rebuilt from the new owners after the move, so every entry refers to the accepted data.
    routesByKey.assign(routes);
    stopsByKey.assign(stops);
    // Stops that no chain of rides and links can join are told apart up
    // front: a search between them cannot find a connection. A ride may
    // join two stops that list the same route, or that the route lists.
    std::vector<int32_t> parent(stops.size() + routes.size());
    for (size_t i = 0; i < parent.size(); ++i)
        parent[i] = static_cast<int32_t>(i);
    // Path halving: each step points x at its grandparent, so repeated lookups flatten the tree.
    auto root = [&parent](int32_t x)
    {
        while (parent[size_t(x)] != x)
            x = parent[size_t(x)] = parent[size_t(parent[size_t(x)])];
        return x;
    };
    // Stops and routes as one graph: a stop joins the routes it lists and
    // those that list it, and the stops linked to it either way.
    const int32_t firstRouteSlot = static_cast<int32_t>(stops.size());
    // Visits every join: route-to-stop from the route lists, stop-to-route from the stop lists,
    // and stop links. The same pair can come from both sides; unions repeat harmlessly and the
    // adjacency build removes repeats.
    auto eachJoin = [&](auto&& both)
    {
        for (size_t i = 0; i < routes.size(); ++i)
            for (const cStop* st : routes[i]->stops)
                both(st->index, firstRouteSlot + static_cast<int32_t>(i));
        size_t at = 0;
        for (const auto& st : stops)
        {
            for (size_t k = 0; k < st->routes.size(); ++k)
                both(st->index, firstRouteSlot + stopRouteIndex[at++]);
            for (const cStop* l : st->linkedStops)
                both(st->index, l->index);
        }
    };
    // Hangs a's root under b's root; joining two slots already in one group changes nothing.
    eachJoin([&](int32_t a, int32_t b) { parent[size_t(root(a))] = root(b); });
    // The same graph for countRidesToEnd.
    const size_t nodes = stops.size() + routes.size();
    // Counted, then filled in place: one array for all the joins.
    m_rideJoinStart.assign(nodes + 1, 0);
    eachJoin(
        [this](int32_t a, int32_t b)
        {
            ++m_rideJoinStart[size_t(a) + 1];
            ++m_rideJoinStart[size_t(b) + 1];
        });
    // E.g. counts [0,2,1,3] become starts [0,2,3,6].
    for (size_t i = 0; i < nodes; ++i)
        m_rideJoinStart[i + 1] += m_rideJoinStart[i];
    m_rideJoins.assign(size_t(m_rideJoinStart[nodes]), 0);
    // Write cursors, one per node, starting at each node's offset.
    std::vector<int32_t> fill(m_rideJoinStart.begin(), m_rideJoinStart.end() - 1);
    // Each join is stored in both directions, so the ride count ignores which way a route runs.
    eachJoin(
        [this, &fill](int32_t a, int32_t b)
        {
            m_rideJoins[size_t(fill[size_t(a)]++)] = b;
            m_rideJoins[size_t(fill[size_t(b)]++)] = a;
        });
    // Each node's joins sorted, without repeats, closed up.
    size_t kept = 0;
    // Each node's range is sorted and stripped of repeats, then copied down to position kept; its
    // start is rewritten first, so e.g. joins {5,3,5} become {3,5} and the arrays shrink.
    for (size_t i = 0; i < nodes; ++i)
    {
        const auto first = m_rideJoins.begin() + m_rideJoinStart[i];
        const auto last = m_rideJoins.begin() + m_rideJoinStart[i + 1];
        std::sort(first, last);
        const auto end = std::unique(first, last);
        m_rideJoinStart[i] = static_cast<int32_t>(kept);
        kept =
            size_t(std::copy(first, end, m_rideJoins.begin() + std::ptrdiff_t(kept)) - m_rideJoins.begin());
    }
    m_rideJoinStart[nodes] = static_cast<int32_t>(kept);
    m_rideJoins.resize(kept);
    // Each stop's group root: two stops share a value exactly when some chain of rides and links
    // joins them.
    m_stopGroup.resize(stops.size());
    for (size_t i = 0; i < stops.size(); ++i)
        m_stopGroup[i] = root(static_cast<int32_t>(i));
    // A successful load also clears any earlier error.
    m_lastError.clear();
    return true;
}

// Both outputs start at -1 and stay -1 when there are no stops. With metro, metro stops under 1500
// away are preferred; if neither end finds one, both ends fall back to the nearest stop of any
// type, otherwise only the end that missed does.
void cGraph::findNearestStops(const cVector2& p0, const cVector2& p1, int32_t& startIndex,
                              int32_t& endIndex) const
{
    startIndex = endIndex = -1;
    auto nearest = [this](const cVector2& p, bool metroOnly, float limit)
    {
        int32_t best = -1;
        float bestD = 0.0f;
        for (size_t i = 0; i < stops.size(); ++i)
        {
            const cStop& s = *stops[i];
            if (metroOnly && s.type != metroStopType)
                continue;
            const float d = distance2D(p.x, p.y, s.x, s.y);
            // Written as !(d < limit) so a NaN distance is also skipped.
            if (metroOnly && !(d < limit))
                continue;
            // Strict comparison: on equal distances the earlier stop is kept.
            if (best < 0 || d < bestD)
            {
                best = static_cast<int32_t>(i);
                bestD = d;
            }
        }
        return best;
    };
    if (hasMetro)
    {
        startIndex = nearest(p0, true, 1500.0f);
        endIndex = nearest(p1, true, 1500.0f);
    }
    if (!hasMetro || (startIndex < 0 && endIndex < 0))
    {
        startIndex = nearest(p0, false, 0.0f);
        endIndex = nearest(p1, false, 0.0f);
    }
    else if (startIndex < 0)
        startIndex = nearest(p0, false, 0.0f);
    else if (endIndex < 0)
        endIndex = nearest(p1, false, 0.0f);
}

// Candidates are the routes serving both stops where from's last position on the route is not
// after to's, minus routes already in usedRoutes. Every id kept is appended to usedRoutes, so
// later calls sharing that vector skip it. c.from and c.to are set even when false is returned.
bool cGraph::findDirectConnection(cStop* from, cStop* to, cConnection& c,
                                  std::vector<int32_t>& usedRoutes) const
{
    c.from = from;
    c.to = to;
    // Most pairs share no route: tell that before copying anything.
    const bool shared = std::any_of(from->routes.begin(), from->routes.end(),
                                    [&](const cRoute* r)
                                    {
                                        return std::any_of(to->routes.begin(), to->routes.end(),
                                                           [&](const cRoute* q) { return q->id == r->id; });
                                    });
    if (!shared)
        return false;
    std::vector<cRoute*> cand(from->routes.begin(), from->routes.end());
    // Erasing from the back keeps the indices still to be visited valid.
    for (size_t i = cand.size(); i-- > 0;)
    {
        const bool served = std::any_of(to->routes.begin(), to->routes.end(),
                                        [&](const cRoute* r) { return r->id == cand[i]->id; });
        if (!served)
            cand.erase(cand.begin() + long(i));
    }
    // Last index of s on the route, -1 when absent; on a loop A,B,C,A the position of A is 3, so A
    // to B is refused because 3 > 1.
    auto lastPos = [](const cRoute* r, const cStop* s)
    {
        for (size_t k = r->stops.size(); k-- > 0;)
            if (r->stops[k] == s)
                return long(k);
        return -1L;
    };
    for (size_t i = cand.size(); i-- > 0;)
        if (lastPos(cand[i], from) > lastPos(cand[i], to))
            cand.erase(cand.begin() + long(i));
    // Routes already used elsewhere in the same search branch are dropped, so a route is offered
    // for at most one connection per usedRoutes list.
    for (size_t i = cand.size(); i-- > 0;)
    {
        if (std::find(usedRoutes.begin(), usedRoutes.end(), cand[i]->id) != usedRoutes.end())
            cand.erase(cand.begin() + long(i));
        else
            usedRoutes.push_back(cand[i]->id);
    }
    if (cand.empty())
        return false;
    c.candidates = std::move(cand);
    return true;
}

// Direct connections are tried first between from, to and their linked stops, and returned as soon
// as any exist. Otherwise, unless depth has reached maxDepth, each route is ridden from from and
// from its linked stops to every later stop t, t to is searched one level deeper, and a successful
// subsearch becomes the continuations of the ride to t, building a tree.
std::vector<cConnection> cGraph::expandConnections(cStop* from, cStop* to, int maxDepth, int depth,
                                                   std::vector<int32_t>& usedRoutes)
{
    std::vector<cConnection> result;
    // All direct tries in this call share usedRoutes, so a route taken for one pair is not offered
    // again for another.
    auto tryDirect = [&](cStop* f, cStop* t)
    {
        cConnection c;
        if (findDirectConnection(f, t, c, usedRoutes))
            result.push_back(std::move(c));
    };
    if (from->id != to->id)
        tryDirect(from, to);
    for (cStop* l : to->linkedStops)
        if (from->id != l->id)
            tryDirect(from, l);
    for (cStop* f : from->linkedStops)
        for (cStop* l : to->linkedStops)
            if (f->id != l->id && f->id != to->id && from->id != l->id)
                tryDirect(f, l);
    for (cStop* f : from->linkedStops)
        if (f->id != to->id)
            tryDirect(f, to);
    if (!result.empty())
        return result;
    if (depth >= maxDepth)
        return result;

    // One visited array per depth, so a deeper call does not disturb the marks of the level that
    // called it; m_visited must hold maxDepth arrays sized to the stop table.
    std::vector<char>& visited = m_visited[size_t(depth)];
    auto rideOn = [&](cStop* start, int level)
    {
        for (cRoute* route : start->routes)
        {
            // Only stops after start's first position on the route are reachable by riding it.
            auto pos = std::find(route->stops.begin(), route->stops.end(), start);
            if (pos == route->stops.end())
                continue;
            for (auto it = pos + 1; it != route->stops.end(); ++it)
            {
                cStop* t = *it;
                if (visited[size_t(t->index)])
                    continue;
                // Computed lazily for to's index on the first ride; findPublicTransportRoutes
                // clears it before each search.
                if (m_ridesToEnd.empty() && transportShortcutsEnabled)
                    countRidesToEnd(to->index);
                // E.g. with maxDepth 4 at level 2 the limit is 3, so a stop needing 4 rides to the
                // end is skipped.
                if (!m_ridesToEnd.empty() && m_ridesToEnd[size_t(t->index)] > maxDepth - level + 1)
                {
                    // Too many rides from t to the end for the depth left:
                    // the search from t would find nothing.
                    visited[size_t(t->index)] = 1;
                    continue;
                }
                // A fresh list per branch: the subsearch from t fills it, and the ride start to t
                // then cannot reuse a route already taken after t.
                std::vector<int32_t> fresh;
                std::vector<cConnection> next = expandConnections(t, to, maxDepth, level, fresh);
                if (!next.empty())
                {
                    cConnection c;
                    if (findDirectConnection(start, t, c, fresh))
                    {
                        c.continuations = std::move(next);
                        result.push_back(std::move(c));
                    }
                }
                // Marked whether or not the branch succeeded, so later rides at this depth do not
                // search t again.
                visited[size_t(t->index)] = 1;
            }
        }
    };
    // At the top the levels run from maxDepth down to 1, resetting visited each time and stopping
    // at the first level with a result, so chains with fewer rides are tried first: with maxDepth
    // 4, level 4 allows one ride then a direct connection, level 1 allows four rides before it.
    // Deeper calls use only level depth + 1.
    const int first = depth == 0 ? maxDepth : depth + 1;
    for (int level = first; level >= depth + 1; --level)
    {
        if (depth == 0)
            std::fill(visited.begin(), visited.end(), 0);
        rideOn(from, level);
        if (depth == 0 && !result.empty())
            return result;
        for (cStop* f : from->linkedStops)
            rideOn(f, level);
        if (depth == 0 && !result.empty())
            return result;
    }
    return result;
}

// Picks the polyline point nearest from (first on ties) and the point nearest to (last on ties),
// widens the slice by up to one point on each side and lets trimRoutePath return the ridden
// length. Kind 3 rides at metro speed: a length of 1944.4 gives 100, other kinds 200.
float cGraph::rideTime(const cConnection& c, const cRoute& route, std::vector<cVector2>& points,
                       cRouteOption& option) const
{
    points.clear();
    option.kind = route.kind;
    const cVector2 fromPos(c.from->x, c.from->y), toPos(c.to->x, c.to->y);
    const size_t n = route.points.size();
    size_t i0 = 0, i1 = 0;
    float best0 = 0.0f, best1 = 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        const float d0 = distance2D(route.points[i], fromPos);
        const float d1 = distance2D(route.points[i], toPos);
        if (i == 0 || d0 < best0)
        {
            i0 = i;
            best0 = d0;
        }
        if (i == 0 || d1 <= best1)
        {
            i1 = i;
            best1 = d1;
        }
    }
    // The end lies before the start on this polyline; points is already empty here.
    if (i1 < i0)
        return kWrongWay;
    if (i0 > 0)
        --i0;
    // The end widens only when at least two points follow it.
    if (i1 + 2 < n)
        ++i1;
    points.assign(route.points.begin() + long(i0), route.points.begin() + long(i1) + 1);
    const float length = trimRoutePath(points, fromPos, toPos);
    return route.kind == 3 ? length / kMetroSpeed : length / kRideSpeed;
}

// For each candidate with a polyline, the ride time is computed and the stops from c.from through
// c.to are collected, giving cost = stops * 40 + time, e.g. 6 stops and 300 give 540. Options with
// identical stop sequences merge into one; the cheapest option, first on ties, sets c's points,
// caption and kind, and its cost is returned.
float cGraph::evaluateConnection(cConnection& c) const
{
    std::vector<cRouteOption> options;
    for (const cRoute* route : c.candidates)
    {
        // A polyline of fewer than two points cannot carry a ride.
        if (route->points.size() < 2)
            continue;
        cRouteOption opt;
        opt.idText = std::to_string(route->id);
        opt.caption = opt.idText;
        const float time = rideTime(c, *route, opt.points, opt);
        bool collecting = false;
        // Collection starts at the first c.from and ends at the first c.to; if c.to comes first,
        // the loop ends there with nothing collected.
        for (cStop* s : route->stops)
        {
            if (!collecting && s == c.from)
                collecting = true;
            if (s == c.to)
            {
                if (collecting)
                    opt.stops.push_back(s);
                break;
            }
            if (collecting)
                opt.stops.push_back(s);
        }
        opt.stopCount = static_cast<int32_t>(opt.stops.size());
        opt.cost = float(opt.stopCount) * kStopTime + time;
        auto same = std::find_if(options.begin(), options.end(),
                                 [&](const cRouteOption& o)
                                 { return o.stopCount == opt.stopCount && o.stops == opt.stops; });
        if (same != options.end())
        {
            // A merged route only prefixes its id to the caption; the option keeps the cost
            // computed for the first route.
            same->caption = opt.idText + "," + same->caption;
            continue;
        }
        // The caption becomes the route ids followed by the cost and the stop count in brackets.
        opt.caption += "(" + TruncatedText(opt.cost) + "," + std::to_string(opt.stopCount) + ")";
        options.push_back(std::move(opt));
    }
    if (options.empty())
    {
        // Every candidate lacked a usable polyline: such a ride must lose
        // against any real one rather than win with a time of nothing.
        c.points.clear();
        c.kind = c.candidates.empty() ? 0 : c.candidates.front()->kind;
        c.caption = c.candidates.empty() ? std::string() : std::to_string(c.candidates.front()->id);
        return kWrongWay;
    }
    std::stable_sort(options.begin(), options.end(),
                     [](const cRouteOption& a, const cRouteOption& b) { return a.cost < b.cost; });
    c.points = options.front().points;
    c.caption = options.front().caption;
    c.kind = options.front().kind;
    return options.front().cost;
}

// Children are ranked before their parent, and every level of the tree is sorted by ascending
// cost. A connection's cost is its own ride only, not including its continuations; the cheapest
// cost is returned, or 0 for an empty list.
float cGraph::rankConnections(std::vector<cConnection>& list) const
{
    for (cConnection& c : list)
    {
        if (!c.continuations.empty())
            rankConnections(c.continuations);
        c.cost = evaluateConnection(c);
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const cConnection& a, const cConnection& b) { return a.cost < b.cost; });
    return list.empty() ? 0.0f : list.front().cost;
}

// A leg is added only between two metro stops (kind -3) or when the walk takes longer than
// walkLegThreshold (kind -1); shorter walks are dropped and false is returned. A null end shows c0
// or c1 in the caption instead of a stop id.
bool cGraph::appendWalk(std::vector<cTransportLeg>& legs, const cStop* from, const cVector2& fromPos,
                        const cStop* to, const cVector2& toPos, const std::string& c0,
                        const std::string& c1) const
{
    cTransportLeg leg;
    const std::string text = walkLeg(fromPos, toPos, leg.time, leg.points);
    leg.from = from;
    leg.to = to;
    if (from && to && from->type == metroStopType && to->type == metroStopType)
        leg.kind = -3;
    else if (leg.time > float(walkLegThreshold))
        leg.kind = -1;
    else
        return false;
    leg.caption =
        "[" + (from ? std::to_string(from->id) : c0) + "," + (to ? std::to_string(to->id) : c1) + "]" + text;
    legs.push_back(std::move(leg));
    return true;
}

// Walks the ranked tree depth first, with chain holding the legs of the current path. Each leaf
// becomes one variant: chain, a walk to the leaf ride if needed, the ride, then the walk to p1.
void cGraph::buildVariants(const cVector2& p0, const cVector2& p1, std::vector<cTransportLeg>& chain,
                           std::vector<cTransportVariant>& variants, const std::vector<cConnection>& list,
                           const std::string& c0, const std::string& c1) const
{
    auto ride = [](const cConnection& k)
    {
        cTransportLeg leg;
        leg.kind = k.kind;
        leg.from = k.from;
        leg.to = k.to;
        leg.time = k.cost;
        leg.points = k.points;
        leg.caption = "[" + std::to_string(k.from->id) + "," + std::to_string(k.to->id) + "]" + k.caption;
        return leg;
    };
    auto pos = [](const cStop* s) { return cVector2(s->x, s->y); };
    for (const cConnection& k : list)
    {
        if (!k.continuations.empty())
        {
            const cStop* last = chain.empty() ? nullptr : chain.back().to;
            // walked records whether appendWalk really added a leg, so exactly the legs pushed
            // here are popped before the next sibling.
            const bool walked = appendWalk(chain, last, last ? pos(last) : p0, k.from, pos(k.from), c0, c1);
            chain.push_back(ride(k));
            buildVariants(p0, p1, chain, variants, k.continuations, c0, c1);
            chain.pop_back();
            if (walked)
                chain.pop_back();
            continue;
        }
        cTransportVariant v;
        v.legs = chain;
        if (chain.empty())
            appendWalk(v.legs, nullptr, p0, k.from, pos(k.from), c0, c1);
        else if (chain.back().to != k.from)
            appendWalk(v.legs, chain.back().to, pos(chain.back().to), k.from, pos(k.from), c0, c1);
        v.legs.push_back(ride(k));
        appendWalk(v.legs, k.to, pos(k.to), nullptr, p1, c0, c1);
        // Ride legs carry k.cost, so the total includes the per-stop time as well as walks.
        v.total = sumLegTimes(v.legs);
        variants.push_back(std::move(v));
    }
}

// A 0-1 breadth-first search over the join graph: zero-cost steps go to the front of the deque and
// one-cost steps to the back, so nodes come out in distance order. The distance covers both stops
// and routes; nodes that cannot be reached keep INT32_MAX / 2, large enough to fail every depth
// test, with room to add one without overflow.
void cGraph::countRidesToEnd(int32_t end)
{
    // Fewest routes on any chain from each stop to the end, links free and
    // directions ignored: never more than the search needs, so a stop
    // beyond the depth left cannot lead to the end.
    const int32_t stopCount = static_cast<int32_t>(stops.size());
    std::vector<int32_t>& dist = m_ridesToEnd;
    dist.assign(m_rideJoinStart.size() - 1, INT32_MAX / 2);
    std::deque<int32_t> queue;
    dist[size_t(end)] = 0;
    queue.push_back(end);
    while (!queue.empty())
    {
        const int32_t x = queue.front();
        queue.pop_front();
        for (int32_t k = m_rideJoinStart[size_t(x)]; k < m_rideJoinStart[size_t(x) + 1]; ++k)
        {
            const int32_t y = m_rideJoins[size_t(k)];
            // Boarding a route costs one ride; leaving it or a link costs none.
            const int32_t d = dist[size_t(x)] + (x < stopCount && y >= stopCount ? 1 : 0);
            if (d < dist[size_t(y)])
            {
                dist[size_t(y)] = d;
                if (d == dist[size_t(x)])
                    queue.push_front(y);
                else
                    queue.push_back(y);
            }
        }
    }
}

// Under 1000 apart a single walking variant is returned. Otherwise the nearest stops are found,
// pairs in different groups are refused when shortcuts are enabled, and the search tree is built,
// ranked and flattened into variants. The variants are sorted by total time, at most five are
// kept, and false means no stop or no connection was found.
bool cGraph::findPublicTransportRoutes(std::vector<cTransportVariant>& variants, float sx, float sy, float ex,
                                       float ey, const std::string& startText, const std::string& endText)
{
    variants.clear();
    const cVector2 p0(sx, sy), p1(ex, ey);
    const float d = distance2D(p0, p1);
    if (d < 1000.0f)
    {
        // The short walk reports the straight distance itself as its time.
        cTransportVariant v;
        cTransportLeg leg;
        leg.kind = -1;
        leg.points = {p0, p1};
        leg.time = d;
        leg.caption = "[" + startText + "," + endText + "](" + TruncatedText(d) + ")";
        v.legs.push_back(std::move(leg));
        v.total = d;
        variants.push_back(std::move(v));
        return true;
    }
    int32_t si = -1, ei = -1;
    findNearestStops(p0, p1, si, ei);
    if (si < 0 || ei < 0)
        return false;
    if (transportShortcutsEnabled && m_stopGroup[size_t(si)] != m_stopGroup[size_t(ei)])
        return false;     // no line or link joins them
    m_ridesToEnd.clear(); // counted when the search first rides
    // Fresh visited arrays for every depth, released once the tree is built.
    m_visited.assign(kMaxDepth, std::vector<char>(stops.size(), 0));
    std::vector<int32_t> used;
    std::vector<cConnection> tree =
        expandConnections(stops[size_t(si)].get(), stops[size_t(ei)].get(), kMaxDepth, 0, used);
    m_visited.clear();
    if (tree.empty())
        return false;
    rankConnections(tree);
    std::vector<cTransportLeg> chain;
    buildVariants(p0, p1, chain, variants, tree, startText, endText);
    std::stable_sort(variants.begin(), variants.end(),
                     [](const cTransportVariant& a, const cTransportVariant& b)
                     { return a.total < b.total; });
    if (variants.size() > kMaxVariants)
        variants.resize(kMaxVariants);
    return true;
}

// Selects every route with the key, but adds only the first route's stop keys, each key once, to
// the caller's list. The camera centres on the negated centre of the routes' combined box and zoom
// is the larger box-to-view ratio: a 2000 by 1000 box in an 800 by 600 view gives max(2.5, 1.667)
// = 2.5. Without any points, camera and zoom are left unchanged.
void cGraph::showRoute(const std::string& key, float& cameraX, float& cameraY, double& zoom, int32_t width,
                       int32_t height, std::vector<std::string>& stopKeys)
{
    selectedRoutes.clear();
    cVector2 lo, hi;
    bool havePoints = false;
    auto range = routesByKey.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
    {
        cRoute* rt = it->second;
        if (selectedRoutes.empty())
            for (const cStop* s : rt->stops)
                if (std::find(stopKeys.begin(), stopKeys.end(), s->key) == stopKeys.end())
                    stopKeys.push_back(s->key);
        // A line without a polyline has no box to fit.
        if (!rt->points.empty())
        {
            if (!havePoints)
            {
                lo = rt->boxMin;
                hi = rt->boxMax;
                havePoints = true;
            }
            else
            {
                lo.x = std::min(lo.x, rt->boxMin.x);
                lo.y = std::min(lo.y, rt->boxMin.y);
                hi.x = std::max(hi.x, rt->boxMax.x);
                hi.y = std::max(hi.y, rt->boxMax.y);
            }
        }
        selectedRoutes.push_back(rt);
    }
    if (!havePoints)
        return;
    cameraX = -((hi.x - lo.x) / 2.0f + lo.x);
    cameraY = -((hi.y - lo.y) / 2.0f + lo.y);
    // A line of one point has no extent: centre on it and keep the zoom.
    const double fit =
        width > 0 && height > 0 ? std::max(double(hi.x - lo.x) / width, double(hi.y - lo.y) / height) : 0.0;
    if (fit > 0.0 && std::isfinite(fit))
        zoom = fit;
}

// White 4-wide outlines come first, so the 2-wide coloured lines drawn after them lie on top; a
// nonzero direction turns the line red. Strokes hold the addresses of the routes' point vectors,
// so they must not be kept past the next load or clear.
std::vector<sRouteStroke> cGraph::selectedRouteStrokes() const
{
    std::vector<sRouteStroke> out;
    for (const cRoute* rt : selectedRoutes)
        out.push_back({&rt->points, {255, 255, 255, 255}, 4.0f});
    for (const cRoute* rt : selectedRoutes)
    {
        sRouteStroke s{&rt->points, {51, 38, 133, 255}, 2.0f};
        if (rt->direction)
        {
            s.rgba[0] = 255;
            s.rgba[1] = 77;
            s.rgba[2] = 77;
        }
        out.push_back(s);
    }
    return out;
}

// With metro, only metro stops are considered; no stop in range, or none beyond nearestStopLimit's
// bound, gives -1. On equal distances the earlier stop wins.
int32_t cGraph::nearestStopId(float x, float y) const
{
    const cStop* best = nullptr;
    float bestD = 0.0f;
    for (const auto& s : stops)
    {
        if (hasMetro && s->type != metroStopType)
            continue;
        const float d = distance2D(x, y, s->x, s->y);
        if (!best || d < bestD)
        {
            best = s.get();
            bestD = d;
        }
    }
    if (!best || bestD > float(nearestStopLimit))
        return -1;
    return best->id;
}

// Several stops can share a key; the one nearest (x, y) wins, and an unknown key gives -1.
int32_t cGraph::stopIdByKey(const std::string& key, float x, float y) const
{
    const cStop* best = nullptr;
    float bestD = 0.0f;
    auto range = stopsByKey.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
    {
        const float d = distance2D(x, y, it->second->x, it->second->y);
        if (!best || d < bestD)
        {
            best = it->second;
            bestD = d;
        }
    }
    return best ? best->id : -1;
}
