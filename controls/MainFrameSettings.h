#pragma once
// The main frame's settings record and the profile values of the program.
#include "platform/base/wintypes.h"

#include <map>
#include <string>
#include <string_view>

struct MapPosition
{
    double zoom = 0;
    double x = 0;
    double y = 0;
};

namespace profile
{
// Names and defaults of the values in the user's "Workspace" key.
constexpr const char* k3DMap = "3DMap";
constexpr const char* kInvertMouseWheel = "InvertMouseWheel";
constexpr const char* kReceiveAdditionalData = "ReceiveAdditionalData";
constexpr const char* kDefaultUpdateServer = "DefaultUpdateServer";
constexpr const char* kInfoPanelItemsOnPage = "InfoPanelItemsOnPage";
constexpr const char* kInitialMapPosition = "InitialMapPosition";
constexpr const char* kApplicationLook = "ApplicationLook";
constexpr const char* kUseDefaultUpdateServer = "UseDefaultUpdateServer";
constexpr const char* kAlternativeUpdateServer = "AlternativeUpdateServer";
constexpr const char* kNextUpdateTime = "NextUpdateTime";
constexpr const char* kAppVersion = "AppVersion";
constexpr const char* kInstalledDatasets = "InstalledDatasets";
constexpr const char* kInstalledUpdatePacks = "InstalledUpdatePacks";
constexpr const char* kActiveDatasetIndex = "ActiveDatasetIndex";
constexpr const char* kDataDate = "DataDate";
// The machine-wide key consulted at start.
constexpr const char* kMachineKey = "SOFTWARE\\Tarvix\\Tarvix2\\Workspace";

// The info-panel page size the templates are made for; used when the profile has none.
constexpr int kDefaultItemsOnPage = 10;
constexpr int kApplicationLookDefault = 216;
constexpr int kApplicationLookSilver = 217;

int GetInt(std::string_view name);          // with the table's default
std::string GetText(std::string_view name); // with the table's default (empty)
bool WriteInt(std::string_view name, int value);
bool WriteText(std::string_view name, std::string_view value);
} // namespace profile

class CMainFrameSettings
{
public:
    bool m_invertMouseWheel = false;
    bool m_receiveAdditionalData = false;
    std::string m_defaultUpdateServer;
    std::string m_mapPositionText;
    std::map<std::string, MapPosition> m_mapPositions;
    int m_infoPanelItemsOnPage = profile::kDefaultItemsOnPage;
    bool m_3DMap = true;

    // Machine-wide rule: each of "3DMap" and "NextUpdateTime" that the
    // machine-wide key does not hold as a number resets the user's value.
    static void ApplyMachineWideRule();
    void Load();
    // False when the profile did not take every value.
    bool Save();

    // "id;x;y;zoom#" per dataset, in id order, numbers with 17 significant digits.
    static std::string FormatMapPositions(const std::map<std::string, MapPosition>& positions);
    // Entries with fewer than four fields or a field that is no number are skipped;
    // the first entry of an id wins; a decimal comma reads as a point.
    static std::map<std::string, MapPosition> ParseMapPositions(std::string_view text);
};
