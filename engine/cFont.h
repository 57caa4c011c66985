#pragma once
// A TrueType font turned into a 512 x 512 glyph atlas with two display lists
// per byte value (the plain glyph and its blurred halo).
#include <cstdint>
#include <string>

class cFont
{
public:
    // Throws std::runtime_error when FreeType fails.
    cFont(const char* file, int size);
    ~cFont();
    cFont(const cFont&) = delete;
    cFont& operator=(const cFont&) = delete;

    void release();
    int getTextWidth(const char* text) const;
    void printCentered(float x, float y, float z, float angle, const char* text, int listKind) const;
    // The halo (haloColor) and then the text (textColor), as printCentered
    // with lists 3 and 1 after setting each colour; the current colour is
    // textColor afterwards.
    void printCenteredWithHalo(float x, float y, float z, float angle, const char* text,
                               std::uint32_t haloColor, std::uint32_t textColor) const;
    void printCenteredScaled(float x, float y, float z, float angle, float scale, const char* text,
                             int listKind) const;
    void printScaled(float x, float y, float z, float angle, float scale, const char* text,
                     int listKind) const;

    float getSize() const { return size; }
    std::uint32_t getTexture() const { return atlasTexture; }
    const int* glyphRect(unsigned char c) const { return glyphRects ? glyphRects + 4 * c : nullptr; }
    float advance(unsigned char c) const { return advances ? advances[c] : 0.f; }

    // Texts are drawn as one vertex array of the same quads the display lists
    // hold (one draw per text instead of one per character); true draws
    // through the lists themselves.
    static bool useDisplayLists;
    // printCenteredWithHalo draws halo and text in one draw with a colour
    // array; false draws them one after the other with the current colour.
    static bool haloAndTextInOneDraw;

private:
    void callLists(const char* text, int listKind) const;
    // Pushes the matrix and moves to where text is drawn centred on (x, y),
    // turned by angle; the caller pops it.
    void pushCentered(float x, float y, float z, float angle, const char* text) const;

    float size = 0;
    int* glyphRects = nullptr; // 256 x (x0, y0, x1, y1)
    float* advances = nullptr; // 256
    bool placed[256] = {};
    std::int16_t left[256] = {}, top[256] = {}; // glyph bitmap offsets
    std::uint32_t atlasTexture = 0;
    std::uint32_t plainListBase = 0;
    std::uint32_t haloListBase = 0;
};

// The halo of a glyph atlas (luminance, alpha pairs; width texels a row):
// each texel of the lower half gets full luminance and, as alpha, five times
// the mean alpha of the 5 x 5 texels of the upper half around the same
// place (those within the half), at most 255.
void blurHalo(std::uint8_t* atlas, int width, int half);

// The atlas packer: a binary tree of free rectangles.
struct cPackNode
{
    cPackNode* first = nullptr;  // free space right of this node's glyph
    cPackNode* second = nullptr; // free space below it
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    // Places a w x h bitmap (rows w bytes apart) into the atlas (luminance,
    // alpha pairs; atlasWidth texels a row). rect receives x0, y0, x1, y1.
    static bool insert(cPackNode* node, std::uint8_t* atlas, const std::uint8_t* bitmap, int w, int h,
                       int* rect, int atlasWidth);
    static void destroy(cPackNode* node);
};
