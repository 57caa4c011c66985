/*
 * Wraps the renderer's fixed-function OpenGL state and the helpers around it. cRender keeps the
 * projection, modelview and viewport captured by setProjection, and derives from them a cFrustum
 * for box tests and a cWindowCull for dropping primitives outside the window; picking, projection
 * and unprojection use the same stored matrices. A drawn scene can be copied into screen-sized
 * textures (tiles) and drawn back later, and sceneInFrame and tilesIntact tell whether the frame
 * or the tiles still hold it. The texture and font tables cache by file and change stamp, and
 * label drawing marks a cLabelGrid so overlapping labels are skipped.
 */
#include "engine/cRender.h"
#include "engine/Tga.h"
#include "engine/cFont.h"
#include "engine/cLog.h"
#include "platform/gl/GlContext.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <sys/stat.h>

// ---- label grid ----

void cLabelGrid::create(int columns, int rows, int screenWidth, int screenHeight)
{
    columns_ = std::max(columns, 0);
    rows_ = std::max(rows, 0);
    screenWidth_ = screenWidth;
    screenHeight_ = screenHeight;
    // There is one extra row and column of cells, because a coordinate equal to the screen size
    // maps to index columns: on an 800-pixel screen with 40 columns, x = 800 maps to column 40.
    cells_.assign(std::size_t(columns_ + 1) * std::size_t(rows_ + 1), 0);
}

void cLabelGrid::clear()
{
    std::fill(cells_.begin(), cells_.end(), 0);
}

bool cLabelGrid::testAndMark(int x0, int y0, int x1, int y1)
{
    // A grid that has not been created rejects every rectangle.
    if (screenWidth_ <= 0 || screenHeight_ <= 0 || cells_.empty())
        return false;
    x0 = std::max(0, std::min(x0, screenWidth_));
    x1 = std::max(0, std::min(x1, screenWidth_));
    y0 = std::max(0, std::min(y0, screenHeight_));
    y1 = std::max(0, std::min(y1, screenHeight_));
    const double cx = double(columns_) / screenWidth_, cy = double(rows_) / screenHeight_;
    // Example: an 800x600 screen with a 40x30 grid gives cx = 0.05, so x from 100 to 180 covers
    // columns 5 to 9.
    const int c0 = int(cx * x0), c1 = std::min(int(cx * x1) + 1, columns_ + 1);
    const int r0 = int(cy * y0), r1 = std::min(int(cy * y1) + 1, rows_ + 1);
    const std::size_t stride = std::size_t(columns_ + 1);
    // All covered cells are checked before any is marked, so a rejected rectangle marks nothing.
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c)
            if (cells_[std::size_t(r) * stride + c])
                return false;
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c)
            cells_[std::size_t(r) * stride + c] = 1;
    return true;
}

// ---- window culling ----

void cWindowCull::set(const double* clip, int width, int height)
{
    std::copy(clip, clip + 16, clip_);
    // Sizes are kept at 1 or more because outcode and select divide by them.
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
}

namespace
{
// Sides of the clip-space planes x = +-w * mx, y = +-w * my (mx, my > 1: the
// window widened by the margin) that the point lies beyond.
inline unsigned ClipOutcode(const double* m, double x, double y, double z, double mx, double my)
{
    // m is column-major, so m[0], m[4], m[8] and m[12] form the row giving clip x. The bits are 1
    // for left, 2 for right, 4 for below and 8 for above.
    const double cx = m[0] * x + m[4] * y + m[8] * z + m[12];
    const double cy = m[1] * x + m[5] * y + m[9] * z + m[13];
    const double cw = m[3] * x + m[7] * y + m[11] * z + m[15];
    return (cx < -cw * mx ? 1u : 0u) | (cx > cw * mx ? 2u : 0u) | (cy < -cw * my ? 4u : 0u) |
           (cy > cw * my ? 8u : 0u);
}
} // namespace

unsigned cWindowCull::outcode(double x, double y, double z, double margin) const
{
    // Clip space spans 2 units across the window, so a margin in pixels widens each side by 2 *
    // margin / size: 4 pixels on an 800-pixel width gives 1.01.
    return ClipOutcode(clip_, x, y, z, 1.0 + 2.0 * margin / width_, 1.0 + 2.0 * margin / height_);
}

