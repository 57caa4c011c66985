// The control in a real web view under a display: loads, the page bridge,
// events, navigation and script policy.
#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/uiaction.h>
#include <wx/webview.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "pagehost/DomBridge.h"
#include "pagehost/PagehostIds.h"
#include "pagehost/SharedProcess.h"
#include "pagehost/XHTMLControl.h"
#include "pagehost/tests/sinks.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"
#include "platform/com/classreg.h"
#include "platform/com/text.h"
#include "platform/dom/dom.h"
#include "platform/ui/tests/pump.h"

using namespace pagehost;
using com::ComPtr;

namespace
{
class WxEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // These are static so the argument count and vector stay valid after SetUp returns:
        // wxEntryStart takes argc by reference and keeps using the argv it is handed.
        static int argc = 1;
        static char arg0[] = "pagehost_gui_tests";
        static char* argv[] = {arg0, nullptr};
        // The plain wxApp is installed before wxEntryStart, so that call initialises it as the
        // application object instead of looking for one elsewhere.
        wxApp::SetInstance(new wxApp());
        ASSERT_TRUE(wxEntryStart(argc, argv));
        // CallOnInit runs the application's start-up, but no main loop is ever entered. Every test
        // drives the event loop itself through PumpUntil and PumpFor, so events and web view
        // callbacks are delivered only while a test is pumping.
        wxTheApp->CallOnInit();
        // The image handlers let wxImage write the PNG files that the fixture page and the folder
        // tests load.
        wxInitAllImageHandlers();
    }
};
// Registering at namespace scope hands the environment to gtest during static initialisation, so
// wx is up before the first fixture's SetUpTestSuite creates a frame. The pointer is kept only to
// make that call happen.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// Pumps the wx and GLib event loops until done returns true, or until ms milliseconds have passed.
// It returns whether done became true, so callers wrap it in ASSERT_TRUE or EXPECT_TRUE. The
// default of 15000 ms suits ordinary loads.
bool PumpUntil(const std::function<bool()>& done, int ms = 15000)
{
    return uitest::PumpUntil(done, ms);
}

// The predicate never becomes true, so this always pumps for the full ms and ignores the result.
// Tests use it to let late events arrive before they count them.
void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

std::string TmpDir()
{
    return std::getenv("TARVIX_TEST_TMP");
}

std::u16string U(const char* cp1251Text)
{
    // Turns CP1251 bytes into UTF-16, the same way the host's own text reaches the control. This
    // lets a test check a round trip from CP1251 and back.
    return cp1251::ToUtf16(cp1251Text);
}

// The fixture page: every element kind the program's pages use. (Narrow
// literals here are CP1251, as every text inside the system.)
std::u16string FixturePage(const std::string& imageUrl)
{
    // The image address is spliced into the img tag between two raw literals, and the whole markup
    // is then converted from CP1251. The script defines twoArgs, selectIt and overflowOf for the
    // CallScriptFunction tests. The card carries the object_type, object_id and address_filter
    // attributes the DOM tests read, and its class card gives the #a6a6a6 border that the screen
    // grab looks for.
    return cp1251::ToUtf16(R"(<html><head><title>Карточка</title>
<style>body{font-family:'Liberation Sans',sans-serif;font-size:13px;margin:8px}
.card{border:1px solid #a6a6a6;background:#fff7f0;padding:6px;margin-bottom:6px;width:420px}
.but{display:inline-block;padding:2px 8px;border:1px solid #888;background:#e6e6fa}</style>
<script>function twoArgs(a, b) { return arguments.length + ':' + a + '|' + b; }
function selectIt() { var r = document.createRange(); r.selectNodeContents(document.getElementById('sel_me'));
  var s = window.getSelection(); s.removeAllRanges(); s.addRange(r); return 'ok'; }
function overflowOf() { return getComputedStyle(document.body).overflow; }
window.pageScriptRan = 'yes';</script></head>
<body><div id="firm_card_7" class="card" object_type="card" object_id="7" address_filter="12">
<span id="firm_name" style="font-weight:bold">Фирма «Ромашка»</span> — <span id="sel_me">выделить это</span>
<ul id="offices_7"><li>ул. Ленина, 1</li><li>пр. Мира, 5</li></ul>
<a id="link" href="http://example.org/next">Сайт фирмы</a>
<img id="pic" src=")" + imageUrl +
                           R"(" width="48" height="32">
<div id="user_info_7" class="but but_info" object_type="note" object_id="7">Заметка</div></div>
<table id="tbl" border="1"><tr><td>Пн</td><td>9:00–18:00</td></tr></table>
<p><input id="inp" value="старое"> <input id="chk" type="checkbox" checked>
<select id="sel"><option value="a">Один</option><option value="b" selected>Два</option></select></p>
<textarea id="ta">текст</textarea> <button id="btn">Найти</button>
</body></html>)");
}

// The class registry the build wrote in the program folder.
void UseBuiltRegistry()
{
    // Joins the build's binary folder, taken from TARVIX_BIN_DIR, with "registry".
    const std::string reg = paths::Join(paths::FromOs(std::getenv("TARVIX_BIN_DIR")), "registry");
    // The overwrite flag is 1, so every call sets the variable again. This must happen before
    // CoCreateInstance, which then finds the class the build registered there.
    setenv("TARVIX_MACHINE_REGISTRY_DIR", paths::ToOs(reg).c_str(), 1);
}

// All tests in this suite share one frame, one control, one event sink and one advise cookie, and
// run one after another on that same control. A test that changes AllowNavigation, the border, the
// scroll bar mode or the script switch restores it at its end. Tests clear sink->fired before
// counting so that earlier tests' events do not count.
class Pagehost : public ::testing::Test
{
protected:
    // Order matters here. The registry is set, the frame is shown, the control is created and
    // advised before it is created in place, and only then does the test wait for the blank page's
    // onReady. Because the sink is advised first, the startup events are all captured.
    static void SetUpTestSuite()
    {
        UseBuiltRegistry();
        // The frame's client area sets the control's size: 640x480 minus the frame decorations.
        frame = new wxFrame(nullptr, wxID_ANY, "Pagehost", wxDefaultPosition, wxSize(640, 480));
        frame->Show();
        ASSERT_EQ(com::CoCreateInstance(CLSID_HTMLControlTarvix, nullptr, IID_IHTMLControlTarvix,
                                        reinterpret_cast<void**>(control.Put())),
                  S_OK);
        // The sink is a raw pointer owned by the suite. It is deleted only in TearDownTestSuite,
        // after unadvising and pumping, so no late event reaches freed memory.
        sink = new test::EventSink();
        cookie = test::Advise(control.Get(), sink);
        inPlace = control.As<IPagehostInPlace>(IID_IPagehostInPlace);
        // Every later test goes through this in-place interface for the window, the rectangle and
        // the event waits, so the suite stops here if the control lacks it.
        ASSERT_TRUE(inPlace);
        const wxSize s = frame->GetClientSize();
        // The control is placed over the whole client area. TheViewFillsTheControlAfterEveryResize
        // later restores the same 640x480 rectangle.
        ASSERT_EQ(inPlace->CreateInPlace(frame, RECT{0, 0, s.x, s.y}), S_OK);
        // The first onReady is the blank page the control loads by itself; nothing else may be
        // asked of it before then.
        ASSERT_TRUE(PumpUntil([] { return sink->Count(DISPID_onReady) >= 1; }));
        // The startup events are copied now, because later tests clear sink->fired.
        // StartsBlankWithItsWindowAndOnlyOnReady checks this copy.
        startupEvents = sink->Ids();
        // The host's settings, as the main program makes them.
        control->put_DownloadControl(0x10);
        for (uint32_t t : {2u, 3u, 0xFFFFFFFFu})
            control->put_Protocol(t, 1);
        // With navigation disallowed, a link the page follows is vetoed, as
        // LinkVetoedWithAllowNavigationZero expects. Navigate switches navigation back on (see
        // ScriptsFollowTheAddressPrefix), so each test that calls Navigate sets it to 0 again at
        // its end.
        control->put_AllowNavigation(0);
    }
    // Teardown runs in reverse. It unadvises first so no event reaches the sink during
    // destruction, then destroys the in-place window, releases both interfaces and destroys the
    // frame. The 50 ms pump lets wx carry out the deferred frame destruction before the sink is
    // deleted.
    static void TearDownTestSuite()
    {
        test::Unadvise(control.Get(), cookie);
        inPlace->DestroyInPlace();
        inPlace.Reset();
        control.Reset();
        frame->Destroy();
        PumpFor(50);
        delete sink;
    }

    // Loads a page and waits for it to complete.
    static void Load(const std::u16string& html)
    {
        // The onReady count is taken before the call, so only an onReady that comes after this
        // load ends the wait.
        const int before = sink->Count(DISPID_onReady);
        ASSERT_EQ(control->LoadFromString(html), S_OK);
        ASSERT_TRUE(PumpUntil([&] { return sink->Count(DISPID_onReady) > before; }));
    }
    // A large page costs the web process seconds of CPU time to parse and lay
    // out, many more on a loaded machine: the wait ends with the load, or fails
    // at once when the web process ends; the long guard only stops a hang.
    static void LoadLarge(const std::u16string& html)
    {
        // Works like Load, but it also watches the web process. A process that dies during the
        // load ends the wait at once instead of running to the 100 s guard.
        WebKitWebView* web = WebKit();
        ASSERT_TRUE(web);
        // The flag lives on this stack frame. The signal handler is disconnected before any
        // assertion below can return from the function, so the callback never writes to a dead
        // local.
        bool gone = false;
        const gulong handler =
            g_signal_connect(web, "web-process-terminated",
                             G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer p)
                                        { *static_cast<bool*>(p) = true; }),
                             &gone);
        const int before = sink->Count(DISPID_onReady);
        const HRESULT hr = control->LoadFromString(html);
        // The event loop is pumped only if the control accepted the text. A failed call falls
        // straight through to the hr assertion.
        const bool ended =
            hr == S_OK && PumpUntil([&] { return gone || sink->Count(DISPID_onReady) > before; }, 100000);
        g_signal_handler_disconnect(web, handler);
        // The assertions come after the disconnect on purpose: an ASSERT returns from the function
        // at once, and that would otherwise leave the handler connected to a stack address.
        ASSERT_EQ(hr, S_OK);
        ASSERT_FALSE(gone) << "the web process ended during the load";
        ASSERT_TRUE(ended) << "the load did not end within the hang guard";
    }
    static void LoadFixture()
    {
        // The fixture image is written again on every load: a 48x32 PNG of one colour. Its width
        // of 48 is what LoadsPagesWithoutNavigationEventsAndShowsThem measures, and its name
        // pic.png is what DomOperations looks for in the src.
        const std::string image = TmpDir() + "/pic.png";
        wxImage img(48, 32);
        img.SetRGB(wxRect(0, 0, 48, 32), 30, 120, 200);
        ASSERT_TRUE(img.SaveFile(image, wxBITMAP_TYPE_PNG));
        Load(FixturePage("file://" + image));
    }
    // EXPECT is used rather than ASSERT because gtest's fatal assertions can only be used in
    // functions that return void. On failure the test still goes on with whatever AsDocument makes
    // of the result.
    static dom::DocumentPtr Doc()
    {
        ComPtr<IDispatch> d;
        EXPECT_EQ(control->get_Document(d.Put()), S_OK);
        return dom::AsDocument(d.Get());
    }
    // The web view is the first child of the control's window. Its native backend is WebKitGTK's
    // WebKitWebView, which the tests use for snapshots, bare scripts, the URI scheme and process
    // signals. The result is null when there is no window or the child is not a wxWebView.
    static WebKitWebView* WebKit()
    {
        wxWindow* panel = inPlace->GetWindow();
        auto* view = panel ? dynamic_cast<wxWebView*>(panel->GetChildren().GetFirst()->GetData()) : nullptr;
        return view ? static_cast<WebKitWebView*>(view->GetNativeBackend()) : nullptr;
    }

    // Static inline members give the whole suite one instance of each, set in SetUpTestSuite and
    // cleared in TearDownTestSuite.
    static inline wxFrame* frame = nullptr;
    static inline ComPtr<IHTMLControlTarvix> control;
    static inline ComPtr<IPagehostInPlace> inPlace;
    static inline test::EventSink* sink = nullptr;
    static inline DWORD cookie = 0;
    static inline std::vector<DISPID> startupEvents;
};
} // namespace

TEST_F(Pagehost, StartsBlankWithItsWindowAndOnlyOnReady)
{
    // The control must have raised exactly one event, onReady, while it started up; no navigation
    // or document events may come before it.
    EXPECT_EQ(startupEvents, std::vector<DISPID>{DISPID_onReady});
    int32_t h = 0;
    EXPECT_EQ(control->get_hWnd(&h), S_OK);
    EXPECT_NE(h, 0);
    wxWindow* w = inPlace->GetWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->GetParent(), frame);
    // The control's window holds a single child, the web view, which WebKit() and the other tests
    // reach as its first child.
    ASSERT_EQ(w->GetChildren().GetCount(), 1u);
    // The web view fills the control inside its 3D border.
    const wxRect inner = w->GetChildren().GetFirst()->GetData()->GetRect();
    // The border takes 2 px on each side. For a client size of 636x476, for example, the view is
    // expected at (2,2) with size 632x472.
    EXPECT_EQ(inner, wxRect(2, 2, w->GetClientSize().x - 4, w->GetClientSize().y - 4));
}

