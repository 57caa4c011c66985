#pragma once
// The route network of one map: the road graph (".ywg") with the road route
// search, and the public-transport network (".ywf") with its route search,
// route display and nearest-stop lookups. Filled once on the load thread,
// then used only from the GUI thread.
//
// Loader API for cMap::loadMap: call loadTransport(path + ".ywf") and
// loadRoadGraph(path + ".ywg"). A file that is missing, empty, truncated or
// inconsistent is refused as a whole: the call returns false, lastError()
// says why, and the network stays as it was (empty), exactly as for a
// missing file.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/route/cVector2.h"

struct cRoute;

struct cStop
{
    std::string key;
    int32_t id = -1;
    // GL texture names assigned by the map loader by stop type.
    unsigned icon = 0;
    unsigned selectedIcon = 0;
    unsigned lineIcon = 0;
    unsigned selectedLineIcon = 0;
    bool selected = false;
    int32_t type = 0;
    int32_t routeCount = 0;
    int32_t linkedStopCount = 0;
    std::string name;
    float x = 0.0f;
    float y = 0.0f;
    // Views into the network's flat arrays (one for all the stops' lists).
    std::span<cRoute* const> routes;
    std::span<cStop* const> linkedStops;
    int32_t index = 0; // position in the stop list
};

struct cRoute
{
    std::string key;
    int32_t id = -1;
    uint8_t direction = 1;
    int32_t kind = 0;
    int32_t stopCount = 0;
    std::string name;
    std::vector<cStop*> stops;
    std::vector<cVector2> points;
    cVector2 boxMin;
    cVector2 boxMax;
};

// A road graph record. Its links and points are views into the graph's
// flat arrays (one allocation each for the whole graph, not per record).
struct cRoadNode
{
    int32_t id = 0;
    float cost = 0.0f;
    int32_t neighbourCount = 0;
    std::span<const int32_t> neighbourIds;
    std::span<const uint32_t> neighbourCosts; // stored, never used by a search
    bool forward = false;
    cVector2 centre;
    std::span<const cVector2> points;

    int32_t index = 0;                   // position in id order
    int32_t twin = -1;                   // index of the reverse twin of a forward record
    std::span<const int32_t> neighbours; // indices of neighbourIds
};

// A leg of a public-transport variant: kind -1 walk, -3 walk between two
// metro stations, otherwise the transport kind of the ride.
struct cTransportLeg
{
    int32_t kind = -1;
    const cStop* from = nullptr;
    const cStop* to = nullptr;
    float time = 0.0f;
    std::vector<cVector2> points;
    std::string caption;
};

struct cTransportVariant
{
    float total = 0.0f;
    std::vector<cTransportLeg> legs;
};

struct cConnection
{
    cStop* from = nullptr;
    cStop* to = nullptr;
    std::vector<cRoute*> candidates;
    std::vector<cConnection> continuations;
    std::string caption;
    std::vector<cVector2> points;
    float cost = 0.0f;
    int32_t kind = 0;
};

struct cRouteOption
{
    int32_t kind = 0;
    std::string idText;
    int32_t stopCount = 0;
    float cost = 0.0f;
    std::string caption;
    std::vector<cVector2> points;
    std::vector<cStop*> stops;
};

// One polyline of the route display, in drawing order: colour as red, green,
// blue, alpha bytes; width in pixels.
struct sRouteStroke
{
    const std::vector<cVector2>* points = nullptr;
    uint8_t rgba[4] = {0, 0, 0, 0};
    float width = 0.0f;
};

