#pragma once
// One loaded map: zoom thresholds, fonts and label styles, layers with their
// spatial trees and objects, web cameras, textures, the open geometry file,
// the route network hooks, the tool holder and the id-sorted search array.
#include "engine/cMapReader.h"
#include "engine/cRender.h"
#include "engine/cTypes.h"
#include "engine/include/Engine.h"
#include "engine/tools/sTools.h"

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/route/cGraph.h"

struct cLodRange
{
    std::uint32_t triStart = 0, triEnd = 0, lineStart = 0, lineEnd = 0;
};

struct cLabelAnchor
{
    float x = 0, y = 0, reserved = 0, angle = 0, freeLength = 0;
};

struct cLevelStyle
{
    std::int32_t lod = -1;
    std::int32_t labelStyle = -1;
    std::int32_t reserved = 0;
    std::uint8_t reserved2 = 0;
};

// An object's id or name: NUL-terminated bytes held elsewhere (its layer's
// storage), or its own copy (an object made in code, or decoded with
// pooledObjectStorageEnabled off) on the heap: a text that views is three
// words, so that a map's many objects stay small.
class cText
{
public:
    cText() = default;
    explicit cText(const std::string& s)
    {
        own() = s;
        useOwn();
    }
    cText(const cText& o) { *this = o; }
    cText(cText&& o) noexcept { *this = std::move(o); }
    cText& operator=(const cText& o)
    {
        if (this == &o)
            return *this;
        if (o.owned())
        {
            own() = *o.own_;
            useOwn();
        }
        else
            view(o.p_, o.n_);
        return *this;
    }
    cText& operator=(cText&& o) noexcept
    {
        if (this == &o)
            return *this;
        if (o.owned())
        {
            // The copy moves with its pointer: its bytes stay where they are.
            own_ = std::move(o.own_);
            useOwn();
            o.view("", 0);
        }
        else
            view(o.p_, o.n_);
        return *this;
    }
    cText& operator=(const std::string& s)
    {
        own() = s;
        useOwn();
        return *this;
    }
    // Bytes that stay while the text is used, with a NUL at p[n].
    void view(const char* p, std::uint32_t n)
    {
        p_ = p;
        n_ = n;
    }
    // The text's own copy: filled by the caller, then taken by useOwn().
    std::string& own()
    {
        if (!own_)
            own_ = std::make_unique<std::string>();
        return *own_;
    }
    void useOwn()
    {
        const std::string& s = own();
        p_ = s.c_str();
        n_ = std::uint32_t(s.size());
    }

    const char* data() const { return p_; }
    const char* c_str() const { return p_; }
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    operator std::string_view() const { return {p_, n_}; }
    std::string str() const { return std::string(p_, n_); }

    friend bool operator==(const cText& a, const cText& b)
    {
        return std::string_view(a) == std::string_view(b);
    }
    friend auto operator<=>(const cText& a, const cText& b)
    {
        return std::string_view(a) <=> std::string_view(b);
    }
    friend bool operator==(const cText& a, std::string_view b) { return std::string_view(a) == b; }
    friend auto operator<=>(const cText& a, std::string_view b) { return std::string_view(a) <=> b; }
    friend std::string operator+(std::string a, const cText& b)
    {
        a.append(b.data(), b.size());
        return a;
    }
    friend std::string operator+(const char* a, const cText& b) { return std::string(a) + b; }
    friend std::ostream& operator<<(std::ostream& out, const cText& t) { return out << std::string_view(t); }

private:
    bool owned() const { return own_ && p_ == own_->c_str(); }
    const char* p_ = "";
    std::uint32_t n_ = 0;
    std::unique_ptr<std::string> own_;
};
static_assert(sizeof(cText) <= 24, "a map holds two texts an object");

// Consecutive elements held elsewhere (an object's ranges or anchors in its
// layer's storage).
template <class T> class cSpan
{
public:
    cSpan() = default;
    cSpan(T* p, std::uint32_t n) : p_(p), n_(n) {}
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    T& operator[](std::size_t i) const { return p_[i]; }
    T* begin() const { return p_; }
    T* end() const { return p_ + n_; }
    T* data() const { return p_; }

private:
    T* p_ = nullptr;
    std::uint32_t n_ = 0;
};

struct cMapObject
{
    cText id;
    cText name;
    std::uint8_t kind = 0;
    bool selected = false;
    cSpan<cLodRange> lods;
    std::int32_t vertexCount = 0;
    float labelHeight = 0;
    std::uint32_t mainColor = 0, secondColor = 0;
    cBox box;
    cVector2 center;
    cSpan<cSpan<cLabelAnchor>> anchors; // per octave

