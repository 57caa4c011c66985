/*
 * Turns the route panel's rows into points for the map engine, and the engine's route events into
 * the side panel's HTML page. CRoutePlanner reads ids and captions from the rows, sends them to
 * m_engine when they change, and takes points placed on the map back into rows. It builds the page
 * by find-and-replace over the panel's templates (RoadPage, PublicVariant), or in one pass through
 * kept CPageTemplate cuts when every template is fillable (WriteRoadPage, WritePublicPage).
 * CDBRouteDirectory and CEngineRouteTarget forward to the database and the engine, and stop names
 * and routes are cached for each page build.
 */
#include "view/RoutePlanner.h"

#include <algorithm>
#include <optional>

#include "core/DBWrapper.h"
#include "core/Helpers.h"
#include "engine/include/Engine.h"
#include "platform/base/pathtext.h"

namespace
{
// Shown when there is no route to describe.
const char kEmptyPage[] = "<html></html>";

// Puts item in front of the first marker; without the marker nothing changes.
void InsertBefore(std::string& container, const std::string& marker, const std::string& item)
{
    // Each insertion lands right before the marker and after earlier insertions, so repeated calls
    // keep their order and the marker stays for the next one.
    const size_t p = container.find(marker);
    if (p != std::string::npos)
        container.insert(p, item);
}

void EnsureFiveColumns(std::vector<std::string>& row)
{
    // A row of fewer than five columns is reset to five empty ones, losing what it held; a longer
    // row is kept as it is.
    if (row.size() < 5)
        row.assign(5, std::string());
}

std::string Column(std::vector<std::string>& row, size_t column)
{
    // A column the row lacks reads as empty.
    return column < row.size() ? row[column] : std::string();
}

bool IsEmptyId(const std::string& id)
{
    // "{}" counts as no id, like the empty string.
    return id.empty() || id == "{}";
}

std::string Caption(const AddressInfo& info)
{
    // Trimmed so that a missing street or house leaves no stray space: an empty street with house
    // "5" gives "5".
    return TrimText(info.street + " " + info.house);
}

// The markers of the route templates, in the order of kMarkerNames.
enum Marker
{
    // The order must match kMarkerNames, since a cut numbers marker i after names[i] and Bits uses
    // each enumerator as a bit position. The first six are the end markers, start before end,
    // which EndTexts::Write relies on.
    MStartGuid,
    MStartName,
    MStartSubtype,
    MEndGuid,
    MEndName,
    MEndSubtype,
    MPathLength,
    MTaxiCost,
    MSegmentInsert,
    MPointIndex,
    MVariantInsert,
    MImagePath,
    MIconInsert,
    MSegmentInfo,
    MSegmentTime,
    MStopsNumber,
    MRouteName,
    MRouteId,
    MRouteType,
    MSegmentType,
    MSegmentWidth,
    MPointPosition,
    MPointType,
    MLineInsert,
    MPointInsert,
    MVariantTime,
    MVariantIndex,
    MVariantNumber,
    MVariantLiClass,
    MVariantUlStyle
};

const std::vector<std::string_view> kMarkerNames = {"START_POINT_GUID",
                                                    "START_POINT_NAME",
                                                    "ADDRESS_START_LINK_SUBTYPE",
                                                    "END_POINT_GUID",
                                                    "END_POINT_NAME",
                                                    "ADDRESS_END_LINK_SUBTYPE",
                                                    "PATH_LENGTH",
                                                    "TAXI_COST",
                                                    "SEGMENT_INSERT_POINT",
                                                    "POINT_INDEX",
                                                    "PATH_VARIANT_INSERT_POINT",
                                                    "INFO_PANEL_IMG_PATH",
                                                    "SEGMENT_ICON_INSERT_POINT",
                                                    "SEGMENT_INFO",
                                                    "SEGMENT_TIME",
                                                    "STOPS_NUMBER",
                                                    "ROUTE_NAME",
                                                    "ROUTE_ID",
                                                    "ROUTE_TYPE",
                                                    "SEGMENT_TYPE",
                                                    "SEGMENT_WIDTH_PERCENTS",
                                                    "POINT_POSITION_PERCENT",
                                                    "POINT_TYPE",
                                                    "LINE_INSERT_POINT",
                                                    "POINT_INSERT_POINT",
                                                    "VARIANT_TIME_TOTAL",
                                                    "VARIANT_INDEX",
                                                    "VARIANT_INDEX+1",
                                                    "VARIANT_ACT_LI_CLASS",
                                                    "VARIANT_ACT_UL_STYLE"};

// The mask of allowed markers for CPageTemplate::Assign: bit m for marker m.
constexpr uint64_t Bits(std::initializer_list<Marker> markers)
{
    uint64_t bits = 0;
    for (Marker m : markers)
        bits |= uint64_t(1) << m;
    return bits;
}

// The template of each slot and the markers filled at its own level: the
// earlier path replaces them in that template and what was put into it.
// A marker of a level above would be filled over the inner template's text
// there, so a template holding one is not fillable in one pass.
constexpr uint64_t kEndMarkers =
    Bits({MStartGuid, MStartName, MStartSubtype, MEndGuid, MEndName, MEndSubtype});
// KeptTemplate reads this table by slot, and TemplateFillable reads it by name. A template is
// fillable only if every comment in it is one of the markers listed on its line.
const struct
{
    const char* name;
    uint64_t markers;
} kTemplates[] = {
    {"private_path_main", kEndMarkers | Bits({MPathLength, MTaxiCost, MSegmentInsert})},
    {"private_path_segment", kEndMarkers | Bits({MPathLength, MPointIndex})},
    {"pub_path_main", kEndMarkers | Bits({MVariantInsert, MImagePath})},
    {"pub_path_variant", Bits({MVariantTime, MVariantIndex, MVariantNumber, MVariantLiClass, MVariantUlStyle,
                               MSegmentInsert, MLineInsert, MPointInsert})},
    {"pub_path_segment", kEndMarkers | Bits({MIconInsert, MSegmentInfo, MSegmentTime, MStopsNumber})},
    {"pub_path_route", Bits({MRouteName, MRouteId, MRouteType})},
    {"pub_path_line", Bits({MSegmentType, MSegmentWidth})},
    {"pub_path_point", Bits({MPointPosition, MPointType})},
};

const char kIconFirst[] = "<div class=\"icon icon_1\">&nbsp;</div>";
const char kIconFoot[] = "<div class=\"icon icon_foot\">&nbsp;</div>";
const char kWalk[] = "<b>Пешком</b>";
const char kTransfer[] = "<div class=>Пересадка на:</div>";
const char kStopsCount[] = "<b>Остановок:</b> ";

// The directory's lookups while it lives share one read.
class Lookups
{
public:
    // Pairs BeginLookups with EndLookups; the end runs when the guard is destroyed or reset.
    explicit Lookups(IRouteDirectory& directory) : m_directory(directory) { m_directory.BeginLookups(); }
    ~Lookups() { m_directory.EndLookups(); }
    Lookups(const Lookups&) = delete;
    Lookups& operator=(const Lookups&) = delete;

private:
    IRouteDirectory& m_directory;
};
} // namespace