// Records (stops, routes) by key: views of their keys, sorted, equal keys in
// the records' order. Built in one go from the records, which must outlive it.
template <class T> class cKeyIndex
{
public:
    using Entry = std::pair<std::string_view, T*>;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    void assign(const std::vector<std::unique_ptr<T>>& records)
    {
        // Sorted on each key's first eight bytes (zero-padded, big-endian:
        // the keys' order) beside its position, the keys themselves read only
        // where those are equal.
        struct Key
        {
            std::uint64_t prefix;
            std::uint32_t index;
        };
        std::vector<Key> keys(records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
        {
            const std::string& k = records[i]->key;
            std::uint64_t v = 0;
            std::memcpy(&v, k.data(), std::min<std::size_t>(8, k.size()));
            if constexpr (std::endian::native == std::endian::little)
                v = __builtin_bswap64(v);
            keys[i] = {v, std::uint32_t(i)};
        }
        std::sort(keys.begin(), keys.end(),
                  [&records](const Key& a, const Key& b)
                  {
                      if (a.prefix != b.prefix)
                          return a.prefix < b.prefix;
                      const int c = records[a.index]->key.compare(records[b.index]->key);
                      return c != 0 ? c < 0 : a.index < b.index;
                  });
        entries_.clear();
        entries_.reserve(records.size());
        for (const Key& k : keys)
            entries_.emplace_back(std::string_view(records[k.index]->key), records[k.index].get());
    }
    void clear() { entries_.clear(); }
    std::pair<const_iterator, const_iterator> equal_range(std::string_view key) const
    {
        return std::equal_range(entries_.begin(), entries_.end(), Entry(key, nullptr),
                                [](const Entry& a, const Entry& b) { return a.first < b.first; });
    }
    // The first record with the key, else end().
    const_iterator find(std::string_view key) const
    {
        const auto range = equal_range(key);
        return range.first != range.second ? range.first : entries_.end();
    }
    std::size_t count(std::string_view key) const
    {
        const auto range = equal_range(key);
        return std::size_t(range.second - range.first);
    }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<Entry> entries_;
};

// Whole seconds a walk may take before it is shown as a leg.
extern const int32_t walkLegThreshold;

bool pointsNearlyEqual(const cVector2& p, const cVector2& q, float tolerance);
// Foot of the perpendicular from q on the line p0-p1; within when it lies on the segment.
bool projectPointOnSegment(const cVector2& p0, const cVector2& p1, const cVector2& q, cVector2& foot);

class cGraph
{
public:
    // Millisecond tick counter read by the road search's time limit.
    using Clock = std::function<uint32_t()>;

    cGraph();
    ~cGraph();
    cGraph(const cGraph&) = delete;
    cGraph& operator=(const cGraph&) = delete;

    // --- loading ---------------------------------------------------------
    bool loadRoadGraph(const std::string& path);
    bool loadRoadGraphFromBytes(std::string_view bytes);
    bool loadTransport(const std::string& path);
    bool loadTransportFromBytes(std::string_view bytes);
    const std::string& lastError() const { return m_lastError; }
    void clear();

    bool hasRoadGraph() const { return !forwardNodes.empty(); }
    bool hasTransport() const { return !routes.empty(); }

    // --- road route search ------------------------------------------------
    float findPath(std::vector<cVector2>& points, float sx, float sy, float ex, float ey);
    float findPathWithWaypoints(float& secondLength, std::vector<cVector2>& path1,
                                std::vector<cVector2>& path2, float ax, float ay, float bx, float by,
                                float cx, float cy);
    void setClock(Clock clock);
    // Records the last search leg expanded (for measurements).
    int32_t lastSearchExpanded() const { return m_expanded; }
    float trimPath(std::vector<cVector2>& points, const cVector2& a, const cVector2& b, bool loop) const;

    // --- public-transport search ------------------------------------------
    bool findPublicTransportRoutes(std::vector<cTransportVariant>& variants, float sx, float sy, float ex,
                                   float ey, const std::string& startText, const std::string& endText);
    void findNearestStops(const cVector2& p0, const cVector2& p1, int32_t& startIndex,
                          int32_t& endIndex) const;

    // --- route display and lookups ----------------------------------------
    void showRoute(const std::string& key, float& cameraX, float& cameraY, double& zoom, int32_t width,
                   int32_t height, std::vector<std::string>& stopKeys);
    void clearSelection() { selectedRoutes.clear(); }
    // The polylines drawSelectedRoutes draws: white outlines first, then the coloured lines.
    std::vector<sRouteStroke> selectedRouteStrokes() const;
    int32_t nearestStopId(float x, float y) const;
    int32_t stopIdByKey(const std::string& key, float x, float y) const;

    // --- data -------------------------------------------------------------
    std::vector<std::unique_ptr<cRoute>> routes;
    std::vector<cRoute*> selectedRoutes;
    cKeyIndex<cRoute> routesByKey;
    // Every record in id order (index order).
    std::vector<cRoadNode> roadNodes;
    // The record with an id, null when none has it.
    const cRoadNode* roadNodeById(int32_t id) const;
    std::vector<cRoadNode*> forwardNodes;
    int32_t roadNodeCount = 0;
    int32_t twinOffset = 0;
    int32_t metroStopType = 31;
    int32_t nearestStopLimit = 500;
    cVector2 searchTarget;
    float timeLimit = 14000.0f;
    float heuristicThreshold = 20000.0f;
    bool hasMetro = false;
    std::vector<std::unique_ptr<cStop>> stops;
    cKeyIndex<cStop> stopsByKey;
    bool useHeuristic = false;
    // Off: every search takes the plain expansion order (the reference the
    // directed search is checked against).
    bool directedSearchEnabled = true;
    // Off: the directed search takes the straight-line estimate only, never
    // the landmark one (the reference the landmark estimate is checked against).
    bool landmarkEstimateEnabled = true;
    // The landmark tables are built on a worker after the road graph loads;
    // until they are ready the directed search uses the straight-line
    // estimate. Waits for them (tests, measurements).
    void waitForLandmarks();
    // Landmarks the tables hold (0 until ready, or where the graph allows none).
    int32_t landmarkCount() const;
    // Off: the public-transport search explores every change it allows even
    // where no chain of rides can reach the end (the reference for the cuts).
    bool transportShortcutsEnabled = true;

private:
    enum class LegEnd
    {
        Shortcut,
        Searched,
        NoRoute,
        TimedOut
    };

    void snapEnds(const cVector2& start, const cVector2& end, const cRoadNode*& s, const cRoadNode*& e) const;
    const cRoadNode* nearestForward(const cVector2& p) const;
    const cRoadNode* orientStart(const cRoadNode* s, const cVector2& toward) const;
    const cRoadNode* orientEnd(const cRoadNode* e, const cVector2& from) const;
    float runLeg(const cRoadNode* s, const cRoadNode* e, const cVector2& a, const cVector2& b,
                 std::vector<cVector2>& points, uint32_t t0, LegEnd& how);
    // The two searches behind runLeg. Both give the records of the route from
    // the end back to the start. The plain one expands records in the order
    // described above; the directed one reaches the same route by a
    // straight-line estimate and refuses (Unsafe) where that cannot be proven.
    enum class SearchEnd
    {
        Found,
        NoRoute,
        TimedOut,
        Unsafe
    };
    SearchEnd plainSearch(const cRoadNode* s, const cRoadNode* e, uint32_t t0, std::vector<int32_t>& chain);
    SearchEnd directedSearch(const cRoadNode* s, const cRoadNode* e, uint32_t t0,
                             std::vector<int32_t>& chain);
    void prepareDirectedSearch();
    static void removeNearDuplicates(std::vector<cVector2>& points);

    std::vector<cConnection> expandConnections(cStop* from, cStop* to, int maxDepth, int depth,
                                               std::vector<int32_t>& usedRoutes);
    bool findDirectConnection(cStop* from, cStop* to, cConnection& c, std::vector<int32_t>& usedRoutes) const;
    float rankConnections(std::vector<cConnection>& list) const;
    float evaluateConnection(cConnection& c) const;
    float rideTime(const cConnection& c, const cRoute& route, std::vector<cVector2>& points,
                   cRouteOption& option) const;
    float trimRoutePath(std::vector<cVector2>& points, const cVector2& a, const cVector2& b) const;
    void buildVariants(const cVector2& p0, const cVector2& p1, std::vector<cTransportLeg>& chain,
                       std::vector<cTransportVariant>& variants, const std::vector<cConnection>& list,
                       const std::string& c0, const std::string& c1) const;
    bool appendWalk(std::vector<cTransportLeg>& legs, const cStop* from, const cVector2& fromPos,
                    const cStop* to, const cVector2& toPos, const std::string& c0,
                    const std::string& c1) const;

    std::vector<cRoadNode*> m_byIndex; // every record in id order
    // What the records' views point into: links (ids, costs; the indices
    // are m_adj) and points.
    std::vector<int32_t> m_linkIds;
    std::vector<uint32_t> m_linkCosts;
    std::vector<cVector2> m_roadPoints;
    // What the stops' route and linked-stop lists view.
    std::vector<cRoute*> m_stopRoutes;
    std::vector<cStop*> m_stopLinks;
    // What the search reads of each record, packed by index for locality.
    std::vector<float> m_costs;
    std::vector<cVector2> m_centres;
    std::vector<int32_t> m_adjStart; // neighbours of i: m_adj[m_adjStart[i] .. m_adjStart[i + 1])
    std::vector<int32_t> m_adj;
    std::vector<cVector2> m_forwardCentres; // parallel to forwardNodes
    // Forward centres by grid cell: cell c holds the positions
    // m_cellItems[m_cellStart[c] .. m_cellStart[c + 1]), ascending.
    void buildForwardGrid();
    double m_gridX = 0.0, m_gridY = 0.0, m_gridSide = 0.0;
    int32_t m_gridW = 0, m_gridH = 0;
    std::vector<int32_t> m_cellStart;
    std::vector<int32_t> m_cellItems;
    struct sPathRecord
    {
        int32_t node = 0;
        int32_t parent = -1; // record index
        float f = 0.0f;
        float g = 0.0f;
        float h = 0.0f;
    };
    struct sHeapEntry
    {
        float f;
        int32_t node; // ascending index is ascending id
        int32_t record;
        bool operator>(const sHeapEntry& o) const { return f > o.f || (f == o.f && node > o.node); }
    };
    // Records that may precede i: m_pred[m_predStart[i] .. m_predStart[i + 1]).
    std::vector<int32_t> m_predStart;
    std::vector<int32_t> m_pred;
    // Directed search: an estimate that never drops along a link by more
    // than the link costs, minus a slack; the search is exact only while
    // costs stay below exactBound (float rounding); ok and weakOk say whether
    // the graph allows it without and with the weak heuristic.
    struct sEstimate
    {
        double exactBound = 0.0;
        double weakExactBound = 0.0;
        bool ok = false;
        bool weakOk = false;
    };
    static sEstimate estimateWithSlack(double slack, double weakSlack, double extent);
    // The straight-line estimate: scale times the distance between centres.
    double m_estimateScale = 0.0;
    sEstimate m_centreEstimate;
    // The landmark estimate: for record v and end E, weight times the largest
    // of d(L, E) - d(L, v) and d(v, L) - d(E, L) over the landmarks L, from
    // the costs from and to each landmark (float). A record's costs sit in
    // one cache line with its cost and g, which the landmark search reads
    // and writes in place of m_search, and with its first neighbours: an
    // expanded record's links are read from its own line.
    static constexpr int32_t kLandmarks = 5;
    static constexpr int32_t kInlineNeighbours = 4;
    struct alignas(64) sLandmarkNode
    {
        float cost;
        float g;
        float from[kLandmarks]; // infinite where the landmark cannot reach the record
        float to[kLandmarks];   // infinite where the record cannot reach the landmark
        // Neighbour indices in m_adj's order, -1 past the last; a record with
        // more neighbours has kManyNeighbours first and its links in m_adj.
        int32_t next[kInlineNeighbours];
    };
    static constexpr int32_t kManyNeighbours = -2;
    struct sLandmarks
    {
        int32_t count = 0;
        float weight = 0.0f;
        sEstimate est;
        std::vector<sLandmarkNode> nodes; // by record
        std::vector<int32_t> part;        // by record: its weakly joined part (no link between parts)
    };
    static std::unique_ptr<sLandmarks> buildLandmarks(const std::vector<float>& costs,
                                                      const std::vector<int32_t>& adjStart,
                                                      const std::vector<int32_t>& adj,
                                                      const std::vector<int32_t>& predStart,
                                                      const std::vector<int32_t>& pred, double weakSlack,
                                                      double extent, const std::atomic<bool>& cancel);
    void startLandmarks(double weakSlack, double extent);
    void stopLandmarks();
    std::unique_ptr<sLandmarks> m_landmarks; // written by the worker before m_landmarksReady
    std::atomic<bool> m_landmarksReady{false};
    std::atomic<bool> m_landmarksCancel{false};
    std::thread m_landmarkWorker;
    struct CentreEstimate;
    struct LandmarkEstimate;
    template <class Estimate, class Node>
    SearchEnd directedSearchBy(const Estimate& estimate, const sEstimate& est, Node* node, const cRoadNode* s,
                               const cRoadNode* e, uint32_t t0, std::vector<int32_t>& chain);
    // Open records of the directed search by key. Its keys never fall below
    // the last one taken, so a radix heap serves: bucket i holds the keys
    // whose bit patterns first differ from the last key taken at bit i - 1.
    struct sDirectedEntry
    {
        uint64_t key; // bit pattern of a non-negative double: same order
        float g;
        int32_t node;
    };
    std::vector<sDirectedEntry> m_buckets[65];
    uint64_t m_lastKey = 0;
    // What the directed search reads and writes of a record, side by side:
    // a neighbour costs one cache line, not one per array.
    struct sSearchNode
    {
        cVector2 centre;
        float cost;
        float g;
    };
    std::vector<sSearchNode> m_search;
    std::vector<int32_t> m_chain;
    int32_t m_expanded = 0;
    // Search scratch, kept between searches and reset only where touched.
    std::vector<sPathRecord> m_records;
    std::vector<sHeapEntry> m_heap;
    std::vector<uint8_t> m_state;
    std::vector<int32_t> m_recordOf;
    std::vector<int32_t> m_touched;
    Clock m_clock;
    bool m_defaultClock = true;
    std::string m_lastError;
    std::vector<std::vector<char>> m_visited; // per depth, by stop index
    void countRidesToEnd(int32_t end);
    std::vector<int32_t> m_rideJoinStart; // stops, then routes: m_rideJoins[start[i] .. start[i + 1])
    std::vector<int32_t> m_rideJoins;
    std::vector<int32_t> m_ridesToEnd; // by stop, then route; filled per search
    std::vector<int32_t> m_stopGroup;  // stops with equal values may be joined by rides
};

std::string walkLeg(const cVector2& p1, const cVector2& p2, float& time, std::vector<cVector2>& points);
float sumLegTimes(const std::vector<cTransportLeg>& legs);
