// Road half of cGraph: ".ywg" decoding and the road route search.
#include "engine/route/cGraph.h"

#include <algorithm>
#include <ctime>
#include <climits>
#include <cstring>
#include <cstddef>
#include <queue>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <sys/resource.h>
#include <unistd.h>

#include "engine/route/RouteFile.h"
#include "platform/base/paths.h"

namespace
{
// The system's millisecond tick counter. The coarse clock is read before
// every neighbour, so it must be cheap; its few milliseconds of resolution
// are nothing against a limit of seconds.
uint32_t steadyTicks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<uint32_t>(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

bool finite(float v)
{
    return std::isfinite(v);
}

// Costs of the search grow to about this much at most; a record whose f
// reaches it is never expanded.
constexpr float kCostCeiling = 1.0e9f;
} // namespace

const int32_t walkLegThreshold = static_cast<int32_t>(60.0f / 1.3888888f);

bool pointsNearlyEqual(const cVector2& p, const cVector2& q, float tolerance)
{
    return std::fabs(p.x - q.x) < tolerance && std::fabs(p.y - q.y) < tolerance;
}

bool projectPointOnSegment(const cVector2& p0, const cVector2& p1, const cVector2& q, cVector2& foot)
{
    foot = p0;
    const float len = distance2D(p0, p1);
    if (len == 0.0f)
        return true;
    const float ux = (p1.x - p0.x) / len;
    const float uy = (p1.y - p0.y) / len;
    const float dot = (q.x - p0.x) * ux + (q.y - p0.y) * uy;
    foot = cVector2(p0.x + dot * ux, p0.y + dot * uy);
    float t;
    if (p1.x != p0.x)
        t = (foot.x - p0.x) / (p1.x - p0.x);
    else
        t = (foot.y - p0.y) / (p1.y - p0.y);
    return t >= 0.0f && t <= 1.0f;
}

cGraph::cGraph() : m_clock(steadyTicks) {}

cGraph::~cGraph()
{
    clear();
}

void cGraph::setClock(Clock clock)
{
    m_defaultClock = !clock;
    m_clock = clock ? std::move(clock) : Clock(steadyTicks);
}

bool cGraph::loadRoadGraph(const std::string& path)
{
    std::string bytes;
    if (!paths::ReadFile(path, bytes) || bytes.empty())
    {
        m_lastError = "cannot open or empty: " + path;
        return false;
    }
    return loadRoadGraphFromBytes(bytes);
}

bool cGraph::loadRoadGraphFromBytes(std::string_view bytes)
{
    if (bytes.empty())
    {
        m_lastError = "empty road graph";
        return false;
    }
    auto fail = [this](const std::string& why)
    {
        m_lastError = "road graph refused: " + why;
        return false;
    };
    cRouteFileReader r(bytes);
    int32_t count = 0;
    // id, cost, forward, neighbour count and point count at least.
    if (!r.readCount(count, 17))
        return fail("record count beyond the data");
    // Records in file order first, their links and points appended to flat
    // arrays; the id order and the lookups by id come from one sort.
    struct Parsed
    {
        int32_t id;
        float cost;
        bool forward;
        cVector2 centre;
        uint32_t linkStart, linkCount, pointStart, pointCount;
    };
    std::vector<Parsed> parsed;
    parsed.reserve(size_t(count));
    // Every record has at least one point: the bytes left bound the rest.
    std::vector<int32_t> rawIds;
    std::vector<uint32_t> rawCosts;
    std::vector<cVector2> points;
    points.reserve(std::min<size_t>(r.left() / 8, size_t(count) * 4));
    int64_t offset = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        Parsed node{};
        uint8_t forward = 0;
        int32_t n = 0;
        r.readInt(node.id);
        r.readFloat(node.cost);
        r.readByte(forward);
        if (!r.readCount(n, 8))
            return fail("record " + std::to_string(i) + ": neighbour count beyond the data");
        node.forward = forward != 0;
        node.linkStart = uint32_t(rawIds.size());
        node.linkCount = uint32_t(n);
        // The count was checked against the bytes left: read in one go.
        const char* links = r.next(size_t(n) * 8);
        for (int32_t k = 0; links && k < n; ++k)
        {
            rawIds.push_back(cRouteFileReader::intAt(links + 8 * k));
            rawCosts.push_back(static_cast<uint32_t>(cRouteFileReader::intAt(links + 8 * k + 4)));
        }
        int32_t m = 0;
        if (!r.readCount(m, 8))
            return fail("record " + std::to_string(i) + ": point count beyond the data");
        if (m == 0)
            return fail("record " + std::to_string(node.id) + " has no points");
        node.pointStart = uint32_t(points.size());
        node.pointCount = uint32_t(m);
        const char* xy = r.next(size_t(m) * 8);
        if (!xy)
            return fail("truncated");
        cVector2 lo, hi;
        for (int32_t k = 0; k < m; ++k)
        {
            const cVector2 p(cRouteFileReader::floatAt(xy + 8 * k),
                             cRouteFileReader::floatAt(xy + 8 * k + 4));
            if (!finite(p.x) || !finite(p.y))
                return fail("record " + std::to_string(node.id) + " has a point that is not a number");
            if (k == 0)
                lo = hi = p;
            lo.x = std::min(lo.x, p.x);
            lo.y = std::min(lo.y, p.y);
            hi.x = std::max(hi.x, p.x);
            hi.y = std::max(hi.y, p.y);
            points.push_back(p);
        }
        if (!r.ok())
            return fail("truncated");
        if (!finite(node.cost))
            return fail("record " + std::to_string(node.id) + " has a cost that is not a number");
        node.centre = cVector2((hi.x - lo.x) / 2.0f + lo.x, (hi.y - lo.y) / 2.0f + lo.y);
        if (node.forward && node.id >= offset)
        {
            if (node.id == INT32_MAX)
                return fail("record id out of range");
            offset = int64_t(node.id) + 1;
        }
        parsed.push_back(node);
    }
    auto byId = [](const Parsed& a, const Parsed& b) { return a.id < b.id; };
    if (!std::is_sorted(parsed.begin(), parsed.end(), byId))
        std::sort(parsed.begin(), parsed.end(), byId);
    for (size_t i = 1; i < parsed.size(); ++i)
        if (parsed[i].id == parsed[i - 1].id)
            return fail("duplicate record id " + std::to_string(parsed[i].id));
    // The index of the record with an id, -1 when none has it: a table over
    // the ids' range where that range is not much larger than the count,
    // else a search in the sorted ids.
    const int64_t firstId = parsed.empty() ? 0 : parsed.front().id;
    const int64_t span = parsed.empty() ? 0 : int64_t(parsed.back().id) - firstId + 1;
    std::vector<int32_t> table;
    std::vector<int32_t> ids;
    if (span > 0 && span <= int64_t(parsed.size()) * 4 + 1024)
    {
        table.assign(size_t(span), -1);
        for (size_t i = 0; i < parsed.size(); ++i)
            table[size_t(parsed[i].id - firstId)] = static_cast<int32_t>(i);
    }
    else
    {
        ids.resize(parsed.size());
        for (size_t i = 0; i < parsed.size(); ++i)
            ids[i] = parsed[i].id;
    }
    auto indexOf = [&](int64_t id) -> int32_t
    {
        if (parsed.empty() || id < firstId || id > parsed.back().id)
            return -1;
        if (!table.empty())
            return table[size_t(id - firstId)];
        const auto it = std::lower_bound(ids.begin(), ids.end(), id);
        return it != ids.end() && *it == id ? static_cast<int32_t>(it - ids.begin()) : -1;
    };
    // The links in index order; a neighbour id that names no record is
    // dropped with its cost, the rest of the graph stays usable.
    std::vector<int32_t> adjStart, adj, linkIds;
    std::vector<uint32_t> linkCosts;
    adjStart.reserve(parsed.size() + 1);
    adjStart.push_back(0);
    adj.reserve(rawIds.size());
    linkIds.reserve(rawIds.size());
    linkCosts.reserve(rawIds.size());
    std::vector<int32_t> twins(parsed.size(), -1);
    for (size_t i = 0; i < parsed.size(); ++i)
    {
        const Parsed& p = parsed[i];
        for (uint32_t k = p.linkStart; k < p.linkStart + p.linkCount; ++k)
        {
            const int32_t index = indexOf(rawIds[k]);
            if (index < 0)
                continue;
            adj.push_back(index);
            linkIds.push_back(rawIds[k]);
            linkCosts.push_back(rawCosts[k]);
        }
        adjStart.push_back(static_cast<int32_t>(adj.size()));
        const int64_t twinId = int64_t(p.id) + offset;
        if (p.forward && twinId <= INT32_MAX)
            twins[i] = indexOf(twinId);
    }
    rawIds = {};
    rawCosts = {};