AddressInfo CDBRouteDirectory::AddressOf(const std::string& id)
{
    AddressInfo info;
    // An empty or "{}" id skips the database and gives a default AddressInfo.
    if (!IsEmptyId(id))
        m_db.GetAddressInfo(id, -1, info);
    return info;
}

StopInfo CDBRouteDirectory::StopBrief(int stopId)
{
    StopInfo stop;
    // A negative stop id skips the database; the same holds for route ids below, so a route number
    // that fails to parse gives an empty brief.
    if (stopId >= 0)
        m_db.GetStopBrief(stopId, stop);
    return stop;
}

RouteBrief CDBRouteDirectory::RouteById(int routeId)
{
    RouteBrief route;
    if (routeId >= 0)
        m_db.GetRouteById(routeId, route);
    return route;
}

std::string CDBRouteDirectory::StopGoid(const std::string& stopNumber)
{
    std::string text = stopNumber;
    // The number goes to GetStopGoid as a copy; the text it leaves is returned on success, and an
    // empty string otherwise.
    return m_db.GetStopGoid(text) ? text : std::string();
}

void CDBRouteDirectory::BeginLookups()
{
    m_db.BeginLookups();
}

void CDBRouteDirectory::EndLookups()
{
    m_db.EndLookups();
}

void CEngineRouteTarget::SetPoints(const std::vector<std::string>& ids)
{
    m_engine.SetPoints(ids);
}

void CEngineRouteTarget::SetCaptionMT(std::vector<std::string>& captions)
{
    m_engine.SetCaptionMT(captions);
}

void CEngineRouteTarget::SetFlagFirstPoint(bool flag)
{
    m_engine.SetFlagFirstPoint(flag);
}

void CEngineRouteTarget::Render()
{
    // Without a render callback nothing is drawn.
    if (m_render)
        m_render();
}

std::vector<std::string> CRoutePlanner::GetRoutePointTexts()
{
    std::vector<std::string> ids;
    const size_t n = m_panel.RouteRowCount();
    for (size_t i = 0; i < n; ++i)
    {
        // The id is column 4 of the row the field took; a row without one sends an empty id.
        std::string id = Column(m_panel.RouteRow(i).TakenRow(), 4);
        // A stop chosen by its number reaches the engine as its map object.
        if (!id.empty() && id[0] >= '0' && id[0] <= '9')
            id = m_directory.StopGoid(id);
        ids.push_back(id);
    }
    return ids;
}

std::vector<std::string> CRoutePlanner::GetRoutePointCaptions()
{
    std::vector<std::string> captions;
    const size_t n = m_panel.RouteRowCount();
    // Captions are column 0 of each row.
    for (size_t i = 0; i < n; ++i)
        captions.push_back(Column(m_panel.RouteRow(i).TakenRow(), 0));
    return captions;
}

void CRoutePlanner::SendRoutePoints(bool force)
{
    const std::vector<std::string> ids = GetRoutePointTexts();
    // Unless forced, unchanged ids send nothing; the first-point flag is still cleared below.
    if (force || ids != m_routePointIds)
    {
        m_routePointIds = ids;
        // Points and captions go in before ShowPoints or Render, so the drawing shows the new
        // points.
        m_engine.SetPoints(ids);
        std::vector<std::string> captions = GetRoutePointCaptions();
        m_engine.SetCaptionMT(captions);
        // A route the user asked for from the panel is framed; points placed
        // on the map (inside a route event) leave the map where the user is.
        const bool complete =
            ids.size() >= 2 &&
            std::none_of(ids.begin(), ids.end(), [](const std::string& id) { return id.empty(); });
        // Example: ids {"a", ""} are incomplete and are only rendered, while {"a", "b"} are framed
        // when Busy() is false.
        if (complete && !Busy())
            m_engine.ShowPoints(ids);
        else
            m_engine.Render();
    }
    m_firstPointFlag = false;
    // The flag is cleared on every call, whether anything was sent or not, both here and in the
    // engine.
    m_engine.SetFlagFirstPoint(false);
}

