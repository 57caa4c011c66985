// The route panel in the running program on the demo city: two points set
// from the map hints' links, the road page with the taxi cost, a switch to
// public transport and its journey page; screenshots of both.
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
#include "engine/include/Engine.h"
#include "platform/base/paths.h"
#include "tools/democity/CityModel.h"
#include "view/ChildView.h"
#include "view/RouteTexts.h"

#include <unistd.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace journey;

namespace
{
std::string Caption(const democity::CityModel& city, const democity::House& h)
{
    for (const auto& s : city.streets)
        if (s.id == h.streetId)
            return s.name + " " + h.number;
    return h.number;
}
} // namespace

TEST(RoutePanel, RoadRouteWithTaxiCostThenPublicTransport)
{
    const std::string dir = ExeDir();
    MakeProgramFolder(dir);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    ASSERT_TRUE(ui::InitGui());
    ASSERT_TRUE(journey::InstallDemoCityOnly());
    ui::SetMessageBoxHook([](const std::string&, const std::string&, UINT) { return IDOK; });

    // The two houses of the main town farthest apart.
    const democity::CityModel city = democity::BuildCity(1, 1);
    const democity::House* a = nullptr;
    const democity::House* b = nullptr;
    double best = 0;
    for (const auto& h : city.houses)
        for (const auto& k : city.houses)
            if (h.cityId == city.MainCity().id && k.cityId == h.cityId &&
                std::hypot(h.centre.x - k.centre.x, h.centre.y - k.centre.y) > best)
            {
                best = std::hypot(h.centre.x - k.centre.x, h.centre.y - k.centre.y);
                a = &h;
                b = &k;
            }
    ASSERT_TRUE(a && b);

    ASSERT_TRUE(StartProgram());

    CMainFrame* frame = TheApp().m_pMainWnd;
    ASSERT_TRUE(frame);
    CChildView* view = frame->m_pView;
    ASSERT_TRUE(view);
    std::string roadPage, publicPage;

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
        {"taxi with prices",
         [&]
         {
             view->SendMessage(WM_COMMAND, 34027, 0);
             EXPECT_TRUE(view->m_taxiRadio.GetCheck());
             EXPECT_FALSE(view->m_carRadio.GetCheck());
             EXPECT_TRUE(view->m_callChargeEdit.IsWindowVisible());
             EXPECT_FALSE(view->m_fuelPriceEdit.IsWindowVisible());
             view->m_callChargeEdit.SetWindowText("100");
             view->m_kmIncludedEdit.SetWindowText("2");
             view->m_pricePerKmEdit.SetWindowText("12,5");
             return true;
         }},
        {"two points",
         [&]
         {
             view->SetRouteStart(Caption(city, *a), a->guid);
             view->SetRouteEnd(Caption(city, *b), b->guid);
             roadPage = view->m_transportPages[1];
             EXPECT_EQ(view->m_routePoints[1]->taken[4], b->guid);
             EXPECT_NE(roadPage.find("Стоимость поездки"), std::string::npos) << roadPage.substr(0, 200);
             EXPECT_NE(roadPage.find(b->guid), std::string::npos);
             return true;
         }},
        {"the route in view",
         [&]
         {
             // Both ends on the map, at the town's scale.
             Engine* engine = view->m_mapView.m_pEngine;
             RECT rc;
             view->m_mapView.GetClientRect(&rc);
             const double zoom = engine->GetZoom();
             EXPECT_GE(zoom, 1.0);
             EXPECT_LE(zoom * rc.right, 1.6 * best + 400) << "zoom " << zoom;
             for (const democity::House* h : {a, b})
             {
                 int x = -1, y = -1;
                 engine->GetScreenCoords(h->centre.x, h->centre.y, 0, x, y);
                 EXPECT_TRUE(x >= 0 && x < rc.right && y >= 0 && y < rc.bottom)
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
                 const int metres =
                     std::atoi(roadPage.c_str() + at + std::string("<b>Длина пути</b> ").size());
                 EXPECT_GT(metres, int(best) - 60);
                 EXPECT_NE(roadPage.find(CostText(TaxiCost(metres, 100, 2, 12.5f))), std::string::npos);
             }
             return true;
         }},
        {"public transport",
         [&]
         {
             view->SendMessage(WM_COMMAND, 34025, 0);
             EXPECT_EQ(view->m_mapView.m_tool, 4);
             EXPECT_EQ(view->m_routePoints.size(), 2u);
             EXPECT_FALSE(view->m_callChargeEdit.IsWindowVisible());
             publicPage = view->m_transportPages[1];
             EXPECT_NE(publicPage.find("Вариант 1"), std::string::npos) << publicPage.substr(0, 300);
             EXPECT_NE(publicPage.find("variant_act"), std::string::npos);
             EXPECT_EQ(publicPage.find("Стоимость поездки"), std::string::npos);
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
             view->SendMessage(WM_ROUTE_LINK, WPARAM(&view->m_newSearchLink.LinkName()), 0);
             EXPECT_TRUE(view->m_routePoints[0]->taken.empty());
             EXPECT_EQ(view->m_transportPages[1], "<html></html>");
             frame->PostMessage(WM_CLOSE);
             return true;
         }},
    };
    EXPECT_TRUE(journey::RunScript(main)) << "failed at: " << main.failedStep;
    EXPECT_EQ(TheApp().ExitInstance(), 0);
}
