#pragma once
// The engine's OpenGL renderer: fixed state, scene projection, 2D overlay,
// the render-to-texture tiles, drawing primitives, labels and the tables of
// fonts and textures.
#include "engine/cTypes.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class cFont;

struct cLabelStyle
{
    std::uint32_t fontIndex = 0;
    bool outline = false;
    cColor textColor;
    cColor outlineColor;
};

// Label collision grid: one byte per cell, nonzero = taken.
class cLabelGrid
{
public:
    void create(int columns, int rows, int screenWidth, int screenHeight);
    void clear();
    // Marks the cells under the box unless one of them is taken.
    bool testAndMark(int x0, int y0, int x1, int y1);
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    bool cell(int c, int r) const { return cells_[std::size_t(r) * (columns_ + 1) + c] != 0; }

private:
    std::vector<std::uint8_t> cells_;
    int columns_ = 0, rows_ = 0, screenWidth_ = 1, screenHeight_ = 1;
};

class cFrustum
{
public:
    void compute(const double* projection, const double* modelview);
    bool containsPoint(double x, double y, double z) const;
    bool containsBox(const cBox& box) const;
    bool intersectsBox(const cBox& box) const;
    double planes[6][4] = {};

private:
    static void corners(const cBox& box, double out[8][3]);
};

// Which primitives can give a pixel of the window (or of a margin around it).
// Corners are tested in clip space, before the division by w: a widened side
// of the window is a half-space there, so a primitive whose corners all lie
// beyond one side lies wholly beyond it, corners behind the camera included.
class cWindowCull
{
public:
    // clip: projection times model-view (column-major); the viewport's size.
    void set(const double* clip, int width, int height);
    // The sides (1 left, 2 right, 4 bottom, 8 top) that the point lies beyond
    // by more than margin pixels.
    unsigned outcode(double x, double y, double z, double margin) const;
    // Copies into kept, in their order, the primitives of idx (n indices each)
    // that can give a pixel of the window when drawn lineWidth pixels wide
    // (0: triangles); vertices holds vertexCount points of `stride` floats
    // (x, y or x, y, z). Returns false, kept untouched, when none lies wholly
    // beyond one side.
    bool select(const float* vertices, int stride, std::size_t vertexCount,
                const std::vector<std::uint32_t>& idx, int n, float lineWidth,
                std::vector<std::uint32_t>& kept) const;
    // The margin of select: a whole line width and 4 px, more than half a
    // line, the smoothing's fringe and a diagonal end, whether the GL clips
    // wide lines before or after widening them.
    static double margin(float lineWidth) { return double(lineWidth) + 4.0; }

private:
    double clip_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int width_ = 1, height_ = 1;
};

// What stat says of a file: a file rewritten or replaced gets another stamp.
struct cFileStamp
{
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modifiedNs = -1; // -1: the file could not be examined
    static cFileStamp of(const std::string& path);
    bool operator==(const cFileStamp&) const = default;
};

// Textures made from image files, kept from one map load to the next while
// their files keep their stamps; a changed file gets a new texture.
class cTextureStore
{
public:
    // 0 when the file gives no texture; opaque (if given) receives whether
    // every texel has full alpha.
    std::uint32_t get(const std::string& path, bool* opaque = nullptr);
    // Deletes every texture not in keep (GL context current).
    void keepOnly(const std::set<std::uint32_t>& keep);
    void clear() { keepOnly({}); }
    std::size_t size() const { return entries_.size(); }
    // The files of the textures held.
    std::vector<std::string> paths() const
    {
        std::vector<std::string> p;
        for (const Entry& e : entries_)
            p.push_back(e.path);
        return p;
    }

private:
    struct Entry
    {
        std::string path;
        cFileStamp stamp;
        std::uint32_t texture = 0;
        bool opaque = false;
    };
    std::vector<Entry> entries_;
};

class cTextureTable
{
public:
    ~cTextureTable();
    std::uint32_t getTexture(const std::string& name);
    void clear();
    std::size_t size() const { return paths_.size(); }
    // Every texel of the table's texture has full alpha; true for no texture.
    bool isOpaque(std::uint32_t texture) const;
    const std::vector<std::uint32_t>& textures() const { return names_; }

    // Set: textures come from the store, which owns them; null: the table
    // loads its own and deletes them in clear().
    cTextureStore* store = nullptr;

private:
    std::vector<std::string> paths_;
    std::vector<std::uint32_t> names_;
    std::vector<bool> opaque_;
};

class cFontManager
{
public:
    ~cFontManager();
    // The font made from file at size, made now if there is none yet. With
    // checkFile, a font whose file's stamp changed since is not reused.
    cFont* loadFont(const std::string& file, int size, bool checkFile = false);
    cFont* getFontByIndex(int index) const;
    // Releases every font after the first keepFirst ones.
    void clear(std::size_t keepFirst = 0);
    // Releases the fonts after the first keepFirst ones that are not in used
    // (the others keep their order).
    void keepOnly(std::size_t keepFirst, const std::set<const cFont*>& used);
    std::size_t size() const { return fonts_.size(); }

private:
    struct Key
    {
        std::string file;
        int size = 0;
        cFileStamp stamp;
    };
    std::vector<Key> keys_;
    std::vector<std::unique_ptr<cFont>> fonts_;
};

class cRender
{
public:
    cRender();
    ~cRender();