    // Accepted: replace the road half. The records' views are made once the
    // arrays they point into are in place (moving a vector keeps its bytes).
    stopLandmarks();
    twinOffset = static_cast<int32_t>(offset);
    m_adjStart = std::move(adjStart);
    m_adj = std::move(adj);
    m_linkIds = std::move(linkIds);
    m_linkCosts = std::move(linkCosts);
    m_roadPoints = std::move(points);
    roadNodes.clear();
    roadNodes.resize(parsed.size());
    forwardNodes.clear();
    m_byIndex.clear();
    m_byIndex.reserve(parsed.size());
    m_costs.clear();
    m_centres.clear();
    m_costs.reserve(parsed.size());
    m_centres.reserve(parsed.size());
    for (size_t i = 0; i < parsed.size(); ++i)
    {
        const Parsed& p = parsed[i];
        cRoadNode& node = roadNodes[i];
        node.id = p.id;
        node.cost = p.cost;
        node.forward = p.forward;
        node.centre = p.centre;
        node.points = std::span<const cVector2>(m_roadPoints.data() + p.pointStart, p.pointCount);
        const size_t a = size_t(m_adjStart[i]), b = size_t(m_adjStart[i + 1]);
        node.neighbourCount = static_cast<int32_t>(b - a);
        node.neighbourIds = std::span<const int32_t>(m_linkIds.data() + a, b - a);
        node.neighbourCosts = std::span<const uint32_t>(m_linkCosts.data() + a, b - a);
        node.neighbours = std::span<const int32_t>(m_adj.data() + a, b - a);
        node.index = static_cast<int32_t>(i);
        node.twin = twins[i];
        m_byIndex.push_back(&node);
        if (node.forward)
            forwardNodes.push_back(&node);
        m_costs.push_back(node.cost);
        m_centres.push_back(node.centre);
    }
    m_forwardCentres.clear();
    m_forwardCentres.reserve(forwardNodes.size());
    for (const cRoadNode* node : forwardNodes)
        m_forwardCentres.push_back(node->centre);
    buildForwardGrid();
    m_state.clear();
    m_recordOf.clear();
    roadNodeCount = static_cast<int32_t>(roadNodes.size());
    heuristicThreshold = roadNodeCount < 70000 ? 20000.0f : 5000.0f;
    prepareDirectedSearch();
    m_lastError.clear();
    return true;
}

const cRoadNode* cGraph::roadNodeById(int32_t id) const
{
    const auto it = std::lower_bound(roadNodes.begin(), roadNodes.end(), id,
                                     [](const cRoadNode& n, int32_t v) { return n.id < v; });
    return it != roadNodes.end() && it->id == id ? &*it : nullptr;
}

void cGraph::buildForwardGrid()
{
    m_gridW = m_gridH = 0;
    m_cellStart.clear();
    m_cellItems.clear();
    const size_t n = m_forwardCentres.size();
    if (n < 64)
        return; // a scan is as quick
    double x0 = m_forwardCentres[0].x, y0 = m_forwardCentres[0].y, x1 = x0, y1 = y0;
    for (const cVector2& c : m_forwardCentres)
    {
        x0 = std::min(x0, double(c.x));
        y0 = std::min(y0, double(c.y));
        x1 = std::max(x1, double(c.x));
        y1 = std::max(y1, double(c.y));
    }
    // About two centres a cell, at most 4096 cells a side.
    const double w = std::max(x1 - x0, 1.0), h = std::max(y1 - y0, 1.0);
    const double side = std::max(std::sqrt(w * h / (double(n) / 2.0)), std::max(w, h) / 4096.0);
    m_gridX = x0;
    m_gridY = y0;
    m_gridSide = side;
    m_gridW = std::min(4096, int32_t(w / side) + 1);
    m_gridH = std::min(4096, int32_t(h / side) + 1);
    auto cellOf = [&](const cVector2& c)
    {
        const int32_t cx = std::clamp(int32_t((c.x - x0) / side), 0, m_gridW - 1);
        const int32_t cy = std::clamp(int32_t((c.y - y0) / side), 0, m_gridH - 1);
        return size_t(cy) * size_t(m_gridW) + size_t(cx);
    };
    m_cellStart.assign(size_t(m_gridW) * size_t(m_gridH) + 1, 0);
    for (const cVector2& c : m_forwardCentres)
        ++m_cellStart[cellOf(c) + 1];
    for (size_t i = 1; i < m_cellStart.size(); ++i)
        m_cellStart[i] += m_cellStart[i - 1];
    m_cellItems.assign(n, 0);
    std::vector<int32_t> fill(m_cellStart.begin(), m_cellStart.end() - 1);
    for (size_t i = 0; i < n; ++i)
        m_cellItems[size_t(fill[cellOf(m_forwardCentres[i])]++)] = static_cast<int32_t>(i);
}