bool cWindowCull::select(const float* vertices, int stride, std::size_t vertexCount,
                         const std::vector<std::uint32_t>& idx, int n, float lineWidth,
                         std::vector<std::uint32_t>& kept) const
{
    // False means nothing was dropped, or the input cannot be split into n-index primitives, or
    // stride is not 2 or 3; the caller then keeps idx as it is.
    if (n <= 0 || idx.empty() || idx.size() % std::size_t(n) != 0 || (stride != 2 && stride != 3))
        return false;
    const double margin = cWindowCull::margin(lineWidth);
    const double mx = 1.0 + 2.0 * margin / width_, my = 1.0 + 2.0 * margin / height_;
    auto code = [&](std::uint32_t i)
    {
        if (i >= vertexCount)
            return 0u; // not ours to judge: drawn as it is
        const float* v = vertices + std::size_t(i) * std::size_t(stride);
        return ClipOutcode(clip_, v[0], v[1], stride == 3 ? v[2] : 0.0, mx, my);
    };
    std::size_t first = idx.size(); // the first primitive left out
    // A primitive is dropped when the AND of its vertices' outcodes is non-zero, that is, when all
    // of them lie beyond the same side. The scan stops at the first such primitive, so kept is
    // built only when something is dropped.
    for (std::size_t p = 0; p < idx.size() && first == idx.size(); p += std::size_t(n))
    {
        unsigned all = 15;
        for (int k = 0; k < n && all; ++k)
            all &= code(idx[p + std::size_t(k)]);
        if (all)
            first = p;
    }
    if (first == idx.size())
        return false;
    // The primitives before the first dropped one are copied whole, then the rest are filtered one
    // by one.
    kept.assign(idx.begin(), idx.begin() + std::ptrdiff_t(first));
    for (std::size_t p = first + std::size_t(n); p < idx.size(); p += std::size_t(n))
    {
        unsigned all = 15;
        for (int k = 0; k < n && all; ++k)
            all &= code(idx[p + std::size_t(k)]);
        if (!all)
            kept.insert(kept.end(), idx.begin() + std::ptrdiff_t(p), idx.begin() + std::ptrdiff_t(p) + n);
    }
    return true;
}

// ---- frustum ----

void cFrustum::compute(const double* p, const double* m)
{
    double c[16];
    // c is the column-major product of projection times modelview, so the planes come out in the
    // coordinates that the modelview takes in.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            c[i * 4 + j] = m[i * 4 + 0] * p[0 * 4 + j] + m[i * 4 + 1] * p[1 * 4 + j] +
                           m[i * 4 + 2] * p[2 * 4 + j] + m[i * 4 + 3] * p[3 * 4 + j];
    auto set = [&](int k, double a, double b, double cc, double d)
    {
        const double len = std::sqrt(a * a + b * b + cc * cc);
        // Normalising makes a plane's value a signed distance, positive on the inner side.
        planes[k][0] = a / len, planes[k][1] = b / len, planes[k][2] = cc / len, planes[k][3] = d / len;
    };
    set(0, c[3] - c[0], c[7] - c[4], c[11] - c[8], c[15] - c[12]);  // right
    set(1, c[3] + c[0], c[7] + c[4], c[11] + c[8], c[15] + c[12]);  // left
    set(2, c[3] + c[1], c[7] + c[5], c[11] + c[9], c[15] + c[13]);  // bottom
    set(3, c[3] - c[1], c[7] - c[5], c[11] - c[9], c[15] - c[13]);  // top
    set(4, c[3] - c[2], c[7] - c[6], c[11] - c[10], c[15] - c[14]); // far
    set(5, c[3] + c[2], c[7] + c[6], c[11] + c[10], c[15] + c[14]); // near
}

bool cFrustum::containsPoint(double x, double y, double z) const
{
    for (const auto& p : planes)
        if (p[0] * x + p[1] * y + p[2] * z + p[3] <= 0)
            return false;
    return true;
}