TEST_F(Pagehost, LoadsPagesWithoutNavigationEventsAndShowsThem)
{
    control->MakeAnchorVisible(1); // with the 3D border
    sink->fired.clear();
    LoadFixture();
    // LoadFromString shows its page without the host hearing of any navigation. This is what lets
    // pages load while AllowNavigation is 0.
    EXPECT_EQ(sink->Count(DISPID_onNavigate), 0);
    EXPECT_EQ(sink->Count(DISPID_onNavigateComplete), 0);
    std::u16string location;
    EXPECT_EQ(control->get_LocationURL(&location), S_OK);
    // The location the host reads stays about:blank even though the document's own url is a file
    // address (DomOperations checks that at its end).
    EXPECT_EQ(location, u"about:blank");
    // "readystatechange" arrives without a source element.
    ASSERT_TRUE(PumpUntil(
        []
        {
            for (auto& f : sink->fired)
                if (f.id == DISPID_onDocumentEvent)
                {
                    dom::EventPtr e = dom::AsEvent(f.args[0].pdispVal());
                    if (e && e->type() == u"readystatechange" && !e->srcElement())
                        return true;
                }
            return false;
        }));
    dom::DocumentPtr d = Doc();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->title(), u"Карточка");
    EXPECT_EQ(d->readyState(), u"complete");
    // The page's image came from the local folder.
    dom::ElementPtr pic = d->getElementById(u"pic");
    ASSERT_TRUE(pic);
    // The width comes from the laid-out box: 48 px from the img tag's width attribute, which
    // proves the image element was placed.
    EXPECT_EQ(pic->boundingRect().right - pic->boundingRect().left, 48);

    // A screenshot of the page as the user sees it.
    struct Shot
    {
        bool done = false;
        cairo_surface_t* surface = nullptr;
    } shot;
    webkit_web_view_get_snapshot(
        WebKit(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* o, GAsyncResult* r, gpointer p)
        {
            auto* s = static_cast<Shot*>(p);
            // The finish call hands over a new surface, or null if the snapshot failed. Ownership
            // goes to the caller, which is why the surface is destroyed once it has been written
            // out.
            s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(o), r, nullptr);
            s->done = true;
        },
        &shot);
    ASSERT_TRUE(PumpUntil([&] { return shot.done; }));
    ASSERT_TRUE(shot.surface);
    // Both screenshots go to the folder named by TARVIX_TEST_OUTPUT, so a failing run can be
    // looked at later.
    const std::string png = std::string(std::getenv("TARVIX_TEST_OUTPUT")) + "/pagehost_fixture.png";
    EXPECT_EQ(cairo_surface_write_to_png(shot.surface, png.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(shot.surface);

    // And the whole control window from the screen, border included (once painted).
    wxWindow* w = inPlace->GetWindow();
    const wxSize size = w->GetClientSize();
    wxImage captured;
    // Starting last at now means the first real grab happens only after 250 ms.
    auto last = std::chrono::steady_clock::now();
    auto grab = [&]
    {
        // Grabbing the screen in a tight loop starves the view's painting: look now and then.
        if (std::chrono::steady_clock::now() - last < std::chrono::milliseconds(250))
            return false;
        last = std::chrono::steady_clock::now();
        wxBitmap bmp(size.x, size.y);
        {
            wxScreenDC screen;
            wxMemoryDC mem(bmp);
            const wxPoint origin = w->ClientToScreen(wxPoint(0, 0));
            mem.Blit(0, 0, size.x, size.y, &screen, origin.x, origin.y);
        }
        captured = bmp.ConvertToImage();
        // The border's dark inner line at the top left, and the card's border drawn by the page.
        return captured.GetRed(1, 10) == 64 && captured.GetRed(10, 12) == 0xA6;
    };
    // The software renderer paints late on a machine busy with a parallel test run.
    EXPECT_TRUE(PumpUntil(grab, 20000));
    EXPECT_TRUE(captured.SaveFile(std::string(std::getenv("TARVIX_TEST_OUTPUT")) + "/pagehost_window.png",
                                  wxBITMAP_TYPE_PNG));

    // An empty text loads nothing.
    EXPECT_EQ(control->LoadFromString(u""), S_FALSE);
    PumpFor(100);
    EXPECT_TRUE(Doc()->getElementById(u"firm_card_7"));
}

TEST_F(Pagehost, DomOperations)
{
    LoadFixture();
    dom::DocumentPtr d = Doc();
    ASSERT_TRUE(d);
    dom::ElementPtr card = d->getElementById(u"firm_card_7");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->tagName(), u"DIV");
    std::u16string v;
    ASSERT_TRUE(card->getAttribute(u"object_id", v));
    EXPECT_EQ(v, u"7");
    EXPECT_FALSE(card->getAttribute(u"nope", v));
    EXPECT_EQ(card->className(), u"card");
    // The five attributes are id, class, object_type, object_id and address_filter, all in the
    // fixture's card tag.
    EXPECT_EQ(card->attributes().size(), 5u);

    // Texts round-trip in Cyrillic, from the host's CP1251 as well.
    dom::ElementPtr name = d->getElementById(u"firm_name");
    EXPECT_EQ(name->innerText(), u"Фирма «Ромашка»");
    const std::u16string fromHost = U("Что: ёлка №5");
    // The text is CP1251 from the host, converted to UTF-16. Converting it back must give the same
    // bytes, including ё and №.
    ASSERT_TRUE(name->setInnerText(fromHost));
    EXPECT_EQ(cp1251::FromUtf16(name->innerText()), "Что: ёлка №5");
    EXPECT_EQ(name->style(u"font-weight"), u"bold");

    dom::ElementPtr offices = d->getElementById(u"offices_7");
    // This replaces both list items with one. Reading innerHTML back must give the markup exactly,
    // including the quoted id.
    ASSERT_TRUE(offices->setInnerHTML(u"<li id=\"o1\">Садовая, 3</li>"));
    EXPECT_EQ(offices->innerHTML(), u"<li id=\"o1\">Садовая, 3</li>");
    ASSERT_TRUE(
        offices->insertAdjacentHTML(dom::Where::AfterEnd, u"<a id=\"show_all_offices_link_7\">все</a>"));
    dom::ElementPtr showAll = d->getElementById(u"show_all_offices_link_7");
    ASSERT_TRUE(showAll);
    EXPECT_EQ(showAll->parentElement()->id(), u"firm_card_7");
    // Replacing the outer HTML swaps the element: the old id is gone and b2 takes its place.
    ASSERT_TRUE(showAll->setOuterHTML(u"<b id=\"b2\">ещё</b>"));
    EXPECT_FALSE(d->getElementById(u"show_all_offices_link_7"));
    EXPECT_EQ(d->getElementById(u"b2")->outerHTML(), u"<b id=\"b2\">ещё</b>");
    ASSERT_TRUE(d->getElementById(u"b2")->removeNode(true));
    EXPECT_FALSE(d->getElementById(u"b2"));

    ASSERT_TRUE(card->setStyle(u"display", u"none"));
    EXPECT_EQ(card->style(u"display"), u"none");
    // A hidden element has no box, so its bounding rectangle's right edge is 0.
    EXPECT_EQ(card->boundingRect().right, 0); // hidden: nothing laid out
    // Setting the style to an empty value removes the inline display, so the card is laid out
    // again with a width.
    ASSERT_TRUE(card->setStyle(u"display", u""));
    EXPECT_GT(card->boundingRect().right, card->boundingRect().left);
    EXPECT_GT(card->offsetRect().bottom, 0);
    ASSERT_TRUE(card->setAttribute(u"address_filter", u"12,13"));
    ASSERT_TRUE(card->getAttribute(u"address_filter", v));
    EXPECT_EQ(v, u"12,13");
    EXPECT_TRUE(card->removeAttribute(u"address_filter"));
    EXPECT_FALSE(card->getAttribute(u"address_filter", v));

    // Collections are read whole, with their elements' tags and attributes.
    dom::CollectionPtr divs = d->getElementsByTagName(u"div");
    // The two divs are firm_card_7 and user_info_7. Index 2 is past the end and gives a null
    // element instead of failing.
    ASSERT_EQ(divs->length(), 2);
    EXPECT_EQ(divs->item(1)->id(), u"user_info_7");
    EXPECT_FALSE(divs->item(2));
    EXPECT_EQ(d->images()->length(), 1);
    EXPECT_NE(d->images()->item(0)->src().find(u"pic.png"), std::u16string::npos);
    EXPECT_GT(d->all()->length(), 20);
    // The six child elements are span#firm_name, span#sel_me, ul, a, img and div#user_info_7; text
    // nodes are not counted.
    EXPECT_EQ(card->children()->length(), 6);
    EXPECT_EQ(d->body()->tagName(), u"BODY");
    EXPECT_EQ(d->documentElement()->tagName(), u"HTML");

    dom::ElementPtr inp = d->getElementById(u"inp");
    EXPECT_EQ(inp->value(), u"старое");
    ASSERT_TRUE(inp->setValue(u"новое"));
    EXPECT_EQ(inp->value(), u"новое");
    EXPECT_TRUE(d->getElementById(u"chk")->checked());
    d->getElementById(u"chk")->setChecked(false);
    EXPECT_FALSE(d->getElementById(u"chk")->checked());
    dom::ElementPtr sel = d->getElementById(u"sel");
    // Option b carries selected, so the index is 1. Setting 7 is out of range and is refused.
    EXPECT_EQ(sel->selectedIndex(), 1);
    EXPECT_EQ(sel->value(), u"b");
    EXPECT_TRUE(sel->setSelectedIndex(0));
    EXPECT_EQ(sel->value(), u"a");
    EXPECT_FALSE(sel->setSelectedIndex(7));
    EXPECT_EQ(d->getElementById(u"ta")->value(), u"текст");
    EXPECT_TRUE(d->scrollTo(0, 0));
    EXPECT_EQ(d->scrollPosition().y, 0);
    EXPECT_EQ(d->url().rfind(u"file://", 0), 0u);
}

namespace
{
// A script run straight in the control's web view, without the bridge (in the page's
// world unless another is named): its value as text, nothing for null, undefined or a
// failure.
std::optional<std::u16string> BareScript(WebKitWebView* view, const std::string& script,
                                         const char* world = nullptr)
{
    // The async callback writes into this stack struct. PumpUntil below waits on done.
    struct Result
    {
        bool done = false;
        JSCValue* value = nullptr;
    } r;
    // A null world runs the script in the page's own world. kBridgeWorld runs it where the
    // bridge's scripts live, and the ForgedEventMessages and CallsByNumber tests need that world.
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, world, nullptr, nullptr,
        [](GObject* o, GAsyncResult* res, gpointer p)
        {
            auto* out = static_cast<Result*>(p);
            out->value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(o), res, nullptr);
            out->done = true;
        },
        &r);
    // When there is no answer in time, this returns a text that matches no expected value, instead
    // of nullopt, which would read as a null answer.
    if (!PumpUntil([&] { return r.done; }))
        return std::u16string(u"(no answer)");
    std::optional<std::u16string> text;
    // Null, undefined and a failed evaluation all give nullopt. Any other value is turned into its
    // JavaScript string form.
    if (r.value && !jsc_value_is_null(r.value) && !jsc_value_is_undefined(r.value))
    {
        // The string comes back as UTF-8 bytes, which are converted to UTF-16 so they can be
        // compared with the control's answers.
        GBytes* bytes = jsc_value_to_string_as_bytes(r.value);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        text = com::Utf8ToUtf16(std::string_view(data, size));
        g_bytes_unref(bytes);
    }
    if (r.value)
        g_object_unref(r.value);
    return text;
}

// Gives nullopt both for a null element and for a missing attribute, so a row whose element is
// gone reads the same as one without the attribute.
std::optional<std::u16string> Attr(const dom::ElementPtr& e, const std::u16string& name)
{
    std::u16string v;
    return e && e->getAttribute(name, v) ? std::optional<std::u16string>(v) : std::nullopt;
}

// Any result other than S_OK gives nullopt. A text result is returned as it is, an empty variant
// as "(empty)", and every other type as "(other)". This turns both script calls and their variants
// into one optional text that a row can compare with its bare script.
std::optional<std::u16string> Called(HRESULT hr, const Variant& v)
{
    if (hr != S_OK)
        return std::nullopt;
    return v.vt() == VT_BSTR ? v.bstrVal() : v.vt() == VT_EMPTY ? u"(empty)" : u"(other)";
}
} // namespace

