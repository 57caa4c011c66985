// Fonts, textures and the renderer's tables on a bare off-screen context.
#include "engine/Tga.h"
#include "engine/cFont.h"
#include "engine/cRender.h"
#include "engine/tests/TestSupport.h"
#include "platform/base/paths.h"
#include "platform/gl/GlContext.h"
#include "tools/democity/mapbuttons.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace enginetest;

namespace
{
struct Gl : ::testing::Test
{
    void SetUp() override
    {
        dir = PrepareProgramFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(ctx.create(64, 64));
        ASSERT_TRUE(ctx.makeCurrent());
    }
    std::string dir;
    gl::GlContext ctx;
};

// A cleared 256 by 96 frame in pixel coordinates, blending, with the font's
// texture bound.
void StartTextFrame(const cFont& font)
{
    glViewport(0, 0, 256, 96);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 256, 0, 96, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, font.getTexture());
}

std::vector<std::uint8_t> ReadTextFrame()
{
    std::vector<std::uint8_t> px(256 * 96 * 4);
    glReadPixels(0, 0, 256, 96, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}
} // namespace

TEST_F(Gl, FontAtlasAndWidths)
{
    try
    {
        cFont missing("no-such.ttf", 11);
        FAIL() << "a missing font file must throw";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "FT_New_Face failed (there is probably a problem with your font file)");
    }
    cFont font("arial.ttf", 11);
    EXPECT_EQ(font.getTextWidth(""), 0);
    EXPECT_EQ(font.getTextWidth("AB"), int(font.advance('A')) + int(font.advance('B')));
    EXPECT_GT(font.advance('A'), 0.f);
    // The Cyrillic capital A (0xC0 in CP1251) is a real glyph of its own size.
    const int* latinA = font.glyphRect('A');
    const int* cyrA = font.glyphRect(0xC0);
    EXPECT_GT(cyrA[2] - cyrA[0], 0);
    EXPECT_GT(cyrA[3] - cyrA[1], 0);
    EXPECT_EQ(cyrA[3] - cyrA[1], latinA[3] - latinA[1]);
    // The tallest glyph sits at the atlas corner with its 4-pixel border.
    bool corner = false;
    for (int c = 0; c < 256; ++c)
        corner =
            corner || (font.glyphRect(std::uint8_t(c))[0] == 4 && font.glyphRect(std::uint8_t(c))[1] == 4);
    EXPECT_TRUE(corner);
    EXPECT_TRUE(glIsTexture(font.getTexture()));
    // A size too large for the atlas stops placing glyphs: later ones advance nothing.
    cFont huge("arial.ttf", 200);
    int unplaced = 0;
    for (int c = 33; c < 256; ++c)
        unplaced += huge.advance(std::uint8_t(c)) == 0.f ? 1 : 0;
    EXPECT_GT(unplaced, 100);
}

TEST_F(Gl, FontTableSharesAndTexturesLoadOnce)
{
    cRender r;
    cFont* a = r.loadFont("tahoma.ttf", 9);
    EXPECT_EQ(r.loadFont("tahoma.ttf", 9), a);
    EXPECT_NE(r.loadFont("tahoma.ttf", 10), a);
    EXPECT_EQ(r.getFont(0), a);
    EXPECT_EQ(r.getFont(2), nullptr);
    EXPECT_EQ(r.getFont(-1), nullptr);
    EXPECT_THROW(r.loadFont("missing.ttf", 9), std::runtime_error);
    EXPECT_EQ(r.fontCount(), 2u); // the failed font left the table as it was
    r.clearFonts(1);
    EXPECT_EQ(r.fontCount(), 1u);
    EXPECT_EQ(r.getFont(0), a);

    cTextureTable t;
    const std::uint32_t tex = t.getTexture("cam1.tga");
    EXPECT_NE(tex, 0u);
    EXPECT_EQ(t.getTexture("cam1.tga"), tex);
    EXPECT_EQ(t.getTexture("missing.tga"), 0u);
    // Written later, the missing file is not read again: the table remembers the failure.
    paths::WriteFileAtomic(dir + "/MapToolbarButtons/missing.tga",
                           mapbuttons::EncodeTga(std::vector<std::uint8_t>(16, 255), 2, 2));
    EXPECT_EQ(t.getTexture("missing.tga"), 0u);
    EXPECT_EQ(t.getTexture("../arial.ttf"), 0u); // only bare names
    EXPECT_EQ(t.size(), 3u);                     // one entry per name asked for
}

