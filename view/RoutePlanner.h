#pragma once
// The route points of the main view and the handlers of the route tools'
// events, without any window: the route panel's fields, the engine, the
// directory and the side panel are reached through the small interfaces below,
// which the view implements over its controls and tests implement with fakes.
#include "core/Records.h"
#include "view/PageTemplate.h"
#include "view/RouteTexts.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class CDBWrapper;
class Engine;

// One route-point field of the panel. Its taken row holds the chosen point:
// column 0 the caption, 2 the kind ("house", "stop", or a suggestion's kind
// label), 4 the id (a guid in braces or a stop's number); empty without a point.
class IRoutePointField
{
public:
    virtual ~IRoutePointField() = default;
    // The typed text; empty while the prompt shows.
    virtual std::string GetText() const = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual std::vector<std::string>& TakenRow() = 0;
    // While updating, setting the text starts no suggestion search.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    // Tells the view that the field changed (it may send the points).
    virtual void NotifyParentChanged() = 0;
};

enum class CostInput
{
    CallCharge,
    KmIncluded,
    PricePerKm,
    FuelPrice,
    Consumption
};

// What the route handlers need of the view's windows.
class IRoutePanel
{
public:
    virtual ~IRoutePanel() = default;
    virtual size_t RouteRowCount() = 0;
    virtual IRoutePointField& RouteRow(size_t index) = 0;
    // Adds an empty row at the end; false when the panel holds no more rows.
    virtual bool AddRoutePoint() = 0;
    virtual void ShowSidePanelHtml(const std::string& page) = 0;
    virtual std::string CostInputText(CostInput input) = 0;
    // The stored template of a name; empty when there is none.
    virtual std::string Template(const std::string& name) = 0;
    // Program folder + "/InfoPanelImages".
    virtual std::string ImagePath() = 0;
};

// What the route handlers need of the map engine and the map window.
class IRouteEngine
{
public:
    virtual ~IRouteEngine() = default;
    virtual void SetPoints(const std::vector<std::string>& ids) = 0;
    virtual void SetCaptionMT(std::vector<std::string>& captions) = 0;
    virtual void SetFlagFirstPoint(bool flag) = 0;
    virtual void Render() = 0;
    // Brings the route's points into view together.
    virtual void ShowPoints(const std::vector<std::string>& ids) = 0;
};

// What the route handlers read of the directory.
class IRouteDirectory
{
public:
    virtual ~IRouteDirectory() = default;
    // A record no lookup filled keeps its initial values (types 0, ids -1).
    virtual AddressInfo AddressOf(const std::string& id) = 0;
    virtual StopInfo StopBrief(int stopId) = 0;
    virtual RouteBrief RouteById(int routeId) = 0;
    // The goid of a stop number given as text; "" when the stop is unknown.
    virtual std::string StopGoid(const std::string& stopNumber) = 0;
    // Lookups between the two calls may share one read of the directory.
    virtual void BeginLookups() {} // a directory without shared reads reads each on its own
    virtual void EndLookups() {}   // nothing was begun
};

// The directory over the view's database.
class CDBRouteDirectory : public IRouteDirectory
{
public:
    explicit CDBRouteDirectory(CDBWrapper& db) : m_db(db) {}
    AddressInfo AddressOf(const std::string& id) override;
    StopInfo StopBrief(int stopId) override;
    RouteBrief RouteById(int routeId) override;
    std::string StopGoid(const std::string& stopNumber) override;
    void BeginLookups() override;
    void EndLookups() override;

private:
    CDBWrapper& m_db;
};

// The engine's route calls; Render is the host's own redraw.
class CEngineRouteTarget : public IRouteEngine
{
public:
    CEngineRouteTarget(Engine& engine, std::function<void()> render)
        : m_engine(engine), m_render(std::move(render))
    {
    }
    void SetPoints(const std::vector<std::string>& ids) override;
    void SetCaptionMT(std::vector<std::string>& captions) override;
    void SetFlagFirstPoint(bool flag) override;
    void Render() override;
    // Without a window there is no view to frame: the points are drawn only.
    void ShowPoints(const std::vector<std::string>&) override { Render(); }

private:
    Engine& m_engine;
    std::function<void()> m_render;
};

enum RouteKind
{
    RouteKindPublic = 0,
    RouteKindCar = 1,
    RouteKindTaxi = 2
};