void CRoutePlanner::SendAfterRowChange()
{
    const std::vector<std::string> ids = GetRoutePointTexts();
    // Unlike SendRoutePoints, a row change sends only ids, no captions, and never frames the
    // points.
    if (ids == m_routePointIds)
        return;
    m_routePointIds = ids;
    m_engine.SetPoints(ids);
    m_engine.Render();
}

void CRoutePlanner::SendCleared()
{
    // Always sends, even unchanged ids, and blanks the side panel.
    m_routePointIds = GetRoutePointTexts();
    m_engine.SetPoints(m_routePointIds);
    m_engine.Render();
    m_panel.ShowSidePanelHtml(kEmptyPage);
}

void CRoutePlanner::OnFieldChanged()
{
    // Nothing is sent while Busy() is true; otherwise only ids that differ from the last sent ones
    // go out.
    if (!Busy())
        SendRoutePoints(false);
}

void CRoutePlanner::SetFieldPoint(const std::string& text, size_t row, const std::string& id)
{
    IRoutePointField& f = m_panel.RouteRow(row);
    f.BeginUpdate();
    // The row is cleared to five empty columns before the text is set, and the id and kind "house"
    // are written after SetText, so they hold these values whatever SetText leaves in the row.
    f.TakenRow().assign(5, std::string());
    f.SetText(text);
    f.TakenRow()[4] = id;
    f.TakenRow()[2] = "house";
    f.NotifyParentChanged();
    f.EndUpdate();
}

void CRoutePlanner::SetRouteStart(const std::string& text, const std::string& id)
{
    // Without rows the start is dropped; with one row, start and end both write row 0.
    if (m_panel.RouteRowCount() > 0)
        SetFieldPoint(text, 0, id);
}

void CRoutePlanner::SetRouteEnd(const std::string& text, const std::string& id)
{
    const size_t n = m_panel.RouteRowCount();
    if (n > 0)
        SetFieldPoint(text, n - 1, id);
}

std::string CRoutePlanner::RowGuid(size_t row)
{
    // Rows past the end read as empty, so page markers for them become empty.
    return row < m_panel.RouteRowCount() ? Column(m_panel.RouteRow(row).TakenRow(), 4) : std::string();
}

std::string CRoutePlanner::RowName(size_t row)
{
    return row < m_panel.RouteRowCount() ? m_panel.RouteRow(row).GetText() : std::string();
}

std::string CRoutePlanner::RowKind(size_t row)
{
    return row < m_panel.RouteRowCount() ? Column(m_panel.RouteRow(row).TakenRow(), 2) : std::string();
}

// The rows hold what the user typed and what the directory named: for a page
// they are escaped like every other text.
void CRoutePlanner::FillStart(std::string& page, size_t row, const std::string& kind)
{
    ReplaceAll(page, "<!--START_POINT_GUID-->", EscapeHtml(RowGuid(row)));
    ReplaceAll(page, "<!--START_POINT_NAME-->", EscapeHtml(RowName(row)));
    ReplaceAll(page, "<!--ADDRESS_START_LINK_SUBTYPE-->", EscapeHtml(kind));
}

void CRoutePlanner::FillEnd(std::string& page, size_t row, const std::string& kind)
{
    ReplaceAll(page, "<!--END_POINT_GUID-->", EscapeHtml(RowGuid(row)));
    ReplaceAll(page, "<!--END_POINT_NAME-->", EscapeHtml(RowName(row)));
    ReplaceAll(page, "<!--ADDRESS_END_LINK_SUBTYPE-->", EscapeHtml(kind));
}

void CRoutePlanner::TakeMapPoint(size_t row, const std::string& id)
{
    // Unlike SetFieldPoint, the row keeps its other columns and its kind when it has five or more;
    // only the text and the id in column 4 change.
    const std::string caption = Caption(m_directory.AddressOf(id));
    IRoutePointField& f = m_panel.RouteRow(row);
    f.BeginUpdate();
    f.SetText(caption);
    EnsureFiveColumns(f.TakenRow());
    f.TakenRow()[4] = id;
    f.NotifyParentChanged();
    f.EndUpdate();
}

std::optional<std::string> CRoutePlanner::RoadCostText(int total)
{
    // A price that is not a number counts as 0: a taxi with no prices costs 0.
    auto input = [this](CostInput i) { return ReadCostInput(m_panel.CostInputText(i)); };
    if (m_routeKind == RouteKindTaxi)
        return CostText(TaxiCost(total, input(CostInput::CallCharge), input(CostInput::KmIncluded),
                                 input(CostInput::PricePerKm)));
    if (m_routeKind == RouteKindCar)
        return CostText(CarCost(total, input(CostInput::FuelPrice), input(CostInput::Consumption)));
    // Other route kinds give no cost, and the TAXI_COST marker stays in the page.
    return std::nullopt;
}

