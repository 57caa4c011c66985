/*
 * Decodes a binary map file into layers, each with a tree of nodes that own pointers into the
 * layer's object array, plus fonts, label styles, zoom thresholds and web cameras. The route
 * network may be read on a second thread while the map decodes. Afterwards every object is put
 * into searchArray, sorted by id, possibly on a background thread. Finders and clearSelection call
 * waitForSearchArray first. Node geometry is read later from the ".geo" stream, only for nodes
 * marked Requested. A shared scratch (scratch()) carries ids noted while decoding into the sort.
 * Node and object-array pools let a new load reuse the memory of the last one.
 */
#include "engine/cMap.h"
#include "engine/cFont.h"
#include "engine/cLog.h"
#include "engine/SameOrderSort.h"
#include "engine/cMapNetwork.h"
#include "platform/base/paths.h"

#include <algorithm>
#include <exception>
#include <bit>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace
{
// decodeNode fails once depth exceeds this, so a tree has at most 65 levels (depths 0 to 64),
// which bounds the recursion.
constexpr int kMaxTreeDepth = 64;
// Also sizes the stack buffer v[4 * kMaxLodCount] in decodeNode, so any object's LOD ranges fit in
// it.
constexpr int kMaxLodCount = 64;
// Smallest encodings, used to refuse counts that cannot fit in the bytes left.
constexpr std::size_t kFontBytes = 17, kLevelStyleBytes = 13, kNodeBytes = 28, kObjectBytes = 36,
                      kAnchorBytes = 20, kCameraBytes = 24, kLayerBytes = 90;
} // namespace

cMap::cMap() = default;

// The sort thread is joined first, because it writes searchArray and reads the layers that are
// cleared below.
cMap::~cMap()
{
    waitForSearchArray();
    fonts.clear();
    labelStyles.clear();
    textures.clear();
    layers.clear();
    toolHolder.releaseTool();
    searchArray.clear();
    if (geoStream.is_open())
        geoStream.close();
    // The shared scratch stops naming this map as owner, so no later sort uses ids noted for it.
    if (sortScratch && sortScratch->owner == this)
        sortScratch->owner = nullptr;
}

// Orders by whole id strings. searchArray ends in this order on every sort path, and the binary
// searches in the finders rely on that.
bool compareObjectsById(const cMapObject* a, const cMapObject* b)
{
    return a->id < b->id;
}

// Returns false when the map file cannot be opened or decoded, when the ".geo" path is not a
// regular file, when the ".geo" file is empty although objects exist, or on a load abort. An
// exception from the network read is rethrown to the caller.
bool cMap::loadMap(const std::string& path, cRender& renderer)
{
    cMapReader reader;
    reader.progress = readProgress;
    if (!reader.open(path + ".map"))
        return false;
    writeLog("Открыл " + path + ".map");
    // The route network's files are read and decoded on a thread of their
    // own while this one decodes the map file; joined on every way out.
    bool transport = false;
    std::exception_ptr networkFailure;
    std::thread networkThread;
    if (networkReadAside)
    {
        try
        {
            // The lambda holds path and the two locals by reference. The Join guard below ends the
            // thread before any of them goes out of scope.
            networkThread = std::thread(
                [this, &path, &transport, &networkFailure]
                {
                    try
                    {
                        transport = readMapNetwork(path, network);
                    }
                    catch (...)
                    {
                        networkFailure = std::current_exception();
                    }
                });
        }
        catch (const std::system_error&)
        {
            // No thread to be had: read in turn below.
        }
    }
    // False when the thread could not be started; the network is then read on this thread after
    // the map.
    const bool readAside = networkThread.joinable();
    // Joins on every return, the early failures included, and during unwinding. Destroying a
    // joinable std::thread would call std::terminate.
    struct Join
    {
        std::thread& t;
        ~Join()
        {
            if (t.joinable())
                t.join();
        }
    } join{networkThread};
    std::string error;
    if (!decode(reader, &renderer, error))
    {
        // An empty error means decode stopped for a load abort, which is not logged as a map
        // error.
        if (!error.empty())
            writeLog("Ошибка карты " + path + ".map: " + error);
        return false;
    }
    reader.release();

    // A missing ".geo" file is allowed: the stream stays closed, and streaming later gets size 0,
    // so every node loads empty geometry.
    openInputFile(geoStream, path + ".geo", true);
    if (!geoStream.is_open() && paths::Exists(path + ".geo"))
    {
        // A FIFO, device or folder in its place: never read, never waited on.
        writeLog("Ошибка карты " + path + ".geo: не обычный файл");
        return false;
    }
    if (geoStream.is_open())
    {
        // The file's length, used later to bound each node's offset and reads.
        geoStream.seekg(0, std::ios::end);
        geoSize = std::int64_t(geoStream.tellg());
        geoStream.seekg(0);
        // An empty geometry file for a map whose tree holds objects: nothing
        // of it could ever be drawn.
        const std::function<bool(const cMapNode&)> holdsObjects = [&](const cMapNode& n)
        {
            return !n.objects.empty() || std::any_of(n.children.begin(), n.children.end(),
                                                     [&](const auto& c) { return holdsObjects(*c); });
        };
        if (geoSize <= 0 && std::any_of(layers.begin(), layers.end(),
                                        [&](const auto& l) { return l->root && holdsObjects(*l->root); }))
        {
            writeLog("Ошибка карты " + path + ".geo: файл пуст");
            return false;
        }
    }
    writeLog("Открыл " + path + ".geo");
    // On abort the Join guard still waits for the network thread before returning.
    if (isLoadAborted())
        return false;

    // Joined here rather than by the guard so that a stored exception is rethrown before the
    // network is used.
    if (readAside)
    {
        networkThread.join();
        if (networkFailure)
            std::rethrow_exception(networkFailure);
    }
    else
        transport = readMapNetwork(path, network);
    hasTransport = transport;
    if (hasTransport)
    {
        giveStopIcons(network, textures);
        toolHolder.setNetwork(&network);
    }
    writeLog("Формируем searchArray");
    writeLog("сортируем archArray");
    // May return while the sort still runs; every reader of searchArray waits for it first.
    buildSearchArrayAside();
    writeLog("Вышел из cMap::loadMap");
    return true;
}

