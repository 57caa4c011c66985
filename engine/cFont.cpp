/*
 * Builds a bitmap font from a font file for the 256 single-byte characters, read as cp1251, and
 * draws strings with it through legacy OpenGL. The constructor renders every glyph with FreeType
 * and packs the glyphs tallest first into the top half of one 512×512 luminance-alpha atlas. It
 * then blurs that half's coverage into the bottom half as a halo and compiles a plain list and a
 * halo list for each placed character. Drawing goes either through those lists or, by default,
 * through vertex arrays that AppendQuads builds from the same rectangles, under a centred or
 * scaled matrix set up by the print methods. The constructor and release issue GL calls, so a
 * context must be current.
 */
#include "engine/cFont.h"
#include "engine/cLog.h"
#include "platform/base/cp1251.h"

#include <GL/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace
{
// Side of the square atlas in texels; glyphs fill its top half and their halos land in the bottom
// half, which is why halo texture coordinates add 256.
constexpr int kAtlas = 512;

struct GlyphBitmap
{
    std::vector<std::uint8_t> rows; // w bytes a row
    int w = 0, h = 0, left = 0, top = 0, advance = 0;
};

// Maps the byte through cp1251 to a Unicode code point; byte 0 and codes the face lacks get glyph
// index 0. Throws when loading fails; if the bitmap conversion fails the glyph keeps its advance
// with an empty bitmap.
GlyphBitmap RenderGlyph(FT_Face face, unsigned char c)
{
    GlyphBitmap out;
    const char bytes[2] = {char(c), 0};
    std::u16string u = c ? cp1251::ToUtf16(std::string_view(bytes, 1)) : std::u16string();
    const FT_ULong code = u.empty() ? 0 : FT_ULong(u[0]);
    const FT_UInt index = FT_Get_Char_Index(face, code);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT))
    {
        writeLog("FT_Load_Glyph failed");
        throw std::runtime_error("FT_Load_Glyph failed");
    }
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(face->glyph, &glyph))
    {
        writeLog("FT_Get_Glyph failed");
        throw std::runtime_error("FT_Get_Glyph failed");
    }
    // The advance is 26.6 fixed point; shifting by 6 drops the fraction, e.g. 640 becomes 10 px.
    out.advance = int(face->glyph->advance.x >> 6);
    if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0)
    {
        auto* bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
        const FT_Bitmap& bm = bg->bitmap;
        out.w = int(bm.width);
        out.h = int(bm.rows);
        out.left = bg->left;
        out.top = bg->top;
        out.rows.resize(std::size_t(out.w) * out.h);
        // FreeType may pad rows: honour the pitch.
        for (int r = 0; r < out.h; ++r)
        {
            // A negative pitch stores the bottom row first, so row r is read h-1-r rows in,
            // keeping out.rows top row first either way.
            const unsigned char* src = bm.pitch >= 0 ? bm.buffer + std::ptrdiff_t(r) * bm.pitch
                                                     : bm.buffer + std::ptrdiff_t(out.h - 1 - r) * -bm.pitch;
            std::copy(src, src + out.w, out.rows.begin() + std::ptrdiff_t(r) * out.w);
        }
    }
    // With its last argument 1, FT_Glyph_To_Bitmap replaced glyph with the bitmap glyph, so this
    // frees whichever one glyph now holds.
    FT_Done_Glyph(glyph);
    return out;
}
} // namespace