const cRoadNode* cGraph::nearestForward(const cVector2& p) const
{
    if (m_gridW > 0 && std::isfinite(p.x) && std::isfinite(p.y))
    {
        // Rings of cells around p's cell, until no centre outside them can
        // be as near as the best one: the nearest centre, ties to the
        // earlier record, as the scan below finds it.
        const double side = m_gridSide;
        const int32_t cx = std::clamp(int32_t(std::floor((p.x - m_gridX) / side)), 0, m_gridW - 1);
        const int32_t cy = std::clamp(int32_t(std::floor((p.y - m_gridY) / side)), 0, m_gridH - 1);
        int32_t best = -1;
        float bestD = 0.0f;
        for (int32_t r = 0;; ++r)
        {
            const int32_t xa = cx - r, xb = cx + r, ya = cy - r, yb = cy + r;
            for (int32_t y = std::max(ya, 0); y <= std::min(yb, m_gridH - 1); ++y)
            {
                const bool edgeRow = y == ya || y == yb;
                for (int32_t x = std::max(xa, 0); x <= std::min(xb, m_gridW - 1);
                     x += edgeRow || x == xb ? 1 : std::max(1, xb - x))
                {
                    const size_t c = size_t(y) * size_t(m_gridW) + size_t(x);
                    for (int32_t k = m_cellStart[c]; k < m_cellStart[c + 1]; ++k)
                    {
                        const int32_t i = m_cellItems[size_t(k)];
                        const float d = distance2D(p, m_forwardCentres[size_t(i)]);
                        if (best < 0 || d < bestD || (d == bestD && i < best))
                        {
                            best = i;
                            bestD = d;
                        }
                    }
                }
            }
            if (xa <= 0 && ya <= 0 && xb >= m_gridW - 1 && yb >= m_gridH - 1)
                break; // every cell seen
            // Nearest a centre outside the rings can be (cells are half-open
            // below, so a centre on a cell's far edge belongs to the next).
            double outside = INFINITY;
            if (xa > 0)
                outside = std::min(outside, p.x - (m_gridX + xa * side));
            if (xb < m_gridW - 1)
                outside = std::min(outside, m_gridX + (xb + 1) * side - p.x);
            if (ya > 0)
                outside = std::min(outside, p.y - (m_gridY + ya * side));
            if (yb < m_gridH - 1)
                outside = std::min(outside, m_gridY + (yb + 1) * side - p.y);
            if (best >= 0 && double(bestD) < outside * (1.0 - 1e-5) - 1e-6 * side)
                break;
        }
        return forwardNodes[size_t(best)];
    }
    const cRoadNode* best = nullptr;
    float bestD = -1.0f;
    for (size_t i = 0; i < m_forwardCentres.size(); ++i)
    {
        const float d = distance2D(p, m_forwardCentres[i]);
        if (bestD < 0.0f || d < bestD)
        {
            best = forwardNodes[i];
            bestD = d;
        }
    }
    return best;
}

const cRoadNode* cGraph::orientStart(const cRoadNode* s, const cVector2& toward) const
{
    if (!s || s->twin < 0)
        return s;
    const float d0 = distance2D(s->points.front(), toward);
    const float dn = distance2D(s->points.back(), toward);
    return dn > d0 ? m_byIndex[size_t(s->twin)] : s;
}

const cRoadNode* cGraph::orientEnd(const cRoadNode* e, const cVector2& from) const
{
    if (!e || e->twin < 0)
        return e;
    const float d0 = distance2D(e->points.front(), from);
    const float dn = distance2D(e->points.back(), from);
    return dn < d0 ? m_byIndex[size_t(e->twin)] : e;
}

void cGraph::snapEnds(const cVector2& start, const cVector2& end, const cRoadNode*& s,
                      const cRoadNode*& e) const
{
    s = nearestForward(start);
    e = nearestForward(end);
    if (s == e)
        return;
    s = orientStart(s, end);
    e = orientEnd(e, start);
}

void cGraph::removeNearDuplicates(std::vector<cVector2>& points)
{
    // A point goes when the one after it is nearly equal: of a run of such
    // points the last stays. One pass, kept points moved down in place.
    size_t kept = 0;
    for (size_t i = 0; i < points.size(); ++i)
        if (i + 1 == points.size() || !pointsNearlyEqual(points[i], points[i + 1], 0.01f))
            points[kept++] = points[i];
    points.resize(kept);
}

namespace
{
// Cuts points at the projections of a and b and returns the length along
// them. The road search passes its points from the end back (reverseFirst)
// and may scan once more the other way round (retry); the ride of a
// public-transport leg does neither.
float trimPoints(std::vector<cVector2>& points, const cVector2& a, const cVector2& b, bool reverseFirst,
                 bool retry)
{
    if (reverseFirst)
        std::reverse(points.begin(), points.end());
    const int n = static_cast<int>(points.size());
    struct Pick
    {
        int index = -1;
        cVector2 at;
        float best = 0.0f;
    };
    Pick pa, pb;
    auto scan = [&](bool strictB)
    {
        pa = Pick();
        pb = Pick();
        for (int i = 0; i < n; ++i)
        {
            for (int which = 0; which < 2; ++which)
            {
                const cVector2& q = which == 0 ? a : b;
                cVector2 cand = points[size_t(i)];
                cVector2 foot;
                if (i < n - 1 && projectPointOnSegment(points[size_t(i)], points[size_t(i) + 1], q, foot))
                    cand = foot;
                const float d = distance2D(cand, q);
                Pick& p = which == 0 ? pa : pb;
                bool take;
                if (p.index < 0)
                    take = true;
                else if (which == 0 || strictB)
                    take = d < p.best;
                else
                    take = d - p.best < 0.0001f;
                if (take)
                {
                    p.index = i;
                    p.at = cand;
                    p.best = d;
                }
            }
        }
    };
    scan(false);
    if (retry && pb.index < pa.index)
    {
        std::reverse(points.begin(), points.end());
        scan(true);
    }
    const bool aTook = pa.index >= 0;
    const bool bTook = pb.index >= 0;
    const int ia = aTook ? pa.index : 0;
    const int ib = bTook ? pb.index : n - 1;
    points.resize(size_t(std::max(ib + 1, 0)));
    if (int(points.size()) >= ia + 1)
        points.erase(points.begin(), points.begin() + ia + 1);
    if (aTook)
        points.insert(points.begin(), pa.at);
    if (bTook)
        points.push_back(pb.at);
    float length = 0.0f;
    for (size_t i = 1; i < points.size(); ++i)
        length += distance2D(points[i - 1], points[i]);
    return length;
}
} // namespace

