#pragma once
// The small window over the map while the engine loads another dataset's
// map. It starts the load itself and closes when the engine reports the end;
// the user cannot close it. A failed load closes it too, after a message.
#include "engine/include/Engine.h"
#include "mapview/MapViewHost.h"
#include "platform/ui/dialog.h"

class MapView;

constexpr UINT IDD_MAP_LOADING = 330;
constexpr UINT IDC_MAP_LOADING_LABEL = 35017;

class CMapLoadingDlg : public CDialog, public IMapLoadListener
{
public:
    explicit CMapLoadingDlg(CWnd* parent = nullptr);
    // DoModal ends with IDOK when the map was loaded, IDABORT when it failed.

    IMapViewHost* m_pView = nullptr;
    MapView* m_pMapView = nullptr;
    std::string m_datasetId; // the dataset whose map is loaded
    // Set by the opener when the dataset cannot be used (its database is
    // damaged): no load starts and the dialog ends with this failure.
    std::string m_datasetError;
    RECT m_ownerRect; // screen rectangle the dialog is centred on
    bool m_loaded = false;
    bool m_failed = false;
    std::string m_failReason;
    // Set by tests: no message box on failure.
    bool m_quietFailure = false;

    void OnMapLoading(const std::string& text) override;
    void OnMapLoaded() override;
    void OnMapLoadFailed(const std::string& reason) override;
    std::string LabelText() const;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void DoDataExchange(CDataExchange* dx) override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    static constexpr UINT kNoLoadStarted = WM_USER + 0x330;

private:
    CStatic m_label;
};