// An empty leaf takes the glyph at its top-left inside a 4 px border and splits into first (right
// of the glyph, in a strip h+8 tall) and second (below that strip, full width); a used node only
// passes the request down. Example: 10×12 into the 512×256 root gives rect {4,4,14,16}, first
// {18,0,512,20} and second {0,20,512,256}. False leaves rect unwritten.
bool cPackNode::insert(cPackNode* node, std::uint8_t* atlas, const std::uint8_t* bitmap, int w, int h,
                       int* rect, int atlasWidth)
{
    // This also rejects a child whose start already passed its end, since its width is then
    // negative.
    if (node->x1 - node->x0 < w + 6 || node->y1 - node->y0 < h + 6)
        return false;
    if (node->first || node->second)
    {
        if (node->first && insert(node->first, atlas, bitmap, w, h, rect, atlasWidth))
            return true;
        return node->second && insert(node->second, atlas, bitmap, w, h, rect, atlasWidth);
    }
    node->first = new cPackNode{nullptr, nullptr, node->x0 + w + 8, node->y0, node->x1, node->y0 + h + 8};
    node->second = new cPackNode{nullptr, nullptr, node->x0, node->y0 + h + 8, node->x1, node->y1};
    rect[0] = node->x0 + 4;
    rect[1] = node->y0 + 4;
    rect[2] = node->x0 + 4 + w;
    rect[3] = node->y0 + 4 + h;
    // Coverage goes into the alpha byte of each two-byte texel; luminance stays white, so the
    // drawn colour comes from the current or per-vertex colour.
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
        {
            std::uint8_t* t =
                atlas + 2 * (std::size_t(node->y0 + 4 + row) * atlasWidth + (node->x0 + 4 + col));
            t[0] = 255;
            t[1] = bitmap[std::size_t(row) * w + col];
        }
    return true;
}

// Post-order, so children are freed before their parent; null is accepted.
void cPackNode::destroy(cPackNode* node)
{
    if (!node)
        return;
    destroy(node->first);
    destroy(node->second);
    delete node;
}

// Writes into rows half..2*half-1 a 5×5 box average of the top half's alpha at the same x and row
// offset, times 5 and capped at 255.
void blurHalo(std::uint8_t* atlas, int width, int half)
{
    // The taps inside the half form a rectangle: the sum is a sum of row sums
    // and the count a product of the counts along each axis.
    const std::size_t w = std::size_t(width);
    std::vector<int> rowSums(w * std::size_t(half));
    for (int y = 0; y < half; ++y)
    {
        const std::uint8_t* in = atlas + 2 * std::size_t(y) * w + 1;
        int* out = rowSums.data() + std::size_t(y) * w;
        for (int x = 0; x < width; ++x)
        {
            int sum = 0;
            for (int xx = std::max(0, x - 2); xx <= std::min(width - 1, x + 2); ++xx)
                sum += in[2 * std::size_t(xx)];
            out[x] = sum;
        }
    }
    for (int y = 0; y < half; ++y)
    {
        const int y0 = std::max(0, y - 2), y1 = std::min(half - 1, y + 2);
        std::uint8_t* t = atlas + 2 * std::size_t(y + half) * w;
        for (int x = 0; x < width; ++x)
        {
            int sum = 0;
            for (int yy = y0; yy <= y1; ++yy)
                sum += rowSums[std::size_t(yy) * w + std::size_t(x)];
            // Only taps inside the image are counted: the corner (0,0) averages 3×3 = 9 texels, an
            // interior texel 25.
            const int count = (std::min(width - 1, x + 2) - std::max(0, x - 2) + 1) * (y1 - y0 + 1);
            t[2 * std::size_t(x)] = 255;
            // Dividing before the factor: five full taps in a 25-tap window give 1275/25 = 51,
            // times 5 is 255, so a one-texel stroke yields an opaque halo around it.
            t[2 * std::size_t(x) + 1] = std::uint8_t(std::min(255, 5 * (sum / count)));
        }
    }
}

