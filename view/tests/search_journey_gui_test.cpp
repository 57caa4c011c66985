// The search in the running program, in-process on the demo city: typing
// "апт" into the Что field shows suggestions, taking the pharmacy lists it in
// the information panel with its offices marked on the map; a typed text with
// a street taken in the Где field lists the firms of that street; the rubric
// catalogue lists a rubric; the favourites refuse to lose their last group.
//
// The test program lives in its own program folder (build/searchjourney) that
// links the real one's pieces.
#include <gtest/gtest.h>

#include "app/tests/JourneyKit.h"
#include "app/MainFrame.h"
#include "app/StartDlg.h"
#include "app/Tarvix2App.h"
#include "core/Helpers.h"
#include "engine/cEngine.h"
#include "engine/include/Engine.h"
#include "infopanel/TemplateStore.h"
#include "platform/base/cp1251.h"
#include "platform/dom/dom.h"
#include "platform/base/paths.h"
#include "platform/base/registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "tools/democity/CityModel.h"
#include "view/ChildView.h"
#include "view/FavoritesModel.h"
#include "view/RubricsDlg.h"

#include <wx/defs.h>
#include <wx/textctrl.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace journey;

namespace
{
// Types a text into a field as the keyboard would leave it.
void Type(CACEdit& field, const std::string& text)
{
    field.FocusText();
    auto* t = dynamic_cast<wxTextCtrl*>(field.TextBox().GetNative());
    ASSERT_NE(t, nullptr);
    t->SetValue(ui::Wx(text));
    t->SetInsertionPointEnd();
}

void Key(CACEdit& field, int code)
{
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    wxWindow* w = field.TextBox().GetNative();
    e.SetEventObject(w);
    w->GetEventHandler()->ProcessEvent(e);
}

int RowOf(CACEdit& field, const std::string& text)
{
    const suggest::Rows& rows = field.Field().List().ShownRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i][0] == text)
            return int(i);
    return -1;
}

// After a search the map shows every marker of the list, at a scale of the
// town: not the whole map's far view, not a single roof.
void ExpectMarkersFramed(CChildView& view, const democity::City& town, const char* what)
{
    Engine* engine = view.m_mapView.m_pEngine;
    ASSERT_TRUE(engine) << what;
    RECT rc;
    view.m_mapView.GetClientRect(&rc);
    const double zoom = engine->GetZoom();
    // Nearer than the whole town only where the town is larger than the window.
    EXPECT_GE(zoom, 1.0) << what;
    EXPECT_LE(zoom * rc.right, 1.6 * std::max(town.width, town.height) + 400) << what << ": zoom " << zoom;
    const auto& markers = engine->impl()->markers;
    EXPECT_FALSE(markers.empty()) << what;
    for (const cMarker& m : markers)
    {
        int x = -1, y = -1;
        engine->GetScreenCoords(m.position.x, m.position.y, 0, x, y);
        EXPECT_TRUE(x >= 0 && x < rc.right && y >= 0 && y < rc.bottom)
            << what << ": marker " << m.id << " at " << x << "," << y;
    }
}
} // namespace

using SearchJourney = journey::ProgramTest;

