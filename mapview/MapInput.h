#pragma once
// Input rules of the map window that need no window.
#include <atomic>

// GTK delivers smooth scrolling in fractions of a notch; the map counts whole
// 120-unit steps. A turn in the other direction drops the remainder.
class CWheelAccumulator
{
public:
    static constexpr int kStep = 120;
    // Adds a wheel delta; returns the whole steps it completes (signed).
    int Add(int delta);
    int Remainder() const { return m_rest; }

private:
    int m_rest = 0;
};

// Only every other wheel step zooms (the first, third, ...). The count is
// shared by the whole process.
class CWheelCounter
{
public:
    // Counts one step; true when it acts.
    bool Step() { return (++m_count % 2) == 1; }
    void Reset() { m_count = 0; }

private:
    long m_count = 0;
};

// Size messages after the start-up reach the engine only from the limit-th
// on (4 on Windows 6.x, 2 otherwise); zero sizes never count. The count is
// shared by the whole process and never reset.
class CResizeSkipRule
{
public:
    explicit CResizeSkipRule(int osMajorVersion) : m_limit(osMajorVersion == 6 ? 4 : 2) {}
    // True when this size goes to the engine now.
    bool OnSize(int width, int height);
    int Count() const { return m_count; }
    int Limit() const { return m_limit; }

private:
    int m_limit;
    int m_count = 0;
};