void cFrustum::corners(const cBox& box, double out[8][3])
{
    const cVector3 c = box.getCenter();
    const cVector3 h = box.getHalfSize();
    int k = 0;
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy = -1; sy <= 1; sy += 2)
            for (int sz = -1; sz <= 1; sz += 2)
            {
                out[k][0] = double(c.x) + sx * double(h.x);
                out[k][1] = double(c.y) + sy * double(h.y);
                // Only the box's x and y extents are used; z is taken as a slab from -0.1 to 0.1
                // around the map plane.
                out[k][2] = sz * 0.1;
                ++k;
            }
}

bool cFrustum::containsBox(const cBox& box) const
{
    double pts[8][3];
    corners(box, pts);
    for (auto& q : pts)
        if (!containsPoint(q[0], q[1], q[2]))
            return false;
    return true;
}

bool cFrustum::intersectsBox(const cBox& box) const
{
    double pts[8][3];
    corners(box, pts);
    // A box is rejected only when all eight corners lie behind one plane, so a box just outside,
    // near a frustum edge, can still be reported as intersecting.
    for (const auto& p : planes)
    {
        bool allOut = true;
        for (auto& q : pts)
            if (p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] > 0)
            {
                allOut = false;
                break;
            }
        if (allOut)
            return false;
    }
    return true;
}

// ---- tables ----

cTextureTable::~cTextureTable()
{
    clear();
}

cFileStamp cFileStamp::of(const std::string& path)
{
    cFileStamp s;
    struct stat st = {};
    // A file that cannot be stat'ed gives a default stamp.
    if (::stat(path.c_str(), &st) != 0)
        return s;
    s.device = std::uint64_t(st.st_dev);
    s.inode = std::uint64_t(st.st_ino);
    s.size = std::uint64_t(st.st_size);
    s.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

std::uint32_t cTextureStore::get(const std::string& path, bool* opaque)
{
    const cFileStamp stamp = cFileStamp::of(path);
    // Entries match on both path and stamp, so a changed file loads as a new entry and the old one
    // stays.
    for (const Entry& e : entries_)
        if (e.path == path && e.stamp == stamp)
        {
            if (opaque)
                *opaque = e.opaque;
            return e.texture;
        }
    // An entry of the file's earlier content stays until keepOnly: a map made
    // before may still use its texture.
    Entry e;
    e.path = path;
    e.stamp = stamp;
    // A failed load is cached too, so the same unchanged file is not retried.
    e.texture = loadTextureFromTGA(path.c_str(), &e.opaque);
    if (opaque)
        *opaque = e.opaque;
    entries_.push_back(e);
    return e.texture;
}

void cTextureStore::keepOnly(const std::set<std::uint32_t>& keep)
{
    std::vector<Entry> kept;
    // Textures not in keep are deleted from GL; an entry holding 0 has nothing to delete.
    for (Entry& e : entries_)
        if (keep.count(e.texture))
            kept.push_back(std::move(e));
        else if (e.texture)
        {
            GLuint n = e.texture;
            glDeleteTextures(1, &n);
        }
    entries_ = std::move(kept);
}

std::uint32_t cTextureTable::getTexture(const std::string& name)
{
    // Names are looked up under "./MapToolbarButtons/" and cached by that full path, including
    // results of 0.
    const std::string full = "./MapToolbarButtons/" + name;
    for (std::size_t i = 0; i < paths_.size(); ++i)
        if (paths_[i] == full)
            return names_[i];
    bool opaque = false;
    std::uint32_t tex = 0;
    // Names failing isBareFileName are recorded with texture 0 and never loaded. With a store the
    // texture comes from it; otherwise it is loaded here and belongs to this table.
    if (isBareFileName(name))
        tex = store ? store->get(full, &opaque) : loadTextureFromTGA(full.c_str(), &opaque);
    paths_.push_back(full);
    names_.push_back(tex);
    opaque_.push_back(opaque);
    return tex;
}

bool cTextureTable::isOpaque(std::uint32_t texture) const
{
    // Texture 0 counts as opaque and an unknown texture as not; the first matching entry decides.
    if (texture == 0)
        return true;
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == texture)
            return opaque_[i];
    return false;
}

void cTextureTable::clear()
{
    // With a store attached, the textures belong to it and are freed by its keepOnly, so only
    // directly loaded ones are deleted here.
    for (std::uint32_t t : names_)
        if (t && !store)
        {
            GLuint n = t;
            glDeleteTextures(1, &n);
        }
    paths_.clear();
    names_.clear();
    opaque_.clear();
}