    const cBox& getBox() const { return box; }
    const cVector2& getCenter() const { return center; }
};

// Elements handed out in runs that never move, from chunks kept from one use
// to the next (rewind); separate: every run a block of its own, freed at the
// next rewind.
template <class T> class cArena
{
public:
    // n consecutive elements holding old content; a new chunk has at least
    // chunk elements.
    T* take(std::size_t n, std::size_t chunk)
    {
        if (n == 0)
            return nullptr;
        if (separate_)
        {
            chunks_.push_back(Chunk{std::unique_ptr<T[]>(new T[n]), n});
            return chunks_.back().data.get();
        }
        while (at_ < chunks_.size() && chunks_[at_].size - used_ < n)
        {
            ++at_;
            used_ = 0;
        }
        if (at_ == chunks_.size())
        {
            const std::size_t size = std::max(n, chunk);
            chunks_.push_back(Chunk{std::unique_ptr<T[]>(new T[size]), size});
        }
        T* p = chunks_[at_].data.get() + used_;
        used_ += n;
        return p;
    }
    void rewind(bool separate)
    {
        if (separate || separate_)
            chunks_.clear();
        separate_ = separate;
        at_ = used_ = 0;
    }

private:
    struct Chunk
    {
        std::unique_ptr<T[]> data;
        std::size_t size = 0;
    };
    std::vector<Chunk> chunks_;
    std::size_t at_ = 0, used_ = 0;
    bool separate_ = false;
};

// Where a layer's objects keep their texts, LOD ranges and label anchors.
struct cObjectStorage
{
    cArena<char> texts;
    cArena<cLodRange> lods;
    cArena<cLabelAnchor> anchors;
    cArena<cSpan<cLabelAnchor>> octaves;
    void rewind(bool separate)
    {
        texts.rewind(separate);
        lods.rewind(separate);
        anchors.rewind(separate);
        octaves.rewind(separate);
    }
};

struct cIndexSet
{
    std::vector<std::uint32_t> lines;
    std::vector<std::uint32_t> triangles;
    // The lines with each run of segments that continue one another in a
    // straight line, in one colour, as one segment from the run's start to its
    // end (made on first use by the drawing).
    mutable std::vector<std::uint32_t> joinedLines;
    mutable bool linesJoined = false;
};

struct cGeometry
{
    std::vector<float> vertices3D; // x, y, z
    std::vector<float> vertices2D; // x, y
    std::vector<std::uint32_t> mainColors;
    std::vector<std::uint32_t> secondColors;
    std::vector<float> texCoords; // u, v
    std::vector<cIndexSet> lods;
    std::int32_t vertexCount = 0;
    // Whether every main colour has full alpha: -1 not known yet (the drawing
    // finds it out on first use).
    mutable std::int8_t mainOpaque = -1;
    bool empty() const { return vertices2D.empty() && vertices3D.empty(); }
};

class cMapNode
{
public:
    enum
    {
        NotRequested = 0,
        Requested = 1,
        Loaded = 2,
        Released = 3
    };
    std::vector<std::unique_ptr<cMapNode>> children;
    std::int32_t geometryOffset = 0;
    cBox box;
    std::unique_ptr<cGeometry> geometry = std::make_unique<cGeometry>();
    std::vector<cMapObject*> objects;
    // Written by the streaming thread after the geometry is complete (release)
    // and read by the GUI thread before the geometry is used (acquire).
    std::atomic<int> state{NotRequested};

    // Frees the geometry of every loaded node of the subtree.
    static void unload(cMapNode* node);
};

// Decodes one node's geometry record. Returns an empty geometry (with lods
// entries) when the record is short or does not match the node's objects.
cGeometry readNodeGeometry(std::istream& in, std::int64_t fileSize, const cMapNode& node, int lodCount,
                           int kind, bool is3D);

// Object arrays of maps that were let go, kept for the layers of the next
// load: their memory and their objects' strings and vectors are reused
// instead of freed and made again (a large fresh array costs a page fault a
// page on every load).
class cObjectArrayPool
{
public:
    // The kept array with the smallest capacity of at least count, else the
    // largest; empty when none is kept. Its objects still hold old content;
    // storage receives the storage kept with it (their texts, ranges and
    // anchors) when one is given.
    std::vector<cMapObject> take(std::size_t count, cObjectStorage* storage = nullptr);
    void put(std::vector<cMapObject>&& objects, cObjectStorage&& storage = {});
    void clear()
    {
        arrays_.clear();
        storages_.clear();
    }
    std::size_t size() const { return arrays_.size(); }

private:
    std::vector<std::vector<cMapObject>> arrays_;
    std::vector<cObjectStorage> storages_; // one an array
};