std::string CRoutePlanner::RoadPage(int total, const std::vector<RoadRouteLeg>& legs)
{
    // Needs at least one leg: the ends come from the first and last legs' rows, both of kind
    // "house".
    std::string page = m_panel.Template("private_path_main");
    ReplaceAll(page, "<!--PATH_LENGTH-->", std::to_string(total) + " м");
    auto fillEnds = [this](std::string& text, size_t start, size_t end)
    {
        FillStart(text, start, "house");
        FillEnd(text, end, "house");
    };
    fillEnds(page, size_t(legs.front().index), size_t(legs.back().index));
    // One segment for each pair of consecutive legs, numbered by its first leg's row + 1: legs at
    // rows 0, 1 and 2 give segments 1 and 2.
    for (size_t i = 0; i + 1 < legs.size(); ++i)
    {
        std::string segment = m_panel.Template("private_path_segment");
        fillEnds(segment, size_t(legs[i].index), size_t(legs[i + 1].index));
        ReplaceAll(segment, "<!--POINT_INDEX-->", std::to_string(legs[i].index + 1));
        ReplaceAll(segment, "<!--PATH_LENGTH-->", std::to_string(legs[i].length) + " м");
        InsertBefore(page, "<!--SEGMENT_INSERT_POINT-->", segment);
    }
    if (const std::optional<std::string> cost = RoadCostText(total))
        ReplaceAll(page, "<!--TAXI_COST-->", *cost);
    return page;
}

void CRoutePlanner::OnPathChanged(const std::string& text)
{
    // m_eventDepth stays raised until the function returns, early returns included.
    EventGuard guard(m_eventDepth);
    const RoadRouteEvent ev = ParsePathChanged(text);
    int total = 0;
    const size_t rows = m_panel.RouteRowCount();
    // The head's size tells the event. One field is the total alone. Two are a map point's id and
    // the total, and the point is taken into a free row. Three are a row index, an id and the
    // total, and that row's point is moved.
    if (ev.head.size() == 1)
        total = NumberTextToInt(ev.head[0]);
    else if (ev.head.size() == 2)
    {
        const std::string& id = ev.head[0];
        if (id == "{}")
            return;
        total = NumberTextToInt(ev.head[1]);
        // The target row is 0 while the first-point flag is set, else the first row whose sent id
        // is empty, else one past the last. Sent ids {"a", "", "b"} give 1, and {"a", "b"} give 2.
        size_t k = m_routePointIds.size();
        if (m_firstPointFlag)
            k = 0;
        else
            for (size_t i = 0; i < m_routePointIds.size(); ++i)
                if (m_routePointIds[i].empty())
                {
                    k = i;
                    break;
                }
        // A target more than one past the last row drops the event without a page.
        if (k > rows)
            return;
        if (k == rows && !m_panel.AddRoutePoint())
        {
            // No row is left for the point: it is not taken, and the engine
            // gets the rows' points back so that map and panel agree.
            SendRoutePoints(true);
            return;
        }
        TakeMapPoint(k, id);
        // Forced, so the new point and the captions reach the engine whatever was sent before.
        SendRoutePoints(true);
    }
    else if (ev.head.size() == 3)
    {
        const std::string& id = ev.head[1];
        int k = -1;
        // A "{}" id, a non-number or a row out of range drops the event, and the page stays as it
        // was.
        if (id == "{}" || !ParseDecimalInt(ev.head[0], k) || k < 0 || size_t(k) >= rows)
            return;
        total = NumberTextToInt(ev.head[2]);
        TakeMapPoint(size_t(k), id);
    }
    std::string page;
    // A page is built only for a nonzero total and two or more legs. It is built in one pass when
    // that is enabled and the templates allow it, otherwise by find-and-replace. Every other case,
    // an empty build included, shows kEmptyPage.
    if (total != 0 && ev.legs.size() >= 2 && !(onePassPagesEnabled && WriteRoadPage(page, total, ev.legs)))
        page = RoadPage(total, ev.legs);
    if (page.empty())
        page = kEmptyPage;
    m_panel.ShowSidePanelHtml(page);
    // The stored ids follow the rows, so a later unforced send with the same rows sends nothing.
    m_routePointIds = GetRoutePointTexts();
}

void CRoutePlanner::FillEnds(std::string& page)
{
    // With no rows both ends read row 0, whose texts are empty; each end keeps its row's kind from
    // column 2.
    const size_t last = m_panel.RouteRowCount() ? m_panel.RouteRowCount() - 1 : 0;
    FillStart(page, 0, RowKind(0));
    FillEnd(page, last, RowKind(last));
}

const std::string& CRoutePlanner::StopName(int stopId)
{
    auto it = m_stopNames.find(stopId);
    // Each stop is read once per page build; OnPathMTChanged clears the cache before and after
    // every build.
    if (it == m_stopNames.end())
        it = m_stopNames.emplace(stopId, m_directory.StopBrief(stopId).name).first;
    return it->second;
}

const RouteBrief& CRoutePlanner::Route(int routeId)
{
    auto it = m_routesRead.find(routeId);
    if (it == m_routesRead.end())
        it = m_routesRead.emplace(routeId, m_directory.RouteById(routeId)).first;
    return it->second;
}

