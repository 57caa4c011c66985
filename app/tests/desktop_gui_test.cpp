// The program's windows under a window manager (the test runs with one on its
// display): every dialog and message box belongs to the window it was opened
// over (WM_TRANSIENT_FOR), opens centred on it, and a modal one is marked so;
// a click on the main window's title bar through the X server leaves the
// dialog over the main window with the keyboard (a modal one closes on a key
// typed then). The camera pop-up stays under another program's window raised
// over it and under the dialogs over the main window. Screenshots of each step
// go to the test output folder.
//
// The test program lives in its own program folder (build/desktop).
#include <gtest/gtest.h>

#include "app/AboutDlg.h"
#include "app/FirmCardDlg.h"
#include "app/FirmInfoDlg.h"
#include "app/MainFrame.h"
#include "app/SettingsDlg.h"
#include "app/Tarvix2App.h"
#include "app/tests/JourneyKit.h"
#include "community/HtmlFormDlg.h"
#include "controls/MainFrameSettings.h"
#include "mapview/CameraDlg.h"
#include "platform/base/cp1251.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/uitest.h"
#include "view/ChildView.h"

#include <wx/app.h>
#include <wx/image.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
using journey::Pause;
using journey::Screenshot;
using Script = journey::OneStepAtATime;
using Step = journey::Script::Step;

std::u16string U(const std::string& s)
{
    return cp1251::ToUtf16(s);
}

dom::ElementPtr CardButton(CHTMLControlTarvix& panel, int firmId, const std::u16string& type)
{
    dom::DocumentPtr doc = journey::Doc(panel);
    dom::ElementPtr card = doc ? doc->getElementById(U("firm_card_" + std::to_string(firmId))) : nullptr;
    dom::CollectionPtr divs = card ? card->getElementsByTagName(u"div") : nullptr;
    for (long i = 0; divs && i < divs->length(); ++i)
    {
        std::u16string v;
        if (divs->item(i)->getAttribute(u"object_type", v) && v == type)
            return divs->item(i);
    }
    return nullptr;
}