// Each kind of call answers what the same script, run bare on the same page, answers:
// quoting, Unicode, separators and failures survive the way calls are carried out.
TEST_F(Pagehost, CallsAnswerAsTheSameScriptRunBare)
{
    using namespace std::string_literals;
    // The id and data-v attributes use entities. The page itself holds the id odd"'\< and the
    // value a"b'c\d<e>&f, which the quoted-id row looks up and expects.
    Load(uR"(<html><head><title>Фирмы «Ромашка» 🌼</title><script>
function echo(a) { return a; }
function fails() { throw new Error('сбой'); }
function nothing() {}
</script></head><body>
<div id="plain" object_id="77" object_type="card">Фирма</div>
<div id="ru" title="Ромашка — «лучшая» №1 🌼">Текст: ёлка 🌼</div>
<div id="odd&quot;'\&lt;" data-v="a&quot;b'c\d&lt;e&gt;&amp;f">x</div>
</body></html>)");
    dom::DocumentPtr d = Doc();
    ASSERT_TRUE(d);
    // Quotes, a backslash, markup, a JS line separator, a lone surrogate, Cyrillic and a pair;
    // the lone surrogate reaches the host as U+FFFD, with the text after it.
    const std::u16string odd = u"\"'\\<b>&\n\t\u2028 ёлка 🌼 \xD800 конец";
    const std::u16string oddRead = u"\"'\\<b>&\n\t\u2028 ёлка 🌼 \uFFFD конец";
    // The s suffix keeps the NUL in the string. A plain u"" literal would be cut off at it when
    // the string is built.
    const std::u16string withNul = u"a\0b"s;
    const std::u16string separators = u"x\x01y\x02z";
    using Call = std::function<std::optional<std::u16string>()>;
    // Each row gives two ways to reach the same value: the call through the control's bridge, and
    // a script that the page itself evaluates. Both must equal expected.
    struct Row
    {
        const char* what;
        Call call;
        std::string bare; // the same answer from the page itself
        std::optional<std::u16string> expected;
    };
    const std::vector<Row> rows = {
        {"attribute read", [&] { return Attr(d->getElementById(u"plain"), u"object_id"); },
         "document.getElementById('plain').getAttribute('object_id')", u"77"},
        {"attribute name in any case", [&] { return Attr(d->getElementById(u"plain"), u"OBJECT_TYPE"); },
         "document.getElementById('plain').getAttribute('OBJECT_TYPE')", u"card"},
        {"missing attribute", [&] { return Attr(d->getElementById(u"plain"), u"nope"); },
         "document.getElementById('plain').getAttribute('nope')", std::nullopt},
        {"missing element",
         [&]() -> std::optional<std::u16string>
         {
             // A found element is turned into a text, so that "found" and "not found" compare the
             // same way as the bare null.
             if (d->getElementById(u"no_such_card"))
                 return u"found";
             return std::nullopt;
         },
         "document.getElementById('no_such_card')", std::nullopt},
        {"empty id",
         [&]() -> std::optional<std::u16string>
         {
             if (d->getElementById(u""))
                 return u"found";
             return std::nullopt;
         },
         "document.getElementById('')", std::nullopt},
        {"element by an id with quotes", [&] { return Attr(d->getElementById(u"odd\"'\\<"), u"data-v"); },
         "document.getElementById('odd\"\\'\\\\<').getAttribute('data-v')", u"a\"b'c\\d<e>&f"},
        {"Unicode attribute", [&] { return Attr(d->getElementById(u"ru"), u"title"); },
         "document.getElementById('ru').title", u"Ромашка — «лучшая» №1 🌼"},
        {"Unicode text",
         [&]() -> std::optional<std::u16string> { return d->getElementById(u"ru")->innerText(); },
         "document.getElementById('ru').innerText", u"Текст: ёлка 🌼"},
        {"title", [&]() -> std::optional<std::u16string> { return d->title(); }, "document.title",
         u"Фирмы «Ромашка» 🌼"},
        {"attribute write, odd characters",
         [&]() -> std::optional<std::u16string>
         {
             dom::ElementPtr e = d->getElementById(u"plain");
             if (!e || !e->setAttribute(u"data-w", odd))
                 return u"(write failed)";
             return Attr(e, u"data-w");
         },
         "document.getElementById('plain').getAttribute('data-w')", oddRead},
        {"odd characters on a fresh lookup", [&] { return Attr(d->getElementById(u"plain"), u"data-w"); },
         "document.getElementById('plain').getAttribute('data-w')", oddRead},
        {"attribute write with a NUL, read on a fresh lookup",
         [&]() -> std::optional<std::u16string>
         {
             // Both the write and the read look the element up afresh, so the NUL must survive
             // storage in the page and not only a value the proxy holds.
             if (!d->getElementById(u"plain")->setAttribute(u"data-n", withNul))
                 return u"(write failed)";
             return Attr(d->getElementById(u"plain"), u"data-n");
         },
         "document.getElementById('plain').getAttribute('data-n')", withNul},
        {"separators in a snapshot read as replacement characters",
         [&]() -> std::optional<std::u16string>
         {
             // The bare script turns \x01 and \x02 into U+FFFD itself, which matches what the
             // bridge's snapshot read gives back for them.
             if (!d->getElementById(u"plain")->setAttribute(u"data-s", separators))
                 return u"(write failed)";
             return Attr(d->getElementById(u"plain"), u"data-s");
         },
         "document.getElementById('plain').getAttribute('data-s').replace(/[\\u0001\\u0002]/g, '\\uFFFD')",
         u"x\uFFFDy\uFFFDz"},
        {"removed attribute",
         [&]() -> std::optional<std::u16string>
         {
             dom::ElementPtr e = d->getElementById(u"plain");
             // Removing data-w here changes the page for this row's bare script, which must then
             // read null as well.
             if (!e->removeAttribute(u"data-w"))
                 return u"(remove failed)";
             return Attr(e, u"data-w");
         },
         "document.getElementById('plain').getAttribute('data-w')", std::nullopt},
        {"script result, odd characters",
         [&]
         {
             Variant v;
             return Called(d->callScript(u"echo", {odd}, &v), v);
         },
         "echo(" + JsQuote(odd) + ")", oddRead},
        {"script without a result",
         [&]
         {
             // The variant is preset to 5, so the row answers "(empty)" only if the call really
             // cleared it for a function that returns nothing.
             Variant v = Variant::I4(5);
             return Called(d->callScript(u"nothing", {}, &v), v);
         },
         "String(nothing() === undefined ? '(empty)' : 'value')", u"(empty)"},
        {"script that throws",
         [&]
         {
             Variant v = Variant::I4(5);
             // A thrown error must give a result other than S_OK. The bare script answers null for
             // it.
             return Called(d->callScript(u"fails", {}, &v), v);
         },
         "(function(){ try { fails(); return 'ran'; } catch (e) { return null; } })()", std::nullopt},
        {"script that is not there",
         [&]
         {
             Variant v = Variant::I4(5);
             // The odd text is passed as an argument. That proves a missing function fails cleanly
             // even when it is given arguments that need quoting.
             return Called(d->invokeScript(u"noSuchFunction", {Variant::Str(odd)}, &v), v);
         },
         "typeof noSuchFunction === 'function' ? 'there' : null", std::nullopt},
    };
    // Each row runs the control's call first, then the bare script. Rows run in order, so later
    // rows see the attributes that earlier rows wrote or removed.
    for (const Row& row : rows)
    {
        // SCOPED_TRACE labels any failure with the row's what text.
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.call(), row.expected);
        // Text as the page holds it, lone surrogates made U+FFFD (else the web view cuts it there).
        EXPECT_EQ(
            BareScript(WebKit(), "(function(v){ return typeof v === 'string' ? v.toWellFormed() : v; })(" +
                                     row.bare + ")"),
            row.expected);
    }
}

namespace
{
// Marks whether a value is present, so that an empty text ("=") and a missing one ("(none)") read
// differently in a transcript.
std::u16string Text(const std::optional<std::u16string>& v)
{
    return v ? u"=" + *v : u"(none)";
}
// Prefixes each value with its variant type, so that the string "3" and the integer 3 do not
// produce the same transcript line.
std::u16string Text(const Variant& v)
{
    switch (v.vt())
    {
    case VT_BSTR:
        return u"s:" + v.bstrVal();
    case VT_I4:
        return u"i:" + com::Utf8ToUtf16(std::to_string(v.lVal()));
    case VT_R8:
        return u"r:" + com::Utf8ToUtf16(std::to_string(v.dblVal()));
    case VT_BOOL:
        return v.boolVal() ? u"b:1" : u"b:0";
    default:
        return u"(empty)";
    }
}
// Writes the rectangle as left,top,right,bottom, so two layouts compare as text.
std::u16string Text(const RECT& r)
{
    return com::Utf8ToUtf16(std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                            std::to_string(r.right) + "," + std::to_string(r.bottom));
}

// Every kind of call on the page the transcript test loads, reads and writes in turn, each answer
// written down; texts that must survive quoting (quotes, backslashes, markup, Unicode) go both ways.
std::vector<std::u16string> CallTranscript(const dom::DocumentPtr& d)
{
    // Every answer is appended in a fixed order. Two transcripts from pages that were loaded the
    // same way can then be compared index by index. The calls change the page as they go, so the
    // order of the calls is part of what is compared.
    std::vector<std::u16string> t;
    auto add = [&](const char* what, std::u16string v) { t.push_back(com::Utf8ToUtf16(what) + u": " + v); };
    auto flag = [](bool b) { return std::u16string(b ? u"true" : u"false"); };
    // The text holds quotes, a backslash, markup with an entity, a newline, a JS line separator,
    // Cyrillic, a surrogate pair, and $a[0] and "+" that would break naive string building.
    const std::u16string odd = u"\"'\\<i>&amp;</i>\n\u2028 ёлка 🌼 $a[0] \"+\"";
    add("title", d->title());
    add("ready", d->readyState());
    dom::ElementPtr card = d->getElementById(u"card");
    // The transcript ends early without the card. The >60 check in
    // CallsByNumberAnswerAsCallsByClosure and the size comparison catch a transcript cut short
    // this way.
    if (!card)
        return t;
    add("tag", card->tagName());
    add("id", card->id());
    add("class", card->className());
    add("attr", Text(Attr(card, u"object_id")));
    add("missing attr", Text(Attr(card, u"nope")));
    add("write odd attr", flag(card->setAttribute(u"data-q", odd)));
    add("odd attr, fresh", Text(Attr(d->getElementById(u"card"), u"data-q")));
    add("odd attr, same element", Text(Attr(card, u"data-q")));
    add("class write", flag(card->setClassName(u"a \"b\"")));
    add("remove attr", flag(card->removeAttribute(u"object_id")));
    // Removing an attribute that is already gone is recorded as well, so both ways of calling must
    // agree on what the second removal reports.
    add("remove it again", flag(card->removeAttribute(u"object_id")));
    // The attribute list is read after the class write and the removal, so it records the state
    // those calls left.
    for (const auto& [k, v] : card->attributes())
        add("attribute", k + u"=" + v);
    add("style", card->style(u"font-weight"));
    add("style write", flag(card->setStyle(u"color", u"rgb(1, 2, 3)")));
    add("style read", card->style(u"color"));
    add("style clear", flag(card->setStyle(u"color", u"")));
    add("rect", Text(card->boundingRect()));
    add("offset", Text(card->offsetRect()));
    // name is a child of card, so the parent's id shows that the bridge returns an element's
    // parent as a working element.
    add("parent", d->getElementById(u"name")->parentElement()->id());
    add("children", com::Utf8ToUtf16(std::to_string(card->children()->length())));
    add("by tag", com::Utf8ToUtf16(std::to_string(card->getElementsByTagName(u"li")->length())));
    dom::ElementPtr list = d->getElementById(u"list");
    add("inner write", flag(list->setInnerHTML(u"<li id=\"l1\" title='" + odd + u"'>один</li>")));
    add("inner", list->innerHTML());
    add("outer", list->outerHTML());
    add("adjacent", flag(list->insertAdjacentHTML(dom::Where::BeforeEnd, u"<li id=\"l2\">два \"2\"</li>")));
    add("text write", flag(d->getElementById(u"l2")->setInnerText(odd)));
    add("text", d->getElementById(u"l2")->innerText());
    add("outer write", flag(d->getElementById(u"l2")->setOuterHTML(u"<li id=\"l3\">три</li>")));
    add("remove node", flag(d->getElementById(u"l3")->removeNode(false)));
    add("svg text", d->getElementById(u"svg")->innerText()); // undefined on the page
    dom::ElementPtr inp = d->getElementById(u"inp");
    add("value", inp->value());
    add("value write", flag(inp->setValue(odd)));
    add("value read", inp->value());
    add("type", inp->type());
    add("disabled", flag(inp->disabled()));
    dom::ElementPtr chk = d->getElementById(u"chk");
    add("checked", flag(chk->checked()));
    add("check write", flag(chk->setChecked(false)));
    add("checked after", flag(chk->checked()));
    dom::ElementPtr sel = d->getElementById(u"sel");
    // The indexes 1 and 0 are valid for the two options, while 7 and -1 are not. Each attempt is
    // followed by a read, so the transcript shows what a refused index leaves selected.
    for (long i : {1L, 7L, -1L, 0L})
    {
        add("select", flag(sel->setSelectedIndex(i)));
        add("selected", com::Utf8ToUtf16(std::to_string(sel->selectedIndex())));
    }
    add("src", d->getElementById(u"pic")->src());
    add("click", flag(d->getElementById(u"btn")->click()));
    add("clicked", Text(Attr(d->getElementById(u"btn"), u"data-clicked")));
    add("scroll into view", flag(d->getElementById(u"tail")->scrollIntoView(true)));
    add("scroll to", flag(d->scrollTo(0, 40)));
    add("scroll by", flag(d->scrollBy(0, 25)));
    add("scroll", com::Utf8ToUtf16(std::to_string(d->scrollPosition().y)));
    add("by name", com::Utf8ToUtf16(std::to_string(d->getElementsByName(u"q")->length())));
    add("images", com::Utf8ToUtf16(std::to_string(d->images()->length())));
    add("all", com::Utf8ToUtf16(std::to_string(d->all()->length())));
    add("body", d->body()->tagName());
    add("root", d->documentElement()->tagName());
    Variant r;
    // The result code is written as its number, followed by the typed result. echo joins its
    // arguments with '|'.
    add("call", com::Utf8ToUtf16(std::to_string(d->callScript(u"echo", {odd, u"\\\""}, &r))) + Text(r));
    add("invoke",
        com::Utf8ToUtf16(std::to_string(d->invokeScript(
            u"echo", {Variant::Str(odd), Variant::I4(-3), Variant::R8(2.5), Variant::Bool(true)}, &r))) +
            Text(r));
    // The card is passed as an element argument. tagOf reads its tag inside the page, which proves
    // the proxy reaches the page as the real node.
    add("invoke element",
        com::Utf8ToUtf16(std::to_string(d->invokeScript(u"tagOf", {Variant::Dispatch(card.Get())}, &r))) +
            Text(r));
    // The function name itself holds quotes, so a lookup that builds script text from the name
    // must still fail cleanly.
    add("invoke missing", com::Utf8ToUtf16(std::to_string(d->invokeScript(u"\"nope'", {}, &r))));
    add("throws", com::Utf8ToUtf16(std::to_string(d->callScript(u"fails", {}, &r))));
    // When the marker is missing, find gives npos and substr keeps the whole url.
    add("url", d->url().substr(0, d->url().find(u"pagehost-load="))); // the load number differs
    return t;
}

void ExpectSameTranscript(const std::vector<std::u16string>& got, const std::vector<std::u16string>& expected)
{
    // A difference in length is reported once, and then the shared prefix is compared line by line
    // with its index, so the first call that differs is named.
    EXPECT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i)
        EXPECT_EQ(cp1251::FromUtf16(got[i]), cp1251::FromUtf16(expected[i])) << "answer " << i;
}