float cGraph::trimPath(std::vector<cVector2>& points, const cVector2& a, const cVector2& b, bool loop) const
{
    return trimPoints(points, a, b, true, !loop);
}

float cGraph::trimRoutePath(std::vector<cVector2>& points, const cVector2& a, const cVector2& b) const
{
    return trimPoints(points, a, b, false, false);
}

namespace
{
enum : uint8_t
{
    kNone,
    kOpen,
    kClosed
};

// Reads the millisecond clock for the time limit. The coarse system clock
// only moves every few milliseconds, so reading it before every 32nd
// neighbour sees the same values as reading it before each; an injected
// clock is read before each.
struct TickReader
{
    const cGraph::Clock& clock;
    bool coarse;
    uint32_t last;
    unsigned since = 0;
    uint32_t operator()()
    {
        if (!coarse)
            return clock();
        if (since++ % 32 == 0)
            last = steadyTicks();
        return last;
    }
};
} // namespace

// Bounds of an estimate whose every link keeps at least `slack`.
cGraph::sEstimate cGraph::estimateWithSlack(double slack, double weakSlack, double extent)
{
    sEstimate est;
    // Below the bound one float rounding is at most a 32nd of the slack.
    const double ulpsBelowSlack = 524288.0; // 2^19
    est.ok = slack > 0.0;
    est.exactBound = est.ok ? std::min(1.0e8, slack * ulpsBelowSlack) : 0.0;
    // The weak heuristic's own rounding grows with the distances it measures
    // (at most about the map's extent): it must stay inside the slack too.
    est.weakOk =
        est.ok && weakSlack > 0.0 && 3.0 * extent / 50.0 / 1048576.0 < std::min(slack, weakSlack) / 8;
    if (est.weakOk)
        est.weakExactBound = std::min(est.exactBound, weakSlack * ulpsBelowSlack);
    return est;
}

void cGraph::prepareDirectedSearch()
{
    const size_t count = m_byIndex.size();
    m_predStart.assign(count + 1, 0);
    for (int32_t v : m_adj)
        ++m_predStart[size_t(v) + 1];
    for (size_t i = 0; i < count; ++i)
        m_predStart[i + 1] += m_predStart[i];
    m_pred.assign(m_adj.size(), 0);
    std::vector<int32_t> fill(m_predStart.begin(), m_predStart.end() - 1);
    for (size_t u = 0; u < count; ++u)
        for (int32_t k = m_adjStart[u]; k < m_adjStart[u + 1]; ++k)
            m_pred[size_t(fill[size_t(m_adj[size_t(k)])]++)] = static_cast<int32_t>(u);
    m_search.resize(count);
    for (size_t i = 0; i < count; ++i)
        m_search[i] = {m_centres[i], m_costs[i], 0.0f};

    // The estimate scale is the smallest cost per unit of straight distance
    // over all links, lowered a little so that every link keeps a positive
    // slack: the estimate then never drops by more than a link costs, minus
    // that slack, and float rounding below m_exactBound stays inside it.
    m_centreEstimate = sEstimate();
    bool costsOk = count > 0;
    for (float c : m_costs)
        costsOk = costsOk && std::isfinite(c) && c > 0.0f;
    auto dist = [this](size_t u, size_t v)
    {
        const double dx = double(m_centres[u].x) - m_centres[v].x,
                     dy = double(m_centres[u].y) - m_centres[v].y;
        return std::sqrt(dx * dx + dy * dy);
    };
    double scale = INFINITY, extent = 0.0;
    for (size_t u = 0; u < count && costsOk; ++u)
    {
        extent = std::max({extent, std::fabs(double(m_centres[u].x)), std::fabs(double(m_centres[u].y))});
        for (int32_t k = m_adjStart[u]; k < m_adjStart[u + 1]; ++k)
            if (const double d = dist(u, size_t(m_adj[size_t(k)])); d > 0.0)
                scale = std::min(scale, double(m_costs[size_t(m_adj[size_t(k)])]) / d);
    }
    if (!costsOk)
        return;
    m_estimateScale = std::isfinite(scale) ? scale * (1.0 - 1.0 / 256.0) : 0.0;
    double slack = INFINITY, weakSlack = INFINITY;
    for (size_t u = 0; u < count; ++u)
        for (int32_t k = m_adjStart[u]; k < m_adjStart[u + 1]; ++k)
        {
            const size_t v = size_t(m_adj[size_t(k)]);
            const double d = dist(u, v), c = m_costs[v];
            slack = std::min(slack, c - m_estimateScale * d);
            weakSlack = std::min(weakSlack, c - d / 50.0);
        }
    m_centreEstimate = estimateWithSlack(slack, weakSlack, extent);
    if (m_centreEstimate.ok)
        startLandmarks(weakSlack, extent);
}

