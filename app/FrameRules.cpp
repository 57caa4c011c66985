#include "app/FrameRules.h"

#include "core/Helpers.h"

namespace
{
const char* const kTitlePrefix = "Информационная система ТарВикс – ";
}

std::string BuildFrameTitle(const std::string& displayName, const std::string& dataDate)
{
    return kTitlePrefix + displayName + ", данные от " + FormatDateDMY(dataDate);
}

std::string InitialFrameTitle(const std::string& defaultCityName)
{
    return kTitlePrefix + defaultCityName;
}

void ClampSizingRect(RECT& rc, int minWidth, int minHeight)
{
    if (rc.right - rc.left < minWidth)
        rc.right = rc.left + minWidth;
    if (rc.bottom - rc.top < minHeight)
        rc.bottom = rc.top + minHeight;
}