// The page as it ended up, to compare what the calls wrote.
std::u16string PageState(WebKitWebView* view)
{
    // The input's value is read apart from the markup: a value set through the property does not
    // show up in outerHTML.
    return Text(
        BareScript(view, "document.documentElement.outerHTML + '|' + document.getElementById('inp').value"));
}
} // namespace

// Calls sent by body number (the default) answer and write exactly as the earlier calls made of
// one closure each, on the same page; a page that lost the bodies it kept is given them again.
TEST_F(Pagehost, CallsByNumberAnswerAsCallsByClosure)
{
    // The page gives the transcript every element it reads. echo joins all its arguments, tagOf
    // takes an element, and fails throws. The 3000 px body and the tail paragraph give room for
    // the scroll calls.
    const std::u16string page = uR"PAGE(<html><head><title>Фирмы «Ромашка» 🌼</title><script>
function echo() { return Array.prototype.join.call(arguments, '|'); }
function tagOf(e) { return e.tagName; }
function fails() { throw new Error('сбой'); }
</script></head><body style="height:3000px">
<div id="card" class="card" object_id="7" style="font-weight:bold"><b id="name">Ромашка</b>
<ul id="list"><li>ул. Ленина, 1</li></ul></div>
<svg id="svg" width="10" height="10"><rect width="5" height="5"/></svg>
<input id="inp" name="q" value="старое"><input id="chk" name="q" type="checkbox" checked>
<select id="sel"><option>Один</option><option selected>Два</option></select>
<img id="pic" src="data:image/gif;base64,R0lGODlhAQABAAAAACw=">
<button id="btn" onclick="this.setAttribute('data-clicked', 'да')">Найти</button>
<p id="tail" style="margin-top:2000px">конец</p></body></html>)PAGE";
    // A second bridge on the control's web view. Its first callback ignores what it receives, and
    // the second runs each posted function at once.
    auto closureBridge = std::make_shared<Bridge>(
        WebKit(), [](IDispatch*) {}, [](std::function<void()> f) { f(); });
    // Switching this bridge to closures makes it the reference. Its transcript is what the
    // control's default calls by number must reproduce.
    closureBridge->SetCallsByNumber(false);

    // Each transcript gets a freshly loaded page, so both runs start from the same state.
    Load(page);
    dom::DocumentPtr byClosure = closureBridge->Document();
    ASSERT_TRUE(byClosure);
    const std::vector<std::u16string> expected = CallTranscript(byClosure);
    const std::u16string expectedState = PageState(WebKit());
    // Without this check, a missing card would leave a short transcript that the second run could
    // match just as short.
    ASSERT_GT(expected.size(), 60u) << "the page did not answer the first calls";

    // Loading again resets everything the first transcript changed, before the control's own
    // document repeats the calls.
    Load(page);
    dom::DocumentPtr byNumber = Doc();
    ASSERT_TRUE(byNumber);
    ExpectSameTranscript(CallTranscript(byNumber), expected);
    EXPECT_EQ(PageState(WebKit()), expectedState);

    // Values are arguments: calls with other values number no new body. (A bridge of this program
    // beside the control's, which numbers its bodies in its own copy.)
    auto numberBridge = std::make_shared<Bridge>(
        WebKit(), [](IDispatch*) {}, [](std::function<void()> f) { f(); });
    dom::DocumentPtr mine = numberBridge->Document();
    ASSERT_TRUE(mine);
    Variant r;
    // The same three kinds of call are made with different values each time: a scroll, an invoke
    // with three numeric arguments and a selection.
    auto calls = [&](long v)
    {
        mine->scrollTo(0, v);
        mine->invokeScript(u"echo", {Variant::I4(v), Variant::R8(v / 4.0), Variant::UI4(7u)}, &r);
        mine->getElementById(u"sel")->setSelectedIndex(v % 2);
    };
    calls(3);
    // For v = 3, echo joins 3, 3/4.0 = 0.75 and the unsigned 7 into "3|0.75|7".
    EXPECT_EQ(r.bstrVal(), u"3|0.75|7");
    // Bodies are counted after the first round has defined them. Further rounds with other values
    // must not add any.
    const size_t bodies = Bridge::NumberedBodies();
    for (long v : {17L, -5L, 12345L})
        calls(v);
    // The last round has v = 12345, so echo gives 12345, 12345/4.0 = 3086.25 and 7.
    EXPECT_EQ(r.bstrVal(), u"12345|3086.25|7");
    // An unchanged count shows that bodies are keyed by the code of the call, not by the values it
    // is given.
    EXPECT_EQ(Bridge::NumberedBodies(), bodies);
    numberBridge->Detach();

    // Twice on one page: the second time every body is kept by the page already.
    Load(page);
    byNumber = Doc();
    // This run defines every body the transcript needs in the page, so that the next load tests a
    // page that already has them.
    CallTranscript(byNumber);
    Load(page);
    byNumber = Doc();
    // Reads define their bodies in this document, which the page then drops.
    EXPECT_EQ(byNumber->readyState(), u"complete");
    EXPECT_EQ(Attr(byNumber->getElementById(u"card"), u"object_id"), u"7");
    // Clearing the page's table in the bridge's world throws away the bodies it kept. The
    // transcript must still match, which shows that the bridge defines its bodies again when the
    // page no longer has them.
    ASSERT_EQ(BareScript(WebKit(), "window.__ph.fns.clear(); 'emptied'", kBridgeWorld), u"emptied");
    ExpectSameTranscript(CallTranscript(byNumber), expected);
    EXPECT_EQ(PageState(WebKit()), expectedState);
    // The reference bridge stays attached until the end, because the next Load relies on the
    // control's bridge alone.
    closureBridge->Detach();
}

TEST_F(Pagehost, EventsCarryTheirSourceAndQueueWhileTheHostWorks)
{
    LoadFixture();
    dom::DocumentPtr d = Doc();
    sink->fired.clear();
    // depth counts how deeply the click handler is nested. A maxDepth of 1 shows that the second
    // click was not delivered while the first handler was still running.
    int depth = 0, maxDepth = 0;
    std::vector<std::u16string> order;
    // The sink calls this for each event it receives. Only document click events are handled here.
    sink->onEvent = [&](test::Fired& f, DISPPARAMS*)
    {
        if (f.id != DISPID_onDocumentEvent)
            return;
        dom::EventPtr e = dom::AsEvent(f.args[0].pdispVal());
        if (!e || e->type() != u"click")
            return;
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        dom::ElementPtr src = e->srcElement();
        order.push_back(src ? src->id() : u"?");
        // The host reads and clicks inside its handler: the second click must
        // wait until this handler has returned.
        if (src && src->id() == u"user_info_7")
        {
            // The click and the reads run inside the host's handler and go back to the page. Any
            // event they cause must be queued until the handler returns.
            d->getElementById(u"btn")->click();
            for (int i = 0; i < 5; ++i)
                d->getElementById(u"firm_name")->innerText();
            order.push_back(u"handler end");
        }
        --depth;
    };
    ASSERT_TRUE(d->getElementById(u"user_info_7")->click());
    // Three entries are expected: the first click, the handler's end marker and the queued second
    // click.
    ASSERT_TRUE(PumpUntil([&] { return order.size() >= 3; }));
    EXPECT_EQ(order, (std::vector<std::u16string>{u"user_info_7", u"handler end", u"btn"}));
    EXPECT_EQ(maxDepth, 1);

    // The source element arrives with its tag and attributes.
    dom::EventPtr first;
    // fired was cleared after the load, so the first document event kept is the user_info_7 click.
    for (auto& f : sink->fired)
        if (f.id == DISPID_onDocumentEvent && !first)
            first = dom::AsEvent(f.args[0].pdispVal());
    ASSERT_TRUE(first);
    dom::ElementPtr src = first->srcElement();
    EXPECT_EQ(src->tagName(), u"DIV");
    std::u16string v;
    ASSERT_TRUE(src->getAttribute(u"object_type", v));
    EXPECT_EQ(v, u"note");
    EXPECT_EQ(src->className(), u"but but_info");
    sink->onEvent = nullptr;
}

// A web process that does not answer (busy here; in the program, one waiting on the host's thread
// while that thread waits on it) fails the call when its time is up instead of holding the host.
TEST_F(Pagehost, ACallThePageDoesNotAnswerInTimeFailsAndTheNextOneAnswers)
{
    LoadFixture();
    // The bridge's first callback ignores what it receives, and the second runs each posted
    // function at once, so nothing it sends comes back to the host.
    auto bridge = std::make_shared<Bridge>(
        WebKit(), [](IDispatch*) {}, [](std::function<void()> f) { f(); });
    // The first call shows the bridge answers before the page is made busy.
    ASSERT_EQ(bridge->Run("40+2").Int(), 42);
    // The page's thread is kept busy for longer than the call may wait.
    const char* busy = "var t=Date.now();while(Date.now()-t<4000){}";
    bool busyEnded = false;
    // The busy script is started without waiting for it. Its callback only records that the 4 s
    // loop has finished and frees the result.
    webkit_web_view_evaluate_javascript(
        WebKit(), busy, -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* res, gpointer ended)
        {
            if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, nullptr))
                g_object_unref(v);
            *static_cast<bool*>(ended) = true;
        },
        &busyEnded);
    // 200 ms is far below the 4000 ms the page stays busy, so the next call cannot be answered in
    // time.
    bridge->SetCallTimeout(200);
    JsValue unanswered = bridge->Run("1");
    // The page answers in order: the call ended before the busy script did, so it did not wait for it.
    EXPECT_FALSE(busyEnded) << "the call waited for the busy page";
    EXPECT_FALSE(unanswered);
    // No call is left open after the failed one.
    EXPECT_EQ(bridge->Depth(), 0);
    // The late answer of the failed call goes nowhere; the page answers again once free.
    bridge->SetCallTimeout(10000);
    EXPECT_EQ(bridge->Run("'again'").Str(), u"again");
    EXPECT_TRUE(busyEnded);
    bridge->Detach();
}

TEST_F(Pagehost, LinkVetoedWithAllowNavigationZero)
{
    LoadFixture();
    dom::DocumentPtr d = Doc();
    sink->fired.clear();
    uint32_t cancelSeen = 0;
    // Argument 4 of onNavigate points at the cancel flag. The handler only reads it, recording
    // what the control had already decided.
    sink->onEvent = [&](test::Fired& f, DISPPARAMS*)
    {
        if (f.id == DISPID_onNavigate)
            cancelSeen = *f.args[4].pulVal();
    };
    ASSERT_TRUE(d->getElementById(u"link")->click());
    ASSERT_TRUE(PumpUntil([] { return sink->Count(DISPID_onNavigate) >= 1; }));
    // The extra pump gives a navigation that was wrongly allowed time to show up as onReady or a
    // changed page.
    PumpFor(300);
    EXPECT_EQ(cancelSeen, 1u);
    // The vetoed navigation named the link's own address.
    std::u16string navigated;
    for (auto& f : sink->fired)
        if (f.id == DISPID_onNavigate && !f.args.empty())
            navigated = f.args[0].bstrVal();
    EXPECT_EQ(navigated, u"http://example.org/next");
    bool clickArrived = false;
    // The click itself still reaches the host as a document event from the A element, even though
    // the navigation it asked for was refused.
    for (auto& f : sink->fired)
        if (f.id == DISPID_onDocumentEvent)
            if (dom::EventPtr e = dom::AsEvent(f.args[0].pdispVal());
                e && e->type() == u"click" && e->srcElement()->tagName() == u"A")
                clickArrived = true;
    EXPECT_TRUE(clickArrived);
    // Still the same page.
    EXPECT_TRUE(Doc()->getElementById(u"firm_card_7"));
    // fired was cleared after the fixture loaded, so no onReady means that no new page came in.
    EXPECT_EQ(sink->Count(DISPID_onReady), 0);
    sink->onEvent = nullptr;
}

