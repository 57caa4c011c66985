/*
 * Displays a picture in a window: picture::Decode turns file or buffer bytes into frames, which
 * are converted to wxImage. A single frame is placed on the picture's screen and kept as a still;
 * several frames are kept with their offsets, delays and disposal modes. PrepareDC creates
 * m_picture, the memory bitmap that WM_PAINT copies to the window. StartAnimation draws the still
 * once or begins the frame timer, and each tick disposes the current frame, advances and draws the
 * next. A slide show keeps a copy of the banner list and a 10-second timer that loads the next
 * banner; every load starts with UnLoad.
 */
#include "controls/PictureEx.h"

#include "platform/base/paths.h"
#include "platform/ui/picture.h"

#include <sys/stat.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <algorithm>

namespace
{
// Two separate timers, so the slide show and a GIF's frame animation can run at the same time.
constexpr uintptr_t kSlideTimer = 1, kFrameTimer = 2;
// No banner or photo comes near this; a larger file is not read at all.
constexpr long long kMaxFileBytes = 64LL * 1024 * 1024;

// One block of a GIF after the header: where it starts and ends.
struct Block
{
    char kind = 0; // '!' extension, ',' image, ';' trailer
    unsigned char label = 0;
    size_t begin = 0, end = 0;
};

// Skips data sub-blocks from `at`; npos when they run past the end.
size_t SkipSubBlocks(const std::string& b, size_t at)
{
    // Each sub-block is a length byte followed by that many bytes, and a zero length ends the run;
    // for 03 a b c 00 starting at `at`, the result is at + 5, just past the terminator.
    while (at < b.size())
    {
        size_t len = static_cast<unsigned char>(b[at]);
        ++at;
        if (len == 0)
            return at;
        // The length is compared with what remains, so a position past the end is never formed.
        if (len > b.size() - at)
            return std::string::npos;
        at += len;
    }
    return std::string::npos;
}

size_t HeaderEnd(const std::string& b)
{
    // 13 bytes are the GIF signature plus the logical screen descriptor; if bit 0x80 of byte 10 is
    // set, a global colour table of 3 x 2^(n+1) bytes follows. For example, packed 0xF7 gives 768
    // bytes, so blocks start at 781.
    if (b.size() < 13)
        return std::string::npos;
    unsigned char packed = static_cast<unsigned char>(b[10]);
    size_t table = (packed & 0x80) ? 3u << ((packed & 7) + 1) : 0;
    if (table > b.size() - 13)
        return std::string::npos;
    return 13 + table;
}

std::vector<Block> WalkGif(const std::string& b)
{
    std::vector<Block> blocks;
    size_t at = HeaderEnd(b);
    // The walk stops at the first unknown, truncated or malformed block and returns the blocks
    // read until then.
    while (at != std::string::npos && at < b.size())
    {
        Block blk;
        blk.kind = b[at];
        blk.begin = at;
        if (blk.kind == '!')
        {
            if (b.size() - at < 3)
                break;
            blk.label = static_cast<unsigned char>(b[at + 1]);
            // Only the four extension labels GIF defines are accepted.
            if (blk.label != 0xF9 && blk.label != 0xFE && blk.label != 0xFF && blk.label != 0x01)
                break;
            size_t end = SkipSubBlocks(b, at + 2);
            if (end == std::string::npos)
                break;
            blk.end = end;
        }
        else if (blk.kind == ',')
        {
            // An image descriptor is 10 bytes; at least one more byte is needed for the LZW code
            // size.
            if (b.size() - at < 11)
                break;
            unsigned char packed = static_cast<unsigned char>(b[at + 9]);
            // The local colour table follows the same size rule as the global one.
            size_t local = (packed & 0x80) ? 3u << ((packed & 7) + 1) : 0;
            size_t data = at + 10 + local;
            if (data >= b.size() || local > b.size() - at - 10)
                break;
            size_t end = SkipSubBlocks(b, data + 1); // LZW minimum code size first
            if (end == std::string::npos)
                break;
            blk.end = end;
        }
        else if (blk.kind == ';')
        {
            // The trailer is recorded and ends the walk, even if bytes follow it.
            blk.end = at + 1;
            blocks.push_back(blk);
            break;
        }
        else
            break;
        blocks.push_back(blk);
        at = blk.end;
    }
    return blocks;
}

// A decoded frame as a picture with its transparency; the RGBA bytes are
// released as they are copied, so a frame is never held twice for long.
std::shared_ptr<wxImage> ToWx(picture::Frame& f)
{
    // wxImage keeps RGB and alpha in separate planes, so each RGBA pixel is split across both; a
    // null result tells the caller the image could not be made.
    auto img = std::make_shared<wxImage>(f.width, f.height, false);
    if (!img->IsOk())
        return nullptr;
    img->InitAlpha();
    unsigned char* rgb = img->GetData();
    unsigned char* alpha = img->GetAlpha();
    const size_t n = size_t(f.width) * size_t(f.height);
    for (size_t i = 0; i < n; ++i)
    {
        rgb[i * 3] = f.rgba[i * 4];
        rgb[i * 3 + 1] = f.rgba[i * 4 + 1];
        rgb[i * 3 + 2] = f.rgba[i * 4 + 2];
        alpha[i] = f.rgba[i * 4 + 3];
    }
    // Swapping with an empty vector frees the capacity too, which clear alone would not.
    std::vector<uint8_t>().swap(f.rgba);
    return img;
}

// A single GIF frame placed on its screen, the rest transparent.
void PlaceOnScreen(picture::Picture& pic)
{
    picture::Frame& f = pic.frames.front();
    // A frame already covering the whole screen at (0,0) is used as it is.
    if (f.x == 0 && f.y == 0 && f.width == pic.width && f.height == pic.height)
        return;
    picture::Frame screen;
    screen.width = pic.width;
    screen.height = pic.height;
    screen.rgba.assign(size_t(pic.width) * size_t(pic.height) * 4, 0);
    // Rows are copied onto a fully transparent screen, clipped at the bottom and right. With a
    // 100x50 screen and a 40x30 frame at (80,10), each row copies w = 20 pixels, into rows 10 to
    // 39.
    for (int y = 0; y < f.height && f.y + y < pic.height; ++y)
    {
        const int w = std::min(f.width, pic.width - f.x);
        if (w > 0)
            std::copy_n(f.rgba.begin() + ptrdiff_t(size_t(y) * size_t(f.width) * 4), size_t(w) * 4,
                        screen.rgba.begin() +
                            ptrdiff_t((size_t(f.y + y) * size_t(pic.width) + size_t(f.x)) * 4));
    }
    f = std::move(screen);
}
} // namespace

