// Road half of cGraph: ".ywg" decoding and the road route search.
#include "engine/route/cGraph.h"

#include <algorithm>
#include <ctime>
#include <climits>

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
    std::map<int32_t, std::unique_ptr<cRoadNode>> nodes;
    int64_t offset = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        auto node = std::make_unique<cRoadNode>();
        uint8_t forward = 0;
        int32_t n = 0;
        r.readInt(node->id);
        r.readFloat(node->cost);
        r.readByte(forward);
        if (!r.readCount(n, 8))
            return fail("record " + std::to_string(i) + ": neighbour count beyond the data");
        node->forward = forward != 0;
        node->neighbourCount = n;
        node->neighbourIds.resize(size_t(n));
        node->neighbourCosts.resize(size_t(n));
        for (int32_t k = 0; k < n; ++k)
        {
            r.readInt(node->neighbourIds[size_t(k)]);
            int32_t c = 0;
            r.readInt(c);
            node->neighbourCosts[size_t(k)] = static_cast<uint32_t>(c);
        }
        int32_t m = 0;
        if (!r.readCount(m, 8))
            return fail("record " + std::to_string(i) + ": point count beyond the data");
        if (m == 0)
            return fail("record " + std::to_string(node->id) + " has no points");
        node->points.reserve(size_t(m));
        cVector2 lo, hi;
        for (int32_t k = 0; k < m; ++k)
        {
            cVector2 p;
            r.readFloat(p.x);
            r.readFloat(p.y);
            if (!finite(p.x) || !finite(p.y))
                return fail("record " + std::to_string(node->id) + " has a point that is not a number");
            if (k == 0)
                lo = hi = p;
            lo.x = std::min(lo.x, p.x);
            lo.y = std::min(lo.y, p.y);
            hi.x = std::max(hi.x, p.x);
            hi.y = std::max(hi.y, p.y);
            node->points.push_back(p);
        }
        if (!r.ok())
            return fail("truncated");
        if (!finite(node->cost))
            return fail("record " + std::to_string(node->id) + " has a cost that is not a number");
        node->centre = cVector2((hi.x - lo.x) / 2.0f + lo.x, (hi.y - lo.y) / 2.0f + lo.y);
        if (node->forward && node->id >= offset)
        {
            if (node->id == INT32_MAX)
                return fail("record id out of range");
            offset = int64_t(node->id) + 1;
        }
        const int32_t id = node->id;
        if (!nodes.emplace(id, std::move(node)).second)
            return fail("duplicate record id " + std::to_string(id));
    }

    // Accepted: replace the road half.
    roadNodes = std::move(nodes);
    twinOffset = static_cast<int32_t>(offset);
    forwardNodes.clear();
    m_byIndex.clear();
    m_byIndex.reserve(roadNodes.size());
    for (auto& [id, node] : roadNodes)
    {
        node->index = static_cast<int32_t>(m_byIndex.size());
        m_byIndex.push_back(node.get());
        if (node->forward)
            forwardNodes.push_back(node.get());
    }
    for (cRoadNode* node : m_byIndex)
    {
        // A neighbour id that names no record is dropped with its cost; the
        // rest of the graph stays usable.
        std::vector<int32_t> ids;
        std::vector<uint32_t> costs;
        for (size_t k = 0; k < node->neighbourIds.size(); ++k)
        {
            auto it = roadNodes.find(node->neighbourIds[k]);
            if (it == roadNodes.end())
                continue;
            ids.push_back(node->neighbourIds[k]);
            costs.push_back(node->neighbourCosts[k]);
            node->neighbours.push_back(it->second->index);
        }
        node->neighbourIds = std::move(ids);
        node->neighbourCosts = std::move(costs);
        node->neighbourCount = static_cast<int32_t>(node->neighbourIds.size());
        node->twin = -1;
        const int64_t twinId = int64_t(node->id) + twinOffset;
        if (node->forward && twinId <= INT32_MAX)
        {
            auto it = roadNodes.find(static_cast<int32_t>(twinId));
            if (it != roadNodes.end())
                node->twin = it->second->index;
        }
    }
    m_forwardCentres.clear();
    for (const cRoadNode* node : forwardNodes)
        m_forwardCentres.push_back(node->centre);
    m_state.clear();
    m_recordOf.clear();
    m_costs.clear();
    m_centres.clear();
    m_adjStart.assign(1, 0);
    m_adj.clear();
    for (const cRoadNode* node : m_byIndex)
    {
        m_costs.push_back(node->cost);
        m_centres.push_back(node->centre);
        m_adj.insert(m_adj.end(), node->neighbours.begin(), node->neighbours.end());
        m_adjStart.push_back(static_cast<int32_t>(m_adj.size()));
    }
    roadNodeCount = static_cast<int32_t>(roadNodes.size());
    heuristicThreshold = roadNodeCount < 70000 ? 20000.0f : 5000.0f;
    m_lastError.clear();
    return true;
}

const cRoadNode* cGraph::nearestForward(const cVector2& p) const
{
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
            points = s->points;
            how = LegEnd::Shortcut;
            return trimPath(points, a, b, false);
        }
    }

    // Best-first search. The open set is a heap that yields exactly the
    // record a full scan would: the lowest f, ties to the lowest id. Stale
    // entries (a record closed since, or re-costed to another f) are skipped.
    enum : uint8_t
    {
        kNone,
        kOpen,
        kClosed
    };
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

    // The coarse system clock only moves every few milliseconds, so reading
    // it before every 32nd neighbour sees the same values as reading it
    // before each; an injected clock is read before each.
    uint32_t lastTick = t0;
    unsigned sinceTick = 0;
    auto tick = [&]
    {
        if (!m_defaultClock)
            return m_clock();
        if (sinceTick++ % 32 == 0)
            lastTick = steadyTicks();
        return lastTick;
    };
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

        for (int32_t k = m_adjStart[size_t(curNode)]; k < m_adjStart[size_t(curNode) + 1]; ++k)
        {
            const int32_t nb = m_adj[size_t(k)];
            if (float(uint32_t(tick() - t0)) > timeLimit)
            {
                how = LegEnd::TimedOut;
                return 0.0f;
            }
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
    {
        how = LegEnd::NoRoute;
        return 0.0f;
    }

    // Walk back from the goal; the points run from the end to the start.
    const cRoadNode* startNode = m_byIndex[size_t(records[0].node)];
    for (int32_t ri = goal; ri >= 0; ri = records[size_t(ri)].parent)
    {
        const sPathRecord& rec = records[size_t(ri)];
        const cRoadNode* n = m_byIndex[size_t(rec.node)];
        points.insert(points.end(), n->points.rbegin(), n->points.rend());
        const int64_t id = n->id;
        const int64_t sid = startNode->id;
        if (rec.parent == 0 && (id == sid + twinOffset || id + twinOffset == sid))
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
