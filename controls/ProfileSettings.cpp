/*
 * Reads and writes the program's profile values through the registry helpers and loads and saves
 * the main frame's settings record. Load reads each value with its default and repairs an invalid
 * page size; Save writes four values and reports whether every write succeeded. Map positions are
 * stored as one text value that FormatMapPositions builds and ParseMapPositions reads.
 * ApplyMachineWideRule only reads the machine-wide key and writes the user's values from what it
 * finds.
 */
#include "controls/MainFrameSettings.h"

#include "platform/base/registry.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace profile
{
int GetInt(std::string_view name)
{
    // ApplicationLook defaults to kApplicationLookDefault; every other integer defaults to 0.
    int def = 0;
    if (name == kApplicationLook)
        def = kApplicationLookDefault;
    return int(registry::GetProfileInt("", name, def));
}

std::string GetText(std::string_view name)
{
    return registry::GetProfileString("", name, "");
}

bool WriteInt(std::string_view name, int value)
{
    return registry::WriteProfileInt("", name, value);
}

bool WriteText(std::string_view name, std::string_view value)
{
    return registry::WriteProfileString("", name, value);
}
} // namespace profile

void CMainFrameSettings::ApplyMachineWideRule()
{
    // Read-only: the program never writes the machine-wide key.
    registry::Key key;
    key.Open(registry::Hive::LocalMachine, profile::kMachineKey, registry::Access::Read);
    DWORD v = 0;
    // Only whether a DWORD is present matters, not its value; if the key cannot be opened, both
    // values are reset.
    if (!key.IsOpen() || key.QueryDword(profile::k3DMap, v) != registry::Status::Ok)
        profile::WriteInt(profile::k3DMap, 1);
    if (!key.IsOpen() || key.QueryDword(profile::kNextUpdateTime, v) != registry::Status::Ok)
        profile::WriteInt(profile::kNextUpdateTime, 0);
    // The installed program's version, as the installation recorded it, for a
    // profile that has none yet (an applied update writes its own).
    std::string version;
    if (key.IsOpen() && key.QueryString(profile::kAppVersion, version) == registry::Status::Ok &&
        !version.empty() && profile::GetText(profile::kAppVersion).empty())
        profile::WriteText(profile::kAppVersion, version);
    key.Close();
}

void CMainFrameSettings::Load()
{
    m_invertMouseWheel = profile::GetInt(profile::kInvertMouseWheel) != 0;
    m_3DMap = profile::GetInt(profile::k3DMap) != 0;
    m_receiveAdditionalData = profile::GetInt(profile::kReceiveAdditionalData) != 0;
    m_defaultUpdateServer = profile::GetText(profile::kDefaultUpdateServer);
    int items = profile::GetInt(profile::kInfoPanelItemsOnPage);
    // The pager divides by this value: missing, zero or negative means the default page size.
    m_infoPanelItemsOnPage = items > 0 ? items : profile::kDefaultItemsOnPage;
    m_mapPositionText = profile::GetText(profile::kInitialMapPosition);
    m_mapPositions = ParseMapPositions(m_mapPositionText);
}

bool CMainFrameSettings::Save()
{
    // Each later write sits before `&& ok`, so every value is attempted even after an earlier
    // write fails.
    bool ok = profile::WriteInt(profile::kInvertMouseWheel, m_invertMouseWheel ? 1 : 0);
    ok = profile::WriteInt(profile::kReceiveAdditionalData, m_receiveAdditionalData ? 1 : 0) && ok;
    // The text is rebuilt from the map, so the stored text always matches the positions.
    m_mapPositionText = FormatMapPositions(m_mapPositions);
    ok = profile::WriteText(profile::kInitialMapPosition, m_mapPositionText) && ok;
    return profile::WriteInt(profile::k3DMap, m_3DMap ? 1 : 0) && ok;
}

namespace
{
std::string FormatDouble(double v)
{
    char buf[64];
    // 17 significant digits make the text read back to the same double; for example, 0.1 becomes
    // 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

bool ParseDouble(std::string_view s, double& out)
{
    if (s.empty())
        return false;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    // from_chars rejects a leading '+', so it is skipped here; "+1.5" reads as 1.5.
    if (*b == '+')
        ++b;
    auto r = std::from_chars(b, e, out);
    // A damaged entry must not put the camera at an infinite or undefined place.
    return r.ec == std::errc() && r.ptr == e && std::isfinite(out);
}

// There is always at least one part: "a;;b" gives "a", "", "b", and a trailing separator gives an
// empty last part.
std::vector<std::string_view> Split(std::string_view s, char sep)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true)
    {
        size_t p = s.find(sep, start);
        parts.push_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos)
            break;
        start = p + 1;
    }
    return parts;
}
} // namespace

std::string CMainFrameSettings::FormatMapPositions(const std::map<std::string, MapPosition>& positions)
{
    std::string out;
    for (const auto& [id, pos] : positions)
        out +=
            id + ";" + FormatDouble(pos.x) + ";" + FormatDouble(pos.y) + ";" + FormatDouble(pos.zoom) + "#";
    // Any comma, whether a locale's decimal comma or one in an id, becomes a point, matching how
    // ParseMapPositions reads it.
    for (char& c : out)
        if (c == ',')
            c = '.';
    return out;
}

std::map<std::string, MapPosition> CMainFrameSettings::ParseMapPositions(std::string_view textIn)
{
    // The copy owns the characters the parts view into and lets commas be rewritten. For
    // "a;1;2;3#b;x;0;0#a;4;5;6", only a = {x 1, y 2, zoom 3} results: b fails on x, and the second
    // a is ignored by emplace.
    std::string text(textIn);
    for (char& c : text)
        if (c == ',')
            c = '.';
    std::map<std::string, MapPosition> out;
    for (std::string_view part : Split(text, '#'))
    {
        if (part.empty())
            continue;
        auto f = Split(part, ';');
        // Fields after the fourth are ignored.
        if (f.size() < 4)
            continue;
        MapPosition p;
        if (!ParseDouble(f[1], p.x) || !ParseDouble(f[2], p.y) || !ParseDouble(f[3], p.zoom))
            continue;
        out.emplace(std::string(f[0]), p);
    }
    return out;
}
