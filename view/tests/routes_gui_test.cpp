// The route panel in the running program on the demo city: two points set
// from the map hints' links, the road page with the taxi cost, a switch to
// public transport and its journey page; typed addresses routed by "Найти";
// a suggestion taken in a field that held a point moves the map's route point
// at once and an emptied field takes its point off;
// the Tab ring of the route fields; the stop-and-route lookup and the
// networks search by address; screenshots of each.
//
// The test program lives in its own program folder (build/routes_journey)
// that links the real one's pieces, so the program finds its data beside it.
#include <gtest/gtest.h>

#include "app/tests/JourneyKit.h"
#include "app/MainFrame.h"
#include "controls/MainFrameSettings.h"
#include "app/StartDlg.h"
#include "app/Tarvix2App.h"
#include "core/Helpers.h"
#include "engine/cEngine.h"
#include "engine/cMap.h"
#include "engine/include/Engine.h"
#include "engine/tools/sPathfinding.h"
#include "platform/base/paths.h"
#include "platform/ui/tests/uitest.h"
#include "tools/democity/CityModel.h"
#include "view/ChildView.h"
#include "view/RouteTexts.h"

#include <unistd.h>

#include <wx/defs.h>
#include <wx/font.h>
#include <wx/textentry.h>
#include <wx/window.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace journey;

namespace
{
// Builds "street number", the same text a user types, from the house's street. When no street has
// the house's street id, it falls back to the number alone.
std::string Caption(const democity::CityModel& city, const democity::House& h)
{
    for (const auto& s : city.streets)
        if (s.id == h.streetId)
            return s.name + " " + h.number;
    return h.number;
}
std::string PointId(CChildView::RoutePointRow& row)
{
    // The fifth column of a taken row holds the object's id, which the steps compare with guids. A
    // row with fewer columns, such as nothing taken, gives an empty id.
    return row.TakenRow().size() > 4 ? row.TakenRow()[4] : std::string();
}

// A click with the pointer in the middle of a window.
void ClickWindow(CWnd& w)
{
    // GetWindowRect gives screen coordinates, which the Keys script needs to move the real pointer
    // to the centre and press button 1.
    RECT r;
    w.GetWindowRect(&r);
    Keys("mousemove " + std::to_string((r.left + r.right) / 2) + " " +
         std::to_string((r.top + r.bottom) / 2) + " click 1");
}

// Each cost input shown has room for its whole prompt.
void ExpectWholePrompts(CChildView& view)
{
    // The count of inputs shown must reach 2 at the end, so the check cannot pass with every cost
    // input hidden.
    int shown = 0;
    for (CEdit* cost : {&view.m_callChargeEdit, &view.m_kmIncludedEdit, &view.m_pricePerKmEdit,
                        &view.m_fuelPriceEdit, &view.m_consumptionEdit})
    {
        // The prompt is the hint of the wx entry behind the CEdit; without a wxTextEntry there is
        // no hint to measure.
        wxWindow* native = cost->GetNative();
        auto* entry = dynamic_cast<wxTextEntry*>(native);
        EXPECT_TRUE(entry);
        if (!entry || !cost->IsWindowVisible())
            continue;
        ++shown;
        const wxString hint = entry->GetHint();
        EXPECT_FALSE(hint.empty());
        // The entry's frame and inner margins take some 12 pixels on each side.
        EXPECT_LE(native->GetTextExtent(hint).x + 24, native->GetSize().x)
            << hint.utf8_string() << " in " << native->GetSize().x;
    }
    EXPECT_GE(shown, 2);
}

// A guid as the route tool keeps it: without braces.
std::string Bare(const std::string& guid)
{
    // Only the first and last characters are cut, and only when the first is '{', so "{A}" gives
    // "A". Text of one character or none is returned unchanged.
    return guid.size() > 1 && guid.front() == '{' ? guid.substr(1, guid.size() - 2) : guid;
}

// The points of the map's road route tool.
std::vector<std::string> RoutePointIds(CChildView& view)
{
    std::vector<std::string> ids;
    // The road route tool is only cast to when the map's tool holder reports kind 3. Otherwise the
    // expectation fails and an empty list comes back.
    cEngine* e = view.m_mapView.m_pEngine->impl();
    auto* route = e && e->currentMap && e->currentMap->toolHolder.getKind() == 3
                      ? static_cast<sPathfinding*>(e->currentMap->toolHolder.getTool())
                      : nullptr;
    EXPECT_TRUE(route) << "the road route tool is not the map's tool";
    // The ids come in the tool's point order, start first. A point not set has an empty id, as in
    // {Bare(a->guid), ""}.
    if (route)
        for (const auto& p : route->routePoints)
            ids.push_back(p.id);
    return ids;
}

// The object id of a shown row of a suggestion list.
std::string ShownId(const suggest::SuggestList& list, int row)
{
    const suggest::Rows& rows = list.ShownRows();
    // A negative or too-large row, or a row with fewer than five columns, gives an empty id, so
    // the Down-key loop can compare against Selected() before any row is chosen.
    return row >= 0 && size_t(row) < rows.size() && rows[size_t(row)].size() > 4 ? rows[size_t(row)][4]
                                                                                 : std::string();
}
} // namespace