// Node trees of maps that were let go, taken apart for the trees of the next
// load: their nodes, geometry records and vectors are reused instead of freed
// and made again one by one.
class cNodePool
{
public:
    // take() starts loading the node it will hand out next (kept nodes lie
    // all over the heap); false leaves it to the next take().
    static bool prefetchNextEnabled;
    void put(std::unique_ptr<cMapNode> root);
    // A kept node as a new node is (no children, objects or geometry, not
    // requested), else a new one.
    std::unique_ptr<cMapNode> take();
    void clear() { nodes_.clear(); }
    bool empty() const { return nodes_.empty(); }

private:
    std::vector<std::unique_ptr<cMapNode>> nodes_;
};

class cLayer
{
public:
    std::int32_t reservedA = -1, reservedB = -1;
    std::int32_t kind = 0;
    std::uint32_t texture = 0;
    std::int32_t iconWidth = 0, iconHeight = 0;
    bool textureScalesWithZoom = false;
    bool is3D = false;
    bool radiusObjects = false;
    bool toolObjects = false;
    float textureScale = 1, lineWidth = 1, outlineWidth = 0;
    cColor reservedC, reservedD;
    std::vector<cLevelStyle> levelStyles;
    std::int32_t lodCount = 0;
    std::unique_ptr<cMapNode> root;
    std::vector<cMapObject> objects;
    // What the objects' texts, ranges and anchors point into.
    cObjectStorage storage;

    bool isRadiusObjects() const { return radiusObjects; }
    bool isToolObjects() const { return toolObjects; }
    int getObjectCount() const { return int(objects.size()); }
    cMapObject* getObject(int i) { return &objects[std::size_t(i)]; }
};

struct cWebCamera
{
    std::string name, pictureAddress, pageAddress;
    std::uint32_t iconTexture = 0;
    float x = 0, y = 0;
};

// An object's id as the search array's sort sees it: the first eight bytes
// as one big-endian number, where the whole id lies, and its run of equal
// ids.
struct cDecodedId
{
    std::uint64_t prefix = 0;
    const char* data = nullptr;
    std::uint32_t length = 0;
    // How many objects right before this one in its layer have the same id.
    std::uint32_t run = 0;
};

// A search-array sort key: the id's prefix, where the id lies, its length
// (with, in the high half, its run of equal ids when those are noted) and the
// position of its object.
struct cSortKey
{
    std::uint64_t prefix;
    const char* data;
    std::uint32_t length;
    std::uint32_t index;
};

// Arrays of the search array's sort: the ids noted while decoding (one array
// a layer, the first layers of ids in use) and the keys and objects sorted.
// A map has its own; the engine keeps one for all its loads (fresh arrays of
// a large map cost a page fault a page on every load).
struct cSortScratch
{
    const void* owner = nullptr; // the map whose ids are noted
    std::vector<std::vector<cDecodedId>> ids;
    std::size_t layers = 0;
    std::vector<cSortKey> keys;
    std::vector<cMapObject*> objects;
};

class cMap
{
public:
    cMap();
    ~cMap();