constexpr size_t kMaxRoutePoints = 5;

class CRoutePlanner
{
public:
    CRoutePlanner(IRoutePanel& panel, IRouteEngine& engine, IRouteDirectory& directory)
        : m_panel(panel), m_engine(engine), m_directory(directory)
    {
    }

    // One id per row: the taken row's id, a stop number turned into its goid.
    std::vector<std::string> GetRoutePointTexts();
    std::vector<std::string> GetRoutePointCaptions();
    // Hands the points and captions to the engine when they changed (always
    // with force); the first-point flag is cleared in any case.
    void SendRoutePoints(bool force);
    // After a row was added or removed: points only, when they changed.
    void SendAfterRowChange();
    // After the rows were emptied: the points always, and an empty side page.
    void SendCleared();
    // A field changed (typing or a taken suggestion).
    void OnFieldChanged();

    void SetRouteStart(const std::string& text, const std::string& id);
    void SetRouteEnd(const std::string& text, const std::string& id);

    // Handlers of "PathChanged" and "PathMTChanged".
    void OnPathChanged(const std::string& text);
    void OnPathMTChanged(const std::string& text);

    // True while a route event handler runs (nested ones included).
    bool Busy() const { return m_eventDepth > 0; }

    std::vector<std::string> m_routePointIds;
    int m_routeKind = RouteKindCar;
    bool m_firstPointFlag = false;

    // Route pages written in one pass over their templates' kept cuts; false:
    // each template filled by find and replace (the earlier path, also taken
    // for a template the one pass cannot fill the same way).
    static bool onePassPagesEnabled;
    // Whether the template of a route page's name can be filled in one pass.
    static bool TemplateFillable(const std::string& name, const std::string& text);

private:
    // Counts nested handlers: an inner one ending does not end the outer's guard.
    class EventGuard
    {
    public:
        explicit EventGuard(int& depth) : m_depth(depth) { ++m_depth; }
        ~EventGuard() { --m_depth; }
        EventGuard(const EventGuard&) = delete;
        EventGuard& operator=(const EventGuard&) = delete;

    private:
        int& m_depth;
    };

    void SetFieldPoint(const std::string& caption, size_t row, const std::string& id);
    void TakeMapPoint(size_t row, const std::string& id);
    std::string RowGuid(size_t row);
    std::string RowName(size_t row);
    std::string RowKind(size_t row);
    // The start or end markers of a page from a row, with the link subtype given.
    void FillStart(std::string& page, size_t row, const std::string& kind);
    void FillEnd(std::string& page, size_t row, const std::string& kind);
    // The road page's cost text; none (the marker stays) for a public route.
    std::optional<std::string> RoadCostText(int total);
    std::string RoadPage(int total, const std::vector<RoadRouteLeg>& legs);
    std::string PublicVariant(const PublicRouteVariant& variant, size_t v);
    // Stop names and routes read once per event: variants share most of them.
    const std::string& StopName(int stopId);
    const RouteBrief& Route(int routeId);
    void FillEnds(std::string& page);

    // The one-pass pages: false, with out untouched, when a template is not fillable.
    enum TemplateSlot
    {
        SlotRoadMain,
        SlotRoadSegment,
        SlotPublicMain,
        SlotPublicVariant,
        SlotPublicSegment,
        SlotPublicRoute,
        SlotPublicLine,
        SlotPublicPoint,
        TemplateSlots
    };
    const CPageTemplate& KeptTemplate(TemplateSlot slot);
    struct EndTexts;
    EndTexts RowEnd(size_t row, const std::string& kind);
    bool WriteRoadPage(std::string& out, int total, const std::vector<RoadRouteLeg>& legs);
    bool WritePublicPage(std::string& out, const PublicRouteEvent& ev);
    void WriteVariant(std::string& out, const PublicRouteVariant& variant, size_t v);
    void WriteSegment(std::string& out, const PublicRouteLeg& leg, size_t j, size_t legCount,
                      std::vector<std::string>& kinds, const std::string& variantIndex);

    IRoutePanel& m_panel;
    IRouteEngine& m_engine;
    IRouteDirectory& m_directory;
    int m_eventDepth = 0;
    std::map<int, std::string> m_stopNames;
    std::map<int, RouteBrief> m_routesRead;
    CPageTemplate m_templates[TemplateSlots];
    std::string m_segments; // a variant's segments while its page is written
};