// Landmarks go to the largest weakly joined part of the graph, each the
// record farthest (by cost from the landmarks chosen so far) from the
// others; for each, the costs from it to every record and from every record
// to it. The estimate's weight is the largest 1 - 2^-k that leaves every
// link a slack above the tables' float rounding and keeps routes of twice
// the largest table cost below the exact bound.
std::unique_ptr<cGraph::sLandmarks> cGraph::buildLandmarks(const std::vector<float>& costs,
                                                           const std::vector<int32_t>& adjStart,
                                                           const std::vector<int32_t>& adj,
                                                           const std::vector<int32_t>& predStart,
                                                           const std::vector<int32_t>& pred, double weakSlack,
                                                           double extent, const std::atomic<bool>& cancel)
{
    const size_t n = costs.size();
    if (n < 2)
        return nullptr;
    std::vector<int32_t> root(n);
    for (size_t i = 0; i < n; ++i)
        root[i] = int32_t(i);
    auto find = [&](int32_t v)
    {
        while (root[size_t(v)] != v)
            v = root[size_t(v)] = root[size_t(root[size_t(v)])];
        return v;
    };
    for (size_t u = 0; u < n; ++u)
        for (int32_t k = adjStart[u]; k < adjStart[u + 1]; ++k)
            if (const int32_t a = find(int32_t(u)), b = find(adj[size_t(k)]); a != b)
                root[size_t(std::max(a, b))] = std::min(a, b);
    std::vector<int32_t> size(n, 0);
    for (size_t i = 0; i < n; ++i)
        ++size[size_t(find(int32_t(i)))];
    const int32_t part = int32_t(std::max_element(size.begin(), size.end()) - size.begin());

    std::vector<double> dist(n);
    using Entry = std::pair<double, int32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
    auto run = [&](int32_t from, bool forward)
    {
        std::fill(dist.begin(), dist.end(), INFINITY);
        dist[size_t(from)] = 0.0;
        heap.push({0.0, from});
        while (!heap.empty())
        {
            const auto [d, u] = heap.top();
            heap.pop();
            if (d > dist[size_t(u)])
                continue;
            const std::vector<int32_t>& start = forward ? adjStart : predStart;
            const std::vector<int32_t>& next = forward ? adj : pred;
            for (int32_t k = start[size_t(u)]; k < start[size_t(u) + 1]; ++k)
            {
                const int32_t v = next[size_t(k)];
                const double nd = d + double(costs[size_t(forward ? v : u)]);
                if (nd < dist[size_t(v)])
                {
                    dist[size_t(v)] = nd;
                    heap.push({nd, v});
                }
            }
        }
    };
    // The farthest record of the part from the chosen landmarks, or -1.
    std::vector<double> nearest(n, INFINITY);
    auto farthest = [&]
    {
        int32_t best = -1;
        for (size_t v = 0; v < n; ++v)
            if (root[v] == part && std::isfinite(nearest[v]) && nearest[v] > 0.0 &&
                (best < 0 || nearest[v] > nearest[size_t(best)]))
                best = int32_t(v);
        return best;
    };
    for (size_t i = 0; i < n; ++i)
        root[i] = find(int32_t(i));
    run(part, true);
    nearest = dist;
    std::vector<int32_t> chosen;
    std::vector<std::vector<float>> from, to; // by landmark, by record
    for (int32_t next = farthest(); next >= 0 && int32_t(chosen.size()) < kLandmarks; next = farthest())
    {
        chosen.push_back(next);
        for (const bool forward : {false, true}) // the costs from it last: they pick the next one
        {
            run(next, forward);
            if (cancel.load(std::memory_order_relaxed))
                return nullptr;
            (forward ? from : to).emplace_back(dist.size());
            std::copy(dist.begin(), dist.end(), (forward ? from : to).back().begin());
        }
        for (size_t v = 0; v < n; ++v)
            nearest[v] = chosen.size() == 1 ? dist[v] : std::min(nearest[v], dist[v]);
    }
    if (chosen.empty())
        return nullptr;

    auto lm = std::make_unique<sLandmarks>();
    const size_t k = chosen.size();
    lm->count = int32_t(k);
    lm->part = std::move(root);
    lm->nodes.resize(n);
    double largest = 0.0;
    for (size_t v = 0; v < n; ++v)
    {
        sLandmarkNode& node = lm->nodes[v];
        node.cost = costs[v];
        node.g = 0.0f;
        for (size_t i = 0; i < size_t(kLandmarks); ++i)
        {
            node.from[i] = i < k ? from[i][v] : 0.0f;
            node.to[i] = i < k ? to[i][v] : 0.0f;
            for (const float c : {node.from[i], node.to[i]})
                largest = std::isfinite(c) ? std::max(largest, double(c)) : largest;
        }
        const int32_t degree = adjStart[v + 1] - adjStart[v];
        for (int32_t i = 0; i < kInlineNeighbours; ++i)
            node.next[i] = degree > kInlineNeighbours ? (i == 0 ? kManyNeighbours : -1)
                           : i < degree               ? adj[size_t(adjStart[v] + i)]
                                                      : -1;
    }
    // A table cost is off by at most 2^-24 of the largest; a difference of
    // two, its weighting and the difference between two records' estimates
    // add at most eight such errors.
    const double cheapest = *std::min_element(costs.begin(), costs.end());
    const double tableError = 8.0 * largest / 16777216.0;
    for (const bool needWeak : {true, false})
        for (int32_t bits = 12; bits >= 4; --bits)
        {
            const double share = std::ldexp(1.0, -bits);
            const sEstimate est = estimateWithSlack(cheapest * share - tableError, weakSlack, extent);
            if (est.ok && est.exactBound >= std::min(1.0e8, 2.0 * largest) && (est.weakOk || !needWeak))
            {
                lm->weight = float(1.0 - share);
                lm->est = est;
                return lm;
            }
        }
    return nullptr;
}

void cGraph::startLandmarks(double weakSlack, double extent)
{
    stopLandmarks();
    m_landmarksCancel = false;
    m_landmarkWorker = std::thread(
        [this, weakSlack, extent]
        {
            // Background work: below the loading and drawing threads.
            setpriority(PRIO_PROCESS, pid_t(gettid()), 10);
            m_landmarks = buildLandmarks(m_costs, m_adjStart, m_adj, m_predStart, m_pred, weakSlack, extent,
                                         m_landmarksCancel);
            m_landmarksReady.store(true, std::memory_order_release);
        });
}

void cGraph::stopLandmarks()
{
    m_landmarksCancel = true;
    if (m_landmarkWorker.joinable())
        m_landmarkWorker.join();
    m_landmarksReady = false;
    m_landmarks.reset();
}

void cGraph::waitForLandmarks()
{
    if (m_landmarkWorker.joinable())
        m_landmarkWorker.join();
}

int32_t cGraph::landmarkCount() const
{
    return m_landmarksReady.load(std::memory_order_acquire) && m_landmarks ? m_landmarks->count : 0;
}