CPictureEx::CPictureEx() = default;

CPictureEx::~CPictureEx()
{
    if (m_hWnd)
        DestroyWindow();
}

BOOL CPictureEx::Create(const RECT& rc, CWnd* parent, UINT id, DWORD style)
{
    return CWnd::Create("", style, rc, parent, id);
}

int CPictureEx::FrameDelayMs(int delay)
{
    // Delays are in hundredths of a second; anything below 5, including -1 and 0, plays at 100 ms.
    // For example, 8 gives 80 ms and 2 gives 100 ms.
    return delay < 5 ? 100 : delay * 10;
}

int CPictureEx::CountGifFrames(const std::string& bytes)
{
    // Only bytes starting with "GIF" are walked; frames are counted as image descriptors.
    if (bytes.size() < 3 || bytes.compare(0, 3, "GIF") != 0)
        return 0;
    int n = 0;
    for (const Block& b : WalkGif(bytes))
        n += b.kind == ',';
    return n;
}

BOOL CPictureEx::Load(const std::string& path)
{
    struct stat st;
    // A missing path, a non-regular file or one over the size limit unloads any current picture
    // before failing.
    if (::stat(paths::ToOs(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes)
    {
        UnLoad();
        return FALSE;
    }
    std::string bytes;
    if (!paths::ReadFile(path, bytes))
        return FALSE;
    return LoadBytes(bytes);
}

BOOL CPictureEx::LoadFromBuffer(const std::string& bytes)
{
    return LoadBytes(bytes);
}

void CPictureEx::Stop()
{
    m_playing = false;
    if (m_hWnd)
        KillTimer(kFrameTimer);
}

void CPictureEx::UnLoad()
{
    // Stopping first kills the frame timer, so no tick can reach frames that are being cleared.
    Stop();
    m_still.reset();
    m_frames.clear();
    m_currentFrame = 0;
    m_picture.DeleteObject();
    m_saved.DeleteObject();
    m_isGif = false;
    m_ready = false;
    m_size = SIZE();
    m_background = 0xFFFFFF;
}

BOOL CPictureEx::LoadBytes(const std::string& bytes)
{
    UnLoad();
    picture::Picture pic;
    std::string error;
    if (!picture::Decode(bytes, pic, error))
        return FALSE;
    m_size.cx = pic.width;
    m_size.cy = pic.height;
    m_isGif = pic.format == picture::Format::Gif;
    // A single frame is composed onto the full screen once; with several frames each keeps its own
    // size and offset, because ShowFrame draws them in place.
    if (pic.frames.size() == 1)
    {
        PlaceOnScreen(pic);
        m_still = ToWx(pic.frames.front());
    }
    else
        for (picture::Frame& f : pic.frames)
        {
            Frame fr;
            fr.x = f.x;
            fr.y = f.y;
            fr.width = f.width;
            fr.height = f.height;
            fr.delay = f.delay;
            fr.disposal = f.disposal;
            fr.picture = ToWx(f);
            // A frame that cannot be converted ends the list, keeping the frames converted before
            // it.
            if (!fr.picture)
                break;
            m_frames.push_back(std::move(fr));
        }
    // Failing with nothing decoded, or without a backing bitmap, leaves the control fully
    // unloaded.
    if ((m_frames.empty() && !m_still) || !PrepareDC())
    {
        UnLoad();
        return FALSE;
    }
    return TRUE;
}

bool CPictureEx::PrepareDC()
{
    // The button-face colour is what disposal mode 2 and ClearPicture paint with.
    m_background = GetSysColor(COLOR_BTNFACE);
    if (!m_picture.CreateBitmap(m_size.cx, m_size.cy, GetSysColor(COLOR_MENU)))
        return false;
    // m_ready is what lets StartAnimation run.
    m_ready = true;
    return true;
}

void CPictureEx::ClearPicture()
{
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&m_picture);
    dc.FillSolidRect(0, 0, m_size.cx, m_size.cy, m_background);
    dc.SelectObject(static_cast<CBitmap*>(nullptr));
}

BOOL CPictureEx::StartAnimation()
{
    if (!m_ready)
        return FALSE;
    // An animation always restarts from frame 0 on a cleared picture.
    if (m_frames.size() > 1)
    {
        m_playing = true;
        m_currentFrame = 0;
        ClearPicture();
        ShowFrame();
        return TRUE;
    }
    if (!m_still)
        return FALSE;
    CDC dc;
    if (!dc.CreateCompatibleDC(nullptr))
        return FALSE;
    dc.SelectObject(&m_picture);
    wxImage img = *m_still;
    // A still whose size differs from the picture size is rescaled to fit, then drawn once with
    // its transparency; no timer runs for it.
    if (img.GetWidth() != m_size.cx || img.GetHeight() != m_size.cy)
        img.Rescale(m_size.cx, m_size.cy);
    dc.Wx()->DrawBitmap(wxBitmap(img), 0, 0, true);
    dc.SelectObject(static_cast<CBitmap*>(nullptr));
    Invalidate();
    return TRUE;
}

void CPictureEx::ShowFrame()
{
    if (!m_playing || m_currentFrame >= m_frames.size())
        return;
    const Frame& f = m_frames[m_currentFrame];
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&m_picture);
    // Disposal mode 3 saves the area the frame is about to cover, so DisposeFrame can put it back.
    if (f.disposal == 3)
    {
        m_saved.CreateBitmap(std::max(1, f.width), std::max(1, f.height));
        CDC save;
        save.CreateCompatibleDC(nullptr);
        save.SelectObject(&m_saved);
        save.BitBlt(0, 0, f.width, f.height, &dc, f.x, f.y);
        save.SelectObject(static_cast<CBitmap*>(nullptr));
    }
    wxImage img = *f.picture;
    if (f.width > 0 && f.height > 0 && (img.GetWidth() != f.width || img.GetHeight() != f.height))
        img.Rescale(f.width, f.height);
    dc.Wx()->DrawBitmap(wxBitmap(img), f.x, f.y, true);
    dc.SelectObject(static_cast<CBitmap*>(nullptr));
    Invalidate();
    // Setting the timer with the same id replaces any earlier one, so each frame gets its own
    // delay.
    if (m_hWnd)
        SetTimer(kFrameTimer, UINT(FrameDelayMs(f.delay)));
}