// Each switch below chooses between two ways of doing one step in this file; both ways yield the
// same searchArray order or the same decoded objects.
bool cMap::keyedIdSortEnabled = true;
bool cMap::networkReadAside = false;
bool cMap::pooledObjectStorageEnabled = true;
bool cMap::textsFromWindowEnabled = true;
bool cMap::singlePassObjectsEnabled = true;
bool cMap::objectArrayReuseEnabled = true;
bool cMap::idLengthKeysEnabled = true;
bool cMap::wholeRecordReadsEnabled = true;
bool cMap::idRunKeysEnabled = true;
bool cMap::idsNotedWhileDecoding = false;
bool cMap::searchSortStopsWithinPartition = true;
bool cMap::nodeReuseEnabled = true;
bool cMap::sortScratchReuseEnabled = true;
bool cMap::directFieldReadsEnabled = true;
bool cMap::blockPartitionSortEnabled = true;
bool cMap::parallelSortEnabled = true;
// hardware_concurrency may return 0; the clamp makes that 1 and caps the count at 4.
int cMap::sortThreads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
// Smaller parts gain less than a thread's start costs on a busy machine.
std::ptrdiff_t cMap::sortPartMin = 65536;
// Whole-record reads copy the file's bytes straight into cLabelAnchor, so it must be exactly five
// 4-byte floats with no padding.
static_assert(sizeof(cLabelAnchor) == 20, "an anchor is read as its five floats");

// Picks the array whose capacity fits count with the least to spare, or else the largest one. For
// example, with capacities 10, 50 and 30, count 20 takes 30 and count 100 takes 50. An empty pool
// returns an empty vector and leaves *storage untouched.
std::vector<cMapObject> cObjectArrayPool::take(std::size_t count, cObjectStorage* storage)
{
    std::size_t best = arrays_.size();
    for (std::size_t i = 0; i < arrays_.size(); ++i)
    {
        // The first array seeds best; the later ones only replace it when they are better.
        if (best == arrays_.size())
        {
            best = i;
            continue;
        }
        const std::size_t c = arrays_[i].capacity(), b = arrays_[best].capacity();
        const bool fits = c >= count, bestFits = b >= count;
        if (fits != bestFits ? fits : (fits ? c < b : c > b))
            best = i;
    }
    if (best == arrays_.size())
        return {};
    std::vector<cMapObject> out = std::move(arrays_[best]);
    arrays_.erase(arrays_.begin() + std::ptrdiff_t(best));
    // The storage is erased even when not wanted, so storages_ stays parallel to arrays_.
    if (storage)
        *storage = std::move(storages_[best]);
    storages_.erase(storages_.begin() + std::ptrdiff_t(best));
    return out;
}

bool cNodePool::prefetchNextEnabled = true;

void cNodePool::put(std::unique_ptr<cMapNode> root)
{
    // Taken apart as its nodes are taken: each is touched once, just before
    // the decoding fills it.
    if (root)
        nodes_.push_back(std::move(root));
}

// Last in, first out. The taken node's children go back into the pool, so a whole tree given by
// put is reused node by node, and each field is reset before the decoder fills it.
std::unique_ptr<cMapNode> cNodePool::take()
{
    if (nodes_.empty())
        return std::make_unique<cMapNode>();
    std::unique_ptr<cMapNode> node = std::move(nodes_.back());
    nodes_.pop_back();
    for (auto& c : node->children)
        if (c)
            nodes_.push_back(std::move(c));
    if (prefetchNextEnabled && !nodes_.empty())
    {
        // The next node to be taken, on its way while this one is filled.
        const char* next = reinterpret_cast<const char*>(nodes_.back().get());
        // A compiler hint with no effect on results: it asks for the first 128 bytes of the node
        // that the next take will return.
        __builtin_prefetch(next);
        __builtin_prefetch(next + 64);
    }
    node->children.clear();
    node->objects.clear();
    node->geometryOffset = 0;
    node->box = cBox();
    // A node not requested since it was made or unloaded holds a new
    // geometry: only the others' are made new (and theirs not read).
    if (!node->geometry)
        node->geometry = std::make_unique<cGeometry>();
    else if (node->state.load(std::memory_order_relaxed) != cMapNode::NotRequested)
        *node->geometry = cGeometry();
    node->state.store(cMapNode::NotRequested, std::memory_order_relaxed);
    return node;
}

// Falls back to a new node when reuse is switched off or no pool is set.
std::unique_ptr<cMapNode> cMap::newNode()
{
    return nodeReuseEnabled && nodePool ? nodePool->take() : std::make_unique<cMapNode>();
}

// Only arrays with capacity are worth keeping. Both arguments are reset so the caller keeps
// nothing that the pool now owns.
void cObjectArrayPool::put(std::vector<cMapObject>&& objects, cObjectStorage&& storage)
{
    if (objects.capacity())
    {
        arrays_.push_back(std::move(objects));
        storages_.push_back(std::move(storage));
    }
    objects = {};
    storage = {};
}