std::string CRoutePlanner::PublicVariant(const PublicRouteVariant& variant, size_t v)
{
    // Builds one variant by find-and-replace. Each shown leg fills a segment template, the
    // timeline's line pieces and points follow from the collected kinds, and the variant's own
    // markers are filled last, over the inserted segments too.
    std::string vpage = m_panel.Template("pub_path_variant");
    // Kinds of the legs shown, in order; a leg without the leg form has none.
    std::vector<std::string> kinds;
    int total = 0;
    const size_t legCount = variant.legs.size();
    const size_t last = m_panel.RouteRowCount() ? m_panel.RouteRowCount() - 1 : 0;
    for (size_t j = 0; j < legCount; ++j)
    {
        // Legs not marked valid are skipped and add neither time nor a kind.
        if (!variant.valid[j])
            continue;
        const PublicRouteLeg& leg = variant.legs[j];
        std::string segment = m_panel.Template("pub_path_segment");
        // Only a first leg starting at -1 and a last leg ending at -1 take the panel's first and
        // last rows. Every other end is a stop, named through StopName and of kind "stop".
        if (j == 0 && leg.from == -1)
            FillStart(segment, 0, RowKind(0));
        else
        {
            ReplaceAll(segment, "<!--START_POINT_GUID-->", EscapeHtml(leg.fromText));
            ReplaceAll(segment, "<!--START_POINT_NAME-->", EscapeHtml(StopName(leg.from)));
            ReplaceAll(segment, "<!--ADDRESS_START_LINK_SUBTYPE-->", "stop");
        }
        if (j + 1 == legCount && leg.to == -1)
            FillEnd(segment, last, RowKind(last));
        else
        {
            ReplaceAll(segment, "<!--END_POINT_GUID-->", EscapeHtml(leg.toText));
            ReplaceAll(segment, "<!--END_POINT_NAME-->", EscapeHtml(StopName(leg.to)));
            ReplaceAll(segment, "<!--ADDRESS_END_LINK_SUBTYPE-->", "stop");
        }
        // The first shown leg gets the start icon before its own.
        if (kinds.empty())
            InsertBefore(segment, "<!--SEGMENT_ICON_INSERT_POINT-->", kIconFirst);
        if (leg.routes.empty())
        {
            InsertBefore(segment, "<!--SEGMENT_ICON_INSERT_POINT-->", kIconFoot);
            ReplaceAll(segment, "<!--SEGMENT_INFO-->", kWalk);
            kinds.push_back("foot");
        }
        else
        {
            std::string info, kind, lineName;
            int firstType = 0;
            for (size_t k = 0; k < leg.routes.size(); ++k)
            {
                // A route number that fails to parse becomes -1, which reads as an empty brief.
                int number = -1;
                if (!ParseDecimalInt(leg.routes[k], number))
                    number = -1;
                const RouteBrief& route = Route(number);
                std::string snippet = m_panel.Template("pub_path_route");
                ReplaceAll(snippet, "<!--ROUTE_NAME-->", EscapeHtml(route.name));
                // ROUTE_ID carries the leg's index j, the same for every route of the leg.
                ReplaceAll(snippet, "<!--ROUTE_ID-->", std::to_string(j));
                // Only the first route gives the type, kind and line name; later snippets keep
                // their ROUTE_TYPE marker text, as WriteSegment's do.
                if (k == 0)
                {
                    ReplaceAll(snippet, "<!--ROUTE_TYPE-->", RouteTypeText(route.type));
                    kind = RouteKindWord(route.type);
                    firstType = route.type;
                    lineName = route.name;
                }
                if (k + 1 == leg.routes.size())
                    ReplaceAll(snippet, ",", "");
                info += snippet;
            }
            // A vehicle leg after a vehicle leg is a transfer: it gets a change icon, and
            // kTransfer goes before the routes.
            if (!kinds.empty() && kinds.back() != "foot")
            {
                InsertBefore(
                    segment, "<!--SEGMENT_ICON_INSERT_POINT-->",
                    "<div class=\"icon icon_change\" variant_index=\"<!--VARIANT_INDEX-->\">&nbsp;</div>");
                info = kTransfer + info;
            }
            ReplaceAll(segment, "<!--SEGMENT_INFO-->", info);
            // Route type 3 gets the m_icon class with the number that MetroLineNumber takes from
            // the first route's name; other types get the plain icon of their kind.
            const std::string icon = firstType == 3 ? "m_icon icon_" + kind + "_c" + MetroLineNumber(lineName)
                                                    : "icon icon_" + kind;
            InsertBefore(segment, "<!--SEGMENT_ICON_INSERT_POINT-->",
                         "<div class=\"" + icon + "\" variant_index=\"<!--VARIANT_INDEX-->\">&nbsp;</div>");
            kinds.push_back(kind);
        }
        ReplaceAll(segment, "<!--SEGMENT_TIME-->", TimeText(leg.seconds, " мин"));
        if (!leg.stops.empty())
            ReplaceAll(segment, "<!--STOPS_NUMBER-->", kStopsCount + EscapeHtml(leg.stops));
        total += leg.seconds;
        InsertBefore(vpage, "<!--SEGMENT_INSERT_POINT-->", segment);
    }
    const size_t n = kinds.size();
    for (size_t k = 0; k < n; ++k)
    {
        std::string line = m_panel.Template("pub_path_line");
        ReplaceAll(line, "<!--SEGMENT_TYPE-->", kinds[k]);
        ReplaceAll(line, "<!--SEGMENT_WIDTH_PERCENTS-->", TimeLinePieceWidth(int(n), k + 1 == n));
        InsertBefore(vpage, "<!--LINE_INSERT_POINT-->", line);
        std::string point = m_panel.Template("pub_path_point");
        // Points are spread evenly: three kinds sit at 0, 33 and 66 percent.
        ReplaceAll(point, "<!--POINT_POSITION_PERCENT-->", std::to_string(100 * k / n));
        std::string type;
        // Example: kinds {foot, bus, tram} give point types "1_foot", "bus" and "change_tram". The
        // first point is marked 1_, and a vehicle after a vehicle is a change.
        if (k == 0)
            type = "1_" + kinds[k];
        else if (kinds[k] == "foot")
            type = "foot";
        else if (kinds[k - 1] != "foot")
            type = "change_" + kinds[k];
        else
            type = kinds[k];
        ReplaceAll(point, "<!--POINT_TYPE-->", type);
        InsertBefore(vpage, "<!--POINT_INSERT_POINT-->", point);
    }
    // Filled after all segments are in, so the icons' VARIANT_INDEX markers get v as well.
    ReplaceAll(vpage, "<!--VARIANT_TIME_TOTAL-->", TimeText(total, " мин "));
    ReplaceAll(vpage, "<!--VARIANT_INDEX-->", std::to_string(v));
    ReplaceAll(vpage, "<!--VARIANT_INDEX+1-->", std::to_string(v + 1));
    // Only variant 0 gets the active class and the shown list.
    ReplaceAll(vpage, "<!--VARIANT_ACT_LI_CLASS-->", v == 0 ? " variant_act" : "");
    ReplaceAll(vpage, "<!--VARIANT_ACT_UL_STYLE-->", v == 0 ? "style=\"display:block;\"" : "");
    return vpage;
}