// Throws runtime_error when FreeType cannot start, the file is null or unreadable, or a glyph
// fails, in each case before any GL object exists.
cFont::cFont(const char* file, int sz)
{
    size = float(sz);
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib))
        throw std::runtime_error("FT_Init_FreeType failed");
    FT_Face face = nullptr;
    if (!file || FT_New_Face(lib, file, 0, &face))
    {
        FT_Done_FreeType(lib);
        throw std::runtime_error("FT_New_Face failed (there is probably a problem with your font file)");
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    // Size in 26.6 points at 96 dpi: sz 10 gives an em of about 13 px.
    FT_Set_Char_Size(face, FT_F26Dot6(sz) * 64, FT_F26Dot6(sz) * 64, 96, 96);

    std::vector<GlyphBitmap> glyphs(256);
    try
    {
        for (int c = 0; c < 256; ++c)
            glyphs[c] = RenderGlyph(face, (unsigned char)c);
    }
    catch (...)
    {
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
        throw;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    // 256 consecutive names per kind, one per byte, so glCallLists can index lists by character.
    plainListBase = glGenLists(256);
    haloListBase = glGenLists(256);
    // Zero-filled, so characters left unplaced report advance 0 and an empty rectangle.
    glyphRects = new int[256 * 4]();
    advances = new float[256]();

    // Tallest first; equal heights keep ascending byte order.
    std::vector<int> order;
    // Each c is inserted after every earlier entry at least as tall, so heights 12, 9, 12 at bytes
    // 65, 66, 67 order as 65, 67, 66.
    for (int c = 0; c < 256; ++c)
    {
        auto it = order.begin();
        while (it != order.end() && glyphs[*it].h >= glyphs[c].h)
            ++it;
        order.insert(it, c);
    }

    std::vector<std::uint8_t> atlas(std::size_t(kAtlas) * kAtlas * 2, 0);
    for (std::size_t i = 0; i < atlas.size(); i += 2)
        atlas[i] = 255;
    // The root spans only the top half (512×256), leaving the bottom half for blurHalo.
    cPackNode* root = new cPackNode{nullptr, nullptr, 0, 0, kAtlas, kAtlas / 2};
    for (int c : order)
    {
        const GlyphBitmap& g = glyphs[c];
        int* r = glyphRects + 4 * c;
        // The 4 px border leaves room for the halo's 1 px growth and the blur's 2 px reach without
        // touching a neighbour.
        if (!cPackNode::insert(root, atlas.data(), g.rows.data(), g.w, g.h, r, kAtlas))
            break; // this and every later character stay unplaced
        advances[c] = float(g.advance);
        placed[c] = true;
        left[c] = std::int16_t(g.left);
        top[c] = std::int16_t(g.top);
        // Atlas rows run top first, so texture row y0 belongs to the quad's upper vertices at
        // height h.
        const float x0 = float(r[0]), y0 = float(r[1]), x1 = float(r[2]), y1 = float(r[3]);
        const float w = x1 - x0, h = y1 - y0, s = 1.f / kAtlas;
        glNewList(plainListBase + c, GL_COMPILE);
        glPushMatrix();
        glTranslatef(float(g.left), 0, 0);
        // The quad's top ends up top px above the baseline and its bottom at top-h.
        glTranslatef(0, float(g.top) - h, 0);
        glBegin(GL_QUADS);
        glTexCoord2f(x0 * s, y0 * s), glVertex2f(0, h);
        glTexCoord2f(x0 * s, y1 * s), glVertex2f(0, 0);
        glTexCoord2f(x1 * s, y1 * s), glVertex2f(w, 0);
        glTexCoord2f(x1 * s, y0 * s), glVertex2f(w, h);
        glEnd();
        glPopMatrix();
        // Placed outside the push/pop, so each list leaves the pen advanced and glCallLists lays
        // characters side by side.
        glTranslatef(float(g.advance), 0, 0);
        glEndList();
        glNewList(haloListBase + c, GL_COMPILE);
        glPushMatrix();
        // The halo quad grows 1 px on each side and samples the same rectangle shifted 256 rows
        // into the blurred half.
        glTranslatef(float(g.left) - 1, 0, 0);
        glTranslatef(0, float(g.top) - h - 1, 0);
        glBegin(GL_QUADS);
        glTexCoord2f((x0 - 1) * s, (y0 + 256 - 1) * s), glVertex2f(0, h + 2);
        glTexCoord2f((x0 - 1) * s, (y1 + 256 + 1) * s), glVertex2f(0, 0);
        glTexCoord2f((x1 + 1) * s, (y1 + 256 + 1) * s), glVertex2f(w + 2, 0);
        glTexCoord2f((x1 + 1) * s, (y0 + 256 - 1) * s), glVertex2f(w + 2, h + 2);
        glEnd();
        glPopMatrix();
        glTranslatef(float(g.advance), 0, 0);
        glEndList();
    }
    cPackNode::destroy(root);

    // Runs after packing ends because it reads the whole top half.
    blurHalo(atlas.data(), kAtlas, kAtlas / 2);

    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Luminance-alpha data is stored as RGBA, with no mip levels; the texture stays bound
    // afterwards.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kAtlas, kAtlas, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE,
                 atlas.data());
    const GLenum err = glGetError();
    atlasTexture = tex;
    // A nonzero GL error is only logged; construction still succeeds.
    writeLog("Generate font texture #" + std::to_string(tex) + ". Message: " + std::to_string(err));
}