namespace
{
// Equal prefixes fall back to the whole ids, so the order of the keys is
// exactly the order of the ids and std::sort makes the same moves as on the
// bare object pointers, without reaching the objects for most steps.
std::uint64_t IdPrefix(std::string_view id)
{
    // The first up to eight bytes, zero-padded and made big-endian, so that unsigned integer order
    // matches byte-by-byte string order. For example, "ab" and "ab\0" get equal prefixes, and
    // their lengths must then decide.
    std::uint64_t v = 0;
    std::memcpy(&v, id.data(), std::min<std::size_t>(8, id.size()));
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return v;
}

cDecodedId DecodedId(std::string_view id)
{
    return cDecodedId{IdPrefix(id), id.data(), std::uint32_t(id.size())};
}

// DecodedId with the prefix loaded whole from bytes (the id as the file holds
// it, when known) where the id has eight bytes or more.
cDecodedId DecodedIdAt(std::string_view id, const char* bytes)
{
    if (id.size() < 8)
        return DecodedId(id);
    std::uint64_t v = 0;
    std::memcpy(&v, bytes ? bytes : id.data(), 8);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return cDecodedId{v, id.data(), std::uint32_t(id.size())};
}

using LengthKey = cSortKey;

// The order of the ids: the prefix and the length decide unless both are
// longer than eight bytes with equal prefixes; those compare their bytes.
inline bool LengthKeyLess(const LengthKey& a, const LengthKey& b)
{
    // Compares like std::string. With equal prefixes, an id of eight bytes or fewer agrees with
    // the other id on all its bytes, so the shorter one is less. For example, "ab" sorts before
    // "ab\0".
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix;
    if (a.length <= 8 || b.length <= 8)
        return a.length < b.length;
    // Only bytes past the eighth are left to compare, up to the shorter length; on a tie the
    // shorter id is less.
    const int c = std::memcmp(a.data + 8, b.data + 8, std::min(a.length, b.length) - 8);
    return c != 0 ? c < 0 : a.length < b.length;
}

// Whether the id b, right after a in its layer, is the same (a's run goes
// on), and how long the run is then.
std::uint32_t RunAfter(const cDecodedId& a, const cDecodedId& b)
{
    // Ids longer than eight bytes also need their remaining bytes equal.
    const bool same = a.prefix == b.prefix && a.length == b.length &&
                      (a.length <= 8 || std::memcmp(a.data + 8, b.data + 8, a.length - 8) == 0);
    // Runs count up: ids x, x, x, y get runs 0, 1, 2, 0. A run stops at 0xFFFF and the next equal
    // id starts again at 0.
    return same && a.run < 0xFFFF ? a.run + 1 : 0;
}

// LengthKeyLess with the length in the low half of packed and the run in the
// high: two keys of one run (index less run the same) hold equal ids.
inline bool RunKeyLess(const LengthKey& a, const LengthKey& b)
{
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix;
    // index minus run is the index of the run's first key. Keys from one run, such as indices 7,
    // 8, 9 with runs 0, 1, 2, all give 7 and are equal without touching their bytes.
    if (a.index - (a.length >> 16) == b.index - (b.length >> 16))
        return false;
    const std::uint32_t al = a.length & 0xFFFF, bl = b.length & 0xFFFF;
    if (al <= 8 || bl <= 8)
        return al < bl;
    const int c = std::memcmp(a.data + 8, b.data + 8, std::min(al, bl) - 8);
    return c != 0 ? c < 0 : al < bl;
}
} // namespace

// The synchronous build: any earlier sort thread is joined and the stop flag is lowered first.
void cMap::buildSearchArray()
{
    waitForSearchArray();
    searchSortStop.store(false);
    sortSearchArray();
}

bool cMap::searchArraySortedAside = true;
std::size_t cMap::sortAsideMin = 8192;

// Sorts on a thread of its own when there are at least sortAsideMin objects; below that, or when
// switched off, sorts here.
void cMap::buildSearchArrayAside()
{
    // A thread costs more than the sort of a small map.
    std::size_t objects = 0;
    for (const auto& l : layers)
        objects += l->objects.size();
    if (!searchArraySortedAside || objects < sortAsideMin)
    {
        buildSearchArray();
        return;
    }
    waitForSearchArray();
    searchSortStop.store(false);
    // Held while the thread is assigned, so a concurrent waitForSearchArray cannot join a
    // half-assigned thread. The thread's body never takes this lock.
    std::lock_guard<std::mutex> lock(searchSortMutex);
    try
    {
        searchSortThread = std::thread(
            [this]
            {
                try
                {
                    sortSearchArray();
                }
                catch (const std::exception& e)
                {
                    // Nothing is found on this map then; the rest of it stands.
                    searchArray.clear();
                    writeLog(std::string("Search array: ") + e.what());
                }
                catch (...)
                {
                    searchArray.clear();
                    writeLog("Search array failed");
                }
            });
    }
    catch (const std::system_error&)
    {
        // No thread could be started: sorted here, and exceptions reach the caller.
        sortSearchArray();
    }
}

// Raising the stop flag first makes a running sort return early instead of being waited out.
void cMap::dropSearchArray()
{
    if (searchSortStoppedWhenLetGo)
        searchSortStop.store(true);
    waitForSearchArray();
    searchArray.clear();
}

bool cMap::searchSortStoppedWhenLetGo = true;

void cMap::waitForSearchArray() const
{
    std::lock_guard<std::mutex> lock(searchSortMutex);
    if (searchSortThread.joinable())
        searchSortThread.join();
}