    // Layers without a texture are drawn with texturing switched off (the same
    // pixels, fewer stages for the rasterizer); false keeps it on throughout.
    static bool texturingOffWithoutTexture;
    // Opaque fills (full-alpha colours and texture) are drawn without blending,
    // and the selection pass is left out while nothing is selected (the same
    // pixels either way); false keeps blending and the pass throughout.
    static bool opaqueFillsAndSelectionSkip;
    // Lines and triangles of a node the view cuts that lie wholly beyond one
    // side of the window (by more than a line's reach) are left out of its
    // draw (they give no pixel); false draws every one.
    static bool offscreenPrimitivesCulled;
    // A line layer's straight runs of segments are drawn as one segment each
    // (the same pixels but at the antialiased ends where two segments met,
    // far fewer wide lines for the rasterizer to set up); false draws every
    // segment.
    static bool straightRunsJoined;
    // Lines and triangles left out that way since the map was made.
    std::uint64_t culledPrimitives = 0;
    // The search array is sorted on keys cut from the ids while they are
    // decoded (same order, fewer trips to the objects); false sorts the object
    // pointers on the ids alone.
    static bool keyedIdSortEnabled;
    // The keyed sort also notes where each id lies and its length, so that
    // no comparison reaches the objects; false keys on the prefixes alone.
    static bool idLengthKeysEnabled;
    // With length keys: ids equal to the one before them in their layer are
    // noted while decoding, and the sort takes two of one such run as equal
    // without comparing their bytes (the same results); false compares them.
    static bool idRunKeysEnabled;
    // The keyed sort's ids (prefix, place, length, runs) are noted while the
    // objects are decoded; false leaves them to the sort, which takes them
    // from the objects (aside from the load for a large map).
    static bool idsNotedWhileDecoding;
    // An object's fixed fields, its LOD ranges and its label anchors are read
    // one record at a time; false reads them field by field.
    static bool wholeRecordReadsEnabled;
    // With whole records: an object's fixed fields, vertex count and LOD
    // ranges are loaded where they lie in the reader's window, and its id's
    // prefix from the file's bytes, eight at once (nothing is copied out to
    // be read back); false copies them out first.
    static bool directFieldReadsEnabled;
    // An object's id, name, LOD ranges and label anchors go into runs of its
    // layer's storage (chunks kept across loads with the object array);
    // false gives each text a string of its own and every range and anchor
    // list a block of its own.
    static bool pooledObjectStorageEnabled;
    // With pooled storage and direct reads: an object's id and name are copied
    // from where they lie in the reader's window, and the id's prefix for the
    // sort is loaded from there (the storage is cold memory still being
    // written); false reads them into the storage and the prefix back from it.
    static bool textsFromWindowEnabled;
    // Objects are made one by one as they are decoded; false makes every
    // object of a layer first and fills them in a second pass.
    static bool singlePassObjectsEnabled;
    // Layers take their object arrays from objectPool when one is set (and
    // objects are made one by one); false makes every array new.
    static bool objectArrayReuseEnabled;
    cObjectArrayPool* objectPool = nullptr;
    // Layers take their tree nodes from nodePool when one is set; false makes
    // every node new.
    static bool nodeReuseEnabled;
    cNodePool* nodePool = nullptr;
    // The sort's arrays come from sortScratch when one is set; false uses the
    // map's own.
    static bool sortScratchReuseEnabled;
    // With length keys: the keys are sorted by sameorder::Sort (std::sort's
    // order, its partition a block at a time); false by std::sort.
    static bool blockPartitionSortEnabled;
    // With the block partition: parts of at least sortPartMin keys that the
    // sort's partitions leave are sorted on up to sortThreads threads (the
    // same order); false sorts on one.
    static bool parallelSortEnabled;
    static int sortThreads;
    static std::ptrdiff_t sortPartMin;
    cSortScratch* sortScratch = nullptr;
    // The map file's bytes are counted here as they are read (the load's progress); may be null.
    std::atomic<std::uint64_t>* readProgress = nullptr;

    // The road graph and public-transport files are read and decoded on a
    // thread of their own while the map file is decoded; false (the default:
    // on a busy machine it measured no faster) reads them after it on the
    // load thread.
    static bool networkReadAside;
    // Reads path + ".map" and the companion files; false for a missing or
    // damaged file (the reason is logged) or an abort.
    bool loadMap(const std::string& path, cRender& renderer);
    // Decodes the ".map" bytes already in memory (no files, no GL when the map
    // names no fonts or textures). error receives the reason of a failure.
    bool decode(cMapReader& reader, cRender* renderer, std::string& error);

    cMapObject** findObjectById(const std::string& id, int& count) const;
    // The first object of layer (one of this map's; in the layer's order)
    // whose id is id, found in the search array; null when there is none.
    const cMapObject* findLayerObject(const cLayer& layer, const std::string& id) const;
    int getZoomLevel(float zoom) const;

    // One streaming pass; redraw is called before each node is read. Once stop
    // (when given) is set, the pass ends before the next node: the nodes
    // left stay requested.
    void streamGeometry(const std::function<void()>& redraw, const std::atomic<bool>* stop = nullptr);

    void drawGeometry(cRender& r, float zoom);
    void drawOverlay(cRender& r, cLabelGrid& grid, float zoom);
    std::string drawPick(cRender& r, int x, int y, float zoom);