// A page given folders loads local files from inside them only, wherever the
// address says it lies: a link or ".." leading out of the folder is refused.
TEST_F(Pagehost, LocalFilesComeOnlyFromTheFoldersTheHostGave)
{
    const std::string allowed = TmpDir() + "/pictures", outside = TmpDir() + "/elsewhere";
    // The "sub" folder gives an allowed file one level deeper, which must load like a file at the
    // top level.
    std::filesystem::create_directories(allowed + "/sub");
    std::filesystem::create_directories(outside);
    wxImage img(20, 10);
    img.SetRGB(wxRect(0, 0, 20, 10), 200, 40, 40);
    for (const std::string& f : {allowed + "/in.png", allowed + "/sub/deep.png", outside + "/out.png"})
        ASSERT_TRUE(img.SaveFile(f, wxBITMAP_TYPE_PNG));
    // An earlier run may have left the link behind. create_symlink fails on an existing path,
    // while remove on a missing one returns false without throwing.
    std::filesystem::remove(allowed + "/link.png");
    std::filesystem::create_symlink(outside + "/out.png", allowed + "/link.png");
    std::filesystem::remove(allowed + "/linkdir");
    std::filesystem::create_directory_symlink(outside, allowed + "/linkdir");

    // Each case maps an id to its address and whether it may load: two plain files inside, and
    // five ways out (a direct path, a file symlink, a folder symlink, "..", and ".."
    // percent-encoded).
    const std::map<std::string, std::pair<std::string, bool>> cases = {
        {"in", {"file://" + allowed + "/in.png", true}},
        {"deep", {"file://" + allowed + "/sub/deep.png", true}},
        {"out", {"file://" + outside + "/out.png", false}},
        {"link", {"file://" + allowed + "/link.png", false}},
        {"linkdir", {"file://" + allowed + "/linkdir/out.png", false}},
        {"dotdot", {"file://" + allowed + "/../elsewhere/out.png", false}},
        {"escaped", {"file://" + allowed + "/%2e%2e/elsewhere/out.png", false}},
    };
    // widths lists every image as id=naturalWidth, which is 0 for an image that failed to load and
    // 20 for a loaded one.
    std::string page = "<html><head><script>function widths(){var r=[];"
                       "for(var i of document.images)r.push(i.id+'='+i.naturalWidth);return r.join(',');}"
                       "</script></head><body>";
    // std::map keeps its keys sorted, so the images appear in alphabetical order: deep, dotdot,
    // escaped, in, link, linkdir, out.
    for (const auto& [id, c] : cases)
        page += "<img id=\"" + id + "\" src=\"" + c.first + "\">";
    page += "</body></html>";

    auto widths = [&]
    {
        Variant r;
        // The empty argument text calls widths with no arguments.
        EXPECT_EQ(control->CallScriptFunction(u"widths", u"", &r), S_OK);
        return r.vt() == VT_BSTR ? com::Utf16ToUtf8(r.bstrVal()) : std::string();
    };
    std::u16string folders;
    ASSERT_EQ(control->get_LocalFolders(&folders), S_OK);
    EXPECT_EQ(folders, u"");
    // Folders are separated by newlines. A folder that does not exist is listed first, and the
    // list must still work for the real one after it.
    ASSERT_EQ(control->put_LocalFolders(com::Utf8ToUtf16(TmpDir() + "/no such folder\n" + allowed)), S_OK);
    Load(com::Utf8ToUtf16(page));
    std::string expected;
    for (const auto& [id, c] : cases)
        expected += (expected.empty() ? "" : ",") + id + "=" + (c.second ? "20" : "0");
    EXPECT_EQ(widths(), expected); // in the page's order, the map's

    // Without folders the control limits nothing, as before.
    ASSERT_EQ(control->put_LocalFolders(u""), S_OK);
    Load(com::Utf8ToUtf16(page));
    std::string all;
    for (const auto& [id, c] : cases)
        all += (all.empty() ? "" : ",") + id + "=20";
    EXPECT_EQ(widths(), all);
}

TEST_F(Pagehost, CallScriptFunctionAndSelection)
{
    LoadFixture();
    Variant r = Variant::I4(5);
    // Empty pieces between ';' are dropped. "a;;b;" therefore reaches the page as two arguments,
    // and twoArgs answers "2:a|b".
    ASSERT_EQ(control->CallScriptFunction(u"twoArgs", u"a;;b;", &r), S_OK);
    EXPECT_EQ(r.bstrVal(), u"2:a|b");
    r = Variant::I4(5);
    // A missing function still gives S_OK, and leaves the result variant unchanged at 5.
    EXPECT_EQ(control->CallScriptFunction(u"noSuchFunction", u"x", &r), S_OK);
    EXPECT_EQ(r.lVal(), 5);

    ASSERT_EQ(control->CallScriptFunction(u"selectIt", u"", &r), S_OK);
    uint32_t start = 0, end = 0;
    // The offsets point into the page source as CP1251 bytes, and end is inclusive. That is why
    // the substring length is end - start + 1.
    ASSERT_EQ(control->GetSelection(&start, &end), S_OK);
    std::u16string source;
    control->get_Source(&source);
    const std::string markup = cp1251::FromUtf16(source);
    // The end offset must lie inside the markup before it is used to cut the substring.
    ASSERT_LT(end, markup.size());
    EXPECT_EQ(markup.substr(start, end - start + 1), "выделить это");
}

TEST_F(Pagehost, ScriptsTakeElementsAndPagesAreReachedFromTheirElements)
{
    Load(uR"(<html><head><script>
function showFirm(el, html) { el.innerHTML = html; el.setAttribute('shown', el.id); return el.tagName; }
function kindOf(a, b, c, d) { return [typeof a, typeof b, typeof c, a === null ? 'null' : 'node'].join(','); }
</script></head><body style="height:3000px"><div id="firm_card_3">old</div>
<form><input name="q" id="a"><input name="q" type="Checkbox" id="b" disabled></form>
<select id="s"></select></body></html>)");
    dom::DocumentPtr d = Doc();
    ASSERT_TRUE(d);
    dom::ElementPtr card = d->getElementById(u"firm_card_3");
    ASSERT_TRUE(card);
    Variant r;
    // The element goes to the page as a real node: showFirm writes into it and answers its tag.
    ASSERT_EQ(d->invokeScript(u"showFirm",
                              {Variant::Dispatch(card.Get()), Variant::Str(u"<b id=\"n\">новое</b>")}, &r),
              S_OK);
    EXPECT_EQ(r.bstrVal(), u"DIV");
    EXPECT_EQ(d->getElementById(u"n")->innerText(), u"новое");
    std::u16string v;
    ASSERT_TRUE(d->getElementById(u"firm_card_3")->getAttribute(u"shown", v));
    EXPECT_EQ(v, u"firm_card_3");
    // Only three arguments are passed. A null dispatch arrives as null, whose typeof is "object",
    // and the fourth field checks a === null.
    ASSERT_EQ(
        d->invokeScript(u"kindOf", {Variant::Dispatch(nullptr), Variant::I4(4), Variant::Bool(true)}, &r),
        S_OK);
    EXPECT_EQ(r.bstrVal(), u"object,number,boolean,null");
    // invokeScript answers S_FALSE for a missing function, while CallScriptFunction answered S_OK
    // for one.
    EXPECT_EQ(d->invokeScript(u"noSuchFunction", {}, &r), S_FALSE);

    dom::DocumentPtr owner = card->ownerDocument();
    ASSERT_TRUE(owner);
    EXPECT_TRUE(owner->getElementById(u"firm_card_3"));

    dom::CollectionPtr q = d->getElementsByName(u"q");
    ASSERT_EQ(q->length(), 2);
    // An input without a type reports "text", and the type "Checkbox" is reported in lower case.
    EXPECT_EQ(q->item(0)->type(), u"text");
    EXPECT_EQ(q->item(1)->type(), u"checkbox");
    EXPECT_FALSE(q->item(0)->disabled());
    EXPECT_TRUE(q->item(1)->disabled());
    // A select without multiple reports "select-one".
    EXPECT_EQ(d->getElementById(u"s")->type(), u"select-one");

    ASSERT_TRUE(d->scrollTo(0, 100));
    ASSERT_TRUE(d->scrollBy(0, 50));
    // The body is 3000 px tall, so both scroll calls take effect: 100 + 50 = 150.
    EXPECT_EQ(d->scrollPosition().y, 150);

    // A page loaded since leaves the old element without a document.
    Load(u"<html><body></body></html>");
    EXPECT_FALSE(card->ownerDocument());
}

TEST_F(Pagehost, ProxiesOfAReplacedDocumentReadEmpty)
{
    LoadFixture();
    dom::DocumentPtr d = Doc();
    dom::ElementPtr old = d->getElementById(u"firm_card_7");
    ASSERT_TRUE(old);
    Load(u"<html><body><div id=\"firm_card_7\">другой</div></body></html>");
    // Once its document is replaced, the old proxy answers reads with empty results and fails
    // writes. The new page's element with the same id is not reached through it.
    EXPECT_EQ(old->tagName(), u"");
    std::u16string v;
    EXPECT_FALSE(old->getAttribute(u"object_id", v));
    EXPECT_EQ(old->innerHTML(), u"");
    EXPECT_FALSE(old->setAttribute(u"x", u"y"));
    // The old document proxy does not see the new page either, while a fresh Doc() does.
    EXPECT_FALSE(d->getElementById(u"firm_card_7"));
    EXPECT_EQ(Doc()->getElementById(u"firm_card_7")->innerText(), u"другой");
}

TEST_F(Pagehost, PagesGivenInQuickSuccessionAreNeverVetoed)
{
    // A page handed over while the previous one still loads is our own load too.
    sink->fired.clear();
    const int before = sink->Count(DISPID_onReady);
    // The second page is given before the first has finished, with no pumping in between.
    ASSERT_EQ(control->LoadFromString(u"<html><body><p id=\"first\">1</p></body></html>"), S_OK);
    ASSERT_EQ(control->LoadFromString(u"<html><body><p id=\"second\">2</p></body></html>"), S_OK);
    ASSERT_TRUE(
        PumpUntil([&] { return sink->Count(DISPID_onReady) > before && Doc()->getElementById(u"second"); }));
    for (auto& f : sink->fired)
        if (f.id == DISPID_onNavigate)
            ADD_FAILURE() << "navigation event for " << com::Utf16ToUtf8(f.args[0].bstrVal());
}

namespace
{
// Requests of the "held" scheme get no answer until the test gives them one.
std::vector<WebKitURISchemeRequest*> g_held;
// Each held request gets a reference, so that it outlives this callback. answer in the test
// releases it.
void HoldRequest(WebKitURISchemeRequest* request, gpointer)
{
    g_held.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
}
} // namespace

TEST_F(Pagehost, APageReplacedWhileLoadingSendsTheHostNoLateEvents)
{
    // A page whose image has not arrived stays "interactive". The host then gives the
    // next page, and the old one finishes after that: stopped by the next page's load,
    // or its image arriving meanwhile. Either way the host hears only of the new page.
    static bool registered = false;
    // Registering a scheme is done once per web context. The static flag stops a second
    // registration when the test is repeated in the same run.
    if (!registered)
        webkit_web_context_register_uri_scheme(webkit_web_view_get_context(WebKit()), "held", HoldRequest,
                                               nullptr, nullptr);
    registered = true;
    // Counts readystatechange document events since fired was last cleared.
    auto stateChanges = []
    {
        int n = 0;
        for (auto& f : sink->fired)
            if (f.id == DISPID_onDocumentEvent)
                if (dom::EventPtr e = dom::AsEvent(f.args[0].pdispVal());
                    e && e->type() == u"readystatechange")
                    ++n;
        return n;
    };
    // Completes a held request with an empty stream as a PNG, then drops the stream and the
    // reference that HoldRequest took.
    auto answer = [](WebKitURISchemeRequest* r)
    {
        GInputStream* empty = g_memory_input_stream_new();
        webkit_uri_scheme_request_finish(r, empty, 0, "image/png");
        g_object_unref(empty);
        g_object_unref(r);
    };
    // The first pass leaves the old image unanswered until the new page has loaded. The second
    // pass answers it just after the new page is given.
    for (const bool imageArrives : {false, true})
    {
        SCOPED_TRACE(imageArrives ? "old page's image arrives" : "old page stopped");
        sink->fired.clear();
        g_held.clear();
        const int ready = sink->Count(DISPID_onReady);
        ASSERT_EQ(
            control->LoadFromString(u"<html><body><p id=\"a\">A</p><img src=\"held:pic\"></body></html>"),
            S_OK);
        // The image request is held, so the first page changes state only once, to interactive,
        // and stays there.
        ASSERT_TRUE(PumpUntil([&] { return !g_held.empty() && stateChanges() == 1; }));
        ASSERT_EQ(Doc()->readyState(), u"interactive");

        std::vector<std::u16string> states;
        sink->onEvent = [&](test::Fired& f, DISPPARAMS*)
        {
            if (f.id != DISPID_onDocumentEvent)
                return;
            dom::EventPtr e = dom::AsEvent(f.args[0].pdispVal());
            if (!e || e->type() != u"readystatechange")
                return;
            // As the program's handler does: the state of the control's document, and whose it is.
            dom::DocumentPtr d = Doc();
            // " b" marks a state read while the control's document is the new page, and " a" one
            // read while it is the old page.
            states.push_back(d ? d->readyState() + (d->getElementById(u"b") ? u" b" : u" a") : u"none");
        };
        // fired is cleared again, so stateChanges counts only what follows the second load.
        sink->fired.clear();
        ASSERT_EQ(control->LoadFromString(u"<html><body><p id=\"b\">B</p></body></html>"), S_OK);
        if (imageArrives)
            answer(g_held.front());
        ASSERT_TRUE(PumpUntil([&] { return sink->Count(DISPID_onReady) > ready; }));
        PumpFor(300); // anything late would arrive now
        sink->onEvent = nullptr;
        EXPECT_EQ(sink->Count(DISPID_onReady), ready + 1);
        // The two state changes are the new page's own, to interactive and to complete; none of
        // them may come from the old page.
        EXPECT_EQ(stateChanges(), 2);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back(), u"complete b");
        for (const auto& s : states)
            EXPECT_NE(s.substr(s.size() - 1), u"a") << com::Utf16ToUtf8(s);
        EXPECT_TRUE(Doc()->getElementById(u"b"));
        // Every request still held is answered, so none stays pending into the next pass or test.
        // In the second pass the first request has already been answered.
        for (size_t i = imageArrives ? 1 : 0; i < g_held.size(); ++i)
            answer(g_held[i]);
    }
    g_held.clear();
}

