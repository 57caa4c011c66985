#include "mapview/MapInput.h"

int CWheelAccumulator::Add(int delta)
{
    if ((delta > 0 && m_rest < 0) || (delta < 0 && m_rest > 0))
        m_rest = 0;
    // Deltas come from the toolkit as ints: keep the sum far from overflow.
    const long long sum = static_cast<long long>(m_rest) + delta;
    const long long steps = sum / kStep;
    m_rest = static_cast<int>(sum - steps * kStep);
    if (steps > 1000)
        return 1000;
    if (steps < -1000)
        return -1000;
    return static_cast<int>(steps);
}

bool CResizeSkipRule::OnSize(int width, int height)
{
    if (width == 0 || height == 0)
        return false;
    if (m_count < m_limit)
        ++m_count;
    return m_count >= m_limit;
}
