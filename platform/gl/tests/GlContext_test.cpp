#include "platform/gl/GlContext.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
struct RecordingPresenter : gl::IPresenter
{
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0, frames = 0;
    void present(const std::uint8_t* bgra, int w, int h) override
    {
        pixels.assign(bgra, bgra + std::size_t(w) * h * 4);
        width = w;
        height = h;
        ++frames;
    }
};

// Bottom half red, top half green: shows the row order of the presented frame.
void DrawHalves(int w, int h)
{
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_QUADS);
    glColor3ub(255, 0, 0);
    glVertex2f(0, 0), glVertex2f(float(w), 0), glVertex2f(float(w), h / 2.f), glVertex2f(0, h / 2.f);
    glColor3ub(0, 255, 0);
    glVertex2f(0, h / 2.f), glVertex2f(float(w), h / 2.f), glVertex2f(float(w), float(h)),
        glVertex2f(0, float(h));
    glEnd();
}
std::vector<std::uint8_t> DrawnHalves(gl::GlContext& ctx)
{
    if (!ctx.create(64, 32) || !ctx.makeCurrent())
        return {};
    DrawHalves(64, 32);
    RecordingPresenter p;
    if (!ctx.swap(&p))
        return {};
    ctx.release();
    return p.pixels;
}
} // namespace

// First in the file: the display is opened by nothing before it. A context
// made while or after the display opens in the background draws what one
// made on a display it opened itself draws.
TEST(GlContext, DisplayOpenedInTheBackgroundDrawsTheSamePicture)
{
    gl::OpenDisplayInBackground();
    gl::OpenDisplayInBackground(); // once only
    gl::GlContext first;
    const std::vector<std::uint8_t> early = DrawnHalves(first); // waits for the display
    EXPECT_TRUE(gl::DisplayOpenedInBackground());
    ASSERT_EQ(early.size(), std::size_t(64 * 32 * 4));
    gl::GlContext second;
    EXPECT_EQ(DrawnHalves(second), early);
    EXPECT_EQ(early[0 * 4 + 1], 255);         // the top row is green
    EXPECT_EQ(early[(31 * 64) * 4 + 2], 255); // the bottom row is red
}

TEST(GlContext, DrawsAndPresentsTopRowFirst)
{
    gl::GlContext ctx;
    ASSERT_TRUE(ctx.create(64, 32));
    ASSERT_TRUE(ctx.makeCurrent());
    // Display lists need the compatibility profile.
    GLuint list = glGenLists(1);
    EXPECT_NE(list, 0u);
    glDeleteLists(list, 1);
    DrawHalves(64, 32);
    RecordingPresenter p;
    ASSERT_TRUE(ctx.swap(&p));
    ASSERT_EQ(p.width, 64);
    ASSERT_EQ(p.height, 32);
    const std::uint8_t* top = &p.pixels[0];
    const std::uint8_t* bottom = &p.pixels[(31 * 64) * 4];
    EXPECT_EQ(top[1], 255); // green on top (B, G, R, A)
    EXPECT_EQ(top[2], 0);
    EXPECT_EQ(bottom[2], 255); // red at the bottom
    EXPECT_EQ(bottom[1], 0);
    EXPECT_TRUE(ctx.swap(nullptr)); // no presenter is allowed
}

TEST(GlContext, PresentedFramesAreOpaque)
{
    gl::GlContext ctx;
    ASSERT_TRUE(ctx.create(32, 16));
    ASSERT_TRUE(ctx.makeCurrent());
    // Blending with translucent colours leaves alpha below 255 in a buffer that has alpha.
    glViewport(0, 0, 32, 16);
    glClearColor(0.2f, 0.4f, 0.6f, 0.3f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 32, 0, 16, -1, 1);
    glBegin(GL_QUADS);
    glColor4ub(255, 0, 0, 100);
    glVertex2f(0, 0), glVertex2f(16, 0), glVertex2f(16, 16), glVertex2f(0, 16);
    glEnd();
    glDisable(GL_BLEND);
    RecordingPresenter p;
    ASSERT_TRUE(ctx.swap(&p));
    ASSERT_EQ(p.pixels.size(), 32u * 16u * 4u);
    int translucent = 0;
    for (std::size_t i = 3; i < p.pixels.size(); i += 4)
        translucent += p.pixels[i] != 255;
    EXPECT_EQ(translucent, 0);
    // The colours themselves are still read back.
    EXPECT_GT(p.pixels[2], p.pixels[0]); // red over blue on the left
}

TEST(GlContext, ResizeRecreatesSurfaceAndKeepsContext)
{
    gl::GlContext ctx;
    ASSERT_TRUE(ctx.create(16, 16));
    ASSERT_TRUE(ctx.makeCurrent());
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    ASSERT_TRUE(ctx.resize(100, 0)); // a zero height becomes 1
    EXPECT_EQ(ctx.width(), 100);
    EXPECT_EQ(ctx.height(), 1);
    EXPECT_TRUE(ctx.isCurrent());
    EXPECT_TRUE(glIsTexture(tex)); // same context: objects survive
    ASSERT_TRUE(ctx.resize(40, 20));
    DrawHalves(40, 20);
    RecordingPresenter p;
    ASSERT_TRUE(ctx.swap(&p));
    EXPECT_EQ(p.width, 40);
    EXPECT_EQ(p.height, 20);
}

TEST(GlContext, HandsOverBetweenThreads)
{
    gl::GlContext ctx;
    ASSERT_TRUE(ctx.create(8, 8));
    ASSERT_TRUE(ctx.makeCurrent());
    ctx.release();
    EXPECT_FALSE(ctx.isCurrent());
    GLuint list = 0;
    bool currentThere = false;
    std::thread t(
        [&]
        {
            currentThere = ctx.makeCurrent();
            list = glGenLists(1);
            glNewList(list, GL_COMPILE);
            glColor3ub(0, 0, 255);
            glEnd(); // harmless outside Begin inside a list
            glEndList();
            ctx.release();
        });
    t.join();
    ASSERT_TRUE(currentThere);
    ASSERT_TRUE(ctx.makeCurrent());
    EXPECT_TRUE(glIsList(list));
    // Resizing needs the context on the calling thread.
    ctx.release();
    EXPECT_FALSE(ctx.resize(20, 20));
}

TEST(GlContext, ContextsOneAfterAnother)
{
    for (int i = 0; i < 5; ++i)
    {
        gl::GlContext ctx;
        ASSERT_TRUE(ctx.create(32, 32)) << i;
        ASSERT_TRUE(ctx.makeCurrent()) << i;
        DrawHalves(32, 32);
        RecordingPresenter p;
        ASSERT_TRUE(ctx.swap(&p));
        EXPECT_EQ(p.pixels[2], 0);
    }
}
