/*
 * Implements the map's hint cards and the manager that holds them. Each card keeps an offset from
 * a world-space anchor, gathers address data in Init, and in Compose lays itself out through
 * LayoutHintCard. Compose then paints the layout's draw ops into a wx bitmap and converts it to
 * the engine's BGR raster. The manager keeps the cards in a list whose front is the topmost card:
 * Draw repositions all cards, paints every tail and then the cards back to front, and the mouse
 * handlers hit-test front to back. House photos come from detached worker threads that push
 * results into a shared channel and post WM_MAP_HINT_PHOTO_READY; ApplyPhotoResults hands them to
 * matching cards on the GUI thread.
 */
#include "mapview/HintManager.h"

#include "controls/MainFrameSettings.h"
#include "core/Records.h"
#include "mapview/MapView.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "webapi/ApiClient.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{
// Card strings are CP1251 bytes; they go through UTF-8 because wxString::FromUTF8 is the
// conversion used here.
wxString Wx(const std::string& cp1251Text)
{
    return wxString::FromUTF8(cp1251::ToUtf8(cp1251Text));
}

// Every card font is Arial with a 12-pixel height. Only the title font is bold and only the
// link-hover font is underlined; any other id gives the plain face.
wxFont CardFont(int font)
{
    wxFontInfo info(wxSize(0, 12));
    info.FaceName("Arial");
    if (font == kHintTitleFont)
        info.Bold();
    if (font == kHintLinkHoverFont)
        info.Underlined();
    return wxFont(info);
}