cFontManager::~cFontManager()
{
    clear();
}

cFont* cFontManager::loadFont(const std::string& file, int size, bool checkFile)
{
    const cFileStamp stamp = cFileStamp::of(file);
    // With checkFile false the stamp is ignored, and a cached font is returned even when its file
    // has changed.
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i].file == file && keys_[i].size == size && (!checkFile || keys_[i].stamp == stamp))
            return fonts_[i].get();
    auto font = std::make_unique<cFont>(file.c_str(), size);
    keys_.push_back(Key{file, size, stamp});
    fonts_.push_back(std::move(font));
    return fonts_.back().get();
}

void cFontManager::keepOnly(std::size_t keepFirst, const std::set<const cFont*>& used)
{
    // Fonts before keepFirst stay; later used ones move down in order and the others are released.
    // For example, [A, B, C, D] with keepFirst 1 and used {C} gives [A, C], so indices past
    // keepFirst can shift.
    std::size_t to = keepFirst;
    for (std::size_t i = keepFirst; i < fonts_.size(); ++i)
    {
        if (!used.count(fonts_[i].get()))
        {
            fonts_[i]->release();
            continue;
        }
        if (to != i)
        {
            fonts_[to] = std::move(fonts_[i]);
            keys_[to] = std::move(keys_[i]);
        }
        ++to;
    }
    fonts_.resize(std::min(to, fonts_.size()));
    keys_.resize(fonts_.size());
}

cFont* cFontManager::getFontByIndex(int index) const
{
    if (index < 0 || std::size_t(index) >= fonts_.size())
        return nullptr;
    return fonts_[std::size_t(index)].get();
}

void cFontManager::clear(std::size_t keepFirst)
{
    // Fonts are released from the back until keepFirst remain; keepFirst 0 releases all of them.
    while (fonts_.size() > keepFirst)
    {
        fonts_.back()->release();
        fonts_.pop_back();
        keys_.pop_back();
    }
}

// ---- renderer ----

bool cRender::reuseSceneInFrame = true;
bool cRender::keepFilesAcrossLoads = true;

cRender::cRender() = default;

cRender::~cRender() = default;

void cRender::initGLState()
{
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    glClearColor(0.f, 0.f, 1.f, 0.5f);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glDisable(GL_COLOR_MATERIAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glShadeModel(GL_SMOOTH);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_POINT_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_LINE_SMOOTH);
    // Depth testing starts off while the depth mask stays on; setDepthTest turns the test on where
    // a caller needs it.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glDepthMask(GL_TRUE);
    glLineWidth(1.f);
    // The negative vertical zoom makes glDrawPixels fill rows downward from the raster position,
    // which is how drawRaster places its image.
    glPixelZoom(1.f, -1.f);
    glPolygonOffset(1.f, 0.5f);
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // resize builds tiles only once this is non-zero, so tiles exist only for resizes after
    // initGLState.
    maxTextureSize = maxSize;
    writeLog("Max texture size: " + std::to_string(maxTextureSize));
    tiles.clear();
    tileRows = tileColumns = 0;
    tilesIntact = false;
}

void cRender::deleteTiles()
{
    for (auto& col : tiles)
        for (std::uint32_t t : col)
        {
            GLuint n = t;
            glDeleteTextures(1, &n);
        }
    tiles.clear();
}