void CRoutePlanner::OnPathMTChanged(const std::string& text)
{
    EventGuard guard(m_eventDepth);
    const PublicRouteEvent ev = ParsePathMTChanged(text);
    const size_t rows = m_panel.RouteRowCount();
    std::optional<Lookups> lookups(std::in_place, m_directory); // the captions' and the page's
    // Only the first two rows follow the event: head[0] and head[1] are their ids, and a missing
    // one gives an empty caption and id.
    for (size_t r = 0; r < 2 && r < rows; ++r)
    {
        const std::string id = r < ev.head.size() ? ev.head[r] : std::string();
        const AddressInfo info = m_directory.AddressOf(id);
        const std::string caption = Caption(info);
        IRoutePointField& f = m_panel.RouteRow(r);
        f.BeginUpdate();
        f.SetText(caption);
        EnsureFiveColumns(f.TakenRow());
        f.TakenRow()[0] = caption;
        f.TakenRow()[4] = IsEmptyId(id) ? std::string() : id;
        // Object type 4 makes the row a "house" point; any other type, an empty id included, makes
        // it a "stop".
        f.TakenRow()[2] = info.objectType == 4 ? "house" : "stop";
        f.NotifyParentChanged();
        f.EndUpdate();
    }
    // A point that lies at a stop is given by the stop's number.
    for (size_t r = 0; r < 2 && r < rows; ++r)
    {
        // head[2] and head[3] are stop numbers; "-1", a non-number or a negative value keeps the
        // id just set.
        const std::string number = r + 2 < ev.head.size() ? ev.head[r + 2] : std::string("-1");
        int value = 0;
        if (number != "-1" && ParseDecimalInt(number, value) && value >= 0)
            m_panel.RouteRow(r).TakenRow()[4] = number;
    }
    // The engine gets the captions of the first and last rows only.
    std::vector<std::string> captions{RowName(0), RowName(rows ? rows - 1 : 0)};
    m_engine.SetCaptionMT(captions);
    m_engine.Render();

    std::string page = kEmptyPage;
    if (!ev.rest.empty())
    {
        // Names and routes are read afresh for each page and are not kept after it.
        m_stopNames.clear();
        m_routesRead.clear();
        page.clear();
        // One pass when enabled and all six public templates are fillable; otherwise
        // find-and-replace, which fills the ends before the variants go in.
        if (!(onePassPagesEnabled && WritePublicPage(page, ev)))
        {
            page = m_panel.Template("pub_path_main");
            FillEnds(page);
            for (size_t v = 0; v < ev.variants.size(); ++v)
                InsertBefore(page, "<!--PATH_VARIANT_INSERT_POINT-->", PublicVariant(ev.variants[v], v));
            ReplaceAll(page, "<!--INFO_PANEL_IMG_PATH-->", paths::ToUrlPath(m_panel.ImagePath()));
        }
        m_stopNames.clear();
        m_routesRead.clear();
    }
    lookups.reset(); // none held while the page is shown
    m_panel.ShowSidePanelHtml(page);
    if (m_firstPointFlag)
    {
        m_firstPointFlag = false;
        m_engine.SetFlagFirstPoint(false);
    }
}

bool CRoutePlanner::onePassPagesEnabled = true;

bool CRoutePlanner::TemplateFillable(const std::string& name, const std::string& text)
{
    // An unknown name is never fillable; a known one is cut afresh rather than taken from the kept
    // cuts.
    for (const auto& t : kTemplates)
        if (name == t.name)
        {
            CPageTemplate cut;
            cut.Assign(text, kMarkerNames, t.markers);
            return cut.Fillable();
        }
    return false;
}

const CPageTemplate& CRoutePlanner::KeptTemplate(TemplateSlot slot)
{
    // Assign re-cuts only when the panel's template text has changed since the last call for this
    // slot.
    m_templates[slot].Assign(m_panel.Template(kTemplates[slot].name), kMarkerNames, kTemplates[slot].markers);
    return m_templates[slot];
}

// The escaped texts of a page's start or end markers.
struct CRoutePlanner::EndTexts
{
    std::string guid, name, kind;

    // Writes the value of an end marker; false for any other marker.
    static bool Write(std::string& out, int marker, const EndTexts& start, const EndTexts& end)
    {
        // The first three markers read the start's texts and any later marker reads the end's, but
        // only the six end markers are written.
        const EndTexts& e = marker <= MStartSubtype ? start : end;
        switch (marker)
        {
        case MStartGuid:
        case MEndGuid:
            out += e.guid;
            return true;
        case MStartName:
        case MEndName:
            out += e.name;
            return true;
        case MStartSubtype:
        case MEndSubtype:
            out += e.kind;
            return true;
        }
        return false;
    }
};