// Splits a Win32 COLORREF into the red, green and blue channels that wxColour takes.
wxColour Colour(COLORREF c)
{
    return wxColour(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Text metrics of the toolkit's fonts.
class WxHintMeasure : public IHintTextMeasure
{
public:
    // The 1x1 bitmap exists only so the memory DC has something selected and can report text
    // extents. m_bitmap is declared before m_dc, so it is built first, which this initialiser list
    // relies on.
    WxHintMeasure() : m_bitmap(1, 1), m_dc(m_bitmap) {}
    // Sets the requested card font on each call, so sizes match what Compose's Text op draws with
    // the same CardFont.
    SIZE Measure(const std::string& text, int font) const override
    {
        m_dc.SetFont(CardFont(font));
        wxCoord w = 0, h = 0;
        m_dc.GetTextExtent(Wx(text), &w, &h);
        SIZE s;
        s.cx = w;
        s.cy = h;
        return s;
    }

private:
    wxBitmap m_bitmap;
    // Mutable because Measure is const but has to change the DC's font.
    mutable wxMemoryDC m_dc;
};

// Returns an invalid wxImage on any failure: an unreadable file, more than 64 KiB of data, a
// failed decode, or a picture wider or taller than 64 pixels. Callers treat an invalid image as a
// button that is not drawn.
wxImage LoadWxPicture(const std::string& path)
{
    std::string bytes;
    wxImage image;
    // Our own small button pictures; other files are not read here.
    if (!paths::ReadFile(path, bytes) || bytes.size() > 65536)
        return image;
    // Image handlers are registered once, the first time no GIF handler is found, since the button
    // files are GIFs.
    if (wxImage::FindHandler(wxBITMAP_TYPE_GIF) == nullptr)
        wxInitAllImageHandlers();
    // wxLogNull suppresses wx's own error reporting while a bad file is loaded; failure shows only
    // as !IsOk().
    wxLogNull quiet;
    wxMemoryInputStream in(bytes.data(), bytes.size());
    image.LoadFile(in, wxBITMAP_TYPE_ANY);
    if (image.IsOk() && (image.GetWidth() > 64 || image.GetHeight() > 64))
        image = wxImage();
    return image;
}

// Half-open test: the right and bottom edges are outside, so an all-zero rectangle never contains
// any point.
bool In(const RECT& rc, POINT p)
{
    return p.x >= rc.left && p.x < rc.right && p.y >= rc.top && p.y < rc.bottom;
}

void Offset(RECT& rc, int dx, int dy)
{
    rc.left += dx;
    rc.right += dx;
    rc.top += dy;
    rc.bottom += dy;
}

// wx copies of the seven button pictures, shared by every card's Compose. The manager's m_buttons
// holds the same pictures as engine rasters for the hover overlays in DrawCard.
wxImage g_buttonWx[7];
} // namespace

// An invalid image gives a default CMapImage, which DrawCard and the button overlays treat as
// nothing to draw.
CMapImage MapImageFromWx(const wxImage& image)
{
    CMapImage out;
    if (!image.IsOk())
        return out;
    out.width = image.GetWidth();
    out.height = image.GetHeight();
    const int stride = out.Stride();
    // Rows are padded to Stride() bytes, and the padding stays zero.
    out.pixels.assign(std::size_t(stride) * std::size_t(out.height), 0);
    const unsigned char* rgb = image.GetData();
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
        {
            // wxImage data is packed RGB with no row padding, so pixel (x, y) starts at (y*width +
            // x)*3.
            const unsigned char* s = rgb + (std::size_t(y) * std::size_t(out.width) + std::size_t(x)) * 3;
            std::uint8_t* d = out.pixels.data() + std::size_t(y) * std::size_t(stride) + std::size_t(x) * 3;
            // Red and blue are swapped, so each engine pixel is stored as blue, green, red.
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    return out;
}

// ---- the card ----

CQORHint2::CQORHint2(int left, int top, int width, double wx, double wy, double wz, std::string objectId,
                     int stopId, MapView* map, CHintManager* manager, bool handPage)
    : m_left(left), m_top(top), m_width(width), m_anchor{wx, wy, wz}, m_objectId(std::move(objectId)),
      m_stopId(stopId), m_handPage(handPage), m_map(map), m_manager(manager)
{
}

// Records where the card stands relative to the anchor's current screen point; UpdatePosition
// later keeps that offset. For example, anchor at (300, 200) and card at (320, 150) gives an
// offset of (20, -50).
bool CQORHint2::Init()
{
    int ax = 0, ay = 0;
    m_map->m_pEngine->GetScreenCoords(m_anchor[0], m_anchor[1], m_anchor[2], ax, ay);
    m_offsetX = m_left - ax;
    m_offsetY = m_top - ay;
    AddressInfo info;
    // Fills info from the object id and stop id; everything the card shows is copied out of it
    // below.
    m_map->NearestStopId(m_objectId, m_stopId, info);
    m_type = info.objectType;
    m_data.type = info.objectType;
    m_data.name = info.title;
    m_data.street = info.street;
    m_data.house = info.house;
    m_data.district = info.district;
    m_data.subdistrict = info.subdistrict;
    m_data.postIndex = info.postIndex;
    m_data.streetNames = info.streetNames;
    m_data.houseNames = info.houseNames;
    m_data.levels = info.levels;
    m_data.nearestStopName = info.nearestStopName;
    m_data.nearestStopType = info.nearestStopType;
    m_nearestStopGoid = info.nearestStopGoid;
    m_addressStopId = info.stopId;
    IMapViewHost* host = m_map->m_pView;
    // Pages and the photo worker apply only to house and street cards. They are skipped when
    // AddHint already copied them from an earlier card of the same object.
    if ((m_type == kHintHouse || m_type == kHintStreet) && !m_dataTransferred)
    {
        CMainFrameSettings* s = host ? host->GetMapSettings() : nullptr;
        // A photo worker starts only for houses, and only when the map settings allow additional
        // data.
        if (m_type == kHintHouse && s && s->m_receiveAdditionalData)
            m_manager->StartPhotoWorker(m_objectId);
        // Passed to BuildHintPages: "street house" for a house, the street alone for a street.
        const std::string noFirms = m_type == kHintHouse ? info.street + " " + info.house : info.street;
        if (host)
            host->BuildHintPages(m_objectId, m_type == kHintStreet, noFirms, m_firmsPage, m_firmCount,
                                 m_networksPage, m_networkCount);
    }
    // Init always reports success; a card with no address data is still composed.
    Compose();
    return true;
}

// Rebuilds the whole card bitmap and its regions. It runs after Init, and the current pointer
// position is passed to the layout.
void CQORHint2::Compose()
{
    UpdatePosition();
    m_data.firmCount = m_firmCount;
    m_data.networkCount = m_networkCount;
    POINT pointer;
    GetCursorPos(&pointer);
    m_map->ScreenToClient(&pointer);
    // LayoutHintCard may move the card's left edge or change its width, for example to keep it
    // inside the view.
    const HintCardLayout L = LayoutHintCard(m_data, *m_manager->m_measure, m_left, m_top, m_width,
                                            m_manager->GetViewWidth(), pointer, m_pinned);
    m_left = L.left;
    m_width = L.width;
    // The anchor offset follows the layout's horizontal shift, so the next UpdatePosition does not
    // undo it.
    m_offsetX -= L.anchorShiftX;
    m_regions = L.regions;
    if (m_type == kHintHouse)
    {
        m_addressText = L.addressText;
        // The photo box is 64x64 and ends 5 pixels inside the right edge. For width 150 it spans x
        // 81 to 145 and y 26 to 90, relative to the card.
        m_photoRect.left = m_width - 69;
        m_photoRect.top = 26;
        m_photoRect.right = m_photoRect.left + 64;
        m_photoRect.bottom = m_photoRect.top + 64;
    }
    // One extra pixel in each direction leaves room for the outline drawn at half-pixel offsets.
    const int w = m_width + 1, h = L.bottom - m_top + 1;
    wxBitmap bitmap(w, h, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        if (gc)
        {
            gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
            // Draw ops are in view client coordinates, so the context is shifted to put the card's
            // top-left corner at the bitmap's origin.
            gc->Translate(-m_left, -m_top);
            const wxColour border = Colour(kHintBorder);
            for (const HintDrawOp& op : L.ops)
            {
                const double x = op.rect.left, y = op.rect.top, rw = op.rect.right - op.rect.left,
                             rh = op.rect.bottom - op.rect.top;
                switch (op.kind)
                {
                case HintDrawOp::FillWhite:
                    gc->SetPen(*wxTRANSPARENT_PEN);
                    gc->SetBrush(*wxWHITE_BRUSH);
                    gc->DrawRectangle(x, y, rw, rh);
                    break;
                case HintDrawOp::Outline:
                    gc->SetPen(wxPen(border, 1));
                    gc->SetBrush(*wxTRANSPARENT_BRUSH);
                    // The half-pixel inset centres the 1-pixel pen on whole pixels, giving a sharp
                    // border inside the rectangle.
                    gc->DrawRectangle(x + 0.5, y + 0.5, rw - 1, rh - 1);
                    break;
                case HintDrawOp::Gradient:
                    gc->SetPen(*wxTRANSPARENT_PEN);
                    gc->SetBrush(gc->CreateLinearGradientBrush(x, y, x, y + rh, wxColour(214, 214, 217),
                                                               wxColour(191, 192, 196)));
                    gc->DrawRectangle(x, y, rw, rh);
                    break;
                case HintDrawOp::Text:
                {
                    gc->SetFont(CardFont(op.font), Colour(op.colour));
                    double tw = 0, th = 0;
                    const wxString text = Wx(op.text);
                    gc->GetTextExtent(text, &tw, &th);
                    // Text is clipped to its rectangle with 2 pixels of slack above and below,
                    // then centred vertically by its measured height.
                    gc->Clip(x, y - 2, rw, rh + 4);
                    gc->DrawText(text, x, y + (rh - th) / 2);
                    gc->ResetClip();
                    break;
                }
                case HintDrawOp::Line:
                    gc->SetPen(wxPen(border, 1));
                    gc->StrokeLine(op.rect.left + 0.5, op.rect.top + 0.5, op.rect.right + 0.5,
                                   op.rect.bottom + 0.5);
                    break;
                case HintDrawOp::Separator:
                {
                    // A horizontal line with a small filled triangle at each end, 3 pixels deep,
                    // pointing inward.
                    const double l = op.rect.left, r = op.rect.right, sy = op.rect.top + 0.5;
                    gc->SetPen(wxPen(border, 1));
                    gc->StrokeLine(l, sy, r, sy);
                    gc->SetPen(*wxTRANSPARENT_PEN);
                    gc->SetBrush(wxBrush(border));
                    wxGraphicsPath p = gc->CreatePath();
                    p.MoveToPoint(l, sy - 3);
                    p.AddLineToPoint(l + 3, sy);
                    p.AddLineToPoint(l, sy + 3);
                    p.CloseSubpath();
                    p.MoveToPoint(r, sy - 3);
                    p.AddLineToPoint(r, sy + 3);
                    p.AddLineToPoint(r - 3, sy);
                    p.CloseSubpath();
                    gc->FillPath(p);
                    break;
                }
                case HintDrawOp::CloseButton:
                case HintDrawOp::PinButton:
                {
                    // Picks the button picture by the op's text, using the order of the names
                    // table in the manager's constructor. Close is 1 when "active" and 0
                    // otherwise. Pin is 4 when "active", 6 when "pinned" and 3 otherwise.
                    int index = op.kind == HintDrawOp::CloseButton ? (op.text == "active" ? 1 : 0)
                                                                   : (op.text == "active"   ? 4
                                                                      : op.text == "pinned" ? 6
                                                                                            : 3);
                    if (g_buttonWx[index].IsOk())
                        gc->DrawBitmap(wxBitmap(g_buttonWx[index]), x, y, g_buttonWx[index].GetWidth(),
                                       g_buttonWx[index].GetHeight());
                    break;
                }
                case HintDrawOp::Photo:
                    break; // drawn by ShowPhoto
                }
            }
        }
    }
    // The bitmap is kept as an image so ShowPhoto can paint photos into it later without laying
    // the card out again.
    m_card = bitmap.ConvertToImage();
    m_composed = true;
    // A card that already holds photos, such as one copied in AddHint, paints its current photo at
    // once. ShowPhoto also refreshes the engine raster.
    if (!m_photoImages.empty())
        ShowPhoto(0);
    else
        RefreshPixels();
    // Only cards created to hand a page to the host tell it the card is ready.
    if (m_handPage && m_map->m_pView)
        m_map->m_pView->PostHintPageReady();
}

void CQORHint2::RefreshPixels()
{
    m_pixels = MapImageFromWx(m_card);
}

// Moves the shown photo by step, wrapping once around the slots. With 3 slots, +1 from 2 gives 0
// and -1 from 0 gives 2. Without slots or a composed card, or on a non-house card, it only
// refreshes the raster.
void CQORHint2::ShowPhoto(int step)
{
    const int slots = int(m_photoImages.size());
    if (slots == 0 || !m_card.IsOk() || m_type != kHintHouse)
    {
        RefreshPixels();
        return;
    }
    m_shownPhoto += step;
    if (m_shownPhoto < 0)
        m_shownPhoto = slots - 1;
    if (m_shownPhoto >= slots)
        m_shownPhoto = 0;
    const RECT& r = m_photoRect;
    // White box one pixel larger, then the picture scaled into it.
    for (int y = r.top - 1; y < r.bottom; ++y)
        for (int x = r.left - 1; x < r.right; ++x)
            if (x >= 0 && y >= 0 && x < m_card.GetWidth() && y < m_card.GetHeight())
                m_card.SetRGB(x, y, 255, 255, 255);
    const wxImage& photo = m_photoImages[std::size_t(m_shownPhoto)];
    // An empty slot leaves the white box showing.
    if (photo.IsOk())
    {
        const wxImage scaled = photo.Scale(r.right - r.left, r.bottom - r.top, wxIMAGE_QUALITY_HIGH);
        m_card.Paste(scaled, r.left, r.top);
    }
    RefreshPixels();
}

// Only the first slot is filled, from the worker's downloaded file; the other slots stay empty
// here. A missing, unreadable or undecodable file leaves every slot empty.
void CQORHint2::SetPhotos(std::vector<HintPhotoUrls> photos, const std::string& firstPhotoFile)
{
    m_photos = std::move(photos);
    m_photoImages.assign(m_photos.size(), wxImage());
    std::string bytes;
    wxImage image;
    if (!m_photoImages.empty() && !firstPhotoFile.empty() && paths::ReadFile(firstPhotoFile, bytes) &&
        DecodeHintPhoto(bytes, image))
        m_photoImages[0] = image;
    m_shownPhoto = 0;
    ShowPhoto(0);
}

// Moves the card and every region that is not empty; empty regions stay all-zero so In never
// matches them.
void CQORHint2::Shift(int dx, int dy)
{
    m_left += dx;
    m_top += dy;
    for (RECT& rc : m_regions)
        if (rc.right > rc.left && rc.bottom > rc.top)
            Offset(rc, dx, dy);
}

// The card follows its anchor: its place is the anchor's screen point plus the stored offset, and
// it moves only when that differs.
void CQORHint2::UpdatePosition()
{
    int ax = 0, ay = 0;
    m_map->m_pEngine->GetScreenCoords(m_anchor[0], m_anchor[1], m_anchor[2], ax, ay);
    const int nx = ax + m_offsetX, ny = ay + m_offsetY;
    if (nx != m_left || ny != m_top)
        Shift(nx - m_left, ny - m_top);
}

// keepOffset true moves the card without changing the offset, so the next UpdatePosition returns
// it to its anchored place. false, as in dragging, changes the offset so the card stays where it
// was moved.
void CQORHint2::Move(int dx, int dy, bool keepOffset)
{
    Shift(dx, dy);
    if (!keepOffset)
    {
        m_offsetX += dx;
        m_offsetY += dy;
    }
}

void CQORHint2::DrawHintTail()
{
    int ax = 0, ay = 0;
    m_map->m_pEngine->GetScreenCoords(m_anchor[0], m_anchor[1], m_anchor[2], ax, ay);
    POINT a;
    a.x = ax;
    a.y = ay;
    // The tail's triangles run from the anchor's screen point to the card rectangle. Draw paints
    // every tail before any card, so cards cover the tails.
    for (const auto& t : HintTailTriangles(a, m_regions[kRegionCard]))
        m_map->m_pEngine->DrawGradientTriangle(t[0].x, t[0].y, t[1].x, t[1].y, t[2].x, t[2].y);
}

void CQORHint2::DrawCard()
{
    UpdatePosition();
    if (m_pixels.IsEmpty())
        return;
    Engine* engine = m_map->m_pEngine;
    POINT pointer;
    GetCursorPos(&pointer);
    m_map->ScreenToClient(&pointer);
    const RECT box = m_regions[kRegionCard];
    // HintVisible gives the part of the card raster that falls inside the view; a card wholly
    // outside draws nothing.
    const HintVisiblePart v = HintVisible(box.left, box.top, m_pixels.width, m_pixels.height);
    if (v.Empty())
        return;
    if (v.srcX == 0 && v.srcY == 0 && v.width == m_pixels.width && v.height == m_pixels.height)
        engine->DrawRaster(box.left, box.top, m_pixels.width, m_pixels.height, m_pixels.pixels.data());
    else
    {
        // A partly visible card is copied row by row into a smaller raster that starts at the
        // visible part's source offset.
        CMapImage part;
        part.width = v.width;
        part.height = v.height;
        part.pixels.assign(std::size_t(part.Stride()) * std::size_t(v.height), 0);
        for (int y = 0; y < v.height; ++y)
            std::memcpy(part.pixels.data() + std::size_t(y) * std::size_t(part.Stride()),
                        m_pixels.pixels.data() + std::size_t(y + v.srcY) * std::size_t(m_pixels.Stride()) +
                            std::size_t(v.srcX) * 3,
                        std::size_t(v.width) * 3);
        engine->DrawRaster(v.x, v.y, part.width, part.height, part.pixels.data());
    }
    const RECT& pin = m_regions[kRegionPin];
    // The pin picture is always drawn over the card, so it follows hover and pinned state without
    // composing again. Hovered is 4, pinned is 6, otherwise 3.
    const int pinIndex = In(pin, pointer) ? 4 : (m_pinned ? 6 : 3);
    CMapImage& pinImage = m_manager->m_buttons[pinIndex];
    // The pin is drawn 34 pixels left of the card's right edge, and the close button 17 pixels
    // left of it, both 3 pixels below the top.
    if (!pinImage.IsEmpty() && pin.left >= 0 && pin.top >= 0)
        engine->DrawRaster(box.right - 34, box.top + 3, pinImage.width, pinImage.height,
                           pinImage.pixels.data());
    CMapImage& closeImage = m_manager->m_buttons[1];
    // The close button's active picture is drawn only while the pointer is over it; otherwise the
    // composed picture shows.
    if (In(m_regions[kRegionClose], pointer) && !closeImage.IsEmpty())
        engine->DrawRaster(box.right - 17, box.top + 3, closeImage.width, closeImage.height,
                           closeImage.pixels.data());
}

// ---- the manager ----

CHintManager::CHintManager(MapView* map, const std::string& imageFolder)
    : m_measure(std::make_unique<WxHintMeasure>()), m_map(map),
      m_channel(std::make_shared<HintPhotoChannel>())
{
    // Order matters: the button indices in Compose and DrawCard refer to these positions.
    const char* names[7] = {"close-normal.gif", "close-active.gif", "close-checked.gif", "pin-normal.gif",
                            "pin-active.gif",   "pin-checked.gif",  "pin-pinned.gif"};
    for (int i = 0; i < 7; ++i)
    {
        g_buttonWx[i] = LoadWxPicture(imageFolder + names[i]);
        m_buttons[i] = MapImageFromWx(g_buttonWx[i]);
    }
    // The download captures the shared stop flag by value. Workers that outlive the manager still
    // see it set by the destructor and end their downloads.
    m_photoSource.download = [stop = m_photoStop](const std::string& url)
    { return DownloadHintUrl(url, kHintPhotoCap, 10000, kPictureDeadlineMs, stop.get()); };
}

// Tells running downloads to end; detached workers keep their own shared state alive until they
// finish.
CHintManager::~CHintManager()
{
    *m_photoStop = true;
}

namespace
{
// The one web-service client of the photo workers, used by one at a time.
struct HintApiClient
{
    std::mutex lock;
    std::unique_ptr<CApiClient> client;
    bool connected = false;
};
} // namespace

// Each call makes a new client. Workers already running keep the previous one through their copy
// of the source.
void CHintManager::ResetApiClient(int cityId, const std::string& datasetName)
{
    auto api = std::make_shared<HintApiClient>();
    api->client = std::make_unique<CApiClient>(cityId, datasetName);
    // The first worker connects, so opening a database never waits for the network.
    m_photoSource.photoList = [api](const std::string& objectId)
    {
        std::vector<HintPhotoUrls> photos;
        std::lock_guard<std::mutex> lock(api->lock);
        if (!api->connected)
        {
            api->client->Connect();
            api->connected = true;
        }
        std::vector<PhotoUrls> list;
        // A failed lookup returns an empty list, which the worker reports as no photos.
        if (api->client->GetPhotoInfoListByGOID(objectId, &list))
            photos.assign(list.begin(), list.end());
        return photos;
    };
}

// The source is copied so a later ResetApiClient does not change what this worker uses. Nothing
// starts before ResetApiClient has set a photo list.
void CHintManager::StartPhotoWorker(const std::string& objectId)
{
    const HintPhotoSource source = m_photoSource;
    if (!source.photoList)
        return;
    if (m_photoWorkers->load() >= kMaxPhotoWorkers)
        return; // the hint shows no photo rather than another worker waiting on the network
    std::shared_ptr<HintPhotoChannel> channel = m_channel;
    const HWND notify = m_map->GetSafeHwnd();
    const std::string temp = paths::CommonDataDir() + "/Temp";
    std::shared_ptr<std::atomic<int>> running = m_photoWorkers;
    // The count rises before the thread starts, and Leave lowers it on every exit, including an
    // empty result or an exception.
    ++*running;
    std::thread(
        [source, channel, notify, temp, objectId, running]
        {
            struct Leave
            {
                std::atomic<int>& count;
                ~Leave() { --count; }
            } leave{*running};
            try
            {
                HintPhotoResult r = RunHintPhotoWorker(
                    source, objectId, temp,
                    [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
                if (r.photos.empty())
                    return;
                // The result goes through the channel by value, and only a notification is posted
                // to the map window. Cards are changed only on the GUI thread, by
                // ApplyPhotoResults.
                channel->Push(std::move(r));
                ::PostMessage(notify, WM_MAP_HINT_PHOTO_READY);
            }
            catch (...)
            {
            }
        })
        .detach();
}

// A result is given to every card with its object id. Results for cards already closed are
// dropped, because Take empties the channel.
bool CHintManager::ApplyPhotoResults()
{
    bool changed = false;
    for (HintPhotoResult& r : m_channel->Take())
        for (auto& h : m_hints)
            if (h->m_objectId == r.objectId)
            {
                h->SetPhotos(r.photos, r.firstFile);
                changed = true;
            }
    return changed;
}

int CHintManager::GetViewWidth() const
{
    RECT rc;
    m_map->GetClientRect(&rc);
    return rc.right - rc.left;
}

// Ids are wrapped in braces when they lack a leading one: "abc" becomes "{abc}" and an empty id
// becomes "{}".
void CHintManager::AddHint(float wx, float wy, float wz, int x, int y, int clientWidth, int clientHeight,
                           std::string objectId, int stopId, bool handPage, int type)
{
    if (objectId.empty() || objectId[0] != '{')
        objectId = "{" + objectId + "}";
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    CQORHint2* match = nullptr;
    // The last card with the same object id is the match; its pages and photos carry over, so they
    // are not fetched again.
    for (auto& h : m_hints)
        if (h->m_objectId == objectId)
            match = h.get();
    const POINT at = HintPlacement(x, y, clientWidth, clientHeight, type, m_defaultWidth);
    auto hint = std::make_unique<CQORHint2>(at.x, at.y, m_defaultWidth, wx, wy, wz, objectId, stopId, m_map,
                                            this, handPage);
    if (match)
    {
        hint->m_firmsPage = match->m_firmsPage;
        hint->m_firmCount = match->m_firmCount;
        hint->m_networksPage = match->m_networksPage;
        hint->m_networkCount = match->m_networkCount;
        hint->m_photos = match->m_photos;
        hint->m_photoImages = match->m_photoImages;
        hint->m_dataTransferred = true;
    }
    // The new card goes at the front, which is the top. Of the old cards only pinned ones survive,
    // and the match is dropped even when pinned, since the new card replaces it.
    std::list<std::unique_ptr<CQORHint2>> rebuilt;
    CQORHint2* created = hint.get();
    rebuilt.push_back(std::move(hint));
    for (auto& h : m_hints)
        if (h->m_pinned && h.get() != match)
            rebuilt.push_back(std::move(h));
    // A drag pointer that would dangle after the rebuild is cleared.
    if (m_dragHint &&
        std::none_of(rebuilt.begin(), rebuilt.end(), [&](auto& h) { return h.get() == m_dragHint; }))
    {
        m_dragHint = nullptr;
        m_dragging = false;
    }
    m_hints = std::move(rebuilt);
    // Init runs after the list is replaced, so a photo worker result or a host callback finds the
    // new card.
    created->Init();
    IMapViewHost* host = m_map->m_pView;
    if (!host)
        return;
    // A stop card opens the stop in the host. A hand-page card with no stop id gives the host its
    // firms page.
    if (IsHintStop(type))
    {
        host->ShowHintStop(created->m_addressStopId, std::string(), created->m_data.name);
    }
    else if (handPage && stopId <= 0)
        host->SetHintPage(created->m_firmsPage, created->m_firmCount);
}

void CHintManager::Clear()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_hints.clear();
    m_dragHint = nullptr;
    m_dragging = false;
}

// Pinned cards and cards that are not stops stay; the drag pointer is cleared with a card it
// points to.
void CHintManager::CloseStopHints()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (auto it = m_hints.begin(); it != m_hints.end();)
    {
        if (!IsHintStop((*it)->m_type) || (*it)->m_pinned)
        {
            ++it;
            continue;
        }
        if (m_dragHint == it->get())
        {
            m_dragHint = nullptr;
            m_dragging = false;
        }
        it = m_hints.erase(it);
    }
}

// Three passes, back to front. Every position is updated first so tails and cards agree, then all
// tails, then the cards, so the front card is drawn last and on top.
void CHintManager::Draw()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (auto it = m_hints.rbegin(); it != m_hints.rend(); ++it)
        (*it)->UpdatePosition();
    for (auto it = m_hints.rbegin(); it != m_hints.rend(); ++it)
        (*it)->DrawHintTail();
    for (auto it = m_hints.rbegin(); it != m_hints.rend(); ++it)
        (*it)->DrawCard();
}

// Moves cards without changing their offsets.
void CHintManager::MoveAll(int dx, int dy)
{
    for (auto& h : m_hints)
        h->Move(dx, dy, true);
}

// Tests cards front to back. The clicked card is moved to the front, and a drag starts only on its
// caption outside the close and pin buttons.
bool CHintManager::OnLButtonDown(POINT pt)
{
    for (auto it = m_hints.begin(); it != m_hints.end(); ++it)
    {
        if (!In((*it)->m_regions[kRegionCard], pt))
            continue;
        // splice moves the node without invalidating the card pointer, so m_dragHint stays valid.
        m_hints.splice(m_hints.begin(), m_hints, it);
        CQORHint2* h = m_hints.front().get();
        if (In(h->m_regions[kRegionCaption], pt) && !In(h->m_regions[kRegionClose], pt) &&
            !In(h->m_regions[kRegionPin], pt))
        {
            m_lastX = pt.x;
            m_lastY = pt.y;
            m_dragging = true;
            m_dragHint = h;
        }
        return true;
    }
    // A click beside every card ends any drag.
    m_dragging = false;
    return false;
}

bool CHintManager::OnMouseMove(POINT pt)
{
    if (m_dragging && m_dragHint)
    {
        // Drag moves change the card's offset, so it stays where it is dropped while the map
        // moves.
        m_dragHint->Move(pt.x - m_lastX, pt.y - m_lastY, false);
        m_lastX = pt.x;
        m_lastY = pt.y;
        return true;
    }
    for (auto& h : m_hints)
    {
        if (!In(h->m_regions[kRegionCard], pt))
            continue;
        bool link = false;
        // Over any link region the cursor becomes kind 1, elsewhere on a card kind 0; the
        // front-most card under the pointer decides.
        for (int r :
             {kRegionFirms, kRegionNetworks, kRegionFrom, kRegionTo, kRegionNearestStop, kRegionShowRoutes})
            link = link || In(h->m_regions[std::size_t(r)], pt);
        m_map->SetCursorKind(link ? 1 : 0);
        return true;
    }
    return false;
}

// Regions are tested in a fixed order: links, route ends, nearest stop, routes, close, pin, photo,
// then the card itself. A card that does not contain the point falls through to the next one.
bool CHintManager::OnLButtonUp(POINT pt)
{
    IMapViewHost* host = m_map->m_pView;
    for (auto it = m_hints.begin(); it != m_hints.end(); ++it)
    {
        CQORHint2* h = it->get();
        auto in = [&](int r) { return In(h->m_regions[std::size_t(r)], pt); };
        if (in(kRegionFirms) || in(kRegionNetworks))
        {
            // The card is read first: switching the panel's mode may close cards.
            const bool networks = !in(kRegionFirms);
            const std::string page = networks ? h->m_networksPage : h->m_firmsPage;
            const int count = networks ? h->m_networkCount : h->m_firmCount;
            m_map->ShowViewPanel(networks ? 1 : 0);
            if (host)
            {
                host->ToggleInfoPanel(true);
                host->ShowHintListPage(page, count, networks);
            }
            return true;
        }
        if (in(kRegionFrom) || in(kRegionTo))
        {
            // Everything needed is copied before erase destroys the card. The text prefers the
            // first alternative street and house names.
            const bool toHere = in(kRegionTo);
            const std::string id = h->m_objectId;
            const std::string text =
                (h->m_data.streetNames.empty() ? h->m_data.street : h->m_data.streetNames[0]) + " " +
                (h->m_data.houseNames.empty() ? h->m_data.house : h->m_data.houseNames[0]);
            if (m_dragHint == h)
            {
                m_dragHint = nullptr;
                m_dragging = false;
            }
            m_hints.erase(it);
            m_map->ActivateRouteTool();
            m_map->PressToolbarButton(3);
            if (host)
                host->RouteFromHint(toHere, id, text);
            // Only a route starting at the card sets the engine caption and renders again.
            if (!toHere)
            {
                std::vector<std::string> captions = {text, ""};
                m_map->m_pEngine->SetCaptionMT(captions);
                m_map->Render();
            }
            return true;
        }
        if (in(kRegionNearestStop))
        {
            const std::string goid = h->m_nearestStopGoid, name = h->m_data.nearestStopName;
            if (host)
                host->ShowHintStop(-1, goid, name);
            m_map->ShowObjectHint(goid, false);
            return true;
        }
        if (in(kRegionShowRoutes))
        {
            if (host)
                host->ShowHintStop(h->m_addressStopId, std::string(), h->m_data.name);
            return true;
        }
        if (in(kRegionClose))
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            if (m_dragHint == h)
            {
                m_dragHint = nullptr;
                m_dragging = false;
            }
            m_hints.erase(it);
            return true;
        }
        // Pinning ends a drag, and the pinned state shows through DrawCard's overlay.
        if (in(kRegionPin))
        {
            m_dragging = false;
            h->m_pinned = !h->m_pinned;
            return true;
        }
        if (in(kRegionPhoto))
        {
            if (!h->m_photos.empty() && host)
                host->ShowAddressPhotos(h->m_addressText, h->m_photos);
            return true;
        }
        // A click elsewhere on a card ends any drag and is consumed.
        if (in(kRegionCard))
        {
            m_dragging = false;
            m_dragHint = nullptr;
            return true;
        }
    }
    return false;
}

