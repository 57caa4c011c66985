/*
 * Builds the main frame's title strings, enforces a minimum size on a proposed window rectangle,
 * and turns profile value names whose writes failed into a single warning text.
 */
#include "app/FrameRules.h"

#include <algorithm>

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

// Only the right and bottom edges grow. For example, left 100, right 300 with minWidth 400 becomes
// right 500.
void ClampSizingRect(RECT& rc, int minWidth, int minHeight)
{
    if (rc.right - rc.left < minWidth)
        rc.right = rc.left + minWidth;
    if (rc.bottom - rc.top < minHeight)
        rc.bottom = rc.top + minHeight;
}

std::string SettingsNotKeptMessage(const std::vector<std::string>& values, const std::string& folder)
{
    // Maps profile value names to their descriptions; a name not in the table is shown as it
    // stands.
    static const struct
    {
        const char* value;
        const char* what;
    } kWhat[] = {
        {"InitialMapPosition", "положение карты"},
        {"3DMap", "режим 3D"},
        {"ActiveDatasetIndex", "выбранный город"},
        {"InstalledDatasets", "список установленных городов"},
        {"DataDate", "дата данных"},
        {"InstalledUpdatePacks", "список установленных обновлений"},
        {"NextUpdateTime", "время следующего напоминания об обновлениях"},
        {"AppVersion", "версия программы"},
        {"InvertMouseWheel", "направление колеса мыши"},
        {"ReceiveAdditionalData", "получение данных об организациях с сервера"},
        {"UseDefaultUpdateServer", "сервер обновлений"},
        {"AlternativeUpdateServer", "сервер обновлений"},
        {"ApplicationLook", "оформление"},
    };
    std::vector<std::string> lines;
    for (const std::string& value : values)
    {
        std::string what = value;
        for (const auto& w : kWhat)
            if (value == w.value)
                what = w.what;
        // Several values can share a description, such as the two server entries, and each
        // description is listed only once.
        if (std::find(lines.begin(), lines.end(), what) == lines.end())
            lines.push_back(what);
    }
    // Empty when no value was given, which tells the caller to say nothing.
    if (lines.empty())
        return std::string();
    std::string text = "Не удалось сохранить настройки в папку\n" + folder + "\n\nНе сохранено:";
    for (const std::string& line : lines)
        text += "\n- " + line;
    text += "\n\nПроверьте, что на диске есть место и папка доступна для записи.";
    return text;
}