    // Every object of the search array and every stop unselected.
    void clearSelection();
    // Selects an object of this map (the drawing then looks for selections).
    void select(cMapObject& object)
    {
        object.selected = true;
        hasSelection = true;
        sceneChanges.fetch_add(1, std::memory_order_relaxed);
    }

    // Moves on at every change of what this map's scene pass draws: geometry
    // streamed in or released, a selection.
    std::atomic<std::uint64_t> sceneChanges{0};
    // A node was requested since the last call: the streaming walk has work.
    bool takeRequests() { return requestsPending.exchange(false, std::memory_order_acq_rel); }
    std::atomic<bool> requestsPending{false};

    std::vector<float> zoomThresholds;
    std::vector<cFont*> fonts;
    std::vector<cLabelStyle> labelStyles;
    cTextureTable textures;
    std::ifstream geoStream;
    std::int64_t geoSize = 0;
    std::vector<cMapObject*> searchArray;
    cBox box;
    cGraph network;
    bool hasTransport = false; // the public-transport file was loaded
    std::vector<std::unique_ptr<cLayer>> layers;
    std::vector<cMapNode*> releasedNodes;
    std::string name;
    std::vector<cWebCamera> cameras;
    sToolHolder toolHolder;

private:
    // An object may be selected since the last clearSelection.
    bool hasSelection = false;
    bool withGl = false; // fonts and textures are made only with a GL context
    bool decodeLayer(cLayer& layer, cMapReader& reader, std::string& error);
    bool decodeNode(cMapNode& node, cLayer& layer, cMapReader& reader, std::size_t declared,
                    std::size_t& index, int depth, std::string& error);
    std::unique_ptr<cMapNode> newNode();

    cSortScratch ownScratch;
    cSortScratch& scratch() { return sortScratch && sortScratchReuseEnabled ? *sortScratch : ownScratch; }
    // The array the layer being decoded notes its ids in.
    std::vector<cDecodedId>* notedIds = nullptr;

    // Sorts searchArray (buildSearchArray without the wait).
    void sortSearchArray();
    // Set by dropSearchArray: the sort ends at its next partition.
    std::atomic<bool> searchSortStop{false};
    // A sort started by buildSearchArrayAside, joined by waitForSearchArray.
    mutable std::mutex searchSortMutex;
    mutable std::thread searchSortThread;

public:
    // Fills searchArray with every object of every layer, sorted by id. The
    // ids must not have changed since decode().
    void buildSearchArray();
    // With searchArraySortedAside: buildSearchArray on a thread of its own
    // (on this one when no thread can be had, or for a small map); else
    // buildSearchArray.
    void buildSearchArrayAside();
    // Waits until a search array being sorted aside is done. Whoever reads
    // searchArray, or changes or takes the layers' objects, calls it first
    // (the map's own finding, selecting and destruction do).
    void waitForSearchArray() const;
    // For a map being let go: stops a sort still running (with
    // searchSortStoppedWhenLetGo; else waits for it) and empties the array.
    void dropSearchArray();
    // Lets go of the shared sort arrays (after dropSearchArray): a map kept
    // a while longer no longer touches them while the next map's sort uses
    // them.
    void leaveSortScratch()
    {
        if (sortScratch && sortScratch->owner == this)
            sortScratch->owner = nullptr;
        sortScratch = nullptr;
    }
    static bool searchSortStoppedWhenLetGo;
    // Such a stop also ends a partition under way within a few thousand keys
    // (and the taking of the keys at the next layer); false lets a partition
    // finish first.
    static bool searchSortStopsWithinPartition;
    // The search array is sorted on a thread of its own once the map is
    // decoded, while the load goes on (maps of at least sortAsideMin
    // objects: a thread costs more than a small map's sort); false sorts it
    // before.
    static bool searchArraySortedAside;
    static std::size_t sortAsideMin;
};

bool compareObjectsById(const cMapObject* a, const cMapObject* b);

// Label anchors of lines and areas: the octave used at a zoom (how often the
// zoom can be halved and stay at least 1), and whether an anchor's straight
// stretch holds a text of textWidth pixels.
int labelOctave(float zoom);
bool anchorFits(float freeLength, float textWidth, float zoom);
// Line indices (pairs) with each run of segments that continue one another
// (the next starts at the index the last ended at) in a straight line, in the
// same colours and texture coordinates, as one segment from the run's start
// to its end; the other segments as they are, in their order.
std::vector<std::uint32_t> joinStraightRuns(const cGeometry& g, const std::vector<std::uint32_t>& lines);