// What a map load keeps for the next one: a texture or font per file while
// the file keeps its stamp, a new one when the file was rewritten (the old one
// stays until it is let go, as maps made before may still use it).
TEST_F(Gl, KeptTexturesAndFontsFollowTheirFiles)
{
    auto pixels = [](std::uint32_t texture) { return enginetest::TextureRgba(texture); };
    const std::string file = dir + "/p.tga";
    const std::vector<std::uint8_t> red = {255, 0, 0, 255, 255, 0, 0, 128};
    const std::vector<std::uint8_t> blue = {0, 0, 255, 255, 0, 0, 255, 255};
    ASSERT_TRUE(paths::WriteFileAtomic(file, mapbuttons::EncodeTga(red, 2, 1)));
    cTextureStore store;
    bool opaque = true;
    const std::uint32_t first = store.get(file, &opaque);
    ASSERT_NE(first, 0u);
    EXPECT_FALSE(opaque);
    EXPECT_EQ(store.get(file), first);
    EXPECT_EQ(store.get(dir + "/none.tga"), 0u);
    ASSERT_TRUE(paths::WriteFileAtomic(file, mapbuttons::EncodeTga(blue, 2, 1)));
    const std::uint32_t second = store.get(file, &opaque);
    EXPECT_NE(second, first);
    EXPECT_TRUE(opaque);
    EXPECT_EQ(pixels(second), blue);
    EXPECT_EQ(pixels(first), red); // still whole for whoever holds it
    // The missing file written since is read now.
    ASSERT_TRUE(paths::WriteFileAtomic(dir + "/none.tga", mapbuttons::EncodeTga(red, 2, 1)));
    const std::uint32_t late = store.get(dir + "/none.tga");
    EXPECT_NE(late, 0u);
    store.keepOnly({second});
    EXPECT_FALSE(glIsTexture(first));
    EXPECT_FALSE(glIsTexture(late));
    EXPECT_TRUE(glIsTexture(second));
    EXPECT_EQ(store.get(file), second);
    store.clear();
    EXPECT_FALSE(glIsTexture(second));
    EXPECT_EQ(store.size(), 0u);

    cRender r;
    cFont* engineFont = r.loadFont("arial.ttf", 11);
    cFont* kept = r.loadFont("arial.ttf", 9, true);
    cFont* other = r.loadFont("tahoma.ttf", 9, true);
    EXPECT_EQ(r.loadFont("arial.ttf", 9, true), kept);
    std::string tahoma;
    ASSERT_TRUE(paths::ReadFile("tahoma.ttf", tahoma));
    ASSERT_TRUE(paths::WriteFileAtomic(dir + "/arial.ttf", tahoma));
    cFont* remade = r.loadFont("arial.ttf", 9, true);
    EXPECT_NE(remade, kept);
    EXPECT_EQ(r.loadFont("arial.ttf", 9), kept); // without the check: the first one
    // Made from the new content: it measures as the tahoma face does.
    EXPECT_EQ(remade->getTextWidth("Wide text 123"), other->getTextWidth("Wide text 123"));
    EXPECT_NE(kept->getTextWidth("Wide text 123"), other->getTextWidth("Wide text 123"));
    r.keepFonts(1, {remade});
    EXPECT_EQ(r.fontCount(), 2u);
    EXPECT_EQ(r.getFont(0), engineFont);
    EXPECT_EQ(r.getFont(1), remade);
    EXPECT_EQ(r.loadFont("arial.ttf", 9, true), remade);
}

TEST_F(Gl, TexturesKeepTheirFormat)
{
    // 32-bit picture: alpha survives; 24-bit: an RGB texture.
    std::vector<std::uint8_t> rgba = {255, 0, 0, 128, 0, 255, 0, 255};
    paths::WriteFileAtomic(dir + "/a.tga", mapbuttons::EncodeTga(rgba, 2, 1));
    const std::uint32_t t = loadTextureFromTGA((dir + "/a.tga").c_str());
    ASSERT_NE(t, 0u);
    glBindTexture(GL_TEXTURE_2D, t);
    GLint fmt = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &fmt);
    EXPECT_EQ(fmt, GL_RGBA);
    std::uint8_t back[8] = {};
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 8), rgba);
    EXPECT_EQ(loadTextureFromTGA((dir + "/none.tga").c_str()), 0u);
}

