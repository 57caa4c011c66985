#pragma once
// Picture window: a still picture, an animated GIF played by a GUI-thread
// timer, or a slide show of banners changing every 10 seconds.
#include "core/Records.h"
#include "platform/ui/wnd.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

class wxImage;

class CPictureEx : public CWnd
{
public:
    struct Frame
    {
        std::shared_ptr<wxImage> picture;
        int width = 0, height = 0, x = 0, y = 0;
        int delay = -1; // hundredths of a second, -1 without a graphic control extension
        int disposal = 0;
    };

    CPictureEx();
    ~CPictureEx() override;
    BOOL Create(const RECT& rc, CWnd* parent, UINT id, DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER);
    BOOL Load(const std::string& path);
    BOOL LoadFromBuffer(const std::string& bytes);
    BOOL StartAnimation();
    void Stop();
    void UnLoad();
    BOOL ShowSlides(const std::list<CityBanner>& slides);
    size_t GetSlideCount() const { return m_slides.size(); }

    // A click sends WM_COMMAND with the control id to the parent.
    bool m_clickSendsCommand = false;
    bool m_handCursor = false;
    // The slide shown now (-1 when none).
    int m_firmId = -1;
    int m_articleId = -1;

    bool IsGif() const { return m_isGif; }
    bool IsPlaying() const { return m_playing; }
    size_t GetFrameCount() const { return m_frames.size(); }
    const std::vector<Frame>& Frames() const { return m_frames; }
    size_t CurrentFrame() const { return m_currentFrame; }
    SIZE GetPictureSize() const { return m_size; }
    // What the window shows, as drawn into its memory picture.
    const CBitmap& Picture() const { return m_picture; }
    // Delay of a frame in milliseconds, by the frame-delay rule.
    static int FrameDelayMs(int delay);
    // Walks a GIF's blocks: the number of images, or 0 when the bytes hold
    // none; never reads past the end.
    static int CountGifFrames(const std::string& bytes);

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL LoadBytes(const std::string& bytes);
    bool PrepareDC();
    void ShowFrame();
    // The whole picture in the background colour, as an animation's round starts.
    void ClearPicture();
    void DisposeFrame(const Frame& f);
    void NextSlide();

    std::list<CityBanner> m_slides;
    std::list<CityBanner>::iterator m_currentSlide;
    SIZE m_size;
    COLORREF m_background = 0xFFFFFF;
    bool m_isGif = false;
    std::vector<Frame> m_frames;
    size_t m_currentFrame = 0;
    std::shared_ptr<wxImage> m_still;
    CBitmap m_picture;
    CBitmap m_saved; // area under a frame whose disposal restores it
    bool m_ready = false;
    bool m_playing = false;
};