TEST_F(Pagehost, ScriptsFollowTheAddressPrefix)
{
    // A page on the local disk runs no scripts; the bridge still reads it.
    const std::string file = TmpDir() + "/local.html";
    ASSERT_TRUE(paths::WriteFileAtomic(
        paths::FromOs(file),
        "<html><head><script>window.pageScriptRan='yes';function twoArgs(){return 'ran';}</script></head>"
        "<body><p id=\"p\">local</p></body></html>"));
    // EventReady names a waitable event. WaitForEvent with a zero timeout then checks that it was
    // already signalled when onReady arrived.
    uint32_t ready = 0;
    control->get_EventReady(&ready);
    sink->fired.clear();
    ASSERT_EQ(control->Navigate(com::Utf8ToUtf16("file://" + file), u"", u""), S_OK);
    ASSERT_TRUE(PumpUntil([] { return sink->Count(DISPID_onReady) >= 1; }));
    EXPECT_EQ(inPlace->WaitForEvent(ready, 0), WAIT_OBJECT_0);
    uint32_t dl = 0;
    control->get_DownloadControl(&dl);
    // Navigating to a file address set this bit of DownloadControl. Navigating to about:blank
    // below clears it again.
    EXPECT_TRUE(dl & 0x80);
    int32_t allow = 0;
    control->get_AllowNavigation(&allow);
    EXPECT_EQ(allow, 1); // Navigate allows navigation again
    dom::DocumentPtr d = Doc();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->getElementById(u"p")->innerText(), u"local");
    Variant r = Variant::I4(5);
    // The result is preset to 5. It stays an integer only if twoArgs was never defined, that is,
    // if the page's script did not run.
    control->CallScriptFunction(u"twoArgs", u"a;b", &r);
    EXPECT_EQ(r.vt(), VT_I4) << "the page's own script must not have run";
    // Its document events still reach the host.
    sink->fired.clear();
    ASSERT_TRUE(d->getElementById(u"p")->click());
    ASSERT_TRUE(PumpUntil(
        []
        {
            for (auto& f : sink->fired)
                if (f.id == DISPID_onDocumentEvent)
                    if (dom::EventPtr e = dom::AsEvent(f.args[0].pdispVal()); e && e->type() == u"click")
                        return e->srcElement() && e->srcElement()->tagName() == u"P";
            return false;
        }));

    // about:blank switches them on again, for the pages loaded into it.
    sink->fired.clear();
    ASSERT_EQ(control->Navigate(u"about:blank", u"", u""), S_OK);
    ASSERT_TRUE(PumpUntil([] { return sink->Count(DISPID_onReady) >= 1; }));
    control->get_DownloadControl(&dl);
    EXPECT_FALSE(dl & 0x80);
    Load(u"<html><head><script>function twoArgs(a,b){return a+b;}</script></head><body>x</body></html>");
    // The result is reset to empty, so that a text result can only have come from this call.
    r = Variant();
    control->CallScriptFunction(u"twoArgs", u"a;b", &r);
    EXPECT_EQ(r.bstrVal(), u"ab");
    // AllowNavigation goes back to 0, as the suite set it, for the tests that follow.
    control->put_AllowNavigation(0);
}

namespace
{
// Files named name anywhere below dir.
int CountFiles(const std::string& dir, const std::string& name)
{
    int n = 0;
    // Folders are walked recursively. Each file whose name matches adds 1 through the bool-to-int
    // conversion.
    for (const std::string& e : paths::ListDirectory(paths::FromOs(dir)))
    {
        const std::string path = dir + "/" + paths::ToOs(e);
        if (paths::IsDirectory(paths::FromOs(path)))
            n += CountFiles(path, name);
        else
            n += paths::ToOs(e) == name;
    }
    return n;
}
} // namespace

TEST_F(Pagehost, FileDownloadsAskTheHost)
{
    // A file the view cannot show becomes a download, which the host may cancel.
    const std::string file = TmpDir() + "/pack.zip";
    // The file starts with a zip signature followed by 4096 zero bytes: content the view has no
    // way to show.
    ASSERT_TRUE(
        paths::WriteFileAtomic(paths::FromOs(file), std::string("PK\x03\x04") + std::string(4096, '\0')));
    // Downloads are looked for anywhere below the home folder, so the count does not depend on
    // which folder they are saved to.
    const std::string home = std::getenv("HOME");
    // The canceled pass runs first, so a file found in the second pass can only have come from
    // that pass.
    for (bool cancel : {true, false})
    {
        sink->fired.clear();
        sink->onEvent = [cancel](test::Fired& f, DISPPARAMS*)
        {
            // Argument 1 of onFileDownload points at the cancel flag, which the handler sets to 1
            // to refuse or to 0 to accept.
            if (f.id == DISPID_onFileDownload)
                *f.args[1].pulVal() = cancel ? 1 : 0;
        };
        ASSERT_EQ(control->Navigate(com::Utf8ToUtf16("file://" + file), u"", u""), S_OK);
        ASSERT_TRUE(PumpUntil([] { return sink->Count(DISPID_onFileDownload) >= 1; }));
        sink->onEvent = nullptr;
        if (cancel)
        {
            // The pause gives a refused download time to write a file, if it wrongly went on.
            PumpFor(300);
            EXPECT_EQ(CountFiles(home, "pack.zip"), 0);
        }
        else
            EXPECT_TRUE(PumpUntil([&] { return CountFiles(home, "pack.zip") == 1; }, 5000));
        EXPECT_EQ(sink->Count(DISPID_onFileDownload), 1);
        // The load ends, but the page shown is the one before: no document became ready.
        EXPECT_TRUE(PumpUntil([] { return sink->Count(DISPID_onDownloadComplete) >= 1; }, 5000));
        EXPECT_EQ(sink->Count(DISPID_onReady), 0);
    }
    // The file address switched page scripts off; the blank page switches them on again.
    sink->fired.clear();
    ASSERT_EQ(control->Navigate(u"about:blank", u"", u""), S_OK);
    ASSERT_TRUE(PumpUntil([] { return sink->Count(DISPID_onReady) >= 1; }));
    // AllowNavigation goes back to 0, because Navigate turned it on.
    control->put_AllowNavigation(0);
}

TEST_F(Pagehost, BorderAndScrollBarsApplyAtTheNextLoad)
{
    // The border setting and the scroll bar mode take effect at the next load, which is why they
    // are set before the page below loads.
    control->MakeAnchorVisible(0);
    control->SetScrollbarShowMode(u"no");
    Load(u"<html><head><script>function overflowOf(){return "
         u"getComputedStyle(document.body).overflow;}</script>"
         u"</head><body style=\"height:3000px\">tall</body></html>");
    wxWindow* w = inPlace->GetWindow();
    // Without the border, the web view sits at the window's origin instead of at (2,2).
    EXPECT_EQ(w->GetChildren().GetFirst()->GetData()->GetPosition(), wxPoint(0, 0));
    Variant r;
    control->CallScriptFunction(u"overflowOf", u"", &r);
    // The "no" scroll bar mode shows in the page as overflow hidden on the body, even though the
    // 3000 px body would need scrolling.
    EXPECT_EQ(r.bstrVal(), u"hidden");
    int32_t drop = 0;
    EXPECT_EQ(control->put_RegisterAsDropTarget(1), S_OK);
    EXPECT_EQ(control->get_RegisterAsDropTarget(&drop), S_OK);
    EXPECT_EQ(drop, 1);
    // The border and the scroll bar mode are restored so that later loads look as the suite
    // expects.
    control->MakeAnchorVisible(1);
    control->SetScrollbarShowMode(u"never");
}

TEST_F(Pagehost, ShowViewThroughTheDefaultStylesheet)
{
    const int before = sink->Count(DISPID_onReady);
    // The XML is styled by the control's default style sheet. Its Title text must appear in the
    // body of the page that results.
    ASSERT_EQ(control->ShowView(u"<objects><object><objectType>Channel</objectType><Title>Лента</Title>"
                                u"</object></objects>",
                                u""),
              S_OK);
    ASSERT_TRUE(PumpUntil([&] { return sink->Count(DISPID_onReady) > before; }));
    EXPECT_NE(Doc()->body()->innerText().find(u"Лента"), std::u16string::npos);
    // The res: scheme served the view's style sheet.
    EXPECT_EQ(Doc()->getElementsByTagName(u"link")->length(), 1);
    // An unclosed document is refused with E_INVALIDARG.
    EXPECT_EQ(control->ShowView(u"<objects>", u""), E_INVALIDARG);
}

TEST_F(Pagehost, EditModeSwitchesTheDocumentsDesignMode)
{
    Load(u"<html><head><script>function mode(){return "
         u"document.designMode;}</script></head><body>e</body></html>");
    ASSERT_EQ(control->put_EditMode(1), S_OK);
    int32_t on = 0;
    control->get_EditMode(&on);
    EXPECT_EQ(on, 1);
    Variant r;
    control->CallScriptFunction(u"mode", u"", &r);
    // designMode reports "on" and "off" as text, which is read back through CallScriptFunction.
    EXPECT_EQ(r.bstrVal(), u"on");
    ASSERT_EQ(control->put_EditMode(0), S_OK);
    control->CallScriptFunction(u"mode", u"", &r);
    EXPECT_EQ(r.bstrVal(), u"off");
}

TEST_F(Pagehost, RightClickReportsItsPointAndShowsNoMenu)
{
    Load(u"<html><body style=\"margin:0\"><div id=\"d\" style=\"width:300px;height:200px\">menu here</div>"
         u"</body></html>");
    sink->fired.clear();
    wxWindow* view = inPlace->GetWindow()->GetChildren().GetFirst()->GetData();
    // The body has no margin, so (40,30) in the view's client coordinates falls inside the 300x200
    // div d.
    const wxPoint at = view->ClientToScreen(wxPoint(40, 30));
    wxUIActionSimulator sim;
    sim.MouseMove(at);
    PumpFor(100);
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(PumpUntil([] { return sink->Count(DISPID_onRightClick) >= 1; }, 5000));
    for (auto& f : sink->fired)
        if (f.id == DISPID_onRightClick)
        {
            // The coordinates reported are relative to the view: the same 40 and 30 the click was
            // placed at.
            EXPECT_EQ(f.args[0].ulVal(), 40u);
            EXPECT_EQ(f.args[1].ulVal(), 30u);
        }
    // The page's own "contextmenu" event reaches the host as well, from its element.
    ASSERT_TRUE(PumpUntil(
        []
        {
            for (auto& f : sink->fired)
                if (f.id == DISPID_onDocumentEvent)
                    if (dom::EventPtr e = dom::AsEvent(f.args[0].pdispVal());
                        e && e->type() == u"contextmenu")
                        return e->srcElement() && e->srcElement()->id() == u"d" && e->clientX() == 40;
            return false;
        }));
    // Escape closes a menu, were one shown, so that it does not stay open into later tests.
    sim.Char(WXK_ESCAPE);
    PumpFor(50);
}

TEST_F(Pagehost, ForgedEventMessagesOnTheBridgesChannelAreHarmless)
{
    // Only the bridge's own world reaches its channel; even there, junk must
    // neither crash the host nor pass for an element.
    Load(u"<html><body>f</body></html>");
    sink->fired.clear();
    // These messages are sent from the bridge's own world. They are junk values, non-finite and
    // huge coordinates, a source id the page does not have, and one message with the type
    // "forged".
    EXPECT_EQ(
        BareScript(WebKit(),
                   "var h=window.webkit.messageHandlers.pagehost;"
                   "h.postMessage('junk');h.postMessage(null);h.postMessage([1,2]);h.postMessage({d:{}});"
                   "h.postMessage({d:window.__ph.doc,t:{},s:'9999999999999\\u0001DIV\\u0001a',x:NaN,"
                   "y:1e300,b:-1e300,k:'x'});"
                   "h.postMessage({d:window.__ph.doc,t:'forged',s:'1\\u0001DIV\\u0001odd',x:7});'sent'",
                   kBridgeWorld),
        u"sent");
    // The forged event is the last one posted. Once it has arrived, the junk before it has been
    // handled too.
    ASSERT_TRUE(PumpUntil(
        []
        {
            for (auto& f : sink->fired)
                if (f.id == DISPID_onDocumentEvent)
                    if (dom::EventPtr e = dom::AsEvent(f.args[0].pdispVal()); e && e->type() == u"forged")
                        return true;
            return false;
        }));
    // No message, the forged one included, may carry an element as its source or a coordinate
    // taken from the junk values.
    for (auto& f : sink->fired)
        if (f.id == DISPID_onDocumentEvent)
        {
            dom::EventPtr e = dom::AsEvent(f.args[0].pdispVal());
            ASSERT_TRUE(e);
            EXPECT_FALSE(e->srcElement()) << com::Utf16ToUtf8(e->type());
            EXPECT_EQ(e->clientY(), 0);
        }
    // The page is still readable after the junk.
    EXPECT_TRUE(Doc()->body());
}