// Fills searchArray with a pointer to every object of every layer, ordered by id. A stopped sort
// returns with searchArray left empty.
void cMap::sortSearchArray()
{
    searchArray.clear();
    cSortScratch& scratchArrays = scratch();
    // The noted ids are used once; every array keeps its memory.
    struct Done
    {
        cSortScratch& s;
        ~Done()
        {
            s.owner = nullptr;
            s.layers = 0;
            s.keys.clear();
            s.objects.clear();
        }
    } done{scratchArrays};
    const std::vector<std::vector<cDecodedId>>& prefixes = scratchArrays.ids;
    std::size_t total = 0;
    for (auto& l : layers)
        total += l->objects.size();
    searchArray.reserve(total);
    // The plain path: pointers sorted by whole strings, every comparison reaching the objects.
    if (!keyedIdSortEnabled)
    {
        for (auto& l : layers)
            for (auto& o : l->objects)
                searchArray.push_back(&o);
        std::sort(searchArray.begin(), searchArray.end(), compareObjectsById);
        return;
    }
    // The ids noted while decoding, unless the layers were changed since.
    bool noted = scratchArrays.owner == this && scratchArrays.layers == layers.size();
    for (std::size_t k = 0; noted && k < layers.size(); ++k)
        noted = prefixes[k].size() == layers[k]->objects.size();
    // The prefix and the length decide the order of two ids unless both are
    // longer than eight bytes with equal prefixes; those compare their bytes
    // (noted while decoding) without reaching the objects.
    if (idLengthKeysEnabled && total <= 0xFFFFFFFFu)
    {
        std::vector<cMapObject*>& all = scratchArrays.objects;
        all.clear();
        all.reserve(total);
        std::vector<LengthKey>& keys = scratchArrays.keys;
        keys.clear();
        keys.reserve(total);
        // A map let go meanwhile stops its sort (and gets no array).
        const std::atomic<bool>* stop = searchSortStoppedWhenLetGo ? &searchSortStop : nullptr;
        const bool withinPartition = searchSortStopsWithinPartition;
        // Runs of equal ids ride in the length's high half (lengths up to
        // 65535; ids come from the file shorter).
        bool runKeys = idRunKeysEnabled;
        for (std::size_t k = 0; k < layers.size(); ++k)
        {
            if (withinPartition && stop && stop->load(std::memory_order_relaxed))
                return;
            auto& objects = layers[k]->objects;
            cDecodedId before;
            for (std::size_t i = 0; i < objects.size(); ++i)
            {
                cDecodedId id = noted ? prefixes[k][i] : DecodedId(objects[i].id);
                // Noted ids already carry their runs, computed while decoding.
                if (runKeys && !noted)
                    id.run = i > 0 ? RunAfter(before, id) : 0;
                before = id;
                // One id longer than 65535 bytes turns run keys off for all the keys; the loop
                // below then clears the run halves already packed.
                runKeys = runKeys && id.length <= 0xFFFF;
                keys.push_back(
                    LengthKey{id.prefix, id.data, id.length | id.run << 16, std::uint32_t(all.size())});
                all.push_back(&objects[i]);
            }
        }
        if (!runKeys)
            for (LengthKey& key : keys)
                key.length &= 0xFFFF;
        auto byRuns = [](const LengthKey& a, const LengthKey& b) { return RunKeyLess(a, b); };
        auto byLengths = [](const LengthKey& a, const LengthKey& b) { return LengthKeyLess(a, b); };
        if (blockPartitionSortEnabled)
        {
            // std::sort's order, equal ids included, with fewer mispredicted branches.
            const int threads = parallelSortEnabled ? sortThreads : 1;
            if (runKeys)
                sameorder::ParallelSort(keys.data(), keys.data() + keys.size(), byRuns, threads, sortPartMin,
                                        stop, withinPartition);
            else
                sameorder::ParallelSort(keys.data(), keys.data() + keys.size(), byLengths, threads,
                                        sortPartMin, stop, withinPartition);
            // A stopped sort leaves searchArray empty. findObjectById then finds nothing, and
            // findLayerObject scans the layer.
            if (stop && stop->load())
                return;
        }
        else if (runKeys)
            std::sort(keys.begin(), keys.end(), byRuns);
        else
            std::sort(keys.begin(), keys.end(), byLengths);
        // Each key's index leads back to its object through all.
        for (const LengthKey& k : keys)
            searchArray.push_back(all[k.index]);
        return;
    }
    // The fallback: prefixes decide most comparisons, and equal prefixes compare the whole
    // strings.
    struct IdKey
    {
        std::uint64_t prefix;
        cMapObject* object;
    };
    std::vector<IdKey> keys;
    keys.reserve(total);
    for (std::size_t k = 0; k < layers.size(); ++k)
    {
        auto& objects = layers[k]->objects;
        for (std::size_t i = 0; i < objects.size(); ++i)
            keys.push_back(IdKey{noted ? prefixes[k][i].prefix : IdPrefix(objects[i].id), &objects[i]});
    }
    std::sort(keys.begin(), keys.end(),
              [](const IdKey& a, const IdKey& b)
              {
                  if (a.prefix != b.prefix)
                      return a.prefix < b.prefix;
                  return a.object->id < b.object->id;
              });
    for (const IdKey& k : keys)
        searchArray.push_back(k.object);
}

// The sections are read in file order: header, fonts, zooms, layers, cameras. Level styles are
// checked against the label styles and zoom thresholds read before them. Returns false with error
// set on bad data, and false with error empty on a load abort.
bool cMap::decode(cMapReader& r, cRender* renderer, std::string& error)
{
    withGl = renderer != nullptr;
    // The sort's arrays note this map's ids from now on (another map's noted
    // ids are dropped).
    scratch().owner = this;
    scratch().layers = 0;
    if (renderer && cRender::keepFilesAcrossLoads)
        textures.store = &renderer->textureStore;
    auto fail = [&](const char* what)
    {
        error = what;
        return false;
    };
    std::int32_t version = 0, layerCount = 0, reserved = 0;
    std::string listName;
    if (!r.readInt(version) || !r.readString(listName, 39))
        return fail("header");
    // readCount is given each record's smallest encoding, so a count whose records could not fit
    // in the bytes left is refused before anything is reserved.
    if (!r.readCount(layerCount, kLayerBytes) || !r.readInt(reserved))
        return fail("header");
    layers.reserve(std::size_t(layerCount));
    if (isLoadAborted())
        return false;

    writeLog("Шрифты");
    std::int32_t fontCount = 0;
    if (!r.readCount(fontCount, kFontBytes))
        return fail("font count");
    for (std::int32_t i = 0; i < fontCount; ++i)
    {
        std::string file;
        std::int32_t size = 0;
        cLabelStyle style;
        std::uint8_t outline = 0;
        if (!r.readString(file, 39) || !r.readInt(size) || !r.read(&style.textColor, 4) ||
            !r.read(&style.outlineColor, 4) || !r.readByte(outline))
            return fail("font record");
        if (size <= 0 || size > 200)
            return fail("font size");
        // Stays null without a renderer. Its slot is still pushed so that fontIndex matches the
        // label style's place.
        cFont* font = nullptr;
        if (renderer)
        {
            if (!isBareFileName(file))
                return fail("font file name");
            try
            {
                // A font that fails to load throws, and the message is turned into the decode
                // error.
                font = renderer->loadFont(file, size, cRender::keepFilesAcrossLoads);
            }
            catch (const std::exception& e)
            {
                error = std::string("font ") + file + ": " + e.what();
                return false;
            }
        }
        fonts.push_back(font);
        style.fontIndex = std::uint32_t(fonts.size() - 1);
        style.outline = outline != 0;
        labelStyles.push_back(style);
    }
    if (isLoadAborted())
        return false;

    writeLog("Зумы");
    std::int32_t zoomCount = 0;
    if (!r.readCount(zoomCount, 4))
        return fail("zoom count");
    zoomThresholds.resize(std::size_t(zoomCount));
    // The results are checked once, after the loop, through r.failed().
    for (float& z : zoomThresholds)
        r.readFloat(z);
    if (r.failed())
        return fail("zooms");
    if (isLoadAborted())
        return false;

    writeLog("Слои");
    for (std::int32_t i = 0; i < layerCount; ++i)
    {
        // Pushed before decoding, so even a layer that fails to decode is owned by the map.
        layers.push_back(std::make_unique<cLayer>());
        cLayer& layer = *layers.back();
        if (!decodeLayer(layer, r, error))
            return false;
        box.merge(layer.root->box);
        if (layer.toolObjects)
            toolHolder.setObjectLayer(&layer, this);
    }

    writeLog("Камеры");
    std::int32_t cameraCount = 0;
    if (!r.readCount(cameraCount, kCameraBytes))
        return fail("camera count");
    cameras.resize(std::size_t(cameraCount));
    for (cWebCamera& c : cameras)
    {
        std::string icon;
        if (!r.readString(c.name, 39) || !r.readString(c.pictureAddress, 39) ||
            !r.readString(c.pageAddress, 39) || !r.readString(icon, 39) || !r.readFloat(c.x) ||
            !r.readFloat(c.y))
            return fail("camera record");
        // An icon name holding path characters makes the file name not bare; iconTexture is then
        // left unset.
        const std::string file = "cam" + icon + ".tga";
        if (renderer && isBareFileName(file))
            c.iconTexture = textures.getTexture(file);
    }
    if (isLoadAborted())
        return false;
    return true;
}

