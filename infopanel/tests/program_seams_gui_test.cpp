// Actions that cross from a page or a field into another part of the running
// program on the demo city, driven as the user drives them: the pop-up menus a
// page's click opens (the card's favourites star, the card's context menu)
// appear at the pointer, not where it last crossed one of the program's own
// windows; an expanded card's week of working hours stays inside the card in
// the narrow side panel; a route point taken from a suggestion list after typing a part of
// its name gives the route page the name the field shows.
//
// The test program lives in its own program folder (build/seams) that links
// the real one's pieces, so the program finds its data beside itself.
#include <gtest/gtest.h>

#include "app/MainFrame.h"
#include "app/Tarvix2App.h"
#include "app/tests/JourneyKit.h"
#include "core/Helpers.h"
#include "platform/base/cp1251.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/uitest.h"
#include "tools/democity/CityModel.h"
#include "view/ChildView.h"
#include "view/FavoritesModel.h"

#include <unistd.h>

#include <wx/defs.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace journey;

namespace
{
// The first DIV of the page whose attribute has this value.
dom::ElementPtr FindDiv(const dom::DocumentPtr& doc, const char16_t* attribute, const std::string& value)
{
    dom::CollectionPtr all = doc ? doc->getElementsByTagName(u"DIV") : nullptr;
    for (long i = 0; all && i < all->length(); ++i)
    {
        dom::ElementPtr e = all->item(i);
        std::u16string v;
        if (e && e->getAttribute(attribute, v) && cp1251::FromUtf16(v) == value)
            return e;
    }
    return nullptr;
}

// The screen rectangle of a page element.
RECT ScreenRect(CHTMLControlTarvix& control, const dom::ElementPtr& e)
{
    RECT r = e ? e->boundingRect() : RECT{};
    RECT w;
    control.GetWindowRect(&w);
    return RECT{w.left + r.left, w.top + r.top, w.left + r.right, w.top + r.bottom};
}

std::string Centre(const RECT& r)
{
    return std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
}

bool Inside(POINT p, const RECT& r, int slack)
{
    return p.x >= r.left - slack && p.x < r.right + slack && p.y >= r.top - slack && p.y < r.bottom + slack;
}

std::string Shown(const suggest::SuggestList& list)
{
    const suggest::Rows& rows = list.ShownRows();
    const int row = list.Selected();
    return row >= 0 && size_t(row) < rows.size() && rows[size_t(row)].size() > 4 ? rows[size_t(row)][4]
                                                                                 : std::string();
}

// A page's pointer click that opens a menu, and where the menu must open.
struct MenuCase
{
    const char* name;
    const char16_t* attribute; // the element the user clicks: the first DIV with
    const char* value;         // this attribute value
    const char* button;        // xdotool's button
};
} // namespace

using PageSeams = journey::ProgramTest;

