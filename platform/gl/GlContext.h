#pragma once
// The engine's rendering context: an EGL context on Mesa's surfaceless
// display with an off-screen pbuffer in place of a window. "Swap" reads the
// back buffer and hands the pixels to the host's presenter.
#include <cstddef>
#include <cstdint>

namespace gl
{
// Implemented by the host window: receives every finished frame.
class IPresenter
{
public:
    virtual ~IPresenter() = default;
    // bgra: width * height pixels, 4 bytes each (blue, green, red, alpha),
    // rows tightly packed, top row first.
    virtual void present(const std::uint8_t* bgra, int width, int height) = 0;
};

// The frame has no use for alpha: read-backs are made fully opaque.
void MakeOpaque(std::uint8_t* bgra, std::size_t bytes);

// Opens the display on a thread of its own (loading and starting the
// driver takes a good part of a second on a software renderer), so that a
// context created later on another thread finds it open. The first create()
// after it waits for that thread. Does nothing when the display was opened
// or is being opened already.
void OpenDisplayInBackground();
// Whether a display was opened by that thread (once it has ended).
bool DisplayOpenedInBackground();
// Whether the program opens the display in the background (false with
// TARVIX_GL_DISPLAY_ON_CREATE set: the display is opened by the first create()).
extern bool displayOpensInBackground;

class GlContext
{
public:
    GlContext();
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // Opens the display and creates the context and a width x height pbuffer.
    // Returns false (and keeps nothing) when EGL cannot give one.
    bool create(int width, int height);
    bool isCreated() const { return context_ != nullptr; }
    // The step at which the last create failed.
    enum class Failure
    {
        None,
        Display, // no display to draw on
        Config,  // no frame-buffer configuration of the kind asked for
        Context, // no rendering context
        Surface, // no surface of that configuration
    };
    Failure lastFailure() const { return failure_; }

    // Binds the GL API on this thread and makes the context current here.
    bool makeCurrent();
    // Makes no context current on the calling thread.
    void release();
    // True when the context is current on the calling thread.
    bool isCurrent() const;

    // Replaces the pbuffer with one of the new size. Only the thread that holds
    // the context may call it; the context stays current on the new surface.
    bool resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    // Reads the back buffer and hands it to the presenter (nothing without one).
    bool swap(IPresenter* presenter);

private:
    void destroy();
    void* display_ = nullptr;
    void* config_ = nullptr;
    void* context_ = nullptr;
    void* surface_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    Failure failure_ = Failure::None;
};
} // namespace gl