using RoutePanel = journey::ProgramTest;

TEST_F(RoutePanel, RoadRouteWithTaxiCostThenPublicTransport)
{
    // The program finds its data beside it, so the test must run inside the built program folder
    // before anything starts.
    ASSERT_TRUE(EnterProgramFolder(Data::Built));

    // The two houses of the main town farthest apart.
    const democity::CityModel city = democity::BuildCity(1, 1);
    const auto ends = journey::FarthestHousesOfMainTown(city);
    const democity::House* a = ends.first;
    const democity::House* b = ends.second;
    ASSERT_TRUE(a && b);
    // The straight-line distance between the ends is used later as a floor for the road length and
    // as a bound on the zoom.
    const double best = std::hypot(a->centre.x - b->centre.x, a->centre.y - b->centre.y);
    // A third house: the one nearest to the middle of the two.
    const democity::House* c = nullptr;
    // Starting at best means only a house nearer the midpoint than the ends are from each other
    // can be taken. If there is none, c stays null and the assertion stops the test.
    double nearest = best;
    for (const auto& h : city.houses)
        if (h.cityId == city.MainCity().id && &h != a && &h != b &&
            std::hypot(h.centre.x - (a->centre.x + b->centre.x) / 2,
                       h.centre.y - (a->centre.y + b->centre.y) / 2) < nearest)
        {
            nearest = std::hypot(h.centre.x - (a->centre.x + b->centre.x) / 2,
                                 h.centre.y - (a->centre.y + b->centre.y) / 2);
            c = &h;
        }
    ASSERT_TRUE(c);
    // A stop and a route of the main town, and a house that networks serve.
    const democity::Stop* stop = nullptr;
    for (const auto& s : city.stops)
        if (s.cityId == city.MainCity().id && !stop)
            stop = &s;
    const democity::Route* route = nullptr;
    for (const auto& r : city.routes)
        if (r.cityId == city.MainCity().id && !route)
            route = &r;
    const democity::House* served = nullptr;
    // The first house of the main town whose address id lies in some service area of any firm's
    // office. The networks step needs such a house so that its count is not zero.
    for (const auto& f : city.firms)
        for (const auto& o : f.offices)
            for (const auto& sv : o.services)
                for (int id : sv.areaAddresses)
                    for (const auto& h : city.houses)
                        if (!served && h.idAddress == id && h.cityId == city.MainCity().id)
                            served = &h;
    ASSERT_TRUE(stop && route && served);
    const std::string viewerScript = dir + "/help_viewer.sh";
    const std::string viewerNote = dir + "/help_viewer.txt";
    // The note is removed so that a note from an earlier run cannot satisfy the step that waits
    // for the help viewer.
    std::remove(viewerNote.c_str());

    ASSERT_TRUE(StartOnDemoCity());

    // The build recorded the program's version as an installation does.
    EXPECT_FALSE(profile::GetText(profile::kAppVersion).empty());
    std::string roadPage, publicPage;

    // The steps run in order. A step that returns false, such as "stop lookup" before its
    // sub-panel opens, holds the script at that step. On a timeout the frame is closed so that the
    // run still ends.
    Script main;
    main.onTimeout = [&] { frame->SendMessage(WM_CLOSE); };
    main.steps = {
        {"info panel ready", [&] { return view->m_pageReady.load(); }},
        {"route button on the map",
         [&]
         {
             // The map's route button opens the route search with the chosen kind.
             view->m_mapView.ActivateRouteTool();
             EXPECT_EQ(view->m_panelMode, PanelTransport);
             EXPECT_EQ(view->m_transportSubPanel, 1);
             EXPECT_EQ(view->m_mapView.m_tool, 3);
             EXPECT_TRUE(view->m_routePoints[0]->field.IsWindowVisible());
             return true;
         }},
        {"route fields name only what they offer",
         [&]
         {
             // A district, a house and a stop typed into a route field: every
             // kind its prompt names is among the kinds its list offers.
             view->AddRoutePoint();
             std::set<std::string> offered;
             CACEdit& field = view->m_routePoints[0]->field;
             // A district stem, a house and a stop name together fill the offered set with the
             // kinds in column 2 of the shown rows.
             for (const std::string& text : {std::string("центральн"), std::string("садовая 1"), stop->name})
             {
                 field.TextBox().SetText(text);
                 for (const suggest::Row& row : field.Field().List().ShownRows())
                     offered.insert(row[2]);
             }
             field.TextBox().SetText("");
             EXPECT_TRUE(offered.count("дом") && offered.count("остановка"));
             // Each prompt word is paired with the kind it promises. A prompt that names "метро"
             // when no metro row is ever offered fails.
             const std::pair<const char*, const char*> named[] = {
                 {"Адрес", "дом"}, {"район", "район"}, {"остановка", "остановка"}, {"метро", "метро"}};
             for (const auto* row : view->m_routePoints)
                 for (const auto& [word, kind] : named)
                     if (row->field.GetPromptText().find(word) != std::string::npos)
                         EXPECT_TRUE(offered.count(kind)) << row->field.GetPromptText() << ": no " << kind;
             view->RemoveRoutePoint(view->m_routePoints.back()->removeButton.GetDlgCtrlID());
             EXPECT_EQ(view->m_routePoints.size(), 2u);
             return true;
         }},
        {"taxi with prices",
         [&]
         {
             // After this command, the taxi radio must be the only one checked, with its price
             // inputs shown and the car's fuel input hidden.
             view->SendMessage(WM_COMMAND, 34027, 0);
             EXPECT_TRUE(view->m_taxiRadio.GetCheck());
             EXPECT_FALSE(view->m_carRadio.GetCheck());
             EXPECT_TRUE(view->m_callChargeEdit.IsWindowVisible());
             EXPECT_FALSE(view->m_fuelPriceEdit.IsWindowVisible());
             ExpectWholePrompts(*view);
             // These are the same prices the road screenshot step passes to TaxiCost: 100, 2 km
             // included and 12.5 per km.
             view->m_callChargeEdit.SetWindowText("100");
             view->m_kmIncludedEdit.SetWindowText("2");
             view->m_pricePerKmEdit.SetWindowText("12,5");
             return true;
         }},
        {"two points",
         [&]
         {
             // Setting both ends builds the road page at once, so m_transportPages[1] can be read
             // in the same step.
             view->SetRouteStart(Caption(city, *a), a->guid);
             view->SetRouteEnd(Caption(city, *b), b->guid);
             roadPage = view->m_transportPages[1];
             EXPECT_EQ(view->m_routePoints[1]->TakenRow()[4], b->guid);
             EXPECT_NE(roadPage.find("Стоимость поездки"), std::string::npos) << roadPage.substr(0, 200);
             EXPECT_NE(roadPage.find(b->guid), std::string::npos);
             return true;
         }},
        {"the route in view",
         [&]
         {
             // Both ends on the map, at the town's scale, clear of the button
             // strips and the layers menu.
             Engine* engine = view->m_mapView.m_pEngine;
             RECT rc;
             view->m_mapView.GetClientRect(&rc);
             // The part of the map left uncovered must clear at least 65 pixels at the top and 35
             // at the left.
             const RECT free = view->m_mapView.FreeMapRect();
             EXPECT_GE(free.top, 65);
             EXPECT_GE(free.left, 35);
             const double zoom = engine->GetZoom();
             EXPECT_GE(zoom, 1.0);
             // Zoom times the client width must stay within 1.6 × best + 400, which keeps the view
             // fitted to the route rather than the whole town.
             EXPECT_LE(zoom * rc.right, 1.6 * best + 400) << "zoom " << zoom;
             for (const democity::House* h : {a, b})
             {
                 // The coordinates start at -1, so a call that leaves them untouched fails the
                 // range check.
                 int x = -1, y = -1;
                 engine->GetScreenCoords(h->centre.x, h->centre.y, 0, x, y);
                 EXPECT_TRUE(x >= free.left && x < free.right && y >= free.top && y < free.bottom)
                     << h->guid << " at " << x << "," << y;
             }
             return true;
         }},
        {"paint road", Pause(2500)},
        {"road screenshot",
         [&]
         {
             Screenshot("routes_road_taxi.png");
             // The cost agrees with the length the page shows.
             const size_t at = roadPage.find("<b>Длина пути</b> ");
             EXPECT_NE(at, std::string::npos);
             if (at != std::string::npos)
             {
                 // atoi reads the digits just after the label and stops at the first character
                 // that is not a digit.
                 const int metres =
                     std::atoi(roadPage.c_str() + at + std::string("<b>Длина пути</b> ").size());
                 // The road cannot be much shorter than the straight line; 60 m of slack is
                 // allowed.
                 EXPECT_GT(metres, int(best) - 60);
                 // With the typed prices, 5000 m would give 100 + 3 × 12.5 = 137.5, shown as 137.
                 // The page must hold exactly the text that these metres give.
                 EXPECT_NE(roadPage.find(CostText(TaxiCost(metres, 100, 2, 12.5f))), std::string::npos);
             }
             return true;
         }},
        {"public transport",
         [&]
         {
             // The switch keeps both points, moves the map to tool 4, hides the taxi inputs and
             // rebuilds page 1 with variants and no cost.
             view->SendMessage(WM_COMMAND, 34025, 0);
             EXPECT_EQ(view->m_mapView.m_tool, 4);
             EXPECT_EQ(view->m_routePoints.size(), 2u);
             EXPECT_FALSE(view->m_callChargeEdit.IsWindowVisible());
             publicPage = view->m_transportPages[1];
             EXPECT_NE(publicPage.find("Вариант 1"), std::string::npos) << publicPage.substr(0, 300);
             EXPECT_NE(publicPage.find("variant_act"), std::string::npos);
             EXPECT_EQ(publicPage.find("Стоимость поездки"), std::string::npos);
             // The start field keeps its caption across the switch.
             EXPECT_EQ(view->m_routePoints[0]->GetText(), Caption(city, *a));
             return true;
         }},
        {"paint public", Pause(2500)},
        {"public screenshot",
         [&]
         {
             Screenshot("routes_public_transport.png");
             return true;
         }},
        {"new search",
         [&]
         {
             // The link name is passed by address in WPARAM. Following the link clears the taken
             // rows and empties the page.
             view->SendMessage(WM_ROUTE_LINK, WPARAM(&view->m_newSearchLink.LinkName()), 0);
             EXPECT_TRUE(view->m_routePoints[0]->TakenRow().empty());
             EXPECT_EQ(view->m_transportPages[1], "<html></html>");
             return true;
         }},
        {"typed addresses",
         [&]
         {
             // Typed as a user types them, no row taken from the lists.
             view->SendMessage(WM_COMMAND, 34026, 0);
             ExpectWholePrompts(*view);
             // Old messages are cleared so that the "find typed" step sees only those raised by
             // its own Find.
             messages.clear();
             // SetText types as a user would: the suggestion list opens but no row is taken.
             view->m_routePoints[0]->field.TextBox().SetText(Caption(city, *a));
             view->m_routePoints[1]->field.TextBox().SetText(Caption(city, *b));
             LOGFONT lf;
             // A negative LOGFONT height is the character height in pixels, so the list font is 12
             // pixels.
             view->m_listFonts[0].GetLogFont(&lf);
             EXPECT_EQ(std::string(lf.lfFaceName), CChildView::ListFontFace());
             EXPECT_NE(std::string(lf.lfFaceName), "Tahoma");
             EXPECT_EQ(lf.lfHeight, -12);
             // The search band's prompts are in a readable size.
             for (CACEdit* band : {&view->m_whatEdit, &view->m_whereEdit})
             {
                 wxWindow* entry = band->TextBox().GetNative();
                 EXPECT_TRUE(entry);
                 if (entry)
                 {
                     // The band's entry font must be larger than the view's small font, measured
                     // in pixels.
                     EXPECT_GT(entry->GetFont().GetPixelSize().y, view->m_smallFont.Wx()->GetPixelSize().y);
                 }
             }
             EXPECT_TRUE(view->m_routePoints[1]->field.List().IsWindowVisible());
             EXPECT_TRUE(view->m_routePoints[0]->TakenRow().empty());
             return true;
         }},
        {"paint suggestions", Pause(800)},
        {"find typed",
         [&]
         {
             Screenshot("routes_typed_suggestions.png");
             // Find resolves each typed text to a full six-column row, hides the list and builds
             // the road page.
             view->SendMessage(WM_COMMAND, 34023, 0);
             EXPECT_TRUE(messages.empty()) << messages.front();
             EXPECT_EQ(view->m_routePoints[0]->TakenRow().size(), 6u);
             EXPECT_EQ(PointId(*view->m_routePoints[0]), a->guid);
             EXPECT_EQ(PointId(*view->m_routePoints[1]), b->guid);
             EXPECT_FALSE(view->m_routePoints[1]->field.List().IsWindowVisible());
             EXPECT_NE(view->m_transportPages[1].find("<b>Длина пути</b>"), std::string::npos)
                 << view->m_transportPages[1].substr(0, 300);
             return true;
         }},
        {"paint typed route", Pause(1500)},
        {"another end typed over the point",
         [&]
         {
             Screenshot("routes_typed_route.png");
             // Typing over a field that holds a point takes the point off the map.
             CACEdit& end = view->m_routePoints[1]->field;
             // Typing over a taken end clears its row and empties that point in the route tool,
             // while the start stays.
             end.TextBox().SetText(Caption(city, *c));
             EXPECT_TRUE(view->m_routePoints[1]->TakenRow().empty());
             EXPECT_EQ(RoutePointIds(*view), (std::vector<std::string>{Bare(a->guid), ""}));
             EXPECT_TRUE(end.List().IsWindowVisible());
             // The user steps down the list to the house and takes it with Enter.
             const suggest::SuggestList& list = end.Field().List();
             // Down is pressed at most RowCount times, so the loop ends even if c's row never
             // becomes selected.
             for (int i = 0; i < list.RowCount() && ShownId(list, list.Selected()) != c->guid; ++i)
                 uitest::Key(&end.TextBox(), WXK_DOWN);
             EXPECT_EQ(ShownId(list, list.Selected()), c->guid);
             uitest::Key(&end.TextBox(), WXK_RETURN);
             return true;
         }},
        {"the taken house is the map's end",
         [&]
         {
             // Handed to the route tool as soon as it is taken: the road page
             // runs to it, before any "Найти".
             EXPECT_EQ(PointId(*view->m_routePoints[1]), c->guid);
             // The tool holds the start first, then the end.
             EXPECT_EQ(RoutePointIds(*view), (std::vector<std::string>{Bare(a->guid), Bare(c->guid)}));
             const std::string& page = view->m_transportPages[1];
             EXPECT_NE(page.find("<b>Длина пути</b>"), std::string::npos) << page.substr(0, 300);
             EXPECT_NE(page.find(c->guid), std::string::npos);
             EXPECT_EQ(page.find(b->guid), std::string::npos);
             // An emptied field takes its point off the map.
             view->m_routePoints[0]->field.TextBox().SetText("");
             EXPECT_TRUE(view->m_routePoints[0]->TakenRow().empty());
             EXPECT_EQ(RoutePointIds(*view), (std::vector<std::string>{"", Bare(c->guid)}));
             EXPECT_EQ(view->m_transportPages[1].find("<b>Длина пути</b>"), std::string::npos);
             return true;
         }},
        {"paint one point", Pause(1000)},
        {"find the new points",
         [&]
         {
             Screenshot("routes_field_changed.png");
             // b is typed into the emptied start without taking a row; Find must resolve it,
             // giving a route from b to c with a gone.
             view->m_routePoints[0]->field.TextBox().SetText(Caption(city, *b));
             view->SendMessage(WM_COMMAND, 34023, 0);
             EXPECT_TRUE(messages.empty()) << messages.front();
             EXPECT_EQ(RoutePointIds(*view), (std::vector<std::string>{Bare(b->guid), Bare(c->guid)}));
             const std::string& page = view->m_transportPages[1];
             EXPECT_NE(page.find("<b>Длина пути</b>"), std::string::npos) << page.substr(0, 300);
             EXPECT_NE(page.find(b->guid), std::string::npos);
             EXPECT_NE(page.find(c->guid), std::string::npos);
             EXPECT_EQ(page.find(a->guid), std::string::npos);
             return true;
         }},
        {"paint new route", Pause(1500)},
        {"unknown address",
         [&]
         {
             Screenshot("routes_changed_route.png");
             // An unknown text leaves its row empty after Find and raises one message that quotes
             // the text in «».
             view->m_routePoints[1]->field.TextBox().SetText("Несуществующая 999");
             view->SendMessage(WM_COMMAND, 34023, 0);
             EXPECT_TRUE(view->m_routePoints[1]->TakenRow().empty());
             EXPECT_EQ(messages.size(), 1u);
             if (!messages.empty())
             {
                 EXPECT_NE(messages[0].find("«Несуществующая 999»"), std::string::npos) << messages[0];
             }
             return true;
         }},
        {"tab ring",
         [&]
         {
             // If the third row did not appear, the step still returns true and only the size
             // check fails, so no field past the end is indexed.
             view->SendMessage(WM_COMMAND, 34021, 0);
             EXPECT_EQ(view->m_routePoints.size(), 3u);
             if (view->m_routePoints.size() != 3)
                 return true;
             CACEdit& last = view->m_routePoints[2]->field;
             // Tab from the last field must wrap to the first, and Tab from the first must go on
             // to the second.
             last.FocusText();
             uitest::Key(&last.TextBox(), WXK_TAB);
             EXPECT_TRUE(view->m_routePoints[0]->field.TextBox().HasFocus());
             uitest::Key(&view->m_routePoints[0]->field.TextBox(), WXK_TAB);
             EXPECT_TRUE(view->m_routePoints[1]->field.TextBox().HasFocus());
             return true;
         }},
        {"the lookup's caption strip clicked",
         [&]
         {
             // The sub-panels open by a click on their caption strips.
             ClickWindow(view->m_transportCaption);
             return true;
         }},
        {"stop lookup",
         [&]
         {
             // Returning false holds the script until the click has opened the lookup sub-panel.
             if (view->m_transportSubPanel != 0)
                 return false;
             EXPECT_TRUE(view->m_transportEdit.IsWindowVisible());
             view->m_transportEdit.TextBox().SetText(stop->name);
             EXPECT_TRUE(view->m_transportEdit.List().IsWindowVisible());
             // Enter takes the first row and acts as the lookup button.
             uitest::Key(&view->m_transportEdit.TextBox(), WXK_RETURN);
             // The taken row has six columns: the name is in column 0, the kind in column 2, and
             // the page must show the name.
             const auto row = view->m_transportEdit.GetMatches();
             EXPECT_EQ(row.size(), 6u);
             if (row.size() >= 5)
             {
                 EXPECT_TRUE(row[2] == "остановка" || row[2] == "метро") << row[2];
                 EXPECT_NE(view->m_transportPages[0].find(row[0]), std::string::npos);
             }
             return true;
         }},
        {"paint stop", Pause(1500)},
        {"route lookup",
         [&]
         {
             Screenshot("routes_stop_lookup.png");
             view->m_transportEdit.TextBox().SetText(route->name);
             // The lookup button must take a route typed by name: the kind column reads "маршрут"
             // and the id column holds the route's goid.
             view->SendMessage(WM_COMMAND, 36032, 0);
             const auto row = view->m_transportEdit.GetMatches();
             EXPECT_EQ(row.size(), 6u);
             if (row.size() != 6)
                 return true;
             EXPECT_EQ(row[2], "маршрут");
             EXPECT_EQ(row[4], route->goid);
             EXPECT_NE(view->m_transportPages[0].find(route->name), std::string::npos);
             return true;
         }},
        {"the route search's caption strip clicked",
         [&]
         {
             // While the lookup is open, the route fields are hidden; the caption click brings
             // them back.
             EXPECT_FALSE(view->m_routePoints[0]->field.IsWindowVisible());
             ClickWindow(view->m_routeSearchCaption);
             return true;
         }},
        {"route search open again",
         [&]
         {
             // This step waits until sub-panel 1 is open with its fields shown and the lookup
             // field hidden.
             return view->m_transportSubPanel == 1 && view->m_routePoints[0]->field.IsWindowVisible() &&
                    !view->m_transportEdit.IsWindowVisible();
         }},
        {"networks by address",
         [&]
         {
             // The served house must come back as the taken row, and the caption's network count
             // must not be 0.
             view->SendMessage(WM_COMMAND, 32941, 0);
             EXPECT_EQ(view->m_panelMode, PanelNetworks);
             view->m_networkAddressEdit.TextBox().SetText(Caption(city, *served));
             uitest::Key(&view->m_networkAddressEdit.TextBox(), WXK_RETURN);
             const auto row = view->m_networkAddressEdit.GetMatches();
             EXPECT_GE(row.size(), 5u);
             if (row.size() < 5)
                 return true;
             EXPECT_EQ(row[4], served->guid);
             EXPECT_NE(view->m_panelCaption.GetCaption().find("Компьютерных сетей: "), std::string::npos)
                 << view->m_panelCaption.GetCaption();
             EXPECT_NE(view->m_panelCaption.GetCaption(), "Компьютерных сетей: 0");
             return true;
         }},
        {"paint networks", Pause(1500)},
        {"networks screenshot",
         [&]
         {
             Screenshot("routes_networks_by_address.png");
             // "Справка" opens the program's own help file; the viewer that
             // ends at once is reaped by the view, not left as a zombie.
             std::ofstream(viewerScript) << "#!/bin/sh\necho \"$1\" > '" << viewerNote << "'\n";
             ::chmod(viewerScript.c_str(), 0755);
             view->m_helpViewer.SetProgram(viewerScript);
             view->SendMessage(WM_COMMAND, 32908, 0);
             return true;
         }},
        {"help viewer ended and reaped",
         [&] { return !ReadFileToString(viewerNote).empty() && ZombieChildren() == 0; }, 10000},
        {"help file",
         [&]
         {
             std::string path = ReadFileToString(viewerNote);
             // echo ends the path with a newline, which is cut off before the compare.
             while (!path.empty() && path.back() == '\n')
                 path.pop_back();
             EXPECT_EQ(path, view->m_dataDir + "/tarvix2help.chm");
             const std::string chm = ReadFileToString(path);
             // CHM files begin with the "ITSF" signature, and each listed topic path must appear
             // inside the file.
             EXPECT_EQ(chm.compare(0, 4, "ITSF"), 0);
             for (const char* topic : {"/window.html", "/search.html", "/routes.html", "/favorites.html",
                                       "/printing.html", "/updates.html"})
                 EXPECT_NE(chm.find(topic), std::string::npos) << topic;
             // Closing the frame ends the run once the last check is done.
             frame->PostMessage(WM_CLOSE);
             return true;
         }},
    };
    RunAndExit(main);
}