TEST_F(PageSeams, MenusOpenAtThePointerAndTakenRoutePointsNameThePage)
{
    ASSERT_TRUE(EnterProgramFolder(Data::Own));
    std::vector<POINT> menusAt;
    ui::SetMenuHook(
        [&](const CMenu&, CWnd*)
        {
            POINT at{};
            GetCursorPos(&at);
            menusAt.push_back(at);
            return UINT(0);
        });

    // A house of the main town whose street name, typed alone, lists it.
    const democity::CityModel city = democity::BuildCity(1, 1);
    const auto ends = journey::FarthestHousesOfMainTown(city);
    const democity::House* from = ends.first;
    const democity::House* to = ends.second;
    ASSERT_TRUE(from && to);
    std::string street;
    for (const auto& s : city.streets)
        if (s.id == to->streetId)
            street = s.name;
    ASSERT_FALSE(street.empty());

    ASSERT_TRUE(StartOnDemoCity());
    // The star offers the folders: there has to be one.
    int32_t folder = -1;
    ASSERT_TRUE(favorites::AddGroup(view->m_db, view->m_favoritesFolders, -1, folder));
    view->RefillFavoritesTree();

    const MenuCase menus[] = {{"favourites star", u"object_type", "but_add_favorites", "1"},
                              {"card context menu", u"class", "firm_name", "3"}};
    // The article a card opens as it expands goes to a script, not a viewer.
    const std::string viewer = dir + "/viewer.sh";
    std::ofstream(viewer) << "#!/bin/sh\nexit 0\n";
    ::chmod(viewer.c_str(), 0755);
    view->SetViewerProgram(viewer);

    RECT target{};
    size_t menuIndex = 0;
    std::string cardId;
    CACEdit* end = nullptr;

    OneStepAtATime script;
    script.onTimeout = [&] { frame->SendMessage(WM_CLOSE); };
    for (const MenuCase& c : menus)
    {
        script.steps.push_back({"info panel ready", [&] { return view->m_pageReady.load(); }});
        script.steps.push_back({"pointer over the map", [&]
                                {
                                    RECT map;
                                    view->m_mapView.GetWindowRect(&map);
                                    Keys("mousemove " + Centre(map));
                                    return true;
                                }});
        script.steps.push_back({"map saw the pointer",
                                [&]
                                {
                                    RECT map;
                                    view->m_mapView.GetWindowRect(&map);
                                    POINT at{};
                                    GetCursorPos(&at);
                                    return Inside(at, map, 0);
                                },
                                10000});
        script.steps.push_back({c.name, [&, c]
                                {
                                    dom::ElementPtr e = FindDiv(Doc(view->m_infoPanel), c.attribute, c.value);
                                    EXPECT_TRUE(e) << c.value;
                                    if (!e)
                                        return true;
                                    target = ScreenRect(view->m_infoPanel, e);
                                    menuIndex = menusAt.size();
                                    Keys("mousemove " + Centre(target) + " click " + c.button);
                                    return true;
                                }});
        script.steps.push_back({"menu shown",
                                [&, c]
                                {
                                    if (menusAt.size() <= menuIndex)
                                        return false;
                                    const POINT at = menusAt[menuIndex];
                                    EXPECT_TRUE(Inside(at, target, 2))
                                        << c.name << ": menu at " << at.x << "," << at.y << ", clicked in "
                                        << target.left << "," << target.top << "-" << target.right << ","
                                        << target.bottom;
                                    return true;
                                },
                                10000});
        script.steps.push_back({"menu gone", Pause(300)});
    }
    const std::vector<Script::Step> week = {
        {"card expanded",
         [&]
         {
             dom::ElementPtr card = FindDiv(Doc(view->m_infoPanel), u"object_type", "card_top_collapsed");
             EXPECT_TRUE(card);
             if (!card)
                 return true;
             cardId = cp1251::FromUtf16(card->id());
             card->click();
             return true;
         }},
        {"week inside the card",
         [&]
         {
             dom::DocumentPtr doc = Doc(view->m_infoPanel);
             dom::ElementPtr card = doc ? doc->getElementById(cp1251::ToUtf16(cardId)) : nullptr;
             dom::CollectionPtr divs = doc ? doc->getElementsByTagName(u"DIV") : nullptr;
             std::vector<dom::ElementPtr> days;
             for (long i = 0; divs && i < divs->length(); ++i)
                 if (dom::ElementPtr d = divs->item(i); d && d->className().rfind(u"wd", 0) == 0)
                     days.push_back(d);
             if (!card || days.empty())
                 return false;
             const RECT box = card->boundingRect();
             EXPECT_EQ(days.size() % 7, 0u); // a week per office
             for (const dom::ElementPtr& d : days)
             {
                 const RECT day = d->boundingRect();
                 EXPECT_LE(day.right, box.right) << cp1251::FromUtf16(d->innerText());
                 dom::CollectionPtr text = d->getElementsByTagName(u"SPAN");
                 dom::ElementPtr hours = text && text->length() ? text->item(0) : nullptr;
                 EXPECT_TRUE(hours);
                 if (hours)
                 {
                     EXPECT_LE(hours->boundingRect().right, day.right)
                         << cp1251::FromUtf16(hours->innerText());
                 }
             }
             Screenshot("seams_card_week.png");
             return true;
         },
         10000}};
    script.steps.insert(script.steps.end(), week.begin(), week.end());
    const std::vector<Script::Step> route = {
        {"route tool",
         [&]
         {
             view->m_mapView.ActivateRouteTool();
             view->SetRouteStart(from->number, from->guid);
             end = &view->m_routePoints[1]->field;
             // The user types the street alone and steps down to the house.
             end->FocusText();
             end->TextBox().SetText(street);
             return true;
         }},
        {"house taken from the list",
         [&]
         {
             const suggest::SuggestList& list = end->Field().List();
             if (!end->List().IsWindowVisible())
                 return false;
             for (int i = 0; i < list.RowCount() && Shown(list) != to->guid; ++i)
                 uitest::Key(&end->TextBox(), WXK_DOWN);
             EXPECT_EQ(Shown(list), to->guid);
             uitest::Key(&end->TextBox(), WXK_RETURN);
             return true;
         }},
        {"page names the point as the field does",
         [&]
         {
             const std::string shown = end->GetText();
             EXPECT_NE(shown, street);
             const std::string& page = view->m_transportPages[1];
             EXPECT_NE(page.find("<b>Длина пути</b>"), std::string::npos) << page.substr(0, 300);
             EXPECT_NE(page.find(EscapeHtml(shown)), std::string::npos)
                 << "the page does not name " << shown << ":\n"
                 << page.substr(0, 1500);
             return true;
         }},
        {"paint", Pause(1000)},
        {"screenshot",
         [&]
         {
             Screenshot("seams_route_named.png");
             return true;
         }},
        CloseStep(*frame)};
    script.steps.insert(script.steps.end(), route.begin(), route.end());
    TraceSteps(script);
    EXPECT_TRUE(RunScript(script)) << script.failedStep;
    ui::SetMenuHook(nullptr);
}