TEST_F(Gl, TilesFollowTheWindowAndTheTextureLimit)
{
    cRender r;
    r.resize(1000, 600); // before the GL state: no tiles
    EXPECT_EQ(r.getTileColumns(), 0);
    r.initGLState();
    r.setMaxTextureSize(2048);
    r.resize(1000, 600);
    EXPECT_EQ(r.getTileColumns(), 1);
    EXPECT_EQ(r.getTileRows(), 1);
    EXPECT_EQ(r.getTileWidth(), 1024);
    EXPECT_EQ(r.getTileHeight(), 1024);
    r.setMaxTextureSize(4096);
    r.resize(5000, 600);
    EXPECT_EQ(r.getTileColumns(), 2);
    EXPECT_EQ(r.getTileWidth(), 4096);
    EXPECT_EQ(r.getTileHeight(), 1024);
}

TEST_F(Gl, TextArraysDrawWhatTheDisplayListsDraw)
{
    ASSERT_TRUE(ctx.resize(256, 96));
    cFont font("arial.ttf", 11);
    auto draw = [&](bool lists)
    {
        cFont::useDisplayLists = lists;
        StartTextFrame(font);
        glColor4ub(255, 255, 255, 255);
        font.printCentered(128.7f, 70.2f, 0, 0, "Проспект Мира, 12", 3);
        glColor4ub(255, 0, 0, 255);
        font.printCentered(128.7f, 70.2f, 0, 0, "Проспект Мира, 12", 1);
        font.printCenteredScaled(60, 30, 0, 30.5f, 1.5f, "Abc xyz", 1);
        font.printScaled(150, 20, 0, -12.f, 1.f, "\xC0\xC1\xC2 \x01", 1);
        return ReadTextFrame();
    };
    const auto withLists = draw(true);
    const auto withArrays = draw(false);
    cFont::useDisplayLists = false;
    std::size_t lit = 0, differ = 0;
    for (std::size_t i = 0; i < withLists.size(); i += 4)
    {
        lit += withLists[i] > 0 ? 1 : 0;
        differ += withLists[i] != withArrays[i] || withLists[i + 1] != withArrays[i + 1] ? 1 : 0;
    }
    EXPECT_GT(lit, 300u);
    EXPECT_EQ(differ, 0u);
}

// A text with its halo in one draw gives the pixels of the halo and the text
// drawn one after the other, overlapping texts, turned ones, a translucent
// halo and unplaced bytes included, and leaves the text's colour current.
TEST_F(Gl, HaloAndTextInOneDrawGiveThePixelsOfTwoDraws)
{
    ASSERT_TRUE(ctx.resize(256, 96));
    cFont font("arial.ttf", 11);
    const struct
    {
        float x, y, angle;
        const char* text;
        std::uint32_t halo, color;
    } labels[] = {
        {128.7f, 70.2f, 0, "Проспект Мира, 12", 0xFFFFFFFFu, 0xFF0000FFu},
        {120.2f, 64.9f, 0, "Мира", 0x80FFE0C0u, 0xFF202020u}, // over the first, translucent halo
        {60.f, 30.f, 37.6f, "Abc xyz", 0xFF00FF00u, 0xFFFF0000u},
        {180.5f, 25.5f, -101.f, "\xC0\xC1\xC2 \x01", 0xC0FFFFFFu, 0xFF0080FFu},
        {200.f, 80.f, 0, "", 0xFFFFFFFFu, 0xFFFF8020u}, // nothing drawn, its colour left
    };
    auto draw = [&](bool oneDraw)
    {
        cFont::haloAndTextInOneDraw = oneDraw;
        StartTextFrame(font);
        for (const auto& l : labels)
            font.printCenteredWithHalo(l.x, l.y, 0, l.angle, l.text, l.halo, l.color);
        // In the colour left current.
        font.printCentered(40, 80, 0, 0, "after", 1);
        return ReadTextFrame();
    };
    const auto twoDraws = draw(false);
    const auto oneDraw = draw(true);
    cFont::haloAndTextInOneDraw = true;
    std::size_t green = 0, blue = 0, differ = 0;
    for (std::size_t i = 0; i < twoDraws.size(); i += 4)
    {
        green += twoDraws[i] == 0 && twoDraws[i + 1] == 255 && twoDraws[i + 2] == 0 ? 1 : 0; // a halo
        blue += twoDraws[i] < 60 && twoDraws[i + 1] > 100 && twoDraws[i + 2] > 190 ? 1 : 0;  // "after"
        for (int k = 0; k < 4; ++k)
            differ += twoDraws[i + k] != oneDraw[i + k] ? 1 : 0;
    }
    EXPECT_GT(green, 20u);
    EXPECT_GT(blue, 10u);
    EXPECT_EQ(differ, 0u);
}
