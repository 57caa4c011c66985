// The map's pop-up cards in the running program on the demo city: a click on
// a house opens its card, whose photo comes from a loopback web service and a
// loopback picture server; the pointer over a link, the photo box, pinning,
// dragging and closing; then the camera and address-photo dialogs.
//
// The test program lives in its own program folder (build/hintjourney) that
// links the real one's pieces, so the program finds its data beside itself.
#include <gtest/gtest.h>

#include "app/MainFrame.h"
#include "controls/MainFrameSettings.h"
#include "app/StartDlg.h"
#include "app/Tarvix2App.h"
#include "app/tests/JourneyKit.h"
#include "core/Helpers.h"
#include "mapview/AddressPhotoDlg.h"
#include "mapview/CameraDlg.h"
#include "mapview/HintManager.h"
#include "platform/base/paths.h"
#include "platform/base/cp1251.h"
#include "platform/base/process.h"
#include "platform/base/registry.h"
#include "updates/tests/LoopbackServer.h"
#include "view/ChildView.h"
#include "webapi/ApiSettings.h"
#include "webapi/tests/LoopbackService.h"

#include <sqlite3.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace journey;

namespace
{
// Houses of the demo city (map objects of type 4).
std::vector<std::string> Houses(const std::string& db3)
{
    // Reads up to 400 house GUIDs in id_address order. If the file cannot be opened or the query
    // fails to prepare, the list is empty, which the test then rejects.
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db3.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT guid FROM map_address WHERE type = 4 ORDER BY id_address LIMIT 400",
                               -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        // Finalize and close both run even after a failure; SQLite accepts null handles here, and
        // a failed open can still leave a handle to release.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// The address of the photo the address photo window's page shows.
std::string PhotoSrc(CAddressPhoto2Dlg& dlg)
{
    // Returns an empty string until the page has a document holding an element with id "photo".
    // This lets waiting steps poll it before the page has loaded.
    dom::DocumentPtr d = Doc(dlg.m_page);
    dom::ElementPtr photo = d ? d->getElementById(u"photo") : nullptr;
    std::u16string v;
    return photo && photo->getAttribute(u"src", v) ? cp1251::FromUtf16(v) : std::string();
}

// A PNG of one colour with a darker frame.
std::string Png(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    // The PNG handler is added only once, whatever the number of pictures made.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // The outer 4 pixels are drawn at half brightness, so a pixel taken from the centre of
            // a shown box still has the full colour passed in.
            const bool frame = x < 4 || y < 4 || x >= w - 4 || y >= h - 4;
            image.SetRGB(x, y, frame ? r / 2 : r, frame ? g / 2 : g, frame ? b / 2 : b);
        }
    wxMemoryOutputStream out;
    image.SaveFile(out, wxBITMAP_TYPE_PNG);
    // The string is sized from the stream first, so CopyTo fills it exactly with the encoded PNG.
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

bool Near(COLORREF c, int r, int g, int b)
{
    // Each channel may differ by up to 23, which allows for small colour changes when the picture
    // is scaled or drawn.
    return std::abs(int(GetRValue(c)) - r) < 24 && std::abs(int(GetGValue(c)) - g) < 24 &&
           std::abs(int(GetBValue(c)) - b) < 24;
}

POINT Centre(const RECT& rc)
{
    POINT p;
    p.x = (rc.left + rc.right) / 2;
    p.y = (rc.top + rc.bottom) / 2;
    return p;
}

// SendMessage handles each message before returning, so checks made right after a Click already
// see its effect.
void Click(CWnd& wnd, POINT p)
{
    wnd.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    wnd.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}
} // namespace

using HintsJourney = journey::ProgramTest;

TEST_F(HintsJourney, HouseCardWithPhotoCameraAndAddressPhotos)
{
    ASSERT_TRUE(EnterProgramFolder(Data::Built, [](const std::string& name)
                                   { return name.find("_user.dat") != std::string::npos; }));

    // The photo of every object: a red preview and a blue main picture.
    LoopbackServer pictures;
    // Colours match the later checks: a red preview for the photo box, and distinct blue and green
    // main pictures so the photo page can tell them apart.
    pictures.Set("/preview/1.png", Png(96, 72, 200, 40, 40));
    pictures.Set("/main/1.png", Png(480, 360, 40, 80, 200));
    pictures.Set("/main/2.png", Png(480, 360, 40, 160, 60));
    // The picture is 640 by 480. The camera window's later size of 660 by 525 is measured against
    // it.
    pictures.Set("/cam/1.jpg", Png(640, 480, 230, 160, 20)); // named .jpg, a PNG inside
    LoopbackServer::Route stalled{Png(64, 64, 0, 0, 0)};
    // A camera route that stalls partway through its body; it is clicked right before another
    // camera.
    stalled.stallAfter = 10;
    pictures.Set("/cam/stalled.png", stalled);
    pictures.Set("/cam/text.png", "<html>not a picture</html>");
    LoopbackService service;
    ASSERT_TRUE(service.Started());
    const std::string previewUrl = pictures.Url() + "/preview/1.png";
    const std::string main1 = pictures.Url() + "/main/1.png", main2 = pictures.Url() + "/main/2.png";
    // The service answers every photo-list request with two photos. Only /preview/1.png has a
    // route, and only its request count is checked.
    service.AnswerRecord<ns1__getPhotoInfoListByGOIDResponseType>(
        "getPhotoInfoListByGOID",
        [&](struct soap* s, ns1__getPhotoInfoListByGOIDResponseType& a)
        {
            auto photo = [&](const std::string& preview, const std::string& main)
            {
                auto* p = soap_new_ns1__PhotoInfo(s);
                p->URL = soap_new_ns1__PhotoInfoURL(s);
                p->URL->preview = soap_strdup(s, preview.c_str());
                p->URL->main = soap_strdup(s, main.c_str());
                return p;
            };
            // count and __sizelist both say 2. The list is allocated from the soap context so that
            // it lives as long as the response.
            a.count = 2;
            a.__sizelist = 2;
            a.list = static_cast<ns1__PhotoInfo**>(soap_malloc(s, 2 * sizeof(ns1__PhotoInfo*)));
            a.list[0] = photo(previewUrl, main1);
            a.list[1] = photo(pictures.Url() + "/preview/2.png", main2);
        });

    // These settings turn on additional data and point the web API at the loopback service before
    // the program starts, so the photo list comes from it.
    ASSERT_TRUE(profile::WriteInt(profile::kReceiveAdditionalData, 1));
    ASSERT_TRUE(profile::WriteText(kApiRootUrlValue, service.RootUrl()));
    shell::SetOpenerCommand("true");

    ASSERT_TRUE(StartOnDemoCity({{"start dialog shown", []
                                  {
                                      CStartDlg* dlg = CStartDlg::Active();
                                      return dlg && dlg->m_initialised && dlg->IsWindowVisible();
                                  }}}));

    MapView& map = view->m_mapView;
    CHintManager* hints = map.m_pHintManager;
    ASSERT_TRUE(hints);

    // The database is read from the program folder entered above.
    const std::vector<std::string> houses = Houses(dir + "/data/krasnobor.db3");
    ASSERT_FALSE(houses.empty());
    std::string house;
    POINT housePoint{0, 0};
    CQORHint2* card = nullptr;
    int framesBefore = 0;
    CCameraDlg* camera = nullptr;
    CAddressPhoto2Dlg* photos = nullptr;
    RECT mapRect;
    // Returns the outer window size, including frame and caption.
    auto sizeOf = [](CWnd* w)
    {
        RECT rc;
        w->GetWindowRect(&rc);
        SIZE s;
        s.cx = rc.right - rc.left;
        s.cy = rc.bottom - rc.top;
        return s;
    };
    // Compares doubled centres (the sums of edges), so there is no rounding. A difference of 1 in
    // a sum means half a pixel. It also refreshes mapRect as a side effect.
    auto centredOnMap = [&](CWnd* w)
    {
        RECT rc;
        w->GetWindowRect(&rc);
        map.GetWindowRect(&mapRect);
        return std::abs((rc.left + rc.right) - (mapRect.left + mapRect.right)) <= 1 &&
               std::abs((rc.top + rc.bottom) - (mapRect.top + mapRect.bottom)) <= 1;
    };

    Script main;
    // On timeout the main frame is closed so the run still ends.
    main.onTimeout = [&] { frame->SendMessage(WM_CLOSE); };
    main.steps = {
        {"map drawn", [&] { return map.FramesPresented() > 0; }},
        {"find a house on screen",
         [&]
         {
             RECT rc;
             map.GetClientRect(&rc);
             for (const std::string& id : houses)
             {
                 // Each house is first centred on the map. It is kept only if it lands at least
                 // 300 pixels from either side and 100 from top and bottom, and if a hit test
                 // there returns the same id, so a click there reaches that house rather than a
                 // neighbour.
                 if (!map.CenterOnObject(id))
                     continue;
                 int x = 0, y = 0;
                 std::string hit;
                 int stop = -1;
                 if (!map.m_pEngine->FindObject(id, x, y) || x < 300 || y < 100 || x > rc.right - 300 ||
                     y > rc.bottom - 100)
                     continue;
                 if (map.m_pEngine->GetObjectId(x, y, hit, stop) && hit == id)
                 {
                     house = id;
                     housePoint.x = x;
                     housePoint.y = y;
                     return true;
                 }
             }
             // The failure is recorded, but the step still returns true. Later steps see an empty
             // house or a null card and pass straight through.
             ADD_FAILURE() << "no house could be picked on the map";
             return true;
         }},
        {"click the house",
         [&]
         {
             if (house.empty())
                 return true;
             Click(map, housePoint);
             EXPECT_FALSE(hints->Hints().empty());
             if (hints->Hints().empty())
                 return true;
             card = hints->Hints().front().get();
             EXPECT_EQ(card->m_objectId, house);
             EXPECT_EQ(card->m_type, 4);
             EXPECT_TRUE(card->m_composed);
             EXPECT_FALSE(card->m_addressText.empty());
             // Saved so a later step can check that the map has presented new frames since the
             // card opened.
             framesBefore = map.FramesPresented();
             return true;
         }},
        {"photo arrived",
         [&] { return !card || (!card->m_photoImages.empty() && card->m_photoImages[0].IsOk()); }, 30000},
        {"paint", Pause(800)},
        {"card and photo on the map",
         [&]
         {
             if (!card)
                 return true;
             EXPECT_EQ(card->m_photos.size(), 2u);
             EXPECT_GT(map.FramesPresented(), framesBefore);
             const RECT box = card->m_regions[kRegionCard];
             const CBitmap& shown = map.Frame();
             // The photo box shows the red preview; the card's body is white.
             EXPECT_TRUE(Near(shown.GetPixel(Centre(card->m_regions[kRegionPhoto]).x,
                                             Centre(card->m_regions[kRegionPhoto]).y),
                              200, 40, 40));
             EXPECT_TRUE(Near(shown.GetPixel(box.left + 3, box.bottom - 8), 255, 255, 255));
             // One preview request and one service call: the card fetched its photo once.
             EXPECT_EQ(pictures.Requests("/preview/1.png"), 1);
             EXPECT_EQ(service.Count("getPhotoInfoListByGOID"), 1u);
             // The photo was stored under the object's id in Temp.
             EXPECT_TRUE(paths::Exists(paths::CommonDataDir() + "/Temp/" + house + "_0.png"));
             Screenshot("hint_house_card.png");
             return true;
         }},
        {"pointer over a link",
         [&]
         {
             if (!card)
                 return true;
             const POINT from = Centre(card->m_regions[kRegionFrom]);
             // OnMouseMove is expected to report true over the From link and false 40 pixels
             // beyond the card's lower-right corner.
             EXPECT_TRUE(hints->OnMouseMove(from));
             POINT outside;
             outside.x = card->m_regions[kRegionCard].right + 40;
             outside.y = card->m_regions[kRegionCard].bottom + 40;
             EXPECT_FALSE(hints->OnMouseMove(outside));
             return true;
         }},
        {"drag by the caption",
         [&]
         {
             if (!card)
                 return true;
             const RECT before = card->m_regions[kRegionCard];
             POINT grab;
             grab.x = before.left + 20;
             grab.y = before.top + 10;
             // Presses 20 across and 10 down inside the card, moves by +30 and -10, then releases.
             // After Render, the card region must have moved by exactly that amount.
             map.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(grab.x, grab.y));
             map.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(grab.x + 30, grab.y - 10));
             map.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(grab.x + 30, grab.y - 10));
             map.Render();
             EXPECT_EQ(card->m_regions[kRegionCard].left, before.left + 30);
             EXPECT_EQ(card->m_regions[kRegionCard].top, before.top - 10);
             return true;
         }},
        {"pin, then open the same house again",
         [&]
         {
             if (!card)
                 return true;
             // Clicking the same house again keeps one card, unpinned. It takes over the earlier
             // card's data, so the photo list stays at two and the service count stays at one.
             Click(map, Centre(card->m_regions[kRegionPin]));
             EXPECT_TRUE(card->m_pinned);
             Click(map, housePoint);
             EXPECT_EQ(hints->Hints().size(), 1u); // the same object: one card, no longer pinned
             card = hints->Hints().front().get();
             EXPECT_FALSE(card->m_pinned);
             EXPECT_TRUE(card->m_dataTransferred);
             EXPECT_EQ(card->m_photos.size(), 2u);
             EXPECT_EQ(service.Count("getPhotoInfoListByGOID"), 1u); // taken over, not asked again
             return true;
         }},
        {"the photo box opens the address's photos",
         [&]
         {
             if (!card)
                 return true;
             // The photo window is made at its first use.
             EXPECT_FALSE(view->m_addressPhotoWindow);
             Click(map, Centre(card->m_regions[kRegionPhoto]));
             photos = view->m_addressPhotoWindow.get();
             EXPECT_TRUE(photos);
             if (!photos)
                 return true;
             EXPECT_TRUE(photos->IsWindowVisible());
             // The photo window is expected to be 740 by 555 and centred on the map, starting at
             // the first main picture. Its page and caption both carry the card's address text.
             EXPECT_EQ(sizeOf(photos).cx, 740);
             EXPECT_EQ(sizeOf(photos).cy, 555);
             EXPECT_TRUE(centredOnMap(photos));
             EXPECT_EQ(photos->m_photos.size(), 2u);
             EXPECT_EQ(photos->m_photoIndex, 0);
             EXPECT_NE(photos->m_currentPage.find(main1), std::string::npos);
             EXPECT_NE(photos->m_currentPage.find(card->m_addressText), std::string::npos);
             EXPECT_NE(photos->m_caption.GetCaption().find(card->m_addressText), std::string::npos);
             return true;
         }},
        {"photo page ready",
         [&]
         {
             if (!photos)
                 return true;
             dom::DocumentPtr d = Doc(photos->m_page);
             // Waits up to 30 seconds until the page's arrows exist, before they are clicked.
             return d && bool(d->getElementById(u"right_arrow"));
         },
         30000},
        {"paint the photo", Pause(800)},
        {"step through the photos on the page",
         [&]
         {
             if (!photos)
                 return true;
             Screenshot("address_photos.png");
             dom::DocumentPtr d = Doc(photos->m_page);
             EXPECT_EQ(PhotoSrc(*photos), main1);
             // Clicking right moves from the first photo to the second.
             d->getElementById(u"right_arrow")->click();
             return true;
         }},
        {"second photo shown",
         [&]
         {
             if (!photos)
                 return true;
             // The index moves before the page call that shows the photo has
             // returned: wait for the page itself.
             return photos->m_photoIndex == 1 && PhotoSrc(*photos) == main2;
         },
         10000},
        {"left wraps round",
         [&]
         {
             if (!photos)
                 return true;
             dom::DocumentPtr d = Doc(photos->m_page);
             std::u16string v;
             EXPECT_TRUE(d->getElementById(u"photo")->getAttribute(u"src", v));
             EXPECT_EQ(cp1251::FromUtf16(v), main2);
             // With two photos, two left clicks go from the second photo to the first and then
             // wrap back to the second.
             d->getElementById(u"left_arrow")->click();
             d->getElementById(u"left_arrow")->click();
             return true;
         }},
        {"back round to the second",
         [&] { return !photos || (photos->m_photoIndex == 1 && PhotoSrc(*photos) == main2); }, 10000},
        {"photo dialog closes",
         [&]
         {
             if (!photos)
                 return true;
             Screenshot("address_photos_second.png");
             // IDCANCEL hides the photo window.
             photos->SendMessage(WM_COMMAND, IDCANCEL, 0);
             EXPECT_FALSE(photos->IsWindowVisible());
             return true;
         }},
        {"close the card",
         [&]
         {
             if (!card)
                 return true;
             // The close box removes the card. card is then cleared, so the card steps after this
             // do nothing.
             Click(map, Centre(card->m_regions[kRegionClose]));
             EXPECT_TRUE(hints->Hints().empty());
             card = nullptr;
             return true;
         }},
        {"a camera clicked on the map",
         [&]
         {
             // The camera window is expected to exist before any camera is clicked.
             camera = view->m_cameraWindow.get();
             EXPECT_TRUE(camera);
             if (!camera)
                 return true;
             // The event text has three parts joined by "###": a caption, the picture URL and the
             // page URL. Until the picture arrives, the window shows its loading control at 372 by
             // 333.
             view->EngineEventCameraClicked("Камера у вокзала###" + pictures.Url() + "/cam/1.jpg###" +
                                            "http://cams.example/station");
             EXPECT_TRUE(camera->IsWindowVisible());
             EXPECT_TRUE(camera->m_loading.IsWindowVisible());
             EXPECT_FALSE(camera->m_picture.IsWindowVisible());
             EXPECT_EQ(sizeOf(camera).cx, 372);
             EXPECT_EQ(sizeOf(camera).cy, 333);
             EXPECT_TRUE(centredOnMap(camera));
             // A click before the picture came opens nothing.
             camera->SendMessage(WM_COMMAND, IDC_CAMERA_PICTURE, 0);
             EXPECT_EQ(camera->m_openedPage, "");
             return true;
         }},
        {"camera picture shown", [&] { return !camera || camera->m_hasPicture; }, 30000},
        {"camera at the picture's size",
         [&]
         {
             if (!camera)
                 return true;
             // After the 640 by 480 picture, the window is expected to be 660 by 525, 20 wider and
             // 45 taller. The picture is kept in Temp both as camera.png and as camera.bmp.
             EXPECT_EQ(sizeOf(camera).cx, 660);
             EXPECT_EQ(sizeOf(camera).cy, 525);
             EXPECT_TRUE(centredOnMap(camera));
             EXPECT_TRUE(camera->m_picture.IsWindowVisible());
             EXPECT_FALSE(camera->m_loading.IsWindowVisible());
             EXPECT_NE(camera->m_caption.GetCaption().find("Камера у вокзала"), std::string::npos);
             EXPECT_TRUE(paths::Exists(paths::CommonDataDir() + "/Temp/camera.png"));
             EXPECT_TRUE(paths::Exists(paths::CommonDataDir() + "/Temp/camera.bmp"));
             return true;
         }},
        {"paint the camera", Pause(600)},
        {"camera screenshot and page",
         [&]
         {
             if (!camera)
                 return true;
             Screenshot("camera_dialog.png");
             camera->SendMessage(WM_COMMAND, IDC_CAMERA_PICTURE, 0);
             // m_openedPage records the page handed on by a click on the picture. Here that is the
             // third part of the event text.
             EXPECT_EQ(camera->m_openedPage, "http://cams.example/station");
             // A page that is no web address is never handed to the opener.
             camera->m_openedPage.clear();
             camera->m_pageUrl = "file:///etc/passwd";
             camera->SendMessage(WM_COMMAND, IDC_CAMERA_PICTURE, 0);
             EXPECT_EQ(camera->m_openedPage, "");
             // A stalled camera, then at once another: the later one wins.
             view->EngineEventCameraClicked("Стоит###" + pictures.Url() + "/cam/stalled.png###");
             view->EngineEventCameraClicked("Не картинка###" + pictures.Url() + "/cam/text.png###");
             return true;
         }},
        {"no picture for a page of text", [&] { return !camera || camera->m_message.IsWindowVisible(); },
         30000},
        {"message shown",
         [&]
         {
             if (!camera)
                 return true;
             EXPECT_NE(camera->m_message.GetCaption().find("Нет изображения"), std::string::npos);
             EXPECT_NE(camera->m_caption.GetCaption().find("Не картинка"), std::string::npos);
             EXPECT_FALSE(camera->m_hasPicture);
             EXPECT_FALSE(camera->m_loading.IsWindowVisible());
             // The width stays at 660, the size from the last picture shown.
             EXPECT_EQ(sizeOf(camera).cx, 660); // keeps the last picture's size
             Screenshot("camera_no_picture.png");
             // An empty camera menu choice hides the camera window.
             view->EngineEventShowMenuChoicesCamera("");
             EXPECT_FALSE(camera->IsWindowVisible());
             return true;
         }},
        journey::CloseStep(*frame),
    };
    // The steps are traced, then run, and the program exits at the end.
    TraceSteps(main);
    RunAndExit(main);
}