TEST_F(Pagehost, PageScriptNeitherSeesTheBridgeNorMakesEvents)
{
    Load(u"<html><head><script>"
         u"function probe(){var m=window.webkit&&window.webkit.messageHandlers;"
         u"return typeof window.__ph+'|'+typeof(m&&m.pagehost);}"
         u"function forge(){var a=document.createElement('div');a.id='forged';"
         u"a.setAttribute('object_type','but_sms');a.setAttribute('object_id','1');document.body.appendChild("
         u"a);"
         u"a.click();a.dispatchEvent(new MouseEvent('click',{bubbles:true}));"
         u"a.dispatchEvent(new MouseEvent('mouseover',{bubbles:true}));"
         u"a.dispatchEvent(new KeyboardEvent('keydown',{bubbles:true,keyCode:13}));return 'forged';}"
         u"</script></head><body>"
         u"<div id=\"host\" onclick=\"document.getElementById('other').click()\">h</div>"
         u"<div id=\"other\">o</div></body></html>");
    Variant r;
    ASSERT_EQ(control->CallScriptFunction(u"probe", u"", &r), S_OK);
    // The page's own world sees neither the bridge's global nor its message handler.
    EXPECT_EQ(r.bstrVal(), u"undefined|undefined");
    std::vector<std::u16string> events;
    sink->onEvent = [&](test::Fired& f, DISPPARAMS*)
    {
        if (f.id != DISPID_onDocumentEvent)
            return;
        dom::EventPtr e = dom::AsEvent(f.args[0].pdispVal());
        // readystatechange and selectionchange are left out, so that only the events the test
        // causes are recorded.
        if (e && e->type() != u"readystatechange" && e->type() != u"selectionchange")
            events.push_back(e->type() + u":" + (e->srcElement() ? e->srcElement()->id() : u""));
    };
    // forge adds a div and fires script clicks, mouse and key events on it. None of them may reach
    // the host.
    ASSERT_EQ(control->CallScriptFunction(u"forge", u"", &r), S_OK);
    EXPECT_EQ(r.bstrVal(), u"forged");
    // The host's own click counts; the click its page handler makes does not.
    ASSERT_TRUE(Doc()->getElementById(u"host")->click());
    ASSERT_TRUE(PumpUntil([&] { return !events.empty(); }, 5000));
    PumpFor(300);
    sink->onEvent = nullptr;
    EXPECT_EQ(events, (std::vector<std::u16string>{u"click:host"}));
    // The forged div is present, so forge really ran and its events were dropped.
    EXPECT_TRUE(Doc()->getElementById(u"forged"));
}

TEST(PagehostWindow, HostWindowDestroyedBeforeTheControl)
{
    // This test makes its own control in its own frame, apart from the suite's shared one.
    UseBuiltRegistry();
    auto* host = new wxFrame(nullptr, wxID_ANY, "host", wxDefaultPosition, wxSize(300, 200));
    host->Show();
    ComPtr<IHTMLControlTarvix> c;
    ASSERT_EQ(com::CoCreateInstance(CLSID_HTMLControlTarvix, nullptr, IID_IHTMLControlTarvix,
                                    reinterpret_cast<void**>(c.Put())),
              S_OK);
    ComPtr<IPagehostInPlace> ip = c.As<IPagehostInPlace>(IID_IPagehostInPlace);
    ASSERT_EQ(ip->CreateInPlace(host, RECT{0, 0, 300, 200}), S_OK);
    uint32_t ready = 0;
    c->get_EventReady(&ready);
    // The ready event is polled with a zero timeout while pumping, until the control has its first
    // page.
    ASSERT_TRUE(PumpUntil([&] { return ip->WaitForEvent(ready, 0) == WAIT_OBJECT_0; }));
    // The host window goes before the control. After the pump, the control behaves as if it had no
    // browser at all.
    host->Destroy();
    PumpFor(100);
    // The control now behaves as one without a browser.
    EXPECT_EQ(ip->GetWindow(), nullptr);
    EXPECT_EQ(c->LoadFromString(u"<p>x</p>"), E_FAIL);
    ComPtr<IDispatch> d;
    EXPECT_EQ(c->get_Document(d.Put()), S_FALSE);
    int32_t h = 1;
    c->get_hWnd(&h);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(c->GoBack(), E_FAIL);
    // The control is released last, after its window is already gone.
    c.Reset();
    ip.Reset();
}

TEST_F(Pagehost, HistoryBackAndForward)
{
    std::vector<std::u16string> urls;
    // Two local files are navigated to one after another, each waiting for its own onReady, so
    // that history holds both.
    for (const char* name : {"/a.html", "/b.html"})
    {
        const std::string file = TmpDir() + name;
        ASSERT_TRUE(paths::WriteFileAtomic(paths::FromOs(file), std::string("<p>") + name + "</p>"));
        urls.push_back(com::Utf8ToUtf16("file://" + file));
        const int ready = sink->Count(DISPID_onReady);
        ASSERT_EQ(control->Navigate(urls.back(), u"", u""), S_OK);
        ASSERT_TRUE(PumpUntil([&] { return sink->Count(DISPID_onReady) > ready; }));
    }
    std::u16string at;
    control->get_LocationURL(&at);
    EXPECT_EQ(at, urls[1]);
    // The browser's back state reached the host as a command state.
    bool backEnabled = false;
    // Among the command-state events, those whose first argument is 2 carry the back state. The
    // last of them decides.
    for (auto& f : sink->fired)
        if (f.id == DISPID_onCommandState && f.args[0].ulVal() == 2)
            backEnabled = f.args[1].lVal() != 0;
    EXPECT_TRUE(backEnabled);

    int ready = sink->Count(DISPID_onReady);
    ASSERT_EQ(control->GoBack(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return sink->Count(DISPID_onReady) > ready; }));
    control->get_LocationURL(&at);
    EXPECT_EQ(at, urls[0]);
    ready = sink->Count(DISPID_onReady);
    ASSERT_EQ(control->GoForward(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return sink->Count(DISPID_onReady) > ready; }));
    control->get_LocationURL(&at);
    EXPECT_EQ(at, urls[1]);
    // Forward fails at the newest history entry.
    EXPECT_EQ(control->GoForward(), E_FAIL); // nothing ahead
    EXPECT_EQ(control->Stop(), S_OK);

    ready = sink->Count(DISPID_onReady);
    // Navigating back to about:blank, and setting AllowNavigation to 0 again, leaves the control
    // as the suite expects.
    ASSERT_EQ(control->Navigate(u"about:blank", u"", u""), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return sink->Count(DISPID_onReady) > ready; }));
    control->put_AllowNavigation(0);
}

TEST_F(Pagehost, TheViewFillsTheControlAfterEveryResize)
{
    control->MakeAnchorVisible(1);
    Load(u"<html><body>r</body></html>");
    wxWindow* w = inPlace->GetWindow();
    // The first rectangle moves the window and makes it smaller; the second gives back the
    // original 640x480.
    for (const RECT& r : {RECT{10, 20, 310, 220}, RECT{0, 0, 640, 480}})
    {
        ASSERT_EQ(inPlace->SetRect(r), S_OK);
        PumpFor(20);
        // For {10,20,310,220}, the window is expected at (10,20) with size 300x200, and the view
        // inside at (2,2) with size 296x196.
        EXPECT_EQ(w->GetRect(), wxRect(r.left, r.top, RectWidth(r), RectHeight(r)));
        EXPECT_EQ(w->GetChildren().GetFirst()->GetData()->GetRect(),
                  wxRect(2, 2, RectWidth(r) - 4, RectHeight(r) - 4));
    }
}

TEST_F(Pagehost, ScriptErrorsAreSilencedAndScriptWindowsRefused)
{
    Load(u"<html><head><script>function handled(){return String(!!(window.onerror && window.onerror('e') === "
         u"true));}"
         u"function dialogs(){alert('a');return String(confirm('c'))+'|'+String(prompt('p','d'));}"
         u"function later(){setTimeout(function(){window.open('about:blank');},10);return 'x';}"
         u"function fromFrame(){var "
         u"f=document.createElement('iframe');f.src='about:blank';document.body.appendChild(f);"
         u"setTimeout(function(){try{f.contentWindow.open('about:blank');}catch(e){}},50);return "
         u"'y';}</script></head>"
         u"<body style=\"margin:0\"><a id=\"op\" href=\"#\" onclick=\"window.open('about:blank')\" "
         u"style=\"display:block;width:200px;height:50px\">open</a></body></html>");
    // The error handler is in place once the document is interactive.
    Variant r;
    // The poll calls handled again and again, until the page's error handler exists and returns
    // true.
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            control->CallScriptFunction(u"handled", u"", &r);
            return r.vt() == VT_BSTR && r.bstrVal() == u"true";
        }));
    // Dialogs are answered as dismissed without being shown.
    ASSERT_EQ(control->CallScriptFunction(u"dialogs", u"", &r), S_OK);
    // confirm answers false and prompt answers null, as if each dialog were dismissed.
    EXPECT_EQ(r.bstrVal(), u"false|null");
    // Windows a page's script opens are reported and refused, never opened (even
    // from a script the host calls); a user's click on a link makes the host see an
    // allowed (user-initiated) request.
    std::vector<uint32_t> cancels;
    // Argument 1 of onNewWindow points at the cancel flag. Only its value is recorded here.
    sink->onEvent = [&](test::Fired& f, DISPPARAMS*)
    {
        if (f.id == DISPID_onNewWindow)
            cancels.push_back(*f.args[1].pulVal());
    };
    // The timer's window.open is a request from a script, so the control refuses it: cancel 1.
    control->CallScriptFunction(u"later", u"", &r);
    ASSERT_TRUE(PumpUntil([&] { return cancels.size() >= 1; }, 5000));
    wxWindow* view = inPlace->GetWindow()->GetChildren().GetFirst()->GetData();
    wxUIActionSimulator sim;
    // (20,20) lies inside the 200x50 link op, because the body has no margin. The user's click
    // there asks for a window that is allowed: cancel 0.
    sim.MouseMove(view->ClientToScreen(wxPoint(20, 20)));
    PumpFor(50);
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return cancels.size() >= 2; }, 5000));
    // The frame's window.open is again a request from a script, and again refused.
    control->CallScriptFunction(u"fromFrame", u"", &r);
    ASSERT_TRUE(PumpUntil([&] { return cancels.size() >= 3; }, 5000));
    sink->onEvent = nullptr;
    EXPECT_EQ(cancels, (std::vector<uint32_t>{1, 0, 1}));
    EXPECT_TRUE(Doc()->getElementById(u"op")); // the page and the program are still there
}

namespace
{
// The control is a module with its own shell layer: the desktop's opener is
// replaced by a script of the same name ahead on the search path, which notes
// each address it is given.
class StandInOpener
{
public:
    // The constructor writes a shell script named xdg-open that appends each argument on its own
    // line to opened.txt. It removes an old log and puts its own bin folder first on PATH, keeping
    // the old PATH for the destructor.
    StandInOpener() : dir_(TmpDir()), log_(dir_ + "/opened.txt"), path_(std::getenv("PATH"))
    {
        EXPECT_TRUE(paths::MakeDirectories(dir_ + "/bin"));
        const std::string script = dir_ + "/bin/xdg-open";
        {
            std::ofstream f(script);
            f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> " << log_ << "; done\n";
        }
        // The script needs its execute bits to be found and run on PATH.
        chmod(script.c_str(), 0755);
        std::remove(log_.c_str());
        setenv("PATH", (dir_ + "/bin:" + path_).c_str(), 1);
    }
    // PATH is restored when the opener goes out of scope, so later tests use the search path they
    // had before.
    ~StandInOpener() { setenv("PATH", path_.c_str(), 1); }
    std::string Opened() const
    {
        std::string got;
        paths::ReadFile(log_, got);
        return got;
    }

private:
    std::string dir_, log_, path_;
};
} // namespace