void cRender::resize(int w, int h)
{
    // Any resize invalidates both the frame and the tiles.
    sceneInFrame = false;
    tilesIntact = false;
    width = w;
    height = h;
    if (maxTextureSize != 0)
    {
        deleteTiles();
        pow2Width = 1;
        // Tiles get power-of-two sizes. A 1366x768 window with a 4096 limit gives one 2048x1024
        // tile; with a 1024 limit it gives two columns of 1024x1024.
        while (pow2Width < width)
            pow2Width *= 2;
        pow2Height = 1;
        while (pow2Height < height)
            pow2Height *= 2;
        tileRows = tileColumns = 1;
        tileWidth = pow2Width;
        tileHeight = pow2Height;
        if (maxTextureSize < width)
        {
            tileColumns = (width + maxTextureSize - 1) / maxTextureSize;
            tileWidth = maxTextureSize;
        }
        if (maxTextureSize < height)
        {
            tileRows = (height + maxTextureSize - 1) / maxTextureSize;
            tileHeight = maxTextureSize;
        }
        // tiles is indexed [column][row], one texture per cell.
        tiles.assign(std::size_t(tileColumns), std::vector<std::uint32_t>(std::size_t(tileRows), 0));
        GLint redBits = 8;
        glGetIntegerv(GL_RED_BITS, &redBits);
        // More than 8 red bits in the frame selects 10-bit tile textures.
        const bool deepFrame = redBits > 8;
        for (auto& col : tiles)
            for (std::uint32_t& t : col)
            {
                GLuint n = 0;
                glGenTextures(1, &n);
                glBindTexture(GL_TEXTURE_2D, n);
                // Tiles map one texel to one pixel: nearest sampling gives the
                // same pixels as linear, at a fraction of the cost in software GL.
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
                // As many bits as the frame: the tiles give back the frame's pixels.
                if (deepFrame)
                    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB10, tileWidth, tileHeight, 0, GL_BGRA,
                                 GL_UNSIGNED_INT_2_10_10_10_REV, nullptr);
                else
                    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, tileWidth, tileHeight, 0, GL_RGB, GL_UNSIGNED_BYTE,
                                 nullptr);
                t = n;
            }
        // glBindTexture was called directly, so the cached binding used by bindTexture must be
        // forgotten.
        forgetBoundTexture();
    }
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // This is a default perspective until setProjection replaces it; a zero height gives an aspect
    // of 1.
    gluPerspective(45.0, height ? double(width) / height : 1.0, 100.0, 1500.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void cRender::setProjection(float x, float y, float zoom, float fov, bool clear)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // fov / 360 * pi is half the angle in radians, so height 600, zoom 1 and fov 90 give d = 600.
    const float d = float((height * zoom) / std::tan(fov / 360.0 * M_PI));
    // In 3D the near-plane extents are a tenth of the ortho ones at a tenth of the distance, so at
    // z = 0 (distance d) both modes span width * zoom / 2 on each side of the centre.
    const double div = is3D ? 20.0 : 2.0;
    const double l = -width * double(zoom) / div, r = width * double(zoom) / div;
    const double b = -height * double(zoom) / div, t = height * double(zoom) / div;
    // Near d/10 and far 2d keep the z = 0 plane, which the translation below puts at distance d,
    // inside the depth range.
    if (is3D)
        glFrustum(l, r, b, t, d / 10.0, 2.0 * d);
    else
        glOrtho(l, r, b, t, d / 10.0, 2.0 * d);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    sceneInFrame = false;
    // Clearing repaints the background, so the tiles no longer match the frame.
    if (clear)
    {
        tilesIntact = false;
        glClearColor(0.92f, 0.9f, 0.86f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // The translation is the last matrix change, and the matrices are read back after it, so
    // screen conversions, the frustum and culling all use exactly this view.
    glTranslatef(x, y, -d);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    frustum.compute(projection, modelview);
    double clip[16];
    // clip is projection times modelview in column-major order, the matrix cWindowCull applies to
    // vertices.
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
        {
            double v = 0;
            for (int k = 0; k < 4; ++k)
                v += projection[k * 4 + row] * modelview[col * 4 + k];
            clip[col * 4 + row] = v;
        }
    windowCull.set(clip, viewport[2], viewport[3]);
}

void cRender::begin2D(bool yDown)
{
    sceneInFrame = false;
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // yDown puts y = 0 at the top of the viewport. Each call must be paired with end2D, which pops
    // both matrices and leaves MODELVIEW current.
    if (yDown)
        gluOrtho2D(vp[0], vp[2], vp[3], vp[1]);
    else
        gluOrtho2D(vp[0], vp[2], vp[1], vp[3]);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void cRender::end2D()
{
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void cRender::setDepthTest(bool on)
{
    if (on)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
}

void cRender::setTextureScale(float sx, float sy)
{
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(sx, sy, 1.f);
    glMatrixMode(GL_MODELVIEW);
}

void cRender::resetTextureMatrix()
{
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

void cRender::copyFrameToTiles()
{
    for (int c = 0; c < tileColumns; ++c)
        for (int r = 0; r < tileRows; ++r)
        {
            glBindTexture(GL_TEXTURE_2D, tiles[std::size_t(c)][std::size_t(r)]);
            // Only the part inside the window is copied; the rest of the tile is never shown.
            const int w = std::min(tileWidth, width - c * tileWidth);
            const int h = std::min(tileHeight, height - r * tileHeight);
            if (w > 0 && h > 0)
                glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, c * tileWidth, r * tileHeight, w, h);
            // Clears any error flag the copy raised so it does not surface later. With width 1366
            // and 1024-wide tiles, column 1 copies 342 pixels.
            glGetError();
        }
    forgetBoundTexture();
    // Both flags become true only when tiles exist.
    sceneInFrame = tileColumns > 0 && tileRows > 0;
    tilesIntact = sceneInFrame;
}

void cRender::restoreSceneFromTiles()
{
    // The tiles are drawn in a bottom-up 2D projection at c * tileWidth, r * tileHeight, where
    // copyFrameToTiles read them; depth testing stays off afterwards.
    begin2D(false);
    setDepthTest(false);
    drawSceneTiles(false);
    end2D();
    sceneInFrame = tileColumns > 0 && tileRows > 0;
}

void cRender::drawSceneTiles(bool frameHoldsThem)
{
    if (frameHoldsThem)
    {
        // The state the drawing would leave behind.
        setColor(0xFFFFFFFFu);
        // The last tile drawn by the loop below is tiles.back().back(), so binding it leaves the
        // same cached state.
        if (tileColumns > 0 && tileRows > 0)
            bindTexture(tiles.back().back());
        return;
    }
    for (int c = 0; c < tileColumns; ++c)
        for (int r = 0; r < tileRows; ++r)
            drawTexturedQuad(0xFFFFFFFFu, float(c * tileWidth), float(r * tileHeight),
                             float((c + 1) * tileWidth), float((r + 1) * tileHeight), 0, 0, 1, 1,
                             tiles[std::size_t(c)][std::size_t(r)]);
}

void cRender::clearBlack()
{
    sceneInFrame = false;
    tilesIntact = false;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void cRender::beginPicking()
{
    sceneInFrame = false;
    tilesIntact = false;
    // Texturing, smoothing and blending are off, so each shape fills its pixels with its exact
    // colour for readPixelColor.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_BLEND);
}

void cRender::endPicking()
{
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
}

void cRender::setColor(std::uint32_t c)
{
    // Byte 0 is red, byte 1 green, byte 2 blue and byte 3 alpha: 0x80FF0000 draws blue at alpha
    // 128.
    glColor4ub(GLubyte(c & 255), GLubyte((c >> 8) & 255), GLubyte((c >> 16) & 255), GLubyte(c >> 24));
}

std::uint32_t cRender::readPixelColor(int x, int y)
{
    GLubyte px[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The result uses the same layout as setColor, with the alpha byte left 0.
    return std::uint32_t(px[0]) | (std::uint32_t(px[1]) << 8) | (std::uint32_t(px[2]) << 16);
}

cVector2 cRender::screenToWorld(int x, int y) const
{
    double x1, y1, z1, x2, y2, z2;
    // x and y are bottom-up window coordinates. The two unprojected points give a ray, and t finds
    // where it meets z = 0; a ray parallel to the plane uses t = 0.
    gluUnProject(x, y, -1.0, modelview, projection, viewport, &x1, &y1, &z1);
    gluUnProject(x, y, 1.0, modelview, projection, viewport, &x2, &y2, &z2);
    const float t = (z2 - z1) != 0 ? float(-z1 / (z2 - z1)) : 0.f;
    return cVector2(float(x1 + (x2 - x1) * t), float(y1 + (y2 - y1) * t));
}

void cRender::screenToWorldDepth(int x, int y, double& wx, double& wy, double& wz) const
{
    // y arrives top-down and is flipped. A depth of 1 means nothing was drawn at that pixel, so
    // the point is taken on the z = 0 plane.
    const int yy = height - y;
    float depth = 1.f;
    glReadPixels(x, yy, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    if (depth == 1.f)
    {
        const cVector2 p = screenToWorld(x, yy);
        wx = p.x;
        wy = p.y;
        wz = 0.0;
        return;
    }
    gluUnProject(x, yy, depth, modelview, projection, viewport, &wx, &wy, &wz);
}

void cRender::worldToScreen(double x, double y, double z, int& sx, int& sy) const
{
    double wx = 0, wy = 0, wz = 0;
    gluProject(x, y, z, modelview, projection, viewport, &wx, &wy, &wz);
    sx = int(wx);
    // sy is returned top-down, and both values are truncated.
    sy = int(height - wy);
}

void cRender::drawRaster(int x, int y, int w, int h, const void* pixels)
{
    if (!pixels || w <= 0 || h <= 0)
        return;
    sceneInFrame = false;
    bindTexture(0);
    glColor4ub(255, 255, 255, 255);
    glRasterPos2i(x, y);
    // Rows are BGR bytes; with the zoom set in initGLState they go downward from (x, y).
    glDrawPixels(w, h, GL_BGR, GL_UNSIGNED_BYTE, pixels);
}

void cRender::drawGradientTriangle(int x1, int y1, int x2, int y2, int x3, int y3)
{
    sceneInFrame = false;
    bindTexture(0);
    glBegin(GL_TRIANGLES);
    glColor4ub(255, 255, 255, 255);
    // Only the first vertex is opaque; the others have alpha 30, and smooth shading blends between
    // them.
    glVertex2i(x1, y1);
    glColor4ub(255, 255, 255, 30);
    glVertex2i(x2, y2);
    glVertex2i(x3, y3);
    glEnd();
}

void cRender::readBuffer(void* pixels, int w, int h)
{
    if (!pixels || w <= 0 || h <= 0)
        return;
    // The pack state is saved and restored around the read, which takes BGRA from the back buffer.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    glPopClientAttrib();
    gl::MakeOpaque(static_cast<std::uint8_t*>(pixels), std::size_t(w) * std::size_t(h) * 4);
}

void cRender::bindTexture(std::uint32_t name)
{
    // The cached name skips redundant binds, so any direct glBindTexture must be followed by
    // forgetBoundTexture.
    if (name == boundTexture)
        return;
    glBindTexture(GL_TEXTURE_2D, name);
    boundTexture = name;
}

void cRender::drawLineStrip(std::uint32_t color, float lineWidth, const float* points, int count)
{
    // points holds count x, y pairs, that is, 2 * count floats.
    if (!points || count <= 0)
        return;
    setColor(color);
    glLineWidth(lineWidth);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, points);
    glDrawArrays(GL_LINE_STRIP, 0, count);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void cRender::fillRect(std::uint32_t color, float x0, float y0, float x1, float y1)
{
    setColor(color);
    glBegin(GL_QUADS);
    glVertex2f(x0, y0), glVertex2f(x1, y0), glVertex2f(x1, y1), glVertex2f(x0, y1);
    glEnd();
}

void cRender::frameRect(std::uint32_t color, float lineWidth, float x0, float y0, float x1, float y1)
{
    glLineWidth(lineWidth);
    setColor(color);
    glBegin(GL_LINE_LOOP);
    glVertex2f(x0, y0), glVertex2f(x1, y0), glVertex2f(x1, y1), glVertex2f(x0, y1);
    glEnd();
}

void cRender::drawTexturedQuad(std::uint32_t color, float x0, float y0, float x1, float y1, float s0,
                               float t0, float s1, float t1, std::uint32_t texture)
{
    setColor(color);
    bindTexture(texture);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0), glVertex2f(x0, y0);
    glTexCoord2f(s1, t0), glVertex2f(x1, y0);
    glTexCoord2f(s1, t1), glVertex2f(x1, y1);
    glTexCoord2f(s0, t1), glVertex2f(x0, y1);
    glEnd();
}

void cRender::drawCaption(float x, float y, float z, float scale, float angle, cFont* font,
                          const cLabelStyle* style, const char* text)
{
    if (!font || !style || !text)
        return;
    bindTexture(font->getTexture());
    // The outline pass goes first so the text prints over it; texture 0 is bound at the end.
    if (style->outline)
    {
        setColor(style->outlineColor.packed());
        font->printCentered(x, y, z, angle, text, 3);
    }
    setColor(style->textColor.packed());
    font->printCenteredScaled(x, y, z, angle, scale, text, 1);
    bindTexture(0);
}

std::vector<std::string> cRender::breakLines(const char* text, int length)
{
    std::vector<std::string> lines;
    // Texts of 30 characters or fewer give no lines, and the caller draws them whole.
    if (!text || length <= 30)
        return lines;
    int p = 0, s = 0;
    while (p < length - 1)
    {
        const void* sp = std::memchr(text + p + 1, ' ', std::size_t(length - p - 1));
        if (!sp)
            break;
        p = int(static_cast<const char*>(sp) - text);
        // A line is cut at the first space 30 or more characters from its start, and that space
        // begins the next line. A 40-character text with spaces at 10, 25 and 33 gives [0, 33) and
        // [33, 40).
        if (p - s >= 30)
        {
            lines.emplace_back(text + s, std::size_t(p - s));
            s = p;
        }
    }
    lines.emplace_back(text + s, std::size_t(length - s));
    return lines;
}

void cRender::drawLabelAt(float sx, float sy, float angle, cFont* font, const cLabelStyle* style,
                          const char* text, int length)
{
    // font and style are not checked here; drawLabel and drawLabel3D check them first.
    bindTexture(font->getTexture());
    const std::string whole(text, std::size_t(std::max(length, 0)));
    std::vector<std::string> lines = breakLines(whole.c_str(), int(whole.size()));
    const float s = font->getSize();
    auto drawOne = [&](const std::string& line, float x, float y)
    {
        if (style->outline)
        {
            font->printCenteredWithHalo(x, y, 0, angle, line.c_str(), style->outlineColor.packed(),
                                        style->textColor.packed());
            return;
        }
        setColor(style->textColor.packed());
        font->printCentered(x, y, 0, angle, line.c_str(), 1);
    };
    if (lines.empty())
    {
        drawOne(whole, sx, sy);
        return;
    }
    const float n = float(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        drawOne(lines[i], sx, sy + (n / 2.f - float(i)) * (s + 3.f));
}

void cRender::drawLabel(float x, float y, float angle, cFont* font, const cLabelStyle* style,
                        const char* text, int length)
{
    if (!font || !style || !text)
        return;
    drawLabelAt(x, y, angle, font, style, text, length);
}

void cRender::drawLabel3D(float x, float y, float z, float angle, cFont* font, const cLabelStyle* style,
                          const char* text, int length, bool skipCollisionTest, cLabelGrid& grid)
{
    if (!font || !style || !text)
        return;
    double wx = 0, wy = 0, wz = 0;
    // The anchor is projected to window coordinates, and the label is drawn at that point.
    gluProject(x, y, z, modelview, projection, viewport, &wx, &wy, &wz);
    const float sx = float(wx), sy = float(wy);
    if (!skipCollisionTest)
    {
        const std::string whole(text, std::size_t(std::max(length, 0)));
        const int hw = font->getTextWidth(whole.c_str()) / 2;
        const float s = font->getSize();
        // The angle is in degrees, and the box covers the rotated text's extent. At angle 0, with
        // a half width of 40 and size 12, the half sizes are 43 and 9.
        const double a = angle * 0.017453292519943295;
        double halfW, halfH;
        if (angle != 0)
        {
            halfW = std::fabs(std::cos(a)) * hw + s / 4; // a text turned past 90 degrees still covers its box
            halfH = std::fabs(std::sin(a)) * hw + s / 4;
        }
        else
        {
            halfW = hw + s / 4;
            halfH = 0.75 * s;
        }
        // A label whose box overlaps an earlier one is not drawn; a label that fits marks its
        // cells.
        if (!grid.testAndMark(int(sx - halfW), int(sy - halfH), int(sx + halfW), int(sy + halfH)))
            return;
    }
    drawLabelAt(sx, sy, angle, font, style, text, length);
}

void cRender::clearTextures()
{
    // Only the binding cache is reset; no texture is deleted.
    forgetBoundTexture();
}
