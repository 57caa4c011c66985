#pragma once
// What the map window needs of the main view. CChildView derives from
// IMapViewHost and overrides what it has; the defaults let the map window run
// inside a test host or before a subsystem exists.
#include <string>
#include <utility>
#include <vector>

class CDBWrapper;
class CMainFrameSettings;
class MapView;

class IMapViewHost
{
public:
    virtual ~IMapViewHost() = default;

    // Records and folders.
    virtual CMainFrameSettings* GetMapSettings() { return nullptr; } // the frame's settings record
    virtual CDBWrapper* GetDatabase() { return nullptr; }            // open directory database or null
    virtual std::string GetProgramFolder() { return "."; }           // no final separator
    // Dataset id (file stem) of the active dataset; empty when none is active.
    virtual std::string GetActiveDatasetId() { return {}; }
    // Builds program folder + "/data/" + id and calls MapView::StartMapLoad.
    // False when no load was started (the waiting dialog then ends at once).
    virtual bool LoadMap(const std::string& datasetId)
    {
        (void)datasetId;
        return false;
    }

    // Start-up run by MapView::RunStartup, in this order.
    virtual void LoadStartupProfile() {}         // installed update packs, then installed datasets
    virtual void InstallWaitingDatasetPacks() {} // waiting packs installed; the frame's started mark set
    // Runs the start dialog modally: the dialog registers itself with
    // MapView::BeginLoadWatch while it waits for a load. Returns the chosen
    // dataset index, or -1 when the user quit.
    virtual int RunStartDialog(const std::string& dataDate)
    {
        (void)dataDate;
        return -1;
    }
    virtual void SetActiveDataset(int index) { (void)index; } // m_activeDataset and "ActiveDatasetIndex"
    virtual void FillDatasetList() {}

    // Engine events the view handles (GUI thread, inside the map's input calls).
    virtual void EngineEventRouteChanged(std::string text) { (void)text; }
    virtual void EngineEventPublicRouteChanged(std::string text) { (void)text; }
    virtual void EngineEventMarkerFocused(std::string text) { (void)text; }
    virtual void EngineEventMarkerClicked(std::string text) { (void)text; }
    virtual void EngineEventCameraClicked(std::string text) { (void)text; }
    virtual void EngineEventShowMenuChoicesCamera(std::string text) { (void)text; }

    // Side panel and tools.
    virtual void ShowRadiusLabel(bool show) { (void)show; }
    // Toggles (force = false) or shows (force = true) the side panel; returns whether it is shown.
    virtual bool ToggleInfoPanel(bool force)
    {
        (void)force;
        return true;
    }
    virtual void SwitchPanelMode(int mode) { (void)mode; }
    virtual void StartPrintPreview(bool firms, bool map)
    {
        (void)firms;
        (void)map;
    }
    virtual void SendRoutePoints(bool force) { (void)force; }
    // Route tool the route panel asks for: 3 car or taxi, 4 public transport, 0 none chosen.
    virtual int ChosenRouteTool() { return 0; }
    // Shows the route-search sub-panel of the public-transport mode with its stored page.
    virtual void ShowRouteSearchPanel() {}

    // Hint cards (GUI thread).
    // Pages of the firms and of the computer networks at a house or on a
    // street; noFirmsText names the address on the page shown without firms.
    virtual void BuildHintPages(const std::string& objectId, bool street, const std::string& noFirmsText,
                                std::string& firmsPage, int& firmCount, std::string& networksPage,
                                int& networkCount)
    {
        (void)objectId;
        (void)street;
        (void)noFirmsText;
        (void)firmsPage;
        (void)networksPage;
        firmCount = networkCount = 0;
    }
    // The firm list a hint leaves to be shown (m_hintPage), and the message
    // that shows it once the card is composed.
    virtual void SetHintPage(const std::string& page, int count)
    {
        (void)page;
        (void)count;
    }
    virtual void PostHintPageReady() {}
    // A card's firm-count or network-count link.
    virtual void ShowHintListPage(const std::string& page, int count, bool networks)
    {
        (void)page;
        (void)count;
        (void)networks;
    }
    // The side panel's public-transport mode with the stop page of a stop (by
    // id, or by goid when the id is below 0) and the stop's name in the
    // transport field.
    virtual void ShowHintStop(int stopId, const std::string& stopGoid, const std::string& stopName)
    {
        (void)stopId;
        (void)stopGoid;
        (void)stopName;
    }
    // "отсюда" / "сюда" of a card: the route points start anew from or to the object.
    virtual void RouteFromHint(bool toHere, const std::string& objectId, const std::string& text)
    {
        (void)toHere;
        (void)objectId;
        (void)text;
    }
    // The address-photo dialog with the photos of an address (preview, main).
    virtual void ShowAddressPhotos(const std::string& address,
                                   const std::vector<std::pair<std::string, std::string>>& photos)
    {
        (void)address;
        (void)photos;
    }
};

// Receives the engine's load events on the GUI thread while registered with
// MapView::BeginLoadWatch (the start dialog and the map loading dialog).
class IMapLoadListener
{
public:
    virtual ~IMapLoadListener() = default;
    virtual void OnMapLoading(const std::string& text) = 0;
    virtual void OnMapLoaded() = 0;
    // The load ended without a map; reason is a sentence for the user (CP1251).
    virtual void OnMapLoadFailed(const std::string& reason) = 0;
};