cGraph::SearchEnd cGraph::plainSearch(const cRoadNode* s, const cRoadNode* e, uint32_t t0,
                                      std::vector<int32_t>& chain)
{
    // Best-first search. The open set is a heap that yields exactly the
    // record a full scan would: the lowest f, ties to the lowest id. Stale
    // entries (a record closed since, or re-costed to another f) are skipped.
    const size_t count = m_byIndex.size();
    if (m_state.size() != count)
    {
        m_state.assign(count, kNone);
        m_recordOf.assign(count, -1);
    }
    struct Reset
    {
        cGraph& g;
        ~Reset()
        {
            for (int32_t i : g.m_touched)
            {
                g.m_state[size_t(i)] = kNone;
                g.m_recordOf[size_t(i)] = -1;
            }
            g.m_touched.clear();
        }
    } reset{*this};
    std::vector<uint8_t>& state = m_state;
    std::vector<int32_t>& recordOf = m_recordOf;
    std::vector<sPathRecord>& records = m_records;
    records.clear();
    m_heap.clear();
    const std::greater<sHeapEntry> later;
    size_t openCount = 0;
    TickReader tick{m_clock, m_defaultClock, t0};

    auto cost = [&](sPathRecord& rec)
    {
        const float c = m_costs[size_t(rec.node)];
        rec.g = rec.parent < 0 ? c : c + records[size_t(rec.parent)].g;
        rec.h = useHeuristic ? distance2D(m_centres[size_t(rec.node)], searchTarget) / 50.0f : 0.0f;
        rec.f = rec.g + rec.h;
        if (std::isnan(rec.f))
            rec.f = INFINITY; // never below the ceiling, as a scan would never pick it
    };
    auto push = [&](int32_t ri)
    {
        const sPathRecord& rec = records[size_t(ri)];
        m_heap.push_back({rec.f, rec.node, ri});
        std::push_heap(m_heap.begin(), m_heap.end(), later);
    };

    records.push_back({s->index, -1, 0, 0, 0});
    cost(records[0]);
    state[size_t(s->index)] = kOpen;
    recordOf[size_t(s->index)] = 0;
    m_touched.push_back(s->index);
    ++openCount;
    push(0);

    int32_t goal = -1;
    while (goal < 0)
    {
        int32_t current = -1;
        while (!m_heap.empty())
        {
            const sHeapEntry top = m_heap.front();
            const sPathRecord& rec = records[size_t(top.record)];
            if (top.f != rec.f || state[size_t(rec.node)] != kOpen ||
                recordOf[size_t(rec.node)] != top.record)
            {
                std::pop_heap(m_heap.begin(), m_heap.end(), later);
                m_heap.pop_back();
                continue;
            }
            if (!(top.f < kCostCeiling))
                break; // nothing left below the ceiling
            std::pop_heap(m_heap.begin(), m_heap.end(), later);
            m_heap.pop_back();
            current = top.record;
            break;
        }
        if (current < 0)
            break; // no route
        const int32_t curNode = records[size_t(current)].node;
        state[size_t(curNode)] = kClosed;
        --openCount;
        ++m_expanded;

        for (int32_t k = m_adjStart[size_t(curNode)]; k < m_adjStart[size_t(curNode) + 1]; ++k)
        {
            const int32_t nb = m_adj[size_t(k)];
            if (float(uint32_t(tick() - t0)) > timeLimit)
                return SearchEnd::TimedOut;
            const bool isEnd = nb == e->index;
            if (!isEnd && state[size_t(nb)] == kClosed)
                continue;
            if (state[size_t(nb)] != kOpen)
            {
                records.push_back({nb, current, 0, 0, 0});
                const int32_t ri = static_cast<int32_t>(records.size() - 1);
                cost(records.back());
                state[size_t(nb)] = kOpen;
                recordOf[size_t(nb)] = ri;
                m_touched.push_back(nb);
                ++openCount;
                push(ri);
                if (isEnd)
                    goal = ri;
            }
            else
            {
                sPathRecord& rec = records[size_t(recordOf[size_t(nb)])];
                const float g2 = m_costs[size_t(nb)] + records[size_t(current)].g;
                if (g2 < rec.g)
                {
                    rec.parent = current;
                    cost(rec);
                    push(recordOf[size_t(nb)]);
                }
            }
        }
        if (openCount == 0)
            break;
    }
    if (goal < 0)
        return SearchEnd::NoRoute;
    chain.clear();
    for (int32_t ri = goal; ri >= 0; ri = records[size_t(ri)].parent)
        chain.push_back(records[size_t(ri)].node);
    return SearchEnd::Found;
}

// The plain search stops when it first reaches the end record E; its route
// is then fixed by three rules: E's predecessor is the one it expands first,
// the lowest (f, id); every other record keeps the predecessor that first
// gave it its lowest g, which is the lowest (g through it, f, id); costs add
// up in float in that order. This search expands records by g plus a
// consistent straight-line estimate instead, far fewer of them, until every
// record that can matter to those rules is settled with the same g, and then
// applies the rules. Where float rounding could make it differ (costs beyond
// m_exactBound) it gives up (Unsafe) and the plain search runs.
// scale times the straight distance between centres.
struct cGraph::CentreEstimate
{
    double gx, gy, scale;
    double operator()(const sSearchNode& n) const
    {
        const double dx = n.centre.x - gx, dy = n.centre.y - gy;
        return scale * std::sqrt(dx * dx + dy * dy);
    }
};

// The landmark terms that hold for one end: those whose costs to or from
// the end are known (finite); the others are masked out. A record that
// cannot reach a landmark the end reaches cannot reach the end: its
// estimate is infinite.
struct cGraph::LandmarkEstimate
{
    float weight = 0.0f;
    bool any = false;
    alignas(16) float fromEnd[8] = {}, toEnd[8] = {};
    alignas(16) uint32_t fromMask[8] = {}, toMask[8] = {};
    LandmarkEstimate(const sLandmarks& lm, int32_t end) : weight(lm.weight)
    {
        const sLandmarkNode& e = lm.nodes[size_t(end)];
        for (int32_t i = 0; i < lm.count; ++i)
        {
            if (std::isfinite(e.from[i]))
                fromEnd[i] = e.from[i], fromMask[i] = ~0u, any = true;
            if (std::isfinite(e.to[i]))
                toEnd[i] = e.to[i], toMask[i] = ~0u, any = true;
        }
    }
    double operator()(const sLandmarkNode& n) const
    {
        static_assert(sizeof(sLandmarkNode) == 64 && kLandmarks == 5);
#if defined(__SSE2__)
        // Two overlapping quads a table (landmarks 0-3 and 1-4): every read
        // stays inside the record.
        const __m128 f0 = _mm_and_ps(_mm_sub_ps(_mm_load_ps(fromEnd), _mm_loadu_ps(n.from)),
                                     _mm_load_ps(reinterpret_cast<const float*>(fromMask)));
        const __m128 f1 = _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(fromEnd + 1), _mm_loadu_ps(n.from + 1)),
                                     _mm_loadu_ps(reinterpret_cast<const float*>(fromMask + 1)));
        const __m128 t0 = _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(n.to), _mm_load_ps(toEnd)),
                                     _mm_load_ps(reinterpret_cast<const float*>(toMask)));
        const __m128 t1 = _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(n.to + 1), _mm_loadu_ps(toEnd + 1)),
                                     _mm_loadu_ps(reinterpret_cast<const float*>(toMask + 1)));
        __m128 m = _mm_max_ps(_mm_max_ps(f0, f1), _mm_max_ps(t0, t1));
        m = _mm_max_ps(m, _mm_movehl_ps(m, m));
        m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
        const float best = std::max(_mm_cvtss_f32(m), 0.0f);
#else
        float best = 0.0f;
        for (int32_t i = 0; i < kLandmarks; ++i)
        {
            if (fromMask[i])
                best = std::max(best, fromEnd[i] - n.from[i]);
            if (toMask[i])
                best = std::max(best, n.to[i] - toEnd[i]);
        }
