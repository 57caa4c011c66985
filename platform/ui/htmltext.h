#pragma once
// The small HTML subset shared by the program's own HTML drawing and the
// caption strips' drawing kit: entities, tags, colours and styled runs.
#include "platform/base/wintypes.h"

#include <string>
#include <string_view>
#include <vector>

class wxString;
class CDC;
class CFont;

namespace htmltext
{
struct Entity
{
    const char* name; // "&amp;"
    char16_t unicode; // the character it names
};
constexpr int kEntityCount = 24;
extern const Entity kEntities[kEntityCount];
// Marker code of entity row i (0-based): 2 + i. A marker is the byte 0x01
// followed by the code, so an entity never looks like a tag.
constexpr char kMarker = 0x01;

// Case-insensitive search (CP1251 case table); npos when not found. An empty
// pattern is found at 0.
size_t FindNoCase(std::string_view text, std::string_view pattern, size_t from = 0);
// Replaces every case-insensitive occurrence; returns the number of replacements.
size_t ReplaceNoCase(std::string& text, std::string_view pattern, std::string_view replacement);
bool StartsNoCase(std::string_view text, size_t pos, std::string_view prefix);

// Entities of the table -> markers (table order, case-insensitive).
std::string MarkEntities(std::string_view text);
// A marked run as display text: markers become the characters they name
// (a marker with an unknown code becomes a space).
wxString RunToWx(std::string_view run);
// The text without tags, entities as CP1251 characters ("?" where the code
// page has none). Everything from "<" to the next ">" goes; a "<" without a
// later ">" is dropped alone.
std::string StripTags(std::string_view text);

// Colour text: "r,g,b", "#RRGGBB", "0xRRGGBB" (when allowHex0x) or a name of
// the table (system colour names resolve through GetSysColor). ok=false and
// black for anything else.
COLORREF ParseColour(std::string_view text, bool allowHex0x, bool* ok = nullptr);
// Name lookup only; returns false when the name is not in the table.
// A system colour gives its index with the high bit set.
bool LookupColourName(std::string_view name, DWORD* value);

enum class Tag
{
    Text,
    Bold,
    EndBold,
    Italic,
    EndItalic,
    Underline,
    EndUnderline,
    Strike,
    EndStrike,
    Big,
    EndBig,
    Small,
    EndSmall,
    Sub,
    EndSub,
    Sup,
    EndSup,
    Font,
    EndFont,
    Anchor,
    EndAnchor,
    VCenter,
    EndVCenter,
};

struct Token
{
    Tag tag = Tag::Text;
    std::string text;  // Text: the run (with entity markers)
    std::string attrs; // Font: the attribute text between "<FONT" and ">"
    std::string href;  // Anchor: the link address
};

struct Dialect
{
    bool vcenter = false; // "<vcenter>" and "</vcenter>" are tags
};

// Splits a marked text into tags and runs. A "<" that begins no known tag
// makes the whole rest one run (unknown tags show as text).
std::vector<Token> Tokenize(std::string_view marked, const Dialect& dialect = {});

struct FontAttr
{
    std::string name;  // upper case
    std::string value; // without quotes
};
// FONT attributes, left to right. With quotedOnly an attribute without an
// opening quote ends the reading; otherwise a bare value runs to the next space.
std::vector<FontAttr> ParseFontAttributes(std::string_view attrs, bool quotedOnly);

// Style of a run, as the counters and current font give it.
struct RunStyle
{
    LONG height = -13; // font height as in a font description
    std::string face;
    int weight = 400;
    bool italic = false, underline = false, strike = false;
    int script = 0; // -1 subscript, +1 superscript
};
// Makes the run's font from the style.
bool MakeRunFont(const RunStyle& style, CFont& font);
} // namespace htmltext
