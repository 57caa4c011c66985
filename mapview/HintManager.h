#pragma once
// The pop-up hint cards of the map: one card per opened map object, tied to
// its point of the map, drawn over the map through the engine, dragged by its
// caption, pinned or closed by its buttons; its links hand work to the view.
// A house card's photo comes from a worker that hands its result back by
// value, keyed by the object id (see HintPhotos.h).
#include "mapview/HintLayout.h"
#include "mapview/HintPhotos.h"
#include "mapview/MapToolbar.h"

#include <wx/image.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class MapView;
class CHintManager;

class CQORHint2
{
public:
    CQORHint2(int left, int top, int width, double wx, double wy, double wz, std::string objectId, int stopId,
              MapView* map, CHintManager* manager, bool handPage);

    // Gathers the address data and pages (unless taken over), starts the
    // photo worker of a house and composes the card.
    bool Init();
    void Compose();
    void UpdatePosition();
    void Move(int dx, int dy, bool keepOffset);
    void DrawCard();
    void DrawHintTail();
    // Draws a photo into the card's photo box (GUI thread).
    void ShowPhoto(int step);
    void SetPhotos(std::vector<HintPhotoUrls> photos, const std::string& firstPhotoFile);

    bool m_pinned = false;
    bool m_composed = false;
    bool m_dataTransferred = false;
    int m_shownPhoto = 0;
    std::string m_addressText;
    int m_left, m_top;
    int m_offsetX = 0, m_offsetY = 0;
    int m_width;
    std::array<RECT, kHintRegionCount> m_regions{};
    wxImage m_card;     // the composed card
    CMapImage m_pixels; // the card as the engine takes it
    std::vector<HintPhotoUrls> m_photos;
    std::vector<wxImage> m_photoImages; // one slot per photo; an invalid image is an empty slot
    RECT m_photoRect{};                 // relative to the card's top-left corner
    double m_anchor[3];
    std::string m_firmsPage;
    int m_firmCount = 0;
    std::string m_objectId;
    int m_stopId;
    std::string m_networksPage;
    int m_networkCount = 0;
    bool m_handPage;
    HintCardData m_data;
    int m_type = 0;
    std::string m_nearestStopGoid;
    int m_addressStopId = -1;

private:
    void Shift(int dx, int dy);
    void RefreshPixels();
    MapView* m_map;
    CHintManager* m_manager;
};

class CHintManager
{
public:
    CHintManager(MapView* map, const std::string& imageFolder);
    ~CHintManager();

    void ResetApiClient(int cityId, const std::string& datasetName);
    void AddHint(float wx, float wy, float wz, int x, int y, int clientWidth, int clientHeight,
                 std::string objectId, int stopId, bool handPage, int type);
    void Clear();
    // Closes the stop cards that are not pinned (the side panel left its
    // public-transport mode, whose stop pages they open).
    void CloseStopHints();
    void Draw();
    void MoveAll(int dx, int dy);
    bool OnLButtonDown(POINT pt);
    bool OnLButtonUp(POINT pt);
    bool OnMouseMove(POINT pt);
    // A card's drag ends without a click (the release fell beside every card).
    void EndDrag()
    {
        m_dragging = false;
        m_dragHint = nullptr;
    }
    int GetViewWidth() const;
    // Results of the photo workers, applied on the GUI thread; true when a card changed.
    bool ApplyPhotoResults();
    // Starts the photo worker of a house card.
    void StartPhotoWorker(const std::string& objectId);

    const std::list<std::unique_ptr<CQORHint2>>& Hints() const { return m_hints; }
    int m_defaultWidth = 150;
    // Button pictures: close normal, active, checked; pin normal, active, checked, pinned.
    CMapImage m_buttons[7];
    std::unique_ptr<IHintTextMeasure> m_measure;
    HintPhotoSource m_photoSource; // where photo lists and pictures come from

private:
    MapView* m_map;
    std::list<std::unique_ptr<CQORHint2>> m_hints;
    bool m_dragging = false;
    int m_lastX = 0, m_lastY = 0;
    CQORHint2* m_dragHint = nullptr;
    std::recursive_mutex m_lock;
    std::shared_ptr<HintPhotoChannel> m_channel;
    // Lifetime tokens of the photo workers: how many run (a few at most, so
    // they never pile up) and the flag that ends their downloads when the
    // map window goes. Each worker ends by its download's deadline.
    static constexpr int kMaxPhotoWorkers = 4;
    std::shared_ptr<std::atomic<int>> m_photoWorkers = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> m_photoStop = std::make_shared<std::atomic<bool>>(false);
};

// Decodes a stored photo: JPEG or PNG only (told by their first bytes), at
// most 4096 pixels a side. False for anything else.
bool DecodeHintPhoto(const std::string& bytes, wxImage& out);

// Wraps a wx picture into the rows the engine's raster drawing takes.
CMapImage MapImageFromWx(const wxImage& image);