void CPictureEx::DisposeFrame(const Frame& f)
{
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&m_picture);
    // Mode 2 paints the frame's area with the background, mode 3 restores what was saved, and any
    // other mode leaves the frame in place under the next one.
    if (f.disposal == 2)
        dc.FillSolidRect(f.x, f.y, f.width, f.height, m_background);
    else if (f.disposal == 3 && m_saved.Wx())
    {
        CDC save;
        save.CreateCompatibleDC(nullptr);
        save.SelectObject(&m_saved);
        dc.BitBlt(f.x, f.y, f.width, f.height, &save, 0, 0);
        save.SelectObject(static_cast<CBitmap*>(nullptr));
    }
    dc.SelectObject(static_cast<CBitmap*>(nullptr));
}

BOOL CPictureEx::ShowSlides(const std::list<CityBanner>& slides)
{
    UnLoad();
    if (m_hWnd)
        KillTimer(kSlideTimer);
    m_slides = slides;
    // Both ids stay -1 for an empty list, which fails without starting the slide timer.
    m_firmId = m_articleId = -1;
    if (m_slides.empty())
        return FALSE;
    m_currentSlide = m_slides.begin();
    m_firmId = m_currentSlide->idBranch;
    m_articleId = m_currentSlide->idArticle;
    // A banner without a picture, or whose bytes fail to load, leaves the window blank while the
    // ids still name it.
    if (m_currentSlide->picture && LoadFromBuffer(*m_currentSlide->picture))
        StartAnimation();
    if (m_hWnd)
        SetTimer(kSlideTimer, 10000);
    return TRUE;
}

