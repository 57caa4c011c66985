/*
 * Value types for geometry and colour: a three-float vector with subtraction, an RGBA colour
 * packed into 32 bits with red in the low byte, and an axis-aligned box whose state tells empty,
 * finite and infinite apart. Setting any corner makes a box finite, and its size reads as zero
 * unless it is finite.
 */
#pragma once
// Small value types of the map model.
#include "engine/route/cVector2.h"

#include <cstdint>

struct cVector3
{
    float x, y, z;
    cVector3() = default;
    cVector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    cVector3 operator-(const cVector3& o) const { return cVector3(x - o.x, y - o.y, z - o.z); }
};

extern const cVector3 kZeroVector3;

struct cColor
{
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    // Red lands in bits 0–7 and alpha in 24–31; a is widened first so that its shift to bit 24
    // stays unsigned.
    std::uint32_t packed() const { return r | (g << 8) | (b << 16) | (std::uint32_t(a) << 24); }
};

inline std::uint32_t PackColor(int r, int g, int b, int a)
{
    // Each channel is masked first, so 256 packs as 0 rather than spilling into the next byte.
    return std::uint32_t(r & 255) | (std::uint32_t(g & 255) << 8) | (std::uint32_t(b & 255) << 16) |
           (std::uint32_t(a & 255) << 24);
}

class cBox
{
public:
    enum
    {
        Empty = 0,
        Finite = 1,
        Infinite = 2
    };
    // These defaults form a unit cube around the origin, but the box stays Empty until a corner is
    // set.
    cVector3 minimum{-0.5f, -0.5f, -0.5f};
    cVector3 maximum{0.5f, 0.5f, 0.5f};
    int state = Empty;

    cBox() = default;
    explicit cBox(int st) : state(st) {}
    cBox(float x0, float y0, float z0, float x1, float y1, float z1)
        : minimum(x0, y0, z0), maximum(x1, y1, z1), state(Finite)
    {
    }
    void setMinimum(const cVector3& v)
    {
        minimum = v;
        state = Finite;
    }
    void setMaximum(const cVector3& v)
    {
        maximum = v;
        state = Finite;
    }
    void setExtents(const cVector3& a, const cVector3& b)
    {
        minimum = a;
        maximum = b;
        state = Finite;
    }
    const cVector3& getMinimum() const { return minimum; }
    const cVector3& getMaximum() const { return maximum; }
    cVector3 getCenter() const
    {
        // Summing in double keeps two large floats from overflowing before the halving.
        return cVector3(float((double(minimum.x) + maximum.x) * 0.5),
                        float((double(minimum.y) + maximum.y) * 0.5),
                        float((double(minimum.z) + maximum.z) * 0.5));
    }
    cVector3 getSize() const { return state == Finite ? maximum - minimum : kZeroVector3; }
    cVector3 getHalfSize() const
    {
        if (state != Finite)
            return kZeroVector3;
        return cVector3((maximum.x - minimum.x) * 0.5f, (maximum.y - minimum.y) * 0.5f,
                        (maximum.z - minimum.z) * 0.5f);
    }
    void merge(const cBox& o);
    // Extends by a point; an empty box takes the point as both corners.
    void mergePoint(float x, float y, float z);
};