CRoutePlanner::EndTexts CRoutePlanner::RowEnd(size_t row, const std::string& kind)
{
    // All three texts are escaped once here and reused for every marker they fill.
    return {EscapeHtml(RowGuid(row)), EscapeHtml(RowName(row)), EscapeHtml(kind)};
}

bool CRoutePlanner::WriteRoadPage(std::string& out, int total, const std::vector<RoadRouteLeg>& legs)
{
    const CPageTemplate& main = KeptTemplate(SlotRoadMain);
    const CPageTemplate& segment = KeptTemplate(SlotRoadSegment);
    // Nothing is written when either template is not fillable, so the caller's fallback starts
    // from an empty page.
    if (!main.Fillable() || !segment.Fillable())
        return false;
    const std::optional<std::string> cost = RoadCostText(total);
    // Ends as in RoadPage: the first and last legs' rows, of kind "house".
    const EndTexts start = RowEnd(size_t(legs.front().index), "house");
    const EndTexts end = RowEnd(size_t(legs.back().index), "house");
    // Reserves the templates' sizes plus 256 bytes per leg for the values.
    out.reserve(main.Size() + legs.size() * (segment.Size() + 256));
    main.Write(out,
               [&](std::string& o, int marker, bool first)
               {
                   if (EndTexts::Write(o, marker, start, end))
                       return true;
                   switch (marker)
                   {
                   case MPathLength:
                       o += std::to_string(total) + " м";
                       return true;
                   case MTaxiCost:
                       if (cost)
                           o += *cost;
                       // Without a cost the TAXI_COST marker text stays, as in RoadPage.
                       return cost.has_value();
                   case MSegmentInsert:
                       // Segments go in only at the marker's first place; returning false keeps
                       // the marker after them, as InsertBefore does.
                       for (size_t i = 0; first && i + 1 < legs.size(); ++i)
                       {
                           const EndTexts a = RowEnd(size_t(legs[i].index), "house");
                           const EndTexts b = RowEnd(size_t(legs[i + 1].index), "house");
                           segment.Write(o,
                                         [&](std::string& s, int m, bool)
                                         {
                                             if (EndTexts::Write(s, m, a, b))
                                                 return true;
                                             if (m == MPointIndex)
                                                 s += std::to_string(legs[i].index + 1);
                                             else if (m == MPathLength)
                                                 s += std::to_string(legs[i].length) + " м";
                                             return m == MPointIndex || m == MPathLength;
                                         });
                       }
                       return false; // the marker stays after the segments
                   }
                   return false;
               });
    return true;
}

bool CRoutePlanner::WritePublicPage(std::string& out, const PublicRouteEvent& ev)
{
    // All six public templates must be fillable before anything is written; otherwise out is left
    // untouched.
    for (TemplateSlot slot : {SlotPublicMain, SlotPublicVariant, SlotPublicSegment, SlotPublicRoute,
                              SlotPublicLine, SlotPublicPoint})
        if (!KeptTemplate(slot).Fillable())
            return false;
    const size_t last = m_panel.RouteRowCount() ? m_panel.RouteRowCount() - 1 : 0;
    const EndTexts start = RowEnd(0, RowKind(0));
    const EndTexts end = RowEnd(last, RowKind(last));
    const std::string images = paths::ToUrlPath(m_panel.ImagePath()); // passes the CP1251 page unchanged
    const CPageTemplate& main = m_templates[SlotPublicMain];
    out.reserve(main.Size() + ev.variants.size() * 4096);
    main.Write(out,
               [&](std::string& o, int marker, bool first)
               {
                   if (EndTexts::Write(o, marker, start, end))
                       return true;
                   if (marker == MImagePath)
                       o += images;
                   // Variants are written only at the first PATH_VARIANT_INSERT_POINT, whose
                   // marker text stays after them.
                   for (size_t v = 0; marker == MVariantInsert && first && v < ev.variants.size(); ++v)
                       WriteVariant(o, ev.variants[v], v);
                   return marker == MImagePath;
               });
    return true;
}

