/*
 * Provides the engine's off-screen OpenGL context: an EGL context on Mesa's surfaceless display
 * that draws into a pbuffer. The display can be opened early on a worker thread kept in one static
 * DisplayOpener, and create() joins that thread before opening the display itself. resize() and
 * swap() act only on the thread where makeCurrent() succeeded. swap() reads the back buffer, makes
 * it opaque and flips it top row first for the presenter.
 */
#include "platform/gl/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace gl
{
namespace
{
// eglGetPlatformDisplayEXT is an extension, so it is looked up at run time. A missing extension,
// an unavailable surfaceless platform or a failed eglInitialize all give EGL_NO_DISPLAY.
EGLDisplay OpenDisplay()
{
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay dpy = EGL_NO_DISPLAY;
    if (getPlatformDisplay)
        dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy == EGL_NO_DISPLAY)
        return EGL_NO_DISPLAY;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(dpy, &major, &minor))
        return EGL_NO_DISPLAY;
    return dpy;
}

// The thread that opens the display ahead of the first context; joined by
// the first create() or at exit.
struct DisplayOpener
{
    // The mutex guards thread and started; opened is atomic because the worker writes it while
    // DisplayOpenedInBackground reads it without the lock.
    std::mutex mutex;
    std::thread thread;
    bool started = false;
    std::atomic<bool> opened{false};
    // Joining here keeps a still-joinable thread from being destroyed when statics are torn down,
    // which would call std::terminate.
    ~DisplayOpener() { Join(); }
    void Join()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (thread.joinable())
            thread.join();
    }
};

DisplayOpener& Opener()
{
    static DisplayOpener opener;
    return opener;
}

EGLSurface MakePbuffer(EGLDisplay dpy, EGLConfig cfg, int w, int h)
{
    // A pbuffer needs positive sizes, so zero or negative ones become 1; 100 x 0 gives 100 x 1.
    const EGLint attrs[] = {EGL_WIDTH, std::max(w, 1), EGL_HEIGHT, std::max(h, 1), EGL_NONE};
    return eglCreatePbufferSurface(dpy, cfg, attrs);
}
} // namespace

void MakeOpaque(std::uint8_t* bgra, std::size_t bytes)
{
    // Starts at byte 3, the alpha of the first BGRA pixel, and steps one pixel at a time.
    for (std::size_t i = 3; i < bytes; i += 4)
        bgra[i] = 0xFF;
}

// Read once at static initialization; the variable being set at all, whatever its value, turns
// background opening off.
bool displayOpensInBackground = std::getenv("TARVIX_GL_DISPLAY_ON_CREATE") == nullptr;

void OpenDisplayInBackground()
{
    DisplayOpener& o = Opener();
    std::lock_guard<std::mutex> lock(o.mutex);
    // started is never reset, so the thread runs at most once per process, even after it has
    // finished.
    if (o.started)
        return;
    o.started = true;
    // The display stays open for the process: a context made later shares it.
    o.thread = std::thread([&o] { o.opened.store(OpenDisplay() != EGL_NO_DISPLAY); });
}

bool DisplayOpenedInBackground()
{
    return Opener().opened.load();
}

GlContext::GlContext() = default;

GlContext::~GlContext()
{
    destroy();
}