// Reads one layer: its record, level styles, then the node tree with its objects. Fails when the
// tree holds more or fewer objects than the record declares.
bool cMap::decodeLayer(cLayer& layer, cMapReader& r, std::string& error)
{
    auto fail = [&](const char* what)
    {
        error = what;
        return false;
    };
    std::int32_t objectCount = 0;
    std::string texture;
    std::uint8_t scales = 0, is3D = 0, radius = 0, tool = 0;
    if (!r.readInt(layer.reservedA) || !r.readInt(layer.reservedB) ||
        !r.readCount(objectCount, kObjectBytes) || !r.readInt(layer.kind) || !r.readString(texture, 254) ||
        !r.readInt(layer.iconWidth) || !r.readInt(layer.iconHeight) || !r.readByte(scales) ||
        !r.readFloat(layer.textureScale) || !r.readFloat(layer.lineWidth) ||
        !r.readFloat(layer.outlineWidth) || !r.read(&layer.reservedC, 4) || !r.read(&layer.reservedD, 4) ||
        !r.readByte(is3D) || !r.readByte(radius) || !r.readByte(tool) || !r.readInt(layer.lodCount))
        return fail("layer record");
    // Kind 3 objects get no vertex count or LOD ranges. Kinds 0 and 1 have line ranges only; kinds
    // 2 and 4 also have triangles.
    if (layer.kind < 0 || layer.kind > 4)
        return fail("layer kind");
    if (layer.lodCount < 0 || layer.lodCount > kMaxLodCount)
        return fail("LOD count");
    layer.textureScalesWithZoom = scales != 0;
    layer.is3D = is3D != 0;
    layer.radiusObjects = radius != 0;
    layer.toolObjects = tool != 0;
    if (!texture.empty() && withGl)
    {
        if (isBareFileName(texture))
            layer.texture = textures.getTexture(texture);
        else
            writeLog("Refused texture name " + texture);
    }
    std::int32_t styleCount = 0;
    if (!r.readCount(styleCount, kLevelStyleBytes))
        return fail("level style count");
    // getZoomLevel returns 0 to Z for Z thresholds. For example, 3 thresholds need at least 4
    // styles, one per level.
    if (std::size_t(styleCount) < zoomThresholds.size() + 1)
        return fail("too few level styles");
    layer.levelStyles.resize(std::size_t(styleCount));
    for (cLevelStyle& s : layer.levelStyles)
    {
        if (!r.readInt(s.lod) || !r.readInt(s.labelStyle) || !r.readInt(s.reserved) ||
            !r.readByte(s.reserved2))
            return fail("level style");
        // Besides valid indices, -1 passes for both fields.
        if (s.lod < -1 || s.lod >= layer.lodCount)
            return fail("LOD index");
        if (s.labelStyle < -1 || s.labelStyle >= std::int32_t(labelStyles.size()))
            return fail("label style index");
    }
    layer.root = newNode();
    // Made one by one below: the reserve keeps every address.
    if (singlePassObjectsEnabled && objectArrayReuseEnabled && objectPool)
    {
        // A reused array may still hold objects of an earlier map; decodeNode resets what the
        // record does not set.
        layer.objects = objectPool->take(std::size_t(objectCount), &layer.storage);
        layer.objects.reserve(std::size_t(objectCount));
    }
    else if (singlePassObjectsEnabled)
        layer.objects.reserve(std::size_t(objectCount));
    else
        layer.objects.resize(std::size_t(objectCount));
    notedIds = nullptr;
    if (cSortScratch& s = scratch(); keyedIdSortEnabled && idsNotedWhileDecoding && s.owner == this)
    {
        // A new slot is added only when every existing one is in use; reused slots keep their
        // memory.
        if (s.layers == s.ids.size())
            s.ids.emplace_back();
        notedIds = &s.ids[s.layers++];
        notedIds->clear();
        notedIds->reserve(std::size_t(objectCount));
    }
    layer.storage.rewind(!pooledObjectStorageEnabled);
    std::size_t index = 0;
    if (!decodeNode(*layer.root, layer, r, std::size_t(objectCount), index, 0, error))
        return false;
    // The object count must match exactly; decodeNode only stops an excess.
    if (index != std::size_t(objectCount))
        return fail("objects per layer");
    // A reused array may hold more objects than this layer has.
    if (layer.objects.size() > index)
        layer.objects.erase(layer.objects.begin() + std::ptrdiff_t(index), layer.objects.end());
    return true;
}