void CRoutePlanner::WriteVariant(std::string& out, const PublicRouteVariant& variant, size_t v)
{
    // The segments first: the variant's head tells their total time and kinds.
    const std::string index = std::to_string(v);
    std::vector<std::string> kinds;
    int total = 0;
    // m_segments is reused for each variant: it is cleared here, then filled with the shown legs'
    // segments.
    m_segments.clear();
    const size_t legCount = variant.legs.size();
    for (size_t j = 0; j < legCount; ++j)
        if (variant.valid[j])
        {
            WriteSegment(m_segments, variant.legs[j], j, legCount, kinds, index);
            // The total counts only valid legs, as in PublicVariant.
            total += variant.legs[j].seconds;
        }
    const size_t n = kinds.size();
    const CPageTemplate& line = m_templates[SlotPublicLine];
    const CPageTemplate& point = m_templates[SlotPublicPoint];
    m_templates[SlotPublicVariant].Write(
        out,
        [&](std::string& o, int marker, bool first)
        {
            switch (marker)
            {
            case MVariantTime:
                o += TimeText(total, " мин ");
                return true;
            case MVariantIndex:
                o += index;
                return true;
            case MVariantNumber:
                o += std::to_string(v + 1);
                return true;
            case MVariantLiClass:
                o += v == 0 ? " variant_act" : "";
                return true;
            case MVariantUlStyle:
                o += v == 0 ? "style=\"display:block;\"" : "";
                return true;
            case MSegmentInsert:
                if (first)
                    o += m_segments;
                return false;
            case MLineInsert:
                for (size_t k = 0; first && k < n; ++k)
                    line.Write(o,
                               [&](std::string& l, int m, bool)
                               {
                                   // Any marker other than SEGMENT_TYPE gets the width; the
                                   // fillable check leaves only these two markers in a line
                                   // template.
                                   l += m == MSegmentType ? kinds[k] : TimeLinePieceWidth(int(n), k + 1 == n);
                                   return true;
                               });
                return false;
            case MPointInsert:
                for (size_t k = 0; first && k < n; ++k)
                    point.Write(o,
                                [&](std::string& p, int m, bool)
                                {
                                    // The same point types as PublicVariant: position 100 * k / n,
                                    // then 1_, foot, change_ or the plain kind.
                                    if (m == MPointPosition)
                                        p += std::to_string(100 * k / n);
                                    else if (k == 0)
                                        p += "1_" + kinds[k];
                                    else if (kinds[k] == "foot")
                                        p += "foot";
                                    else if (kinds[k - 1] != "foot")
                                        p += "change_" + kinds[k];
                                    else
                                        p += kinds[k];
                                    return true;
                                });
                return false;
            }
            return false;
        });
}

void CRoutePlanner::WriteSegment(std::string& out, const PublicRouteLeg& leg, size_t j, size_t legCount,
                                 std::vector<std::string>& kinds, const std::string& variantIndex)
{
    const size_t last = m_panel.RouteRowCount() ? m_panel.RouteRowCount() - 1 : 0;
    // The ends follow PublicVariant: only a first leg from -1 and a last leg to -1 use the panel
    // rows.
    const EndTexts start = j == 0 && leg.from == -1
                               ? RowEnd(0, RowKind(0))
                               : EndTexts{EscapeHtml(leg.fromText), EscapeHtml(StopName(leg.from)), "stop"};
    const EndTexts end = j + 1 == legCount && leg.to == -1
                             ? RowEnd(last, RowKind(last))
                             : EndTexts{EscapeHtml(leg.toText), EscapeHtml(StopName(leg.to)), "stop"};
    // The variant's index goes straight into the icons, where find-and-replace writes a
    // VARIANT_INDEX marker to fill later.
    const std::string variantAttribute = "\" variant_index=\"" + variantIndex + "\">&nbsp;</div>";
    std::string icons, info;
    if (kinds.empty())
        icons += kIconFirst;
    if (leg.routes.empty())
    {
        icons += kIconFoot;
        info = kWalk;
        kinds.push_back("foot");
    }
    else
    {
        std::string kind, lineName;
        int firstType = 0;
        const CPageTemplate& snippet = m_templates[SlotPublicRoute];
        for (size_t k = 0; k < leg.routes.size(); ++k)
        {
            int number = -1;
            if (!ParseDecimalInt(leg.routes[k], number))
                number = -1;
            const RouteBrief& route = Route(number);
            // from marks where this route's snippet starts, so the comma erase below touches only
            // the last route's snippet.
            const size_t from = info.size();
            snippet.Write(info,
                          [&](std::string& o, int m, bool)
                          {
                              if (m == MRouteName)
                                  o += EscapeHtml(route.name);
                              else if (m == MRouteId)
                                  o += std::to_string(j);
                              else if (k == 0)
                                  o += RouteTypeText(route.type);
                              // A later route's ROUTE_TYPE keeps its marker text, as in
                              // PublicVariant.
                              return m != MRouteType || k == 0;
                          });
            if (k == 0)
            {
                kind = RouteKindWord(route.type);
                firstType = route.type;
                lineName = route.name;
            }
            // The last route's snippet loses its commas, those of its values too.
            if (k + 1 == leg.routes.size())
                info.erase(std::remove(info.begin() + std::ptrdiff_t(from), info.end(), ','), info.end());
        }
        if (!kinds.empty() && kinds.back() != "foot")
        {
            icons += "<div class=\"icon icon_change" + variantAttribute;
            // kTransfer goes before every route snippet, as PublicVariant prefixes it.
            info.insert(0, kTransfer);
        }
        icons += "<div class=\"" +
                 (firstType == 3 ? "m_icon icon_" + kind + "_c" + MetroLineNumber(lineName)
                                 : "icon icon_" + kind) +
                 variantAttribute;
        kinds.push_back(kind);
    }
    m_templates[SlotPublicSegment].Write(out,
                                         [&](std::string& o, int marker, bool first)
                                         {
                                             if (EndTexts::Write(o, marker, start, end))
                                                 return true;
                                             switch (marker)
                                             {
                                             case MIconInsert:
                                                 // Icons go in only at the first
                                                 // SEGMENT_ICON_INSERT_POINT; its marker text stays
                                                 // after them.
                                                 if (first)
                                                     o += icons;
                                                 return false;
                                             case MSegmentInfo:
                                                 o += info;
                                                 return true;
                                             case MSegmentTime:
                                                 o += TimeText(leg.seconds, " мин");
                                                 return true;
                                             case MStopsNumber:
                                                 if (!leg.stops.empty())
                                                     o += kStopsCount + EscapeHtml(leg.stops);
                                                 // Without stops the STOPS_NUMBER marker text stays,
                                                 // as PublicVariant leaves it.
                                                 return !leg.stops.empty();
                                             }
                                             return false;
                                         });
}
