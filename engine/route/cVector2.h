#pragma once
#include <cmath>
// Single-precision world point of the map model and the tools.

struct cVector2
{
    float x = 0.0f;
    float y = 0.0f;

    cVector2() = default;
    cVector2(float ax, float ay) : x(ax), y(ay) {}

    cVector2& operator+=(const cVector2& o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }
    friend cVector2 operator+(cVector2 a, const cVector2& b) { return a += b; }
    friend cVector2 operator-(const cVector2& a, const cVector2& b) { return {a.x - b.x, a.y - b.y}; }
    friend cVector2 operator*(const cVector2& a, float s) { return {a.x * s, a.y * s}; }
    friend bool operator==(const cVector2& a, const cVector2& b) { return a.x == b.x && a.y == b.y; }
};

// Euclidean plane distance in float32, as every route computation measures it.
inline float distance2D(float x1, float y1, float x2, float y2)
{
    const float dx = x1 - x2;
    const float dy = y1 - y2;
    return std::sqrt(dx * dx + dy * dy);
}
inline float distance2D(const cVector2& a, const cVector2& b)
{
    return distance2D(a.x, a.y, b.x, b.y);
}
