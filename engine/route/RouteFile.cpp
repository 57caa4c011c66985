/*
 * Reads and writes the little-endian binary layout of the road graph and transport files. The
 * reader checks every read against the bytes left. Its failure flag is sticky: after a read is
 * refused, `m_pos` stays put and every later read fails. The writer only appends bytes. The two
 * Encode functions set the file layout by the order of their writes.
 */
#include "engine/route/RouteFile.h"

#include <cstring>

// Fails without touching `dst` or `m_pos` once an earlier read failed or fewer than `n` bytes
// remain.
bool cRouteFileReader::take(void* dst, size_t n)
{
    if (!m_ok || n > left())
    {
        m_ok = false;
        return false;
    }
    std::memcpy(dst, m_data.data() + m_pos, n);
    m_pos += n;
    return true;
}

// Built from the bytes by shifts, so host byte order does not matter: bytes 01 02 00 00 give 513.
bool cRouteFileReader::readInt(int32_t& v)
{
    uint8_t b[4];
    if (!take(b, 4))
        return false;
    v = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                             uint32_t(b[3]) << 24);
    return true;
}

// The float's bit pattern is read as an int32 and copied over unchanged.
bool cRouteFileReader::readFloat(float& v)
{
    int32_t i;
    if (!readInt(i))
        return false;
    std::memcpy(&v, &i, 4);
    return true;
}

bool cRouteFileReader::readByte(uint8_t& v)
{
    return take(&v, 1);
}

bool cRouteFileReader::readString(std::string& s, int32_t maxLength)
{
    int32_t n;
    if (!readInt(n))
        return false;
    s.clear();
    // A zero or negative count leaves the reader in good state and consumes only the four count
    // bytes.
    if (n <= 0)
        return true;
    if (n > maxLength || size_t(n) > left())
    {
        m_ok = false;
        return false;
    }
    s.assign(m_data.data() + m_pos, size_t(n));
    m_pos += size_t(n);
    // Position still advances by the full count: a count of 4 over bytes "ab", NUL, "c" yields
    // "ab".
    s.resize(std::strlen(s.c_str())); // a text ends at its first NUL, as in the map file
    return true;
}

bool cRouteFileReader::readCount(int32_t& n, size_t itemSize)
{
    if (!readInt(n))
        return false;
    // Dividing the bytes left instead of multiplying `n` avoids overflow: with 20 bytes left and
    // 8-byte items, a count of 3 is refused since 20 / 8 = 2. An `itemSize` of 0 checks only the
    // sign.
    if (n < 0 || (itemSize > 0 && size_t(n) > left() / itemSize))
    {
        m_ok = false;
        return false;
    }
    return true;
}

void cRouteFileWriter::writeInt(int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        m_out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void cRouteFileWriter::writeFloat(float v)
{
    int32_t i;
    std::memcpy(&i, &v, 4);
    writeInt(i);
}

void cRouteFileWriter::writeByte(uint8_t v)
{
    m_out.push_back(static_cast<char>(v));
}

// No terminator is written, and an embedded NUL survives writing but is cut off by `readString`.
void cRouteFileWriter::writeString(std::string_view s)
{
    writeInt(static_cast<int32_t>(s.size()));
    m_out.append(s);
}

std::string EncodeRoadGraph(const std::vector<sRoadRecordOut>& records)
{
    cRouteFileWriter w;
    w.writeInt(static_cast<int32_t>(records.size()));
    for (const sRoadRecordOut& r : records)
    {
        w.writeInt(r.id);
        w.writeFloat(r.cost);
        w.writeByte(r.forward ? 1 : 0);
        w.writeInt(static_cast<int32_t>(r.neighbours.size()));
        for (int32_t nb : r.neighbours)
        {
            w.writeInt(nb);
            // Every neighbour link is given a cost of 0.
            w.writeFloat(0.0f);
        }
        w.writeInt(static_cast<int32_t>(r.points.size()));
        for (const cVector2& p : r.points)
        {
            w.writeFloat(p.x);
            w.writeFloat(p.y);
        }
    }
    return w.bytes();
}

std::string EncodeTransport(const std::vector<sStopOut>& stops, const std::vector<sRouteOut>& routes)
{
    cRouteFileWriter w;
    w.writeInt(static_cast<int32_t>(stops.size()));
    for (const sStopOut& s : stops)
    {
        w.writeInt(s.id);
        w.writeString(s.key);
        w.writeString(s.name);
        w.writeInt(s.type);
        w.writeFloat(s.x);
        w.writeFloat(s.y);
    }
    w.writeInt(static_cast<int32_t>(routes.size()));
    for (const sRouteOut& r : routes)
    {
        w.writeInt(r.id);
        w.writeString(r.key);
        w.writeInt(r.kind);
        w.writeByte(r.direction);
        w.writeString(r.name);
        w.writeInt(static_cast<int32_t>(r.points.size()));
        for (const cVector2& p : r.points)
        {
            w.writeFloat(p.x);
            w.writeFloat(p.y);
        }
    }
    // The cross-references come after all stops and routes: each route's stop indices in route
    // order, then each stop's route indices followed by its linked-stop indices.
    for (const sRouteOut& r : routes)
    {
        w.writeInt(static_cast<int32_t>(r.stopIndices.size()));
        for (int32_t i : r.stopIndices)
            w.writeInt(i);
    }
    for (const sStopOut& s : stops)
    {
        w.writeInt(static_cast<int32_t>(s.routeIndices.size()));
        for (int32_t i : s.routeIndices)
            w.writeInt(i);
        w.writeInt(static_cast<int32_t>(s.linkedStopIndices.size()));
        for (int32_t i : s.linkedStopIndices)
            w.writeInt(i);
    }
    return w.bytes();
}