namespace
{
// Reads two bytes as a big-endian unsigned value.
unsigned Be16(const std::string& b, std::size_t at)
{
    return unsigned(std::uint8_t(b[at])) << 8 | std::uint8_t(b[at + 1]);
}

// Size from the header, before anything is decoded (a small file may claim a
// huge picture).
bool HeaderSize(const std::string& b, bool png, unsigned& w, unsigned& h)
{
    if (png)
    {
        if (b.size() < 24 || b.compare(12, 4, "IHDR") != 0)
            return false;
        // PNG stores width and height as big-endian 32-bit values right after the IHDR tag, at
        // offsets 16 and 20.
        w = Be16(b, 16) << 16 | Be16(b, 18);
        h = Be16(b, 20) << 16 | Be16(b, 22);
        return true;
    }
    // Walks JPEG segments from just after the start marker. Each segment's length counts its own
    // two length bytes, so a segment at 2 with length 16 leads to the next marker at 20. at + 9 <
    // size keeps the frame fields in range.
    for (std::size_t at = 2; at + 9 < b.size();)
    {
        if (std::uint8_t(b[at]) != 0xFF)
            return false;
        const unsigned marker = std::uint8_t(b[at + 1]);
        // A 0xFF fill byte before a marker is skipped.
        if (marker == 0xFF)
        {
            ++at;
            continue;
        }
        const unsigned length = Be16(b, at + 2);
        // Start-of-frame markers are C0 to CF except C4, C8 and CC. A frame stores precision, then
        // height, then width, so height is at +5 and width at +7.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
        {
            h = Be16(b, at + 5);
            w = Be16(b, at + 7);
            return true;
        }
        // A length below 2 would not move past the segment, so the walk stops.
        if (length < 2)
            return false;
        at += 2 + length;
    }
    return false;
}
} // namespace

bool DecodeHintPhoto(const std::string& bytes, wxImage& out)
{
    wxBitmapType type;
    bool png = false;
    if (bytes.size() > 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0)
        type = wxBITMAP_TYPE_JPEG;
    else if (bytes.size() > 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1A\n", 8) == 0)
    {
        type = wxBITMAP_TYPE_PNG;
        png = true;
    }
    else
        return false;
    unsigned w = 0, h = 0;
    // The size is checked from the header before decoding, so a small file that claims a huge
    // picture is rejected without allocating it.
    if (!HeaderSize(bytes, png, w, h) || w == 0 || h == 0 || w > 4096 || h > 4096)
        return false;
    if (wxImage::FindHandler(type) == nullptr)
        wxInitAllImageHandlers();
    wxLogNull quiet;
    wxMemoryInputStream in(bytes.data(), bytes.size());
    wxImage image;
    if (!image.LoadFile(in, type) || !image.IsOk())
        return false;
    // Checked again after decoding, since the decoded size may differ from the header's claim.
    if (image.GetWidth() > 4096 || image.GetHeight() > 4096)
        return false;
    out = image;
    return true;
}
