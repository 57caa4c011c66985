#pragma once
// Rectangles of the main view's search band, mode-button row and side panel
// for every panel mode, computed without a window.
#include "platform/base/wintypes.h"

#include <array>
#include <vector>

namespace layout
{
constexpr int kBandHeight = 40;
constexpr int kPanelWidth = 317;
constexpr int kMapTop = 65;

// A control's place: shown at rc, or hidden (and moved to 0, 0, 0, 0).
struct Place
{
    bool shown = false;
    RECT rc{};
};

struct SearchBar
{
    RECT what, where, search, dataset, updates, settings, help, login, siteUser;
    bool siteUserShown = false;
};
SearchBar LayoutSearchBar(int width, bool siteUserLoggedIn);

// Left to right: search, rubric catalogue, networks, new buildings, transport, favourites.
std::array<RECT, 6> LayoutModeButtons(int x);

struct SidePanelInput
{
    int mode = 0;
    int height = 0;
    bool shown = true;
    bool paginatorShown = false;
    bool hasBanners = false;
    bool hasTransport = true;
    int transportSubPanel = 1;
    int routeKind = 1;
    int routePointRows = 2;
};

struct SidePanel
{
    int width = 0;
    Place caption, infoPanel, paginator, banner;
    bool captionFrame = false;
    bool historyButtons = false;
    Place networkEdit, networkButton;
    Place addGroup, deleteGroup, renameGroup, favoritesTree;
    Place transportCaption, routeSearchCaption, transportEdit, transportButton, routeHtml;
    Place newSearchLink, addPointLink, publicRadio, carRadio, taxiRadio, findButton;
    std::vector<std::array<Place, 3>> rows; // icon, field, remove button
    std::array<Place, 5> costFields;        // call charge, km included, price per km, fuel price, consumption
    std::array<Place, 5> costCaptions;      // above the cost fields, same order
};
SidePanel LayoutSidePanel(const SidePanelInput& in);
} // namespace layout