cFont::~cFont()
{
    release();
}

// Zeroes every name and pointer it frees, so a later call, including the destructor's, deletes
// nothing twice; afterwards the font draws nothing and getTextWidth returns 0.
void cFont::release()
{
    if (plainListBase)
        glDeleteLists(plainListBase, 256);
    if (haloListBase)
        glDeleteLists(haloListBase, 256);
    if (atlasTexture)
    {
        GLuint t = atlasTexture;
        glDeleteTextures(1, &t);
    }
    plainListBase = haloListBase = atlasTexture = 0;
    delete[] glyphRects;
    delete[] advances;
    glyphRects = nullptr;
    advances = nullptr;
}

// Sums the whole-pixel advances byte by byte, with no kerning: "ab" with advances 7 and 8 gives
// 15.
int cFont::getTextWidth(const char* text) const
{
    if (!text || !advances)
        return 0;
    int w = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        w += int(advances[*p]);
    return w;
}

// False builds vertex arrays per call; true calls the compiled lists.
bool cFont::useDisplayLists = false;

namespace
{
// Appends the quads of the display lists of text (x, y, s, t per vertex),
// laid out along the baseline by the advances.
void AppendQuads(const unsigned char* text, bool halo, const int* glyphRects, const float* advances,
                 const bool* placed, const std::int16_t* left, const std::int16_t* top, std::vector<float>& v)
{
    // Unplaced characters are skipped without moving the pen, matching their advance of 0.
    const float s = 1.f / kAtlas;
    float pen = 0;
    for (const unsigned char* p = text; *p; ++p)
    {
        const unsigned char c = *p;
        if (!placed[c])
            continue;
        const int* r = glyphRects + 4 * c;
        const float x0 = float(r[0]), y0 = float(r[1]), x1 = float(r[2]), y1 = float(r[3]);
        const float w = x1 - x0, h = y1 - y0;
        if (!halo)
        {
            const float ox = pen + left[c], oy = float(top[c]) - h;
            const float q[16] = {ox,     oy + h, x0 * s, y0 * s, ox,     oy,     x0 * s, y1 * s,
                                 ox + w, oy,     x1 * s, y1 * s, ox + w, oy + h, x1 * s, y0 * s};
            v.insert(v.end(), q, q + 16);
        }
        else
        {
            const float ox = pen + left[c] - 1, oy = float(top[c]) - h - 1;
            // Same quad as the halo list: y0+255 and y1+257 are y0+256-1 and y1+256+1.
            const float q[16] = {ox,         oy + h + 2, (x0 - 1) * s, (y0 + 255) * s,
                                 ox,         oy,         (x0 - 1) * s, (y1 + 257) * s,
                                 ox + w + 2, oy,         (x1 + 1) * s, (y1 + 257) * s,
                                 ox + w + 2, oy + h + 2, (x1 + 1) * s, (y0 + 255) * s};
            v.insert(v.end(), q, q + 16);
        }
        pen += advances[c];
    }
}

// colors holds one four-byte colour per vertex; null leaves the current colour in use. All three
// client arrays end disabled.
void DrawQuads(const std::vector<float>& v, const std::uint32_t* colors)
{
    if (colors)
    {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
    }
    else
        glDisableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), v.data());
    glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), v.data() + 2);
    // Each vertex is four floats, so v.size()/4 vertices are drawn.
    glDrawArrays(GL_QUADS, 0, GLsizei(v.size() / 4));
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}
} // namespace