bool GlContext::create(int width, int height)
{
    // Clearing any earlier context first means a second create() replaces it instead of leaking
    // it.
    destroy();
    failure_ = Failure::Display;
    // Does nothing when no background thread was started or it was already joined.
    Opener().Join();
    // For the same platform and display, EGL returns the same handle, and eglInitialize on an
    // initialized display only succeeds, so a display opened in the background is reused.
    EGLDisplay dpy = OpenDisplay();
    if (dpy == EGL_NO_DISPLAY)
        return false;
    // Eglinitialize is reference-counted per display in Mesa only through
    // eglTerminate; keep the display for the whole context life.
    display_ = dpy;
    if (!eglBindAPI(EGL_OPENGL_API))
    {
        destroy();
        return false;
    }
    // In eglChooseConfig an alpha size of 0 is a minimum, so configurations with alpha still come
    // back; the loop below looks for one without.
    const EGLint cfgAttrs[] = {EGL_SURFACE_TYPE,
                               EGL_PBUFFER_BIT,
                               EGL_RENDERABLE_TYPE,
                               EGL_OPENGL_BIT,
                               EGL_RED_SIZE,
                               8,
                               EGL_GREEN_SIZE,
                               8,
                               EGL_BLUE_SIZE,
                               8,
                               EGL_ALPHA_SIZE,
                               0,
                               EGL_DEPTH_SIZE,
                               16,
                               EGL_NONE};
    // The frame is opaque: prefer a configuration without alpha.
    EGLConfig configs[64];
    EGLint count = 0;
    if (!eglChooseConfig(dpy, cfgAttrs, configs, 64, &count) || count < 1)
    {
        failure_ = Failure::Config;
        destroy();
        return false;
    }
    EGLConfig cfg = configs[0];
    for (EGLint i = 0; i < count; ++i)
    {
        EGLint alpha = -1;
        if (eglGetConfigAttrib(dpy, configs[i], EGL_ALPHA_SIZE, &alpha) && alpha == 0)
        {
            cfg = configs[i];
            break;
        }
    }
    config_ = cfg;
    // The compatibility profile keeps fixed-function calls such as display lists available.
    const EGLint ctxAttrs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                               EGL_NONE};
    EGLContext ctx = eglCreateContext(dpy, cfg, EGL_NO_CONTEXT, ctxAttrs);
    if (ctx == EGL_NO_CONTEXT)
    {
        failure_ = Failure::Context;
        destroy();
        return false;
    }
    context_ = ctx;
    EGLSurface surf = MakePbuffer(dpy, cfg, width, height);
    if (surf == EGL_NO_SURFACE)
    {
        failure_ = Failure::Surface;
        destroy();
        return false;
    }
    surface_ = surf;
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    failure_ = Failure::None;
    return true;
}

void GlContext::destroy()
{
    // A null display_ means nothing is held, so destroy() can run after a failed create() or
    // twice.
    if (!display_)
        return;
    EGLDisplay dpy = display_;
    if (isCurrent())
        eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_)
        eglDestroySurface(dpy, surface_);
    if (context_)
        eglDestroyContext(dpy, context_);
    // The display is shared by every context of the process; terminating it
    // would pull the ground from under another engine, so it stays open.
    surface_ = nullptr;
    context_ = nullptr;
    config_ = nullptr;
    display_ = nullptr;
    eglReleaseThread();
}

bool GlContext::makeCurrent()
{
    if (!context_)
        return false;
    if (!eglBindAPI(EGL_OPENGL_API))
        return false;
    return eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
}

void GlContext::release()
{
    if (!display_)
        return;
    // Releasing with eglMakeCurrent acts on the API bound on this thread, so it is bound first.
    eglBindAPI(EGL_OPENGL_API);
    if (isCurrent())
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool GlContext::isCurrent() const
{
    return context_ && eglGetCurrentContext() == context_;
}

bool GlContext::resize(int width, int height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (!context_)
        return false;
    // After clamping, an unchanged size returns true without touching the surface, even when not
    // current.
    if (width == width_ && height == height_)
        return true;
    if (!isCurrent())
        return false;
    EGLSurface surf = MakePbuffer(display_, config_, width, height);
    if (surf == EGL_NO_SURFACE)
        return false;
    // The new surface is made current before the old one is destroyed; if that fails, the old
    // surface stays in use.
    if (!eglMakeCurrent(display_, surf, surf, context_))
    {
        eglDestroySurface(display_, surf);
        return false;
    }
    eglDestroySurface(display_, surface_);
    surface_ = surf;
    width_ = width;
    height_ = height;
    return true;
}

bool GlContext::swap(IPresenter* presenter)
{
    if (!isCurrent())
        return false;
    glFinish();
    if (!presenter)
        return true;
    const std::size_t row = std::size_t(width_) * 4;
    std::vector<std::uint8_t> pixels(row * std::size_t(height_));
    // The caller's pack alignment is saved and restored around the read.
    GLint packAlign = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlign);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, packAlign);
    MakeOpaque(pixels.data(), pixels.size());
    // GL gives the bottom row first; hosts draw top row first.
    std::vector<std::uint8_t> row1(row);
    // Swaps row y with row height-1-y for half the height; with an odd height the middle row stays
    // put.
    for (int y = 0; y < height_ / 2; ++y)
    {
        std::uint8_t* a = pixels.data() + row * std::size_t(y);
        std::uint8_t* b = pixels.data() + row * std::size_t(height_ - 1 - y);
        std::memcpy(row1.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, row1.data(), row);
    }
    presenter->present(pixels.data(), width_, height_);
    return true;
}
} // namespace gl