// Depth-first: a node's objects are read before its children's records, so objects fill the layer
// array in preorder, and index carries across the recursion.
bool cMap::decodeNode(cMapNode& node, cLayer& layer, cMapReader& r, std::size_t declared, std::size_t& index,
                      int depth, std::string& error)
{
    auto fail = [&](const char* what)
    {
        error = what;
        return false;
    };
    if (depth > kMaxTreeDepth)
        return fail("tree depth");
    float x0, y0, x1, y1;
    std::int32_t childCount = 0, objectCount = 0;
    if (!r.readFloat(x0) || !r.readFloat(y0) || !r.readFloat(x1) || !r.readFloat(y1) ||
        !r.readCount(childCount, kNodeBytes) || !r.readInt(node.geometryOffset) ||
        !r.readCount(objectCount, kObjectBytes))
        return fail("node record");
    // The file gives only x and y; z always spans 0 to 10.
    node.box = cBox(x0, y0, 0, x1, y1, 10);
    // The check keeps index at most declared, so declared - index never wraps.
    if (std::size_t(objectCount) > declared - index)
        return fail("objects per layer");
    node.objects.reserve(std::size_t(objectCount));
    const int K = layer.kind;
    // New chunks of the layer's storage, sized to its object count.
    const std::size_t textChunk = std::clamp<std::size_t>(declared * 48, 4096, 1 << 20),
                      lodChunk = declared * std::size_t(layer.lodCount),
                      anchorChunk = std::clamp<std::size_t>(declared, 256, 1 << 16),
                      octaveChunk = std::clamp<std::size_t>(declared / 4, 64, 1 << 14);
    const bool pooled = pooledObjectStorageEnabled;
    const bool direct = wholeRecordReadsEnabled && directFieldReadsEnabled;
    const bool fromWindow = direct && textsFromWindowEnabled;
    // An id or name (int32 length, then its bytes); where receives the bytes
    // read when they are known to stay put while the object is decoded.
    auto readText = [&](cText& t, const char*& where)
    {
        where = nullptr;
        if (!pooled)
        {
            const bool ok = direct ? r.readString(t.own(), 255, where) : r.readString(t.own(), 255);
            t.useOwn();
            return ok;
        }
        std::int32_t n = 0;
        if (!r.readInt(n))
            return false;
        if (n < 0 || n > 255 || std::size_t(n) > r.remaining())
        {
            r.fail();
            return false;
        }
        char* p = layer.storage.texts.take(std::size_t(n) + 1, textChunk);
        // next returns the bytes in place when the reader has them in its window, or null; the
        // copy then goes through read.
        if (const char* src = fromWindow ? r.next(std::size_t(n)) : nullptr)
        {
            // The id's prefix is then read from the window the bytes came
            // from, not back from the storage still being written.
            std::memcpy(p, src, std::size_t(n));
            where = src;
        }
        else if (!r.read(p, std::size_t(n)))
            return false;
        else
            where = p;
        p[n] = '\0';
        t.view(p, std::uint32_t(n));
        return true;
    };
    for (std::int32_t i = 0; i < objectCount; ++i)
    {
        // An object is added only where the array has none yet; the reserve keeps earlier
        // addresses valid.
        if (layer.objects.size() == index)
            layer.objects.emplace_back();
        cMapObject& o = layer.objects[index];
        node.objects.push_back(&o);
        o.kind = std::uint8_t(K);
        // An object of a reused array: what the record may not set goes back
        // to what a new object has (its strings and vectors keep their memory).
        o.selected = false;
        o.vertexCount = 0;
        o.lods = {};
        const char* idBytes = nullptr;
        if (!readText(o.id, idBytes))
            return fail("object id or name");
        // Before the name is read: that may move the window off the id's bytes.
        const cDecodedId noted = notedIds && direct ? DecodedIdAt(o.id, idBytes) : cDecodedId();
        const char* nameBytes = nullptr;
        if (!readText(o.name, nameBytes))
            return fail("object id or name");
        if (notedIds)
        {
            std::vector<cDecodedId>& ids = *notedIds;
            // Without direct reads the prefix is taken from the id as stored.
            ids.push_back(direct ? noted : DecodedId(o.id));
            if (idRunKeysEnabled && ids.size() > 1)
                ids.back().run = RunAfter(ids[ids.size() - 2], ids.back());
        }
        // Only named objects have label anchors in the file.
        if (o.name.empty())
            o.anchors = {};
        else
        {
            std::int32_t octaves = 0;
            if (!r.readCount(octaves, 4))
                return fail("label octaves");
            o.anchors = cSpan<cSpan<cLabelAnchor>>(
                layer.storage.octaves.take(std::size_t(octaves), octaveChunk), std::uint32_t(octaves));
            for (auto& oct : o.anchors)
            {
                std::int32_t n = 0;
                if (!r.readCount(n, kAnchorBytes))
                    return fail("label anchors");
                oct = cSpan<cLabelAnchor>(layer.storage.anchors.take(std::size_t(n), anchorChunk),
                                          std::uint32_t(n));
                if (wholeRecordReadsEnabled)
                {
                    // Five floats a record, in the order of the anchor's members.
                    if (!r.read(oct.data(), oct.size() * sizeof(cLabelAnchor)))
                        return fail("label anchor");
                    continue;
                }
                for (cLabelAnchor& a : oct)
                    if (!r.readFloat(a.x) || !r.readFloat(a.y) || !r.readFloat(a.reserved) ||
                        !r.readFloat(a.angle) || !r.readFloat(a.freeLength))
                        return fail("label anchor");
            }
        }
        float bx0, by0, bx1, by1;
        // Two colours, the label height and the four box floats, 28 bytes in all.
        const char* fields = direct ? r.next(28) : nullptr;
        if (fields)
        {
            // Loaded where they lie: nothing is stored just to be read back.
            std::memcpy(&o.mainColor, fields, 4);
            std::memcpy(&o.secondColor, fields + 4, 4);
            std::memcpy(&o.labelHeight, fields + 8, 4);
            std::memcpy(&bx0, fields + 12, 4);
            std::memcpy(&by0, fields + 16, 4);
            std::memcpy(&bx1, fields + 20, 4);
            std::memcpy(&by1, fields + 24, 4);
        }
        else if (wholeRecordReadsEnabled)
        {
            std::uint32_t record[7];
            if (!r.read(record, sizeof record))
                return fail("object record");
            o.mainColor = record[0];
            o.secondColor = record[1];
            std::memcpy(&o.labelHeight, &record[2], 4);
            std::memcpy(&bx0, &record[3], 4);
            std::memcpy(&by0, &record[4], 4);
            std::memcpy(&bx1, &record[5], 4);
            std::memcpy(&by1, &record[6], 4);
        }
        else if (!r.readUInt(o.mainColor) || !r.readUInt(o.secondColor) || !r.readFloat(o.labelHeight) ||
                 !r.readFloat(bx0) || !r.readFloat(by0) || !r.readFloat(bx1) || !r.readFloat(by1))
            return fail("object record");
        o.box = cBox(bx0, by0, 0, bx1, by1, 10);
        o.center = cVector2((bx0 + bx1) / 2, (by0 + by1) / 2);
        if (K != 3)
        {
            if (const char* p = direct ? r.next(4) : nullptr)
                std::memcpy(&o.vertexCount, p, 4);
            else if (!r.readInt(o.vertexCount))
                return fail("vertex count");
            // Negative counts are refused; the sum of a node's counts is checked against its
            // geometry in readNodeGeometry.
            if (o.vertexCount < 0)
                return fail("vertex count");
            o.lods = cSpan<cLodRange>(layer.storage.lods.take(std::size_t(layer.lodCount), lodChunk),
                                      std::uint32_t(layer.lodCount));
            std::fill(o.lods.begin(), o.lods.end(), cLodRange());
            // For example, 3 LODs take 3 * 4 * 4 = 48 bytes for kind 2, and 24 for kind 0.
            const std::size_t lodBytes = o.lods.size() * (K == 0 || K == 1 ? 2 : 4) * 4;
            if (const char* p = direct ? r.next(lodBytes) : nullptr)
            {
                if (K == 0 || K == 1)
                    for (cLodRange& l : o.lods)
                    {
                        std::memcpy(&l.lineStart, p, 4);
                        std::memcpy(&l.lineEnd, p + 4, 4);
                        p += 8;
                    }
                else
                    for (cLodRange& l : o.lods)
                    {
                        std::memcpy(&l.lineStart, p, 4);
                        std::memcpy(&l.triStart, p + 4, 4);
                        std::memcpy(&l.lineEnd, p + 8, 4);
                        std::memcpy(&l.triEnd, p + 12, 4);
                        p += 16;
                    }
            }
            else if (wholeRecordReadsEnabled)
            {
                // Line objects: start and end of the lines; areas: lines and
                // triangles, interleaved.
                const std::size_t per = K == 0 || K == 1 ? 2 : 4;
                // Large enough for kMaxLodCount LODs of four values, the most that decodeLayer
                // lets through.
                std::uint32_t v[4 * kMaxLodCount];
                if (!r.read(v, o.lods.size() * per * 4))
                    return fail("LOD ranges");
                for (std::size_t k = 0; k < o.lods.size(); ++k)
                {
                    const std::uint32_t* e = v + k * per;
                    cLodRange& l = o.lods[k];
                    if (per == 2)
                        l.lineStart = e[0], l.lineEnd = e[1];
                    else
                        l.lineStart = e[0], l.triStart = e[1], l.lineEnd = e[2], l.triEnd = e[3];
                }
            }
            else
                for (cLodRange& l : o.lods)
                {
                    bool ok;
                    if (K == 0 || K == 1)
                        ok = r.readUInt(l.lineStart) && r.readUInt(l.lineEnd);
                    else
                        ok = r.readUInt(l.lineStart) && r.readUInt(l.triStart) && r.readUInt(l.lineEnd) &&
                             r.readUInt(l.triEnd);
                    if (!ok)
                        return fail("LOD ranges");
                }
        }
        ++index;
    }
    // Children's records follow all of this node's objects in the file.
    node.children.resize(std::size_t(childCount));
    for (auto& c : node.children)
    {
        c = newNode();
        if (!decodeNode(*c, layer, r, declared, index, depth + 1, error))
            return false;
    }
    return true;
}

