#pragma once
// Bounds-checked decoding and encoding of the route network files (".ywg"
// road graph, ".ywf" public transport). The files come in downloaded packs,
// so every read checks the bytes left and fails instead of running past them.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/route/cVector2.h"

// Little-endian reader over a whole file held in memory. Once a read fails,
// every later read fails too, so a decoder may check ok() once per record.
class cRouteFileReader
{
public:
    explicit cRouteFileReader(std::string_view bytes) : m_data(bytes) {}

    bool readInt(int32_t& v);
    bool readFloat(float& v);
    bool readByte(uint8_t& v);
    // int32 byte count, then the bytes; a count of 0 or below gives an empty
    // text. Texts longer than maxLength are refused.
    bool readString(std::string& s, int32_t maxLength = 999);
    // A count announcing items of itemSize bytes each: refused when negative or
    // when the items cannot fit in the bytes left.
    bool readCount(int32_t& n, size_t itemSize);

    // The next n bytes, skipped; null (and failed) when fewer are left.
    const char* next(size_t n)
    {
        if (!m_ok || n > left())
        {
            m_ok = false;
            return nullptr;
        }
        const char* p = m_data.data() + m_pos;
        m_pos += n;
        return p;
    }
    // The little-endian int32 or float at p.
    static int32_t intAt(const char* p)
    {
        const auto* b = reinterpret_cast<const uint8_t*>(p);
        return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                    uint32_t(b[3]) << 24);
    }
    static float floatAt(const char* p)
    {
        const int32_t i = intAt(p);
        float v;
        std::memcpy(&v, &i, 4);
        return v;
    }

    bool ok() const { return m_ok; }
    size_t left() const { return m_data.size() - m_pos; }

private:
    bool take(void* dst, size_t n);

    std::string_view m_data;
    size_t m_pos = 0;
    bool m_ok = true;
};

// Little-endian writer used by the dataset generator and the tests.
class cRouteFileWriter
{
public:
    void writeInt(int32_t v);
    void writeFloat(float v);
    void writeByte(uint8_t v);
    void writeString(std::string_view s);
    const std::string& bytes() const { return m_out; }

private:
    std::string m_out;
};

// Plain records of the two files, in file order, for writing them.
struct sRoadRecordOut
{
    int32_t id = 0;
    float cost = 0.0f;
    bool forward = true;
    std::vector<int32_t> neighbours;
    std::vector<cVector2> points;
};

struct sStopOut
{
    int32_t id = 0;
    std::string key;
    std::string name;
    int32_t type = 29;
    float x = 0.0f;
    float y = 0.0f;
    std::vector<int32_t> routeIndices;
    std::vector<int32_t> linkedStopIndices;
};

struct sRouteOut
{
    int32_t id = 0;
    std::string key;
    int32_t kind = 0;
    uint8_t direction = 1;
    std::string name;
    std::vector<cVector2> points;
    std::vector<int32_t> stopIndices;
};

std::string EncodeRoadGraph(const std::vector<sRoadRecordOut>& records);
std::string EncodeTransport(const std::vector<sStopOut>& stops, const std::vector<sRouteOut>& routes);
