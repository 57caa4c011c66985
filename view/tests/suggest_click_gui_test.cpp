// The suggestion lists of the running program under a real pointer: the
// pointer is moved and clicked through the X server (xdotool), so the window
// system routes the events and moves the keyboard as it does for a user. A
// clicked row is taken as the keys take it and the click never reaches the
// window under the list; a click outside closes the list taking nothing; the
// keys still choose a row, also while the pointer rests on the list, where the
// editing keys (Delete, Backspace, the arrows left and right, letters) act on
// the field's text and caret.
//
// The test program lives in its own program folder (build/suggestclick) that
// links the real one's pieces.
#include <gtest/gtest.h>

#include "app/tests/JourneyKit.h"
#include "app/MainFrame.h"
#include "app/Tarvix2App.h"
#include "platform/ui/controls.h"
#include "view/ChildView.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/textctrl.h>

#include <X11/Xlib.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace journey;

namespace
{
void Pointer(const std::string& args)
{
    Keys(args); // xdotool: pointer and keys alike go through the X server
}

std::string At(POINT p)
{
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

POINT Middle(CWnd& w)
{
    RECT rc;
    w.GetWindowRect(&rc);
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

// The screen point in the middle of a shown row of the field's list.
POINT RowPoint(CACEdit& field, int row)
{
    RECT rc;
    field.List().GetWindowRect(&rc);
    const int k = row - field.Field().List().TopRow();
    return POINT{rc.left + 40, rc.top + 1 + k * field.List().RowHeight() + field.List().RowHeight() / 2};
}

// The height of a top-level window as the X server has it.
int ScreenHeight(CWnd& w)
{
    GtkWidget* widget = w.GetNative() ? static_cast<GtkWidget*>(w.GetNative()->GetHandle()) : nullptr;
    GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!gdk || !GDK_IS_X11_WINDOW(gdk))
        return -1;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return -1;
    XWindowAttributes a{};
    const int height = XGetWindowAttributes(d, gdk_x11_window_get_xid(gdk), &a) ? a.height : -1;
    XCloseDisplay(d);
    return height;
}

// The text as the field leaves it after taking a row.
std::string Trimmed(const std::string& s)
{
    const size_t b = s.find_first_not_of(' ');
    const size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A suggestion field, what is typed into it, and how to bring it into view.
struct Case
{
    const char* name;
    const char* shot;
    std::function<CACEdit&()> field;
    std::string typed;
    std::function<void()> prepare;
};

// Steps that give the field the keyboard with a real click and put a text
// into it that shows its list (the typed letters themselves are the part of
// the keyboard this test does not look at).
void TypeWithFocus(std::vector<Script::Step>& steps, std::shared_ptr<Case> c)
{
    if (c->prepare)
    {
        steps.push_back({"bring the field into view", [c]
                         {
                             c->prepare();
                             return true;
                         }});
        steps.push_back({"field in place", Pause(800)});
    }
    steps.push_back({"click into the field", [c]
                     {
                         Pointer("mousemove " + At(Middle(c->field())) + " click 1");
                         return true;
                     }});
    steps.push_back({"the field has the keyboard", [c] { return c->field().TextBox().HasFocus(); }, 10000});
    steps.push_back({"type", [c]
                     {
                         auto* t = dynamic_cast<wxTextCtrl*>(c->field().TextBox().GetNative());
                         EXPECT_NE(t, nullptr);
                         if (t)
                         {
                             t->SetValue(wxString());
                             t->SetValue(ui::Wx(c->typed));
                             t->SetInsertionPointEnd();
                         }
                         return true;
                     }});
    steps.push_back({"list shown", [c] { return c->field().List().IsWindowVisible(); }, 10000});
}
} // namespace

using SuggestClick = journey::ProgramTest;

TEST_F(SuggestClick, ARealClickTakesTheRowAndNeverFallsThrough)
{
    ASSERT_TRUE(EnterProgramFolder(Data::Own));

    ASSERT_TRUE(StartOnDemoCity());

    const std::vector<std::shared_ptr<Case>> cases = {
        std::make_shared<Case>(Case{"Что",
                                    "suggest_click_what.png",
                                    [view = view]() -> CACEdit& { return view->m_whatEdit; },
                                    "апт",
                                    {}}),
        std::make_shared<Case>(Case{"Где",
                                    "suggest_click_where.png",
                                    [view = view]() -> CACEdit& { return view->m_whereEdit; },
                                    "Сол",
                                    {}}),
        std::make_shared<Case>(Case{"route start", "suggest_click_route.png",
                                    [view = view]() -> CACEdit& { return view->m_routePoints[0]->field; },
                                    "Сол",
                                    [view = view]
                                    {
                                        if (view->m_panelMode != PanelTransport)
                                            view->m_mapView.ActivateRouteTool();
                                    }}),
    };

    Script main;
    main.onTimeout = [&] { frame->SendMessage(WM_CLOSE); };
    main.steps = {
        {"info panel ready", [&] { return view->m_pageReady.load(); }},
        {"map drawn", [&] { return view->m_mapView.FramesPresented() > 0; }},
        {"settle", Pause(1500)},
    };
    auto clickRow = [&](std::shared_ptr<Case> c)
    {
        auto row = std::make_shared<int>(-1);
        auto text = std::make_shared<std::string>();
        TypeWithFocus(main.steps, c);
        main.steps.push_back({"pointer onto a row", [c, row, text]
                              {
                                  const suggest::Rows& rows = c->field().Field().List().ShownRows();
                                  EXPECT_FALSE(rows.empty()) << c->name;
                                  if (rows.empty())
                                      return true;
                                  // The second row: not the one the list starts on.
                                  *row = rows.size() > 1 ? 1 : 0;
                                  *text = Trimmed(rows[size_t(*row)][0]);
                                  Pointer("mousemove " + At(RowPoint(c->field(), *row)));
                                  return true;
                              }});
        main.steps.push_back({"pointer rests", Pause(600)});
        main.steps.push_back({"click the row", [c]
                              {
                                  // The window system has moved the keyboard along with the
                                  // pointer; the list stays for the click.
                                  EXPECT_TRUE(c->field().List().IsWindowVisible())
                                      << c->name << ": the list closed under the pointer";
                                  Pointer("click 1");
                                  return true;
                              }});
        main.steps.push_back({"row taken",
                              [c, text] {
                                  return !text->empty() && !c->field().List().IsWindowVisible() &&
                                         c->field().GetText() == *text;
                              },
                              10000});
        main.steps.push_back({"paint", Pause(500)});
        main.steps.push_back({"nothing under the list clicked", [c, view = view]
                              {
                                  EXPECT_TRUE(view->m_db.m_articleViewers.empty()) << c->name;
                                  Screenshot(c->shot);
                                  return true;
                              }});
    };
    clickRow(cases[0]);
    clickRow(cases[1]);
    // The firm taken with the click is listed as the keys would list it.
    main.steps.push_back({"the clicked firm listed",
                          [&]
                          {
                              return view->m_pageReady.load() && view->m_modePages[PanelSearch].Text().find(
                                                                     "Аптека Здоровье") != std::string::npos;
                          },
                          20000});

    // A click outside the list closes it and takes nothing, also after the
    // pointer has been over the list.
    auto what = cases.front();
    TypeWithFocus(main.steps, what);
    auto searches = std::make_shared<int>(0);
    main.steps.push_back({"pointer over the list", [&, searches]
                          {
                              *searches = view->m_modeCounts[PanelSearch];
                              Pointer("mousemove " + At(RowPoint(view->m_whatEdit, 1)));
                              return true;
                          }});
    main.steps.push_back({"pointer rests", Pause(600)});
    main.steps.push_back(
        {"click the search band beside the field", [&]
         {
             RECT rc;
             view->m_whatEdit.GetWindowRect(&rc);
             Pointer("mousemove " + At(POINT{rc.right + 8, (rc.top + rc.bottom) / 2}) + " click 1");
             return true;
         }});
    main.steps.push_back({"list closed, nothing taken",
                          [&, searches]
                          {
                              if (view->m_whatEdit.List().IsWindowVisible())
                                  return false;
                              EXPECT_EQ(view->m_whatEdit.GetText(), "апт");
                              EXPECT_EQ(view->m_modeCounts[PanelSearch], *searches);
                              EXPECT_TRUE(view->m_db.m_articleViewers.empty());
                              return true;
                          },
                          10000});

    // The keys choose a row.
    TypeWithFocus(main.steps, what);
    main.steps.push_back({"down to the pharmacy and Enter", [&]
                          {
                              const suggest::Rows& rows = view->m_whatEdit.Field().List().ShownRows();
                              int pharmacy = -1;
                              for (size_t i = 0; i < rows.size(); ++i)
                                  if (rows[i][0] == "Аптека Здоровье")
                                      pharmacy = int(i);
                              EXPECT_GE(pharmacy, 0);
                              std::string keys = "key";
                              for (int i = 0; i <= pharmacy; ++i)
                                  keys += " Down";
                              Keys(keys + " Return");
                              return true;
                          }});
    main.steps.push_back({"taken with the keys",
                          [&] {
                              return !view->m_whatEdit.List().IsWindowVisible() &&
                                     view->m_whatEdit.GetText() == "Аптека Здоровье";
                          },
                          10000});

    // With the pointer resting on the list the window system sends the keys
    // there: they still move the highlight, take the row and type.
    TypeWithFocus(main.steps, what);
    auto below = std::make_shared<std::string>();
    main.steps.push_back({"pointer rests on the second row", [&, below]
                          {
                              const suggest::Rows& rows = view->m_whatEdit.Field().List().ShownRows();
                              EXPECT_GT(rows.size(), 2u);
                              if (rows.size() > 2)
                                  *below = Trimmed(rows[2][0]);
                              Pointer("mousemove " + At(RowPoint(view->m_whatEdit, 1)));
                              return true;
                          }});
    main.steps.push_back({"pointer rests", Pause(600)});
    main.steps.push_back({"Down and Enter", [&]
                          {
                              EXPECT_EQ(view->m_whatEdit.Field().List().Selected(), 1);
                              Keys("key Down Return");
                              return true;
                          }});
    main.steps.push_back({"the row below taken",
                          [&, below]
                          {
                              return !below->empty() && !view->m_whatEdit.List().IsWindowVisible() &&
                                     view->m_whatEdit.GetText() == *below;
                          },
                          10000});

    // The editing keys that reach the list act on the field's text and caret as in the field.
    struct EditKeys
    {
        const char* keys; // xdotool's names, typed after "апт" with the caret at its end
        const char* text;
        long caret;
    };
    static const EditKeys editKeys[] = {
        {"Delete", "апт", 3}, // nothing after the caret
        {"Left Delete", "ап", 2},
        {"Left Left Right Delete", "ап", 2},
        {"Left Left Left Left Delete", "пт", 0}, // the caret stops at the start
        {"Left Left BackSpace", "пт", 0},
        {"Left Left z", "аzпт", 2},
    };
    for (const EditKeys& k : editKeys)
    {
        TypeWithFocus(main.steps, what);
        main.steps.push_back({"pointer rests on the list", [&]
                              {
                                  Pointer("mousemove " + At(RowPoint(view->m_whatEdit, 1)));
                                  return true;
                              }});
        main.steps.push_back({"pointer rests", Pause(600)});
        main.steps.push_back({"editing keys", [&k]
                              {
                                  Keys(std::string("key ") + k.keys);
                                  return true;
                              }});
        main.steps.push_back({"keys taken", Pause(500)});
        main.steps.push_back({"the field edited", [&, k]
                              {
                                  auto* t = dynamic_cast<wxTextCtrl*>(view->m_whatEdit.TextBox().GetNative());
                                  EXPECT_EQ(view->m_whatEdit.GetText(), k.text) << k.keys;
                                  EXPECT_EQ(t ? t->GetInsertionPoint() : -1, k.caret) << k.keys;
                                  return true;
                              }});
    }
    // The list's window on screen (its X geometry) takes the height of its
    // rows at every query, shorter or taller than the one before.
    auto rowsSeen = std::make_shared<std::set<int>>();
    for (const char* typed : {"Кленовая 1", "Площ", "Сол"})
    {
        auto query = std::make_shared<Case>(
            Case{"Где", "", [view = view]() -> CACEdit& { return view->m_whereEdit; }, typed, {}});
        TypeWithFocus(main.steps, query);
        auto since = std::make_shared<Clock::time_point>();
        main.steps.push_back({"query listed", [since]
                              {
                                  *since = Clock::now();
                                  return true;
                              }});
        // The window system takes a new size a moment after it is asked.
        main.steps.push_back({"the window at its rows' height", [&, since, typed]
                              {
                                  CACListWnd& list = view->m_whereEdit.List();
                                  const int rows = std::min(view->m_whereEdit.Field().List().RowCount(),
                                                            suggest::SuggestList::kMaxShownRows);
                                  const int want = rows * list.RowHeight() + 2;
                                  const int shown = ScreenHeight(list);
                                  if (shown != want && Clock::now() - *since < std::chrono::seconds(3))
                                      return false;
                                  EXPECT_EQ(shown, want) << typed << ": " << rows << " rows";
                                  rowsSeen->insert(rows);
                                  Screenshot(std::string("suggest_height_") +
                                             std::to_string(rowsSeen->size()) + ".png");
                                  return true;
                              }});
    }
    main.steps.push_back({"three heights", [rowsSeen]
                          {
                              EXPECT_EQ(rowsSeen->size(), 3u) << "the queries gave lists of the same length";
                              return true;
                          }});
    clickRow(cases[2]);
    main.steps.push_back(journey::CloseStep(*frame));
    TraceSteps(main);
    EXPECT_TRUE(journey::RunScript(main)) << "failed at: " << main.failedStep;
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(TheApp().ExitInstance(), 0);
}