// Returns a pointer into searchArray at the first of the count objects with this id. Returns null,
// leaving count untouched, for an empty id, an empty array or no match. The pointer lasts until
// the array is rebuilt or cleared.
cMapObject** cMap::findObjectById(const std::string& id, int& count) const
{
    waitForSearchArray();
    if (id.empty() || searchArray.empty())
        return nullptr;
    // Valid because searchArray is in the same order as compareObjectsById.
    auto lo = std::lower_bound(searchArray.begin(), searchArray.end(), id,
                               [](const cMapObject* o, const std::string& k) { return o->id < k; });
    if (lo == searchArray.end() || (*lo)->id != id)
        return nullptr;
    auto hi = lo;
    while (hi != searchArray.end() && (*hi)->id == id)
        ++hi;
    count = int(hi - lo);
    return const_cast<cMapObject**>(&*lo);
}

// Returns the layer's object with the id that comes first in its array, or null when the layer has
// none.
const cMapObject* cMap::findLayerObject(const cLayer& layer, const std::string& id) const
{
    waitForSearchArray();
    if (searchArray.empty())
    {
        // No array to search (its sort was stopped or failed).
        for (const cMapObject& o : layer.objects)
            if (o.id == id)
                return &o;
        return nullptr;
    }
    // Among the objects with the id, the layer's first: the lowest address in its array.
    const cMapObject* first = layer.objects.data();
    const cMapObject* end = first + layer.objects.size();
    auto it = std::lower_bound(searchArray.begin(), searchArray.end(), id,
                               [](const cMapObject* o, const std::string& k) { return o->id < k; });
    // std::less gives a total order even for pointers into different arrays, where the built-in <
    // does not.
    const std::less<const cMapObject*> before; // a total order over objects of any array
    const cMapObject* best = nullptr;
    for (; it != searchArray.end() && (*it)->id == id; ++it)
        if (!before(*it, first) && before(*it, end) && (!best || before(*it, best)))
            best = *it;
    return best;
}

// Thresholds fall from first to last. For {100, 50, 10}: zoom 200 gives 0, zoom 75 gives 1, zoom
// 30 gives 2 and zoom 5 gives 3. The result always lies between 0 and Z.
int cMap::getZoomLevel(float zoom) const
{
    const int Z = int(zoomThresholds.size());
    if (Z == 0)
        return 0;
    int level = Z;
    for (int i = 0; i + 1 < Z; ++i)
        if (zoomThresholds[std::size_t(i)] >= zoom && zoomThresholds[std::size_t(i) + 1] < zoom)
        {
            level = i + 1;
            break;
        }
    // Zooms above the first threshold and below the last override the loop's result.
    if (zoomThresholds[0] < zoom)
        level = 0;
    if (zoomThresholds[std::size_t(Z) - 1] > zoom)
        level = Z;
    return level;
}

void cMap::clearSelection()
{
    // Waits because searchArray is the way to reach every object.
    waitForSearchArray();
    hasSelection = false;
    // Counted as a scene change, like each loaded node.
    sceneChanges.fetch_add(1, std::memory_order_relaxed);
    for (cMapObject* o : searchArray)
        o->selected = false;
    for (auto& s : network.stops)
        s->selected = false;
}