void CPictureEx::NextSlide()
{
    if (m_slides.empty())
        return;
    UnLoad();
    // Reaching the end wraps around to the first banner.
    if (++m_currentSlide == m_slides.end())
        m_currentSlide = m_slides.begin();
    m_firmId = m_currentSlide->idBranch;
    m_articleId = m_currentSlide->idArticle;
    if (m_currentSlide->picture && LoadFromBuffer(*m_currentSlide->picture))
        StartAnimation();
    Invalidate();
}

LRESULT CPictureEx::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_PAINT:
    {
        CPaintDC dc(this);
        RECT rc;
        GetClientRect(&rc);
        // Since the whole client area is filled here, WM_ERASEBKGND can skip erasing; the picture
        // is drawn unscaled at the top left.
        dc.FillSolidRect(rc, GetSysColor(COLOR_BTNFACE));
        if (m_picture.Wx())
            dc.DrawBitmap(m_picture, 0, 0);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE:
        SetCursorKind(m_handCursor ? 1 : 0);
        return 0;
    case WM_LBUTTONDOWN:
        if (m_clickSendsCommand)
            if (CWnd* parent = GetParent())
                parent->SendMessage(WM_COMMAND, m_id, LPARAM(m_hWnd));
        return 0;
    case WM_TIMER:
        if (wp == kSlideTimer)
        {
            NextSlide();
            return 0;
        }
        if (wp == kFrameTimer && m_playing && !m_frames.empty())
        {
            // The timer is killed before the step, and ShowFrame sets it again with the next
            // frame's delay.
            KillTimer(kFrameTimer);
            DisposeFrame(m_frames[m_currentFrame]);
            if (++m_currentFrame >= m_frames.size())
            {
                // After the last frame the picture is cleared, so each round starts from the
                // background.
                m_currentFrame = 0;
                ClearPicture();
            }
            ShowFrame();
            return 0;
        }
        return 0;
    case WM_DESTROY:
        Stop();
        KillTimer(kSlideTimer);
        m_slides.clear();
        break;
    default:
        break;
    }
    return CWnd::WindowProc(msg, wp, lp);
}