#endif
        return double(weight * best);
    }
};

cGraph::SearchEnd cGraph::directedSearch(const cRoadNode* s, const cRoadNode* e, uint32_t t0,
                                         std::vector<int32_t>& chain)
{
    if (m_search.size() != m_byIndex.size())
        return SearchEnd::Unsafe;
    if (landmarkEstimateEnabled && m_landmarksReady.load(std::memory_order_acquire) && m_landmarks)
    {
        if (m_landmarks->part[size_t(s->index)] != m_landmarks->part[size_t(e->index)])
            return SearchEnd::NoRoute; // no chain of links joins them
        const LandmarkEstimate estimate(*m_landmarks, e->index);
        if (estimate.any)
        {
            const SearchEnd end =
                directedSearchBy(estimate, m_landmarks->est, m_landmarks->nodes.data(), s, e, t0, chain);
            if (end != SearchEnd::Unsafe)
                return end;
            m_expanded = 0;
        }
    }
    const cVector2& goal = m_search[size_t(e->index)].centre;
    const CentreEstimate estimate{goal.x, goal.y, m_estimateScale};
    return directedSearchBy(estimate, m_centreEstimate, m_search.data(), s, e, t0, chain);
}

template <class Estimate, class Node>
cGraph::SearchEnd cGraph::directedSearchBy(const Estimate& estimate, const sEstimate& est, Node* node,
                                           const cRoadNode* s, const cRoadNode* e, uint32_t t0,
                                           std::vector<int32_t>& chain)
{
    if (!est.ok || (useHeuristic && !est.weakOk))
        return SearchEnd::Unsafe;
    const double exactBound = useHeuristic ? est.weakExactBound : est.exactBound;
    const size_t count = m_byIndex.size();
    if (m_state.size() != count)
    {
        m_state.assign(count, kNone);
        m_recordOf.assign(count, -1);
    }
    struct Reset
    {
        cGraph& g;
        ~Reset()
        {
            for (int32_t i : g.m_touched)
                g.m_state[size_t(i)] = kNone;
            g.m_touched.clear();
        }
    } reset{*this};
    uint8_t* state = m_state.data();
    const cVector2* centres = m_centres.data();
    const bool weak = useHeuristic;
    const cVector2 target = searchTarget;
    auto weakF = [&](int32_t v) // f of the plain search for a settled record
    {
        const float h = weak ? distance2D(centres[v], target) / 50.0f : 0.0f;
        return node[v].g + h;
    };
    for (auto& bucket : m_buckets)
        bucket.clear();
    m_lastKey = 0;
    // Bit i set: bucket i (1 to 63) holds entries. Keys of non-negative
    // doubles share the sign bit, so bucket 64 stays empty but for NaN.
    uint64_t filled = 0;
    size_t queued = 0;
    bool fell = false; // a key below the last one taken: rounding beyond the proof
    auto bucketOf = [this](uint64_t key)
    { return key == m_lastKey ? 0 : 64 - __builtin_clzll(key ^ m_lastKey); };
    auto place = [&](const sDirectedEntry& x) __attribute__((always_inline))
    {
        const int b = bucketOf(x.key);
        m_buckets[b].push_back(x);
        filled |= b < 64 ? uint64_t(1) << b : 0;
    };
    auto push = [&](int32_t v) __attribute__((always_inline))
    {
        const double key = node[v].g + estimate(node[v]);
        if (key == INFINITY)
            return; // v cannot reach the end
        uint64_t bits;
        std::memcpy(&bits, &key, sizeof bits);
        fell = fell || bits < m_lastKey;
        place({bits, node[v].g, v});
        ++queued;
    };
    auto pop = [&]
    {
        if (m_buckets[0].empty())
        {
            // The lowest filled bucket; its least key becomes the last one
            // taken, and its entries spread over the buckets below it.
            const int i = (filled & ~uint64_t(1)) ? __builtin_ctzll(filled & ~uint64_t(1)) : 64;
            std::vector<sDirectedEntry>& from = m_buckets[i];
            uint64_t least = from.front().key;
            for (const sDirectedEntry& x : from)
                least = std::min(least, x.key);
            m_lastKey = least;
            filled &= i < 64 ? ~(uint64_t(1) << i) : ~uint64_t(0);
            for (const sDirectedEntry& x : from)
                place(x);
            from.clear();
        }
        const sDirectedEntry top = m_buckets[0].back();
        m_buckets[0].pop_back();
        --queued;
        return top;
    };
    TickReader tick{m_clock, m_defaultClock, t0};

    const int32_t end = e->index;
    const double endCost = node[end].cost;
    node[s->index].g = node[s->index].cost;
    state[s->index] = kOpen;
    m_touched.push_back(s->index);
    push(s->index);
    int32_t best = -1; // E's predecessor so far
    float bestF = 0.0f;
    double bound = INFINITY;
    while (queued > 0)
    {
        if (fell)
            return SearchEnd::Unsafe;
        const sDirectedEntry top = pop();
        const int32_t u = top.node;
        if (!m_buckets[0].empty()) // the record expanded next, most likely
            __builtin_prefetch(&node[m_buckets[0].back().node]);
        if (state[u] != kOpen || top.g != node[u].g)
            continue; // stale
        double key;
        std::memcpy(&key, &top.key, sizeof key);
        // Every record not settled yet has at least this key: past the
        // bound no predecessor of E can beat the best one, and no record
        // can lower the g of one that the route passes.
        if (key > bound)
            break;
        if (!(key < exactBound))
            return SearchEnd::Unsafe;
        state[u] = kClosed;
        ++m_expanded;
        const float gu = top.g;
        const int32_t* links = nullptr;
        int32_t linkCount = 0;
        if constexpr (std::is_same_v<Node, sLandmarkNode>)
            if (node[u].next[0] != kManyNeighbours)
            {
                links = node[u].next;
                while (linkCount < kInlineNeighbours && links[linkCount] >= 0)
                    ++linkCount;
            }
        if (!links)
        {
            links = m_adj.data() + m_adjStart[size_t(u)];
            linkCount = m_adjStart[size_t(u) + 1] - m_adjStart[size_t(u)];
        }
        // The neighbours' records are far apart in memory: their reads go
        // out together instead of one after the other.
        for (int32_t k = 0; k < linkCount; ++k)
            __builtin_prefetch(&node[links[k]]);
        for (int32_t k = 0; k < linkCount; ++k)
        {
            const int32_t v = links[k];
            if (float(uint32_t(tick() - t0)) > timeLimit)
                return SearchEnd::TimedOut;
            if (v == end)
            {
                const float f = weakF(u);
                if (best < 0 || f < bestF || (f == bestF && u < best))
                {
                    best = u;
                    bestF = f;
                    bound = double(f) + endCost;
                }
            }
            if (state[v] == kClosed)
                continue;
            const float g2 = node[v].cost + gu;
            if (state[v] == kNone)
            {
                state[v] = kOpen;
                m_touched.push_back(v);
                node[v].g = g2;
                push(v);
                // v's line is in cache now: its neighbours' lines are
                // fetched while v waits its turn, not when it is expanded.
                if constexpr (std::is_same_v<Node, sLandmarkNode>)
                    for (int32_t j = 0; j < kInlineNeighbours && node[v].next[j] >= 0; ++j)
                        __builtin_prefetch(&node[node[v].next[j]]);
            }
            else if (g2 < node[v].g)
            {
                node[v].g = g2;
                push(v);
            }
        }
    }
    if (best < 0)
        return SearchEnd::NoRoute;
    if (!(bound < exactBound))
        return SearchEnd::Unsafe;

    // The route from E back to S by the plain search's rules.
    chain.clear();
    chain.push_back(end);
    for (int32_t v = best;;)
    {
        chain.push_back(v);
        if (v == s->index)
            break;
        int32_t parent = -1;
        float pg = 0.0f, pf = 0.0f;
        for (int32_t k = m_predStart[size_t(v)]; k < m_predStart[size_t(v) + 1]; ++k)
        {
            const int32_t u = m_pred[size_t(k)];
            if (state[u] != kClosed)
                continue;
            const float gv = node[v].cost + node[u].g;
            const float fu = weakF(u);
            if (parent < 0 || gv < pg || (gv == pg && (fu < pf || (fu == pf && u < parent))))
            {
                parent = u;
                pg = gv;
                pf = fu;
            }
        }
        // A settled record's g is reached through one of its settled
        // predecessors; anything else means the proof does not hold here.
        if (parent < 0 || pg != node[v].g || chain.size() > count)
            return SearchEnd::Unsafe;
        v = parent;
    }
    return SearchEnd::Found;
}