// ---- geometry streaming ----

namespace
{
template <class T>
bool ReadArray(std::istream& in, std::int64_t& left, std::vector<T>& out, std::int64_t count)
{
    // Dividing left avoids overflow in count * sizeof(T) for huge counts; negative counts fail
    // too.
    if (count < 0 || count > left / std::int64_t(sizeof(T)))
        return false;
    out.resize(std::size_t(count));
    if (count && !in.read(reinterpret_cast<char*>(out.data()), std::streamsize(count * sizeof(T))))
        return false;
    left -= count * std::int64_t(sizeof(T));
    return true;
}

bool ReadInt(std::istream& in, std::int64_t& left, std::int32_t& v)
{
    if (left < 4 || !in.read(reinterpret_cast<char*>(&v), 4))
        return false;
    left -= 4;
    return true;
}

bool IndicesBelow(const std::vector<std::uint32_t>& idx, std::int32_t n)
{
    for (std::uint32_t i : idx)
        if (i >= std::uint32_t(n))
            return false;
    return true;
}
} // namespace

// Layout at the node's offset: a vertex count n, then n times 2 (or 3) values, then a texture
// coordinate count (0 or n) and its pairs, then per LOD a line index count and the indices, and
// for kinds 2 and 4 a triangle index count and the indices. Any bad part returns geometry with
// empty LOD sets.
cGeometry readNodeGeometry(std::istream& in, std::int64_t fileSize, const cMapNode& node, int L, int K,
                           bool is3D)
{
    cGeometry g;
    g.lods.resize(std::size_t(std::max(L, 0)));
    // Kind 3 and unknown kinds have no geometry in the file.
    if (K == 3 || (K < 0 || K > 4))
        return g;
    // Taken before anything is read, so every failure returns the same empty shape with L LOD
    // sets.
    cGeometry empty = g;
    if (node.geometryOffset < 0 || node.geometryOffset >= fileSize)
        return empty;
    // Clears flags left by an earlier failed or short read, which would otherwise make the seek
    // fail.
    in.clear();
    in.seekg(node.geometryOffset);
    std::int64_t left = fileSize - node.geometryOffset;
    std::int32_t n = 0, m = 0;
    if (!ReadInt(in, left, n) || n < 0)
        return empty;
    if (n != 0)
    {
        std::int64_t sum = 0;
        for (const cMapObject* o : node.objects)
            sum += o->vertexCount;
        // The node's vertices must be exactly its objects' vertices, in object order.
        if (sum != n)
            return empty;
        const bool three = (K == 2 || K == 4) && is3D;
        if (!ReadArray(in, left, three ? g.vertices3D : g.vertices2D, std::int64_t(n) * (three ? 3 : 2)))
            return empty;
        g.mainColors.reserve(std::size_t(n));
        g.secondColors.reserve(std::size_t(n));
        // Each object's colours are repeated once per vertex, so colour i belongs to vertex i.
        for (const cMapObject* o : node.objects)
        {
            g.mainColors.insert(g.mainColors.end(), std::size_t(o->vertexCount), o->mainColor);
            g.secondColors.insert(g.secondColors.end(), std::size_t(o->vertexCount), o->secondColor);
        }
        g.vertexCount = n;
    }
    if (!ReadInt(in, left, m) || m < 0 || (m != 0 && m != n))
        return empty;
    if (m && !ReadArray(in, left, g.texCoords, std::int64_t(m) * 2))
        return empty;
    for (cIndexSet& set : g.lods)
    {
        std::int32_t k = 0;
        // Lines come in index pairs and triangles in triples; an index of n or more is refused.
        if (!ReadInt(in, left, k) || !ReadArray(in, left, set.lines, k) || k % 2 ||
            !IndicesBelow(set.lines, n))
            return empty;
        if (K == 2 || K == 4)
        {
            if (!ReadInt(in, left, k) || !ReadArray(in, left, set.triangles, k) || k % 3 ||
                !IndicesBelow(set.triangles, n))
                return empty;
        }
    }
    // The objects' ranges must lie inside the node's index lists.
    for (const cMapObject* o : node.objects)
        for (std::size_t l = 0; l < o->lods.size() && l < g.lods.size(); ++l)
        {
            const cLodRange& r = o->lods[l];
            if (r.lineStart > r.lineEnd || r.lineEnd > g.lods[l].lines.size() || r.triStart > r.triEnd ||
                r.triEnd > g.lods[l].triangles.size())
                return empty;
        }
    return g;
}

namespace
{
// False when stop ended the walk.
bool StreamNode(cMapNode& node, std::istream& in, std::int64_t size, const std::function<void()>& redraw,
                int L, int K, bool is3D, std::atomic<std::uint64_t>& changes, const std::atomic<bool>* stop)
{
    if (node.state.load(std::memory_order_acquire) == cMapNode::Requested)
    {
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        if (redraw)
            redraw();
        auto g = std::make_unique<cGeometry>(readNodeGeometry(in, size, node, L, K, is3D));
        node.geometry = std::move(g);
        node.state.store(cMapNode::Loaded, std::memory_order_release);
        changes.fetch_add(1, std::memory_order_release);
        // Again now that the node can be drawn: the last node of a burst shows at once.
        if (redraw)
            redraw();
    }
    for (auto& c : node.children)
        if (!StreamNode(*c, in, size, redraw, L, K, is3D, changes, stop))
            return false;
    return true;
}
} // namespace

void cMap::streamGeometry(const std::function<void()>& redraw, const std::atomic<bool>* stop)
{
    // Without a ".geo" file the size is 0, so every requested node is checked against offset 0 and
    // gets empty geometry.
    for (auto& l : layers)
        if (l->root && !StreamNode(*l->root, geoStream, geoStream.is_open() ? geoSize : 0, redraw,
                                   l->lodCount, l->kind, l->is3D, sceneChanges, stop))
            return;
}

// Loaded or Released nodes get fresh empty geometry and return to NotRequested; Requested nodes
// are left for streaming to finish.
void cMapNode::unload(cMapNode* node)
{
    if (!node)
        return;
    const int s = node->state.load(std::memory_order_acquire);
    if (s == Loaded || s == Released)
    {
        node->geometry = std::make_unique<cGeometry>();
        node->state.store(NotRequested, std::memory_order_release);
    }
    for (auto& c : node->children)
        unload(c.get());
}