void cFont::callLists(const char* text, int listKind) const
{
    // listKind 1 is plain; any other value selects the halo.
    const std::uint32_t base = listKind == 1 ? plainListBase : haloListBase;
    if (!base || !text)
        return;
    if (useDisplayLists)
    {
        glListBase(base);
        // Each byte is an offset from the list base, so byte c calls list base + c.
        glCallLists(GLsizei(std::strlen(text)), GL_UNSIGNED_BYTE, text);
        glListBase(0);
        return;
    }
    // thread_local keeps the buffer's capacity across calls and keeps threads from sharing it.
    thread_local std::vector<float> v;
    v.clear();
    AppendQuads(reinterpret_cast<const unsigned char*>(text), listKind != 1, glyphRects, advances, placed,
                left, top, v);
    if (!v.empty())
        DrawQuads(v, nullptr);
}

bool cFont::haloAndTextInOneDraw = true;

void cFont::printCenteredWithHalo(float x, float y, float z, float angle, const char* text,
                                  std::uint32_t haloColor, std::uint32_t textColor) const
{
    auto setColor = [](std::uint32_t c)
    { glColor4ub(GLubyte(c & 255), GLubyte((c >> 8) & 255), GLubyte((c >> 16) & 255), GLubyte(c >> 24)); };
    // The fallback draws two passes, the halo first so the text lies on top of it.
    if (!haloAndTextInOneDraw || useDisplayLists || !text || !plainListBase || !haloListBase)
    {
        setColor(haloColor);
        printCentered(x, y, z, angle, text, 3);
        setColor(textColor);
        printCentered(x, y, z, angle, text, 1);
        return;
    }
    // The halo's quads, then the text's, each with its colour: one draw.
    thread_local std::vector<float> v;
    thread_local std::vector<std::uint32_t> colors;
    v.clear();
    colors.clear();
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    AppendQuads(t, true, glyphRects, advances, placed, left, top, v);
    // One colour per vertex: halo vertices get haloColor, then the resize fills the text's
    // vertices with textColor.
    colors.assign(v.size() / 4, haloColor);
    AppendQuads(t, false, glyphRects, advances, placed, left, top, v);
    colors.resize(v.size() / 4, textColor);
    if (!v.empty())
    {
        pushCentered(x, y, z, angle, text);
        DrawQuads(v, colors.data());
        glPopMatrix();
    }
    // The current colour the two draws leave.
    setColor(textColor);
}

// Pushes a matrix the caller must pop, at truncated position and angle, then shifts by half the
// width and size using integer division: width 37 and size 13 shift by -18 and -6.
void cFont::pushCentered(float x, float y, float z, float angle, const char* text) const
{
    glPushMatrix();
    glTranslatef(std::trunc(x), std::trunc(y), z);
    glRotatef(std::trunc(angle), 0, 0, 1);
    glTranslatef(float(-getTextWidth(text) / 2), float(-int(size) / 2), 0);
}

void cFont::printCentered(float x, float y, float z, float angle, const char* text, int listKind) const
{
    pushCentered(x, y, z, angle, text);
    callLists(text, listKind);
    glPopMatrix();
}

// Scales before the centring shift, so the shift is in glyph units and (x, y) stays the centre at
// any scale.
void cFont::printCenteredScaled(float x, float y, float z, float angle, float scale, const char* text,
                                int listKind) const
{
    glPushMatrix();
    glTranslatef(std::trunc(x), std::trunc(y), z);
    glRotatef(std::trunc(angle), 0, 0, 1);
    glScalef(scale, scale, 1);
    glTranslatef(float(-getTextWidth(text) / 2), float(-int(size) / 2), 0);
    callLists(text, listKind);
    glPopMatrix();
}

// Unlike the centred forms, it keeps fractional position and angle and centres only vertically, so
// the text starts at x.
void cFont::printScaled(float x, float y, float z, float angle, float scale, const char* text,
                        int listKind) const
{
    glPushMatrix();
    glTranslatef(x, y, z);
    glRotatef(angle, 0, 0, 1);
    glScalef(scale, scale, 1);
    glTranslatef(0, float(-int(size) / 2), 0);
    callLists(text, listKind);
    glPopMatrix();
}