TEST_F(SearchJourney, TypedAndTakenSearchesListFirmsAndMarkThem)
{
    ASSERT_TRUE(EnterProgramFolder(Data::Own));

    ASSERT_TRUE(StartOnDemoCity());

    int pharmacyRow = -1;
    int shownCount = -1;
    const democity::CityModel city = democity::BuildCity(1, 1);
    Script main;
    main.onTimeout = [&] { frame->SendMessage(WM_CLOSE); };
    main.steps = {
        {"info panel ready", [&] { return view->m_pageReady.load(); }},
        {"map drawn", [&] { return view->m_mapView.FramesPresented() > 0; }},
        {"settle", Pause(1500)},
        {"templates",
         [&]
         {
             // The pages are composed from the shipped templates.
             infopanel::LoadTemplates(dir + "/InfoPanelTemplates", view->m_templates);
             EXPECT_FALSE(view->m_templates.empty());
             return true;
         }},
        {"type апт",
         [&]
         {
             Type(view->m_whatEdit, "апт");
             return true;
         }},
        {"suggestions shown",
         [&]
         {
             if (!view->m_whatEdit.List().IsWindowVisible())
                 return false;
             pharmacyRow = RowOf(view->m_whatEdit, "Аптека Здоровье");
             EXPECT_GE(pharmacyRow, 0);
             EXPECT_GE(RowOf(view->m_whatEdit, "Аптеки"), 0);
             // A row holds two lines of the list's font; the list is as tall
             // as its rows.
             CBitmap bmp;
             CDC dc;
             EXPECT_TRUE(dc.CreateCompatibleDC(nullptr) && bmp.CreateBitmap(4, 4));
             dc.SelectObject(&bmp);
             dc.SelectObject(view->m_listLook.fonts[0]);
             const int text = dc.GetTextExtent("Hg").cy;
             const int row = view->m_whatEdit.List().RowHeight();
             EXPECT_GE(row, 2 * text) << "text " << text;
             RECT list;
             view->m_whatEdit.List().GetWindowRect(&list);
             EXPECT_EQ(list.bottom - list.top, view->m_whatEdit.Field().List().VisibleRows() * row + 2);
             return true;
         }},
        {"paint the list", Pause(700)},
        {"screenshot of the suggestions",
         [&]
         {
             Screenshot("search_suggestions.png");
             return true;
         }},
        {"take the pharmacy",
         [&]
         {
             for (int i = 0; i <= pharmacyRow; ++i)
                 Key(view->m_whatEdit, WXK_DOWN);
             Key(view->m_whatEdit, WXK_RETURN);
             return true;
         }},
        {"list of the pharmacy shown",
         [&]
         {
             EXPECT_FALSE(view->m_whatEdit.List().IsWindowVisible());
             EXPECT_EQ(view->m_whatEdit.GetText(), "Аптека Здоровье");
             shownCount = view->m_modeCounts[PanelSearch];
             return view->m_pageReady.load() && shownCount == 1;
         }},
        {"markers of its offices",
         [&]
         {
             EXPECT_NE(view->m_modePages[PanelSearch].Text().find("Аптека Здоровье"), std::string::npos);
             return !view->m_markerFirms.empty();
         },
         20000},
        {"paint the page", Pause(1500)},
        {"screenshot of the list",
         [&]
         {
             Screenshot("search_taken_firm.png");
             ExpectMarkersFramed(*view, city.MainCity(), "taken firm");
             // The firm's name keeps its width beside its wide logo: at most
             // two lines, not a column of letters.
             const std::string id = view->m_markerFirms.begin()->second;
             const RECT card = ElementRect(Doc(view->m_infoPanel), "firm_card_" + id);
             const RECT name = ElementRect(Doc(view->m_infoPanel), "firm_name_" + id);
             EXPECT_GT(card.right - card.left, 200);
             EXPECT_GE(name.right - name.left, (card.right - card.left) / 2)
                 << "name " << name.left << ".." << name.right << " in card " << card.left << ".."
                 << card.right;
             EXPECT_LE(name.bottom - name.top, 44) << "the name wraps into a column";
             return true;
         }},
        {"typed text in the whole city",
         [&]
         {
             Type(view->m_whatEdit, "кафе");
             view->m_whatEdit.HideList(true);
             view->SendMessage(WM_COMMAND, 32903, 0);
             EXPECT_GE(view->m_modeCounts[PanelSearch], 1);
             EXPECT_NE(view->m_modePages[PanelSearch].Text().find("Кафе Ромашка"), std::string::npos);
             ExpectMarkersFramed(*view, city.MainCity(), "typed text");
             return true;
         }},
        {"rubric catalogue lists a rubric",
         [&]
         {
             auto* dlg = dynamic_cast<CRubricsDlg*>(frame->m_pRubricsDlg);
             EXPECT_NE(dlg, nullptr);
             if (!dlg)
                 return true;
             view->SendMessage(WM_COMMAND, 32904, 0);
             EXPECT_TRUE(dlg->IsWindowVisible());
             auto* t = dynamic_cast<wxTextCtrl*>(dlg->FilterField().GetNative());
             t->SetValue(ui::Wx("апт"));
             std::function<HTREEITEM(HTREEITEM)> find = [&](HTREEITEM from) -> HTREEITEM
             {
                 CXHtmlTree& tree = dlg->Tree();
                 for (HTREEITEM i = from ? tree.GetChildItem(from) : tree.GetRootItem(); i;
                      i = tree.GetNextSiblingItem(i))
                 {
                     if (tree.GetItemPlainText(i, TRUE) == "Аптеки")
                         return i;
                     if (HTREEITEM c = find(i))
                         return c;
                 }
                 return nullptr;
             };
             HTREEITEM leaf = find(nullptr);
             EXPECT_NE(leaf, nullptr);
             if (leaf)
                 dlg->Tree().SelectItem(leaf);
             EXPECT_NE(view->m_modePages[PanelSearch].Text().find("Аптека Здоровье"), std::string::npos);
             ExpectMarkersFramed(*view, city.MainCity(), "rubric of the catalogue");
             dlg->ShowWindow(SW_HIDE);
             return true;
         }},
        {"favourites keep their last group",
         [&]
         {
             view->SendMessage(WM_COMMAND, 32944, 0);
             if (view->m_favoritesFolders.empty())
                 view->SendMessage(WM_COMMAND, 1006, 0);
             EXPECT_EQ(view->m_favoritesFolders.size(), 1u);
             if (view->m_favoritesTree.GetEditControl())
                 view->m_favoritesTree.EndEditLabelNow(TRUE);
             view->m_favoritesTree.SelectItem(view->m_favoritesTree.GetRootItem());
             messages.clear();
             view->SendMessage(WM_COMMAND, 1007, 0);
             EXPECT_EQ(messages.size(), 1u);
             if (!messages.empty())
             {
                 EXPECT_EQ(messages[0], favorites::kLastGroupMessage);
             }
             EXPECT_EQ(view->m_favoritesFolders.size(), 1u);
             view->SendMessage(WM_COMMAND, 32940, 0);
             return true;
         }},
        journey::CloseStep(*frame),
    };
    RunAndExit(main);
}