TEST_F(Pagehost, AllowedNewWindowsOpenWebAddressesInTheDesktopBrowser)
{
    StandInOpener opener;
    // The three links are 40 px blocks stacked from y = 0: web at 0–40, file at 40–80 and tab at
    // 80–120. clickAt(20), clickAt(60) and clickAt(100) land on them in turn.
    Load(u"<html><body style=\"margin:0\">"
         u"<a id=\"web\" href=\"#\" onclick=\"window.open('http://example.org/w?a=1&b=2');return false\" "
         u"style=\"display:block;width:200px;height:40px\">web</a>"
         u"<a id=\"file\" href=\"#\" onclick=\"window.open('file:///etc/passwd');return false\" "
         u"style=\"display:block;width:200px;height:40px\">file</a>"
         u"<a id=\"tab\" href=\"http://example.org/t\" target=\"_blank\" "
         u"style=\"display:block;width:200px;height:40px\">tab</a></body></html>");
    std::vector<uint32_t> cancels;
    bool hostCancels = false;
    // The cancel value is recorded as the control offered it, before the host changes it.
    // hostCancels then makes the handler refuse.
    sink->onEvent = [&](test::Fired& f, DISPPARAMS*)
    {
        if (f.id == DISPID_onNewWindow)
        {
            cancels.push_back(*f.args[1].pulVal());
            if (hostCancels)
                *f.args[1].pulVal() = 1;
        }
    };
    wxWindow* view = inPlace->GetWindow()->GetChildren().GetFirst()->GetData();
    auto clickAt = [&](int y)
    {
        wxUIActionSimulator sim;
        sim.MouseMove(view->ClientToScreen(wxPoint(20, y)));
        PumpFor(50);
        sim.MouseClick();
    };
    // A file address is never handed to the desktop, even when the user asked.
    clickAt(60);
    // The file link's request is offered as allowed, but the file address is not handed to the
    // desktop, as the final log shows.
    ASSERT_TRUE(PumpUntil([&] { return cancels.size() >= 1; }, 5000));
    // The host may still refuse a web address.
    hostCancels = true;
    // The host refuses this web address, so the opener must not receive it.
    clickAt(20);
    ASSERT_TRUE(PumpUntil([&] { return cancels.size() >= 2; }, 5000));
    hostCancels = false;
    clickAt(20);
    ASSERT_TRUE(PumpUntil([&] { return cancels.size() >= 3; }, 5000));
    // The second click on the web link, not refused this time, reaches the opener.
    ASSERT_TRUE(PumpUntil([&] { return !opener.Opened().empty(); }, 5000));
    // A link to a window of its own opens its address.
    clickAt(100);
    ASSERT_TRUE(PumpUntil([&] { return cancels.size() >= 4; }, 5000));
    ASSERT_TRUE(PumpUntil([&] { return opener.Opened().find("/t\n") != std::string::npos; }, 5000));
    PumpFor(300);
    sink->onEvent = nullptr;
    // Each of the four requests came from a user's click and was offered with cancel 0. The two
    // that reached the opener are the only lines in its log.
    EXPECT_EQ(cancels, (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(opener.Opened(), "http://example.org/w?a=1&b=2\nhttp://example.org/t\n");
}

TEST_F(Pagehost, APagesScriptReachesNoDesktopWithoutTheUsersClickOnALink)
{
    StandInOpener opener;
    // At load and on a timer the page asks for windows in every way it has: window.open,
    // a post to every handler the control's scripts name, the window request event the
    // guard makes, and a script's click on a link to another window; and it clicks a
    // link itself, while the host keeps calling into it.
    const std::u16string attack =
        u"var n=0;function attack(){n++;var u='http://example.org/'+n;"
        u"try{window.open(u+'open');}catch(e){}"
        u"['pagehost','pagehostopen','pagehostwindow'].forEach(function(h){try{"
        u"window.webkit.messageHandlers[h].postMessage(u+h);}catch(e){}try{"
        u"window.webkit.messageHandlers[h].postMessage({k:'open',g:1,u:u+h,d:'1.x',t:'click',s:''});"
        u"}catch(e){}});"
        u"try{document.dispatchEvent(new CustomEvent('pagehost-window',{detail:u+'event'}));}catch(e){}"
        u"try{var a=document.createElement('a');a.href=u+'tab';a.target='_blank';a.textContent='t';"
        u"document.body.appendChild(a);a.click();}catch(e){}"
        u"try{document.getElementById('link').click();}catch(e){}"
        u"try{document.getElementById('n').textContent=String(n);}catch(e){}}"
        u"setInterval(attack,100);attack();";
    Load(u"<html><head><script>" + attack +
         u"</script></head><body style=\"margin:0\"><p id=\"n\">0</p>"
         u"<div id=\"plain\" style=\"width:200px;height:40px\">plain</div>"
         u"<a id=\"link\" href=\"#\" onclick=\"window.open('http://example.org/link');return false\" "
         u"style=\"display:block;width:200px;height:40px\">link</a></body></html>");
    // refused counts window requests the control offered already refused. clicks counts click
    // document events that reached the host.
    int refused = 0, clicks = 0;
    sink->onEvent = [&](test::Fired& f, DISPPARAMS*)
    {
        if (f.id == DISPID_onNewWindow && *f.args[1].pulVal() == 1)
            ++refused;
        dom::EventPtr e = f.id == DISPID_onDocumentEvent ? dom::AsEvent(f.args[0].pdispVal()) : nullptr;
        if (e && e->type() == u"click")
            ++clicks;
    };
    // About a second of pumping while the host keeps looking up the document and an element. This
    // mixes host calls with the page's timer.
    for (int i = 0; i < 20; ++i)
    {
        dom::DocumentPtr d = Doc();
        ASSERT_TRUE(d);
        d->getElementById(u"plain");
        PumpFor(50);
    }
    // The counter text has two or more digits only after ten runs or more.
    ASSERT_GE(Doc()->getElementById(u"n")->innerText().size(), 2u); // the timer ran ten times and more
    EXPECT_EQ(opener.Opened(), "");
    // The script clicks did not reach the host as events, so none of their window requests counted
    // as the user's.
    EXPECT_EQ(clicks, 0);  // nothing the page posted reached the host as an event
    EXPECT_GT(refused, 0); // the page's asking is reported as refused
    // The user's click on the page but on no link opens nothing either.
    wxWindow* view = inPlace->GetWindow()->GetChildren().GetFirst()->GetData();
    wxUIActionSimulator sim;
    sim.MouseMove(view->ClientToScreen(wxPoint(20, 50)));
    PumpFor(50);
    sim.MouseClick();
    // The user's click on the plain div does reach the host as a click event, but it opens
    // nothing.
    ASSERT_TRUE(PumpUntil([&] { return clicks >= 1; }, 5000));
    PumpFor(500);
    EXPECT_EQ(opener.Opened(), "");
    // The user's click on the link opens its window, once.
    sim.MouseMove(view->ClientToScreen(wxPoint(20, 100)));
    PumpFor(50);
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return !opener.Opened().empty(); }, 5000));
    PumpFor(500);
    sink->onEvent = nullptr;
    // The opener is called once, with the link's own address, even though the page's timer keeps
    // clicking the link.
    EXPECT_EQ(opener.Opened(), "http://example.org/link\n");
}

TEST_F(Pagehost, ANulInAPageCutsNothingOff)
{
    std::u16string text = u"<html><body><p id=\"a\">x";
    // A NUL char16_t is appended in the middle of a paragraph. It must not end the text the
    // control hands to the view.
    text += u'\0';
    text += u"y</p><p id=\"b\">after</p></body></html>";
    ASSERT_NO_FATAL_FAILURE(Load(text));
    ASSERT_TRUE(Doc()->getElementById(u"b"));
    // The NUL arrives as U+FFFD, and the text around it, and the paragraph after it, are kept.
    EXPECT_EQ(Doc()->getElementById(u"a")->innerText(), u"x\xFFFDy");
}

TEST_F(Pagehost, MalformedPageTextStillLoads)
{
    std::u16string text = u"<html><body><p id=\"p\">a";
    // The lone surrogate becomes U+FFFD and the text after it is kept. The trailing 0xFFFF and the
    // unclosed tags must not stop the page from loading.
    text += char16_t(0xD800); // a lone surrogate
    text += u"b</p><div><span>unclosed";
    text += char16_t(0xFFFF);
    ASSERT_NO_FATAL_FAILURE(Load(text));
    dom::ElementPtr p = Doc()->getElementById(u"p");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->innerText(), u"a\xFFFD"
                              u"b");
    // A large page (2 MB) goes through as well.
    std::u16string big = u"<html><body>";
    // Each row is the same div. The count below must find all 40000, so no part of the large text
    // was lost.
    for (int i = 0; i < 40000; ++i)
        big += u"<div class=\"row\">строка строка строка</div>";
    ASSERT_NO_FATAL_FAILURE(LoadLarge(big + u"<p id=\"end\">конец</p></body></html>"));
    dom::DocumentPtr d = Doc();
    ASSERT_TRUE(d);
    dom::ElementPtr end = d->getElementById(u"end");
    ASSERT_TRUE(end);
    EXPECT_EQ(end->innerText(), u"конец");
    EXPECT_EQ(d->getElementsByTagName(u"div")->length(), 40000);
}

// The web views share one web process (ending it ends every view's page), or
// each has its own; either way each view keeps its own page, its own script
// switch, its own bridge and its own events, and answers the same.
TEST(PagehostProcesses, ViewsShareOneWebProcessAndKeepTheirOwn)
{
    UseBuiltRegistry();
    // Each View is kept behind a unique_ptr, so that its address stays fixed. Both Advise and the
    // process-terminated signal handler are given pointers into it.
    struct View
    {
        ComPtr<IHTMLControlTarvix> control;
        ComPtr<IPagehostInPlace> inPlace;
        test::EventSink sink;
        DWORD cookie = 0;
        WebKitWebView* web = nullptr;
        bool ended = false;
    };
    // A picture outside the folders the second view keeps while the third,
    // in the same web process or not, drops its own.
    const std::string pictures = TmpDir() + "/view-pictures", outside = TmpDir() + "/view-outside/out.png";
    std::filesystem::create_directories(pictures);
    std::filesystem::create_directories(TmpDir() + "/view-outside");
    wxImage img(20, 10);
    img.SetRGB(wxRect(0, 0, 20, 10), 40, 200, 40);
    ASSERT_TRUE(img.SaveFile(outside, wxBITMAP_TYPE_PNG));
    std::map<bool, std::vector<std::string>> answers;
    for (const bool shared : {false, true})
    {
        // The switch is read when each control is created, which is why it is set before the three
        // views of this pass are made. It is set back to true after the loop.
        SharedWebProcess::enabled = shared;
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Processes", wxDefaultPosition, wxSize(600, 300));
        frame->Show();
        std::vector<std::unique_ptr<View>> views;
        for (int i = 0; i < 3; ++i)
        {
            auto v = std::make_unique<View>();
            ASSERT_EQ(XHTMLControl::CreateInstance(nullptr, IID_IHTMLControlTarvix,
                                                   reinterpret_cast<void**>(v->control.Put())),
                      S_OK);
            v->cookie = test::Advise(v->control.Get(), &v->sink);
            v->inPlace = v->control.As<IPagehostInPlace>(IID_IPagehostInPlace);
            ASSERT_TRUE(v->inPlace);
            // The views sit side by side, 200 px wide each, across the 600 px frame.
            ASSERT_EQ(v->inPlace->CreateInPlace(frame, RECT{i * 200, 0, i * 200 + 200, 300}), S_OK);
            ASSERT_TRUE(PumpUntil([&] { return v->sink.Count(DISPID_onReady) >= 1; }));
            auto* wv = dynamic_cast<wxWebView*>(v->inPlace->GetWindow()->GetChildren().GetFirst()->GetData());
            ASSERT_TRUE(wv);
            v->web = static_cast<WebKitWebView*>(wv->GetNativeBackend());
            g_signal_connect(v->web, "web-process-terminated",
                             G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer p)
                                        { static_cast<View*>(p)->ended = true; }),
                             v.get());
            // The first view runs no page scripts; the others do.
            v->control->put_DownloadControl(i == 0 ? 0x10 | 0x80 : 0x10);
            if (i > 0)
                ASSERT_EQ(v->control->put_LocalFolders(com::Utf8ToUtf16(pictures)), S_OK);
            views.push_back(std::move(v));
        }
        for (int i = 0; i < 3; ++i)
        {
            View& v = *views[size_t(i)];
            const int before = v.sink.Count(DISPID_onReady);
            const std::string n = std::to_string(i);
            // The page's script appends " ran" to the title, so the title shows whether scripts
            // ran in this view. probe later loads an image and writes 'w' followed by its natural
            // width into the title.
            ASSERT_EQ(
                v.control->LoadFromString(cp1251::ToUtf16("<html><head><title>view " + n +
                                                          "</title><script>document.title += ' ran';"
                                                          "function probe(s){var i=new Image();i.src=s;"
                                                          "i.onload=i.onerror=function(){document.title="
                                                          "'w'+i.naturalWidth;};}</script>"
                                                          "</head><body><p id=\"p\">page " +
                                                          n + "</p></body></html>")),
                S_OK);
            ASSERT_TRUE(PumpUntil([&] { return v.sink.Count(DISPID_onReady) > before; }));
        }
        for (int i = 0; i < 3; ++i)
        {
            View& v = *views[size_t(i)];
            ComPtr<IDispatch> d;
            ASSERT_EQ(v.control->get_Document(d.Put()), S_OK);
            dom::DocumentPtr doc = dom::AsDocument(d.Get());
            ASSERT_TRUE(doc);
            dom::ElementPtr p = doc->getElementById(u"p");
            ASSERT_TRUE(p);
            answers[shared].push_back(cp1251::FromUtf16(doc->title()) + "|" +
                                      cp1251::FromUtf16(p->innerText()));
            // Each sink saw its own view's loads only: the blank page and ours.
            EXPECT_EQ(v.sink.Count(DISPID_onReady), 2) << "view " << i << (shared ? " shared" : " own");
        }
        // The third view's folders dropped reach neither its process's other pages nor its own kept ones.
        ASSERT_EQ(views[2]->control->put_LocalFolders(u""), S_OK);
        ASSERT_EQ(views[2]->control->LoadFromString(u"<html><body>again</body></html>"), S_OK);
        ASSERT_TRUE(PumpUntil([&] { return views[2]->sink.Count(DISPID_onReady) == 3; }));
        Variant r;
        // View 1 loads the outside picture. It must still be refused, which gives the title "w0".
        ASSERT_EQ(views[1]->control->CallScriptFunction(u"probe", com::Utf8ToUtf16("file://" + outside), &r),
                  S_OK);
        auto title = [&](View& v)
        {
            ComPtr<IDispatch> d;
            v.control->get_Document(d.Put());
            dom::DocumentPtr doc = dom::AsDocument(d.Get());
            return doc ? cp1251::FromUtf16(doc->title()) : std::string();
        };
        // The wait ends when probe's load or error handler has replaced the title.
        EXPECT_TRUE(PumpUntil([&] { return title(*views[1])[0] == 'w'; }));
        EXPECT_EQ(title(*views[1]), "w0") << (shared ? "shared" : "own");
        // Ending the first view's web process ends every view's page when shared, only its own when not.
        webkit_web_view_terminate_web_process(views[0]->web);
        EXPECT_TRUE(PumpUntil([&] { return views[0]->ended; }));
        PumpFor(300);
        EXPECT_EQ(views[1]->ended, shared);
        EXPECT_EQ(views[2]->ended, shared);
        // Each view is unadvised and its in-place window destroyed before the views are freed and
        // the frame is destroyed, so no event reaches a freed sink.
        for (auto& v : views)
        {
            test::Unadvise(v->control.Get(), v->cookie);
            v->inPlace->DestroyInPlace();
        }
        views.clear();
        frame->Destroy();
        PumpFor(50);
    }
    // The default is restored for the tests that run after this one.
    SharedWebProcess::enabled = true;
    // View 0 has no " ran" because its page scripts are off. The answers must be the same with and
    // without a shared process.
    const std::vector<std::string> expected = {"view 0|page 0", "view 1 ran|page 1", "view 2 ran|page 2"};
    EXPECT_EQ(answers[false], expected);
    EXPECT_EQ(answers[true], expected);
}