    void initGLState();
    void resize(int width, int height);
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    void set3D(bool on) { is3D = on; }
    bool get3D() const { return is3D; }

    // Sets the camera and clears the frame; clear false keeps the frame and
    // the depth buffer as they are.
    void setProjection(float x, float y, float zoom, float fov, bool clear = true);
    void begin2D(bool yDown);
    void end2D();
    void setDepthTest(bool on);
    void setTextureScale(float sx, float sy);
    void resetTextureMatrix();

    void copyFrameToTiles();
    // Draws the tiles over the whole frame, which then holds their scene.
    void restoreSceneFromTiles();
    // Draws the tiles over the frame; frameHoldsThem only sets the state the
    // drawing would leave.
    void drawSceneTiles(bool frameHoldsThem = false);
    // True when nothing was drawn since the last copy into the tiles: the
    // frame already holds their pixels. Reading clears it.
    bool takeSceneInFrame()
    {
        const bool was = sceneInFrame;
        sceneInFrame = false;
        return was && reuseSceneInFrame;
    }
    // The composition skips the tiles while the frame still holds the scene;
    // false composes them every time.
    static bool reuseSceneInFrame;
    // True when the tiles and the depth buffer hold what the last copy into
    // the tiles left: nothing cleared, picked or resized since.
    bool tilesHoldLastScene() const { return tilesIntact; }

    void clearBlack();
    void beginPicking();
    void endPicking();
    void setColor(std::uint32_t packed);
    std::uint32_t readPixelColor(int x, int y);

    cVector2 screenToWorld(int x, int y) const;
    void screenToWorldDepth(int x, int y, double& wx, double& wy, double& wz) const;
    void worldToScreen(double x, double y, double z, int& sx, int& sy) const;

    void drawRaster(int x, int y, int w, int h, const void* pixels);
    void drawGradientTriangle(int x1, int y1, int x2, int y2, int x3, int y3);
    void readBuffer(void* pixels, int w, int h);

    void bindTexture(std::uint32_t name);
    // For operations that bind a texture directly: the next bindTexture binds.
    void forgetBoundTexture() { boundTexture = 0xFFFFFFFFu; }
    void drawLineStrip(std::uint32_t color, float lineWidth, const float* points, int count);
    void fillRect(std::uint32_t color, float x0, float y0, float x1, float y1);
    void frameRect(std::uint32_t color, float lineWidth, float x0, float y0, float x1, float y1);
    void drawTexturedQuad(std::uint32_t color, float x0, float y0, float x1, float y1, float s0, float t0,
                          float s1, float t1, std::uint32_t texture);

    void drawCaption(float x, float y, float z, float scale, float angle, cFont* font,
                     const cLabelStyle* style, const char* text);
    void drawLabel(float x, float y, float angle, cFont* font, const cLabelStyle* style, const char* text,
                   int length);
    void drawLabel3D(float x, float y, float z, float angle, cFont* font, const cLabelStyle* style,
                     const char* text, int length, bool skipCollisionTest, cLabelGrid& grid);

    // Fonts of maps and the textures of their files are kept from one map
    // load to the next and made again only when their files change; false
    // makes them at every load and releases them with the maps.
    static bool keepFilesAcrossLoads;

    cFont* loadFont(const std::string& file, int size, bool checkFile = false)
    {
        cFont* f = fonts.loadFont(file, size, checkFile);
        forgetBoundTexture(); // building an atlas binds its texture directly
        return f;
    }
    cFont* getFont(int index) const { return fonts.getFontByIndex(index); }
    void clearFonts(std::size_t keepFirst = 0) { fonts.clear(keepFirst); }
    void keepFonts(std::size_t keepFirst, const std::set<const cFont*>& used)
    {
        fonts.keepOnly(keepFirst, used);
    }
    std::size_t fontCount() const { return fonts.size(); }
    void clearTextures();
    cTextureStore textureStore;

    const cFrustum& getFrustum() const { return frustum; }
    // The window's culling for the camera of the last setProjection.
    const cWindowCull& getWindowCull() const { return windowCull; }
    int getTileRows() const { return tileRows; }
    int getTileColumns() const { return tileColumns; }
    int getTileWidth() const { return tileWidth; }
    int getTileHeight() const { return tileHeight; }
    int getMaxTextureSize() const { return maxTextureSize; }
    // Overrides the GL maximum (tests of the tile layout).
    void setMaxTextureSize(int size) { maxTextureSize = size; }

    // Splits a label into lines of about 30 bytes at spaces.
    static std::vector<std::string> breakLines(const char* text, int length);

private:
    void drawLabelAt(float sx, float sy, float angle, cFont* font, const cLabelStyle* style, const char* text,
                     int length);
    void deleteTiles();

    int viewport[4] = {0, 0, 1, 1};
    double projection[16] = {};
    double modelview[16] = {};
    cWindowCull windowCull;
    std::uint32_t boundTexture = 0;
    std::vector<std::vector<std::uint32_t>> tiles;
    int width = 1, height = 1;
    int pow2Width = 1, pow2Height = 1;
    int maxTextureSize = 0;
    int tileRows = 0, tileColumns = 0;
    int tileHeight = 0, tileWidth = 0;
    bool is3D = false;
    bool sceneInFrame = false;
    bool tilesIntact = false;
    cFontManager fonts;
    cFrustum frustum;
};