POINT Centre(const RECT& r)
{
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void Xdotool(const std::string& args)
{
    const std::string command = "xdotool " + args;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// A press and release with the real pointer at a screen point. "mousemove
// --sync" to where the pointer already is waits for a motion that never comes
// (xdotool gives up after about 17 s), so the move is made only when needed.
void ClickScreen(int x, int y)
{
    int px = -1, py = -1;
    if (FILE* p = ::popen("xdotool getmouselocation --shell", "r"))
    {
        char line[64];
        while (std::fgets(line, sizeof line, p))
        {
            std::sscanf(line, "X=%d", &px);
            std::sscanf(line, "Y=%d", &py);
        }
        ::pclose(p);
    }
    if (px == x && py == y)
        Xdotool("click 1");
    else
        Xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// A press and release on the main window's title bar with the real pointer.
void ClickMainTitle(unsigned long frameXid)
{
    const RECT f = xwm::ScreenRect(frameXid);
    ClickScreen(f.left + 300, f.top - 8);
}

// The dialog window (X id) belongs to owner, carries the dialog type, is
// marked modal when it runs modally, and sits centred on its owner.
void ExpectOwned(const char* what, unsigned long window, unsigned long owner, bool modal, bool centred = true)
{
    SCOPED_TRACE(what);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(xwm::TransientFor(window), owner);
    EXPECT_TRUE(xwm::Has(xwm::AtomNames(window, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DIALOG"));
    EXPECT_EQ(xwm::Has(xwm::AtomNames(window, "_NET_WM_STATE"), "_NET_WM_STATE_MODAL"), modal);
    if (!centred)
        return;
    const POINT c = Centre(xwm::ScreenRect(window)), o = Centre(xwm::ScreenRect(owner));
    EXPECT_NEAR(c.x, o.x, 40) << "not centred on its owner";
    EXPECT_NEAR(c.y, o.y, 40) << "not centred on its owner";
}

// A plain window of another program: red, over the given screen rectangle.
class OtherProgramWindow
{
public:
    explicit OtherProgramWindow(const RECT& at)
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        const int screen = DefaultScreen(m_display);
        XColor red, exact;
        XAllocNamedColor(m_display, DefaultColormap(m_display, screen), "red", &red, &exact);
        m_window =
            XCreateSimpleWindow(m_display, RootWindow(m_display, screen), at.left, at.top,
                                unsigned(at.right - at.left), unsigned(at.bottom - at.top), 0, 0, red.pixel);
        XSizeHints hints;
        hints.flags = USPosition | USSize;
        hints.x = at.left;
        hints.y = at.top;
        hints.width = at.right - at.left;
        hints.height = at.bottom - at.top;
        XSetWMNormalHints(m_display, m_window, &hints);
        XStoreName(m_display, m_window, "another program");
        XMapRaised(m_display, m_window);
        XFlush(m_display);
    }
    ~OtherProgramWindow()
    {
        if (!m_display)
            return;
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    unsigned long Xid() const { return m_window; }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

// The colour of a screen point in a screenshot just taken.
wxImage ScreenNow(const std::string& name)
{
    Screenshot(name);
    wxImage img;
    img.LoadFile(wxString::FromUTF8(journey::Env("TARVIX_TEST_OUTPUT") + "/" + name), wxBITMAP_TYPE_PNG);
    return img;
}

bool IsRed(const wxImage& img, POINT p)
{
    return img.IsOk() && p.x >= 0 && p.y >= 0 && p.x < img.GetWidth() && p.y < img.GetHeight() &&
           img.GetRed(p.x, p.y) > 200 && img.GetGreen(p.x, p.y) < 60 && img.GetBlue(p.x, p.y) < 60;
}
} // namespace

using DesktopJourney = journey::ProgramTest;

TEST_F(DesktopJourney, DialogsStayOverTheMainWindowAndPopupsUnderDialogsAndOtherPrograms)
{
    ASSERT_TRUE(EnterProgramFolder(Data::Built));
    ASSERT_FALSE(xwm::WindowManagerName().empty()) << "needs a window manager (TARVIX_TEST_WM)";
    // The real message boxes: they are windows of the window manager too.
    ui::SetMessageBoxHook(nullptr);
    ASSERT_TRUE(StartOnDemoCity());

    std::vector<FirmCard> banners;
    view->m_db.GetBannerFirms(banners);
    ASSERT_GE(banners.size(), 1u);
    const int firm = banners[0].idBranch;
    unsigned long main = 0;
    CWnd* open = nullptr;     // the dialog of the steps being run
    unsigned long box = 0;    // a message box being looked at
    unsigned long camera = 0; // the camera pop-up
    RECT cameraRect;

    // A dialog opened over the main window: owned, centred, marked modal when
    // modal; a click on the main window's title bar leaves it on top (and, when
    // modal, with the keyboard, which Escape then shows by closing it).
    auto dialogSteps = [&](
                           const char* name, std::function<void()> opener, std::function<CWnd*()> find,
                           bool modal, std::function<bool()> loaded = [] { return true; },
                           bool centred = true)
    {
        const std::string n = name;
        std::vector<Step> steps = {
            {name,
             [=]
             {
                 opener();
                 return true;
             }},
            {"shown",
             [&, find, loaded]
             {
                 open = find();
                 return open && open->IsWindowVisible() && loaded() &&
                        xwm::StackIndex(xwm::XidOf(open)) >= 0 &&
                        (!modal || xwm::ActiveWindow() == xwm::XidOf(open));
             }},
            {"paint", Pause(600)},
            {"owned and centred",
             [&, n, modal, centred]
             {
                 ExpectOwned(n.c_str(), xwm::XidOf(open), main, modal, centred);
                 // The about and note dialogs draw their own caption strip: no
                 // title bar of the window manager above it; the others have one.
                 const bool ownStrip = n == "about" || n == "note";
                 const RECT frameSides = xwm::FrameExtents(xwm::XidOf(open));
                 EXPECT_GE(frameSides.top, 0) << n << ": the window manager gave no frame extents";
                 if (ownStrip)
                     EXPECT_LE(frameSides.top, 2) << n << ": a title bar over the dialog's own caption strip";
                 else
                     EXPECT_GT(frameSides.top, 10) << n << ": no title bar";
                 Screenshot("desktop_" + n + ".png");
                 ClickMainTitle(main);
                 return true;
             }},
            {"settle", Pause(500)},
            {"still over the main window",
             [&, n, modal]
             {
                 SCOPED_TRACE(n);
                 const unsigned long dlg = xwm::XidOf(open);
                 EXPECT_GT(xwm::StackIndex(dlg), xwm::StackIndex(main));
                 if (modal)
                     EXPECT_EQ(xwm::ActiveWindow(), dlg) << "the keyboard left the dialog";
                 Screenshot("desktop_" + n + "_main_clicked.png");
                 if (modal)
                     Xdotool("key Escape");
                 else
                     open->ShowWindow(SW_HIDE);
                 return true;
             }},
            {"closed",
             [find]
             {
                 CWnd* still = find();
                 return !still || !still->IsWindowVisible();
             }},
        };
        return steps;
    };
    // A message box raised by raise(): owned by the window owner() gives, centred,
    // modal, on top with the keyboard after a click on the main window; Return
    // answers it.
    auto boxSteps = [&](const char* name, std::function<void()> raise, std::function<unsigned long()> owner)
    {
        const std::string n = name;
        std::vector<Step> steps = {
            {name,
             [=]
             {
                 raise();
                 return true;
             }},
            {"box shown",
             [&]
             {
                 std::vector<unsigned long> known = {main};
                 for (CWnd* d : ui::RunningModalDialogs())
                     known.push_back(xwm::XidOf(d));
                 const std::vector<unsigned long> others = xwm::OtherDialogs(known);
                 box = others.empty() ? 0 : others.back();
                 return box && xwm::ActiveWindow() == box;
             }},
            {"paint", Pause(500)},
            {"box owned and centred",
             [&, n, owner]
             {
                 ExpectOwned(n.c_str(), box, owner(), true);
                 Screenshot("desktop_" + n + ".png");
                 ClickMainTitle(main);
                 return true;
             }},
            {"settle", Pause(500)},
            {"box still on top with the keyboard",
             [&, n, owner]
             {
                 SCOPED_TRACE(n);
                 EXPECT_GT(xwm::StackIndex(box), xwm::StackIndex(owner()));
                 EXPECT_GT(xwm::StackIndex(box), xwm::StackIndex(main));
                 EXPECT_EQ(xwm::ActiveWindow(), box) << "the keyboard left the message box";
                 Screenshot("desktop_" + n + "_main_clicked.png");
                 Xdotool("key Return");
                 return true;
             }},
            {"box answered", [&] { return xwm::StackIndex(box) < 0; }},
        };
        return steps;
    };
    auto command = [&](UINT id) { return [this, id] { view->PostMessage(WM_COMMAND, id, 0); }; };
    auto cardButton = [&](const char16_t* type)
    {
        return [this, firm, type]
        {
            if (dom::ElementPtr b = CardButton(view->m_infoPanel, firm, type))
                b->click();
            else
                ADD_FAILURE() << "no card button " << cp1251::FromUtf16(type);
        };
    };
    // The card's own buttons for these show on an opened card; they call the same.
    auto smsDialog = [&] { wxTheApp->CallAfter([this, firm] { view->ShowSmsDialog(firm); }); };
    auto formLoaded = [] { return CHtmlFormDlg::Latest() && CHtmlFormDlg::Latest()->PageFitted(); };
    auto noOwnerBox = [](const char* text)
    { wxTheApp->CallAfter([text] { MessageBox(nullptr, text, "ТарВикс 2", MB_OK | MB_ICONINFORMATION); }); };

    Script script;
    script.onTimeout = [&]
    {
        Screenshot("desktop_timed_out.png");
        Xdotool("key Escape");
        frame->PostMessage(WM_CLOSE);
    };
    std::vector<Step> steps = {
        {"info panel ready",
         [&] { return view->m_pageReady.load() && CardButton(view->m_infoPanel, firm, u"but_user_info"); }},
        {"main window on screen",
         [&]
         {
             main = xwm::XidOf(frame);
             return main && xwm::StackIndex(main) >= 0 && xwm::ActiveWindow() == main;
         }},
        {"settle", Pause(800)},
    };
    auto add = [&](std::vector<Step> more) { steps.insert(steps.end(), more.begin(), more.end()); };

    // ---- modal dialogs and the modeless rubric catalogue ----
    add(dialogSteps(
        "settings", command(32919), [] { return CSettingsDlg::Active(); }, true));
    add(dialogSteps(
        "about", command(32909), [] { return CAboutDlg::Active(); }, true));
    add(dialogSteps(
        // The note opens at the card's button it annotates, not centred.
        "note", cardButton(u"but_user_info"), [] { return CFirmInfoDlg::Active(); }, true,
        [] { return true; }, false));
    add(dialogSteps(
        "sms", smsDialog, [] { return CHtmlFormDlg::Latest(); }, true, formLoaded));
    add(dialogSteps(
        "error_report", [&] { wxTheApp->CallAfter([this, firm] { view->ShowErrorDialog(firm); }); },
        [] { return CHtmlFormDlg::Latest(); }, true, formLoaded));
    add(dialogSteps(
        "login", command(32920), [] { return CSiteUserDlg::Active(); }, true, formLoaded));
    add(dialogSteps(
        "rubric_catalogue", [&] { view->ShowRubricsDialog(); },
        [&] { return view->m_pHost->RubricsDialog(); }, false));

    // ---- message boxes: over the main window, over a dialog ----
    add(boxSteps(
        "message_box", [&] { noOwnerBox("Сообщение главного окна"); }, [&] { return main; }));
    add({{"settings for its message",
          [&]
          {
              // The alternative server chosen and left empty: the settings' OK refuses it.
              EXPECT_TRUE(profile::WriteInt(profile::kUseDefaultUpdateServer, 0));
              EXPECT_TRUE(profile::WriteText(profile::kAlternativeUpdateServer, ""));
              view->PostMessage(WM_COMMAND, 32919, 0);
              return true;
          }},
         {"settings shown", [&]
          { return CSettingsDlg::Active() && xwm::ActiveWindow() == xwm::XidOf(CSettingsDlg::Active()); }},
         {"paint", Pause(400)}});
    // Enter is the settings' OK: with no server given it refuses with a message.
    add(boxSteps(
        "settings_message", [] { Xdotool("key Return"); },
        [] { return xwm::XidOf(CSettingsDlg::Active()); }));
    add({{"close settings",
          [&]
          {
              Xdotool("key Escape");
              return true;
          }},
         {"settings closed", [] { return CSettingsDlg::Active() == nullptr; }},
         {"login for a message",
          [&]
          {
              view->PostMessage(WM_COMMAND, 32920, 0);
              return true;
          }},
         {"login shown", [&] { return CSiteUserDlg::Active() && formLoaded(); }},
         {"paint", Pause(400)}});
    // A message that names no owner while the login runs belongs to the login.
    add(boxSteps(
        "login_message", [&] { noOwnerBox("Вход"); }, [] { return xwm::XidOf(CSiteUserDlg::Active()); }));
    add({{"close login",
          [&]
          {
              Xdotool("key Escape");
              return true;
          }},
         {"login closed", [] { return CSiteUserDlg::Active() == nullptr; }}});

    // ---- the camera pop-up ----
    add({
        {"camera",
         [&]
         {
             view->m_cameraWindow->ShowCamera("Камера на площади", "http://127.0.0.1:9/none.jpg",
                                              "http://127.0.0.1:9/");
             return true;
         }},
        {"camera shown",
         [&]
         {
             camera = xwm::XidOf(view->m_cameraWindow.get());
             return view->m_cameraWindow->IsWindowVisible() && camera && xwm::StackIndex(camera) >= 0;
         }},
        {"paint", Pause(800)},
        {"camera belongs to the main window",
         [&]
         {
             EXPECT_EQ(xwm::TransientFor(camera), main);
             EXPECT_TRUE(
                 xwm::Has(xwm::AtomNames(camera, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_UTILITY"));
             EXPECT_GT(xwm::StackIndex(camera), xwm::StackIndex(main));
             EXPECT_EQ(xwm::ActiveWindow(), main) << "the pop-up took the keyboard";
             cameraRect = xwm::ScreenRect(camera);
             Screenshot("desktop_camera.png");
             return true;
         }},
    });
    // Another program's window raised over the pop-up stays over it.
    std::unique_ptr<OtherProgramWindow> other;
    add({
        {"another program",
         [&]
         {
             other = std::make_unique<OtherProgramWindow>(cameraRect);
             return true;
         }},
        {"another program on top", [&] { return xwm::StackIndex(other->Xid()) > xwm::StackIndex(camera); }},
        {"paint", Pause(600)},
        {"the pop-up does not cover it",
         [&]
         {
             EXPECT_GT(xwm::StackIndex(other->Xid()), xwm::StackIndex(camera));
             EXPECT_TRUE(IsRed(ScreenNow("desktop_camera_under_another_program.png"), Centre(cameraRect)))
                 << "the camera pop-up shows over another program's window";
             other.reset();
             ClickMainTitle(main);
             return true;
         }},
        {"main window again", [&] { return xwm::ActiveWindow() == main; }},
        {"paint", Pause(400)},
        {"pop-up back over the main window",
         [&]
         {
             EXPECT_GT(xwm::StackIndex(camera), xwm::StackIndex(main));
             Screenshot("desktop_camera_over_main.png");
             return true;
         }},
    });
    // A dialog over the main window is over the pop-up, even after a click on
    // the main window or on the pop-up itself.
    add({
        {"sms over the camera",
         [&]
         {
             smsDialog();
             return true;
         }},
        {"sms shown",
         [&]
         {
             open = CHtmlFormDlg::Latest();
             return open && open->IsWindowVisible() && formLoaded() &&
                    xwm::ActiveWindow() == xwm::XidOf(open);
         }},
        {"paint", Pause(600)},
        {"dialog over the pop-up",
         [&]
         {
             EXPECT_GT(xwm::StackIndex(xwm::XidOf(open)), xwm::StackIndex(camera));
             Screenshot("desktop_sms_over_camera.png");
             ClickMainTitle(main);
             return true;
         }},
        {"settle", Pause(500)},
        {"still over the pop-up",
         [&]
         {
             EXPECT_GT(xwm::StackIndex(xwm::XidOf(open)), xwm::StackIndex(camera));
             // A press on a part of the pop-up that the dialog leaves free.
             const RECT d = xwm::ScreenRect(xwm::XidOf(open));
             POINT free{cameraRect.left + 5, cameraRect.bottom - 5};
             if (free.x >= d.left && free.x < d.right && free.y >= d.top && free.y < d.bottom)
                 free = POINT{cameraRect.right - 5, cameraRect.bottom - 5};
             ClickScreen(free.x, free.y);
             return true;
         }},
        {"settle", Pause(500)},
        {"pop-up pressed, dialog still over it",
         [&]
         {
             EXPECT_GT(xwm::StackIndex(xwm::XidOf(open)), xwm::StackIndex(camera));
             Screenshot("desktop_sms_over_pressed_camera.png");
             Xdotool("key Escape");
             return true;
         }},
        {"sms closed", [] { return CHtmlFormDlg::Latest() == nullptr; }},
        // The card window, then the pop-up shown again: the pop-up stays under it.
        {"card window",
         [&]
         {
             cardButton(u"but_extern_window")();
             return true;
         }},
        {"card window shown",
         [&]
         {
             CFirmCardDlg* cards = view->m_firmCardWindow.get();
             return cards && cards->IsWindowVisible() && xwm::StackIndex(xwm::XidOf(cards)) >= 0;
         }},
        {"camera again",
         [&]
         {
             view->m_cameraWindow->ShowCamera("Камера на площади", "http://127.0.0.1:9/none.jpg",
                                              "http://127.0.0.1:9/");
             return true;
         }},
        {"paint", Pause(800)},
        {"card window over the pop-up",
         [&]
         {
             const unsigned long cards = xwm::XidOf(view->m_firmCardWindow.get());
             ExpectOwned("card window", cards, main, false);
             EXPECT_GT(xwm::StackIndex(cards), xwm::StackIndex(camera));
             Screenshot("desktop_card_window_over_camera.png");
             view->m_firmCardWindow->SendMessage(WM_CLOSE);
             view->m_cameraWindow->ShowWindow(SW_HIDE);
             return true;
         }},
        journey::CloseStep(*frame),
    });
    script.steps = std::move(steps);
    RunAndExit(script);
}