float cGraph::runLeg(const cRoadNode* s, const cRoadNode* e, const cVector2& a, const cVector2& b,
                     std::vector<cVector2>& points, uint32_t t0, LegEnd& how)
{
    points.clear();
    if (s == e)
    {
        const bool behind =
            s->twin < 0 && distance2D(b, s->points.front()) < distance2D(a, s->points.front());
        if (!behind)
        {
            points.assign(s->points.begin(), s->points.end());
            how = LegEnd::Shortcut;
            return trimPath(points, a, b, false);
        }
    }

    std::vector<int32_t>& chain = m_chain;
    m_expanded = 0;
    SearchEnd end = directedSearchEnabled ? directedSearch(s, e, t0, chain) : SearchEnd::Unsafe;
    if (end == SearchEnd::Unsafe)
    {
        m_expanded = 0;
        end = plainSearch(s, e, t0, chain);
    }
    if (end != SearchEnd::Found)
    {
        how = end == SearchEnd::TimedOut ? LegEnd::TimedOut : LegEnd::NoRoute;
        return 0.0f;
    }

    // Walk back from the goal; the points run from the end to the start.
    const int64_t sid = s->id;
    for (size_t i = 0; i < chain.size(); ++i)
    {
        const cRoadNode* n = m_byIndex[size_t(chain[i])];
        points.insert(points.end(), n->points.rbegin(), n->points.rend());
        const int64_t id = n->id;
        if (i + 2 == chain.size() && (id == sid + twinOffset || id + twinOffset == sid))
            break; // the route turns on the start segment: leave its points out
    }
    how = LegEnd::Searched;
    return trimPath(points, a, b, s == e);
}

float cGraph::findPath(std::vector<cVector2>& points, float sx, float sy, float ex, float ey)
{
    const cVector2 a(sx, sy), b(ex, ey);
    useHeuristic = distance2D(a, b) > heuristicThreshold;
    points.clear();
    const cRoadNode* s = nullptr;
    const cRoadNode* e = nullptr;
    snapEnds(a, b, s, e);
    const uint32_t t0 = m_defaultClock ? steadyTicks() : m_clock();
    if (!s || !e)
        return -1.0f;
    searchTarget = e->points.front();
    LegEnd how;
    const float length = runLeg(s, e, a, b, points, t0, how);
    if (how == LegEnd::Searched)
        removeNearDuplicates(points);
    else if (how != LegEnd::Shortcut)
        points.clear();
    return length;
}

float cGraph::findPathWithWaypoints(float& secondLength, std::vector<cVector2>& path1,
                                    std::vector<cVector2>& path2, float ax, float ay, float bx, float by,
                                    float cx, float cy)
{
    const cVector2 a(ax, ay), b(bx, by), c(cx, cy);
    secondLength = 0.0f;
    path1.clear();
    path2.clear();
    useHeuristic = distance2D(a, b) > heuristicThreshold;

    const cRoadNode* snapA = nearestForward(a);
    const cRoadNode* snapB = nearestForward(b);
    const cRoadNode* snapC = nearestForward(c);
    if (!snapA || !snapB || !snapC)
        return -1.0f;
    const cRoadNode* A = snapA;
    const cRoadNode* B = snapB;
    const cRoadNode* C = snapC;
    if (snapA != snapB)
    {
        A = orientStart(snapA, b);
        B = orientEnd(snapB, a);
    }
    if (snapB != snapC)
        C = orientEnd(snapC, b);

    searchTarget = B->points.front();
    const uint32_t t0 = m_defaultClock ? steadyTicks() : m_clock();
    LegEnd how;
    const float first = runLeg(A, B, a, b, path1, t0, how);
    if (how == LegEnd::TimedOut)
    {
        path1.clear();
        return 0.0f;
    }
    if (how == LegEnd::NoRoute)
        path1.clear();

    // The second leg starts on b's segment heading toward c, whatever way the
    // first leg arrived on it.
    searchTarget = C->points.front();
    const cRoadNode* B2 = snapB != snapC ? orientStart(snapB, c) : snapB;
    useHeuristic = distance2D(b, c) > heuristicThreshold;
    const float second = runLeg(B2, snapB != snapC ? C : snapB, b, c, path2, t0, how);
    if (how == LegEnd::Shortcut)
    {
        secondLength = second;
        return first;
    }
    if (how == LegEnd::TimedOut)
    {
        path2.clear();
        return 0.0f;
    }
    if (how == LegEnd::NoRoute)
        path2.clear();
    secondLength = second;
    removeNearDuplicates(path1);
    removeNearDuplicates(path2);
    return first;
}
