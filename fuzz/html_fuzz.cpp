// The HTML subset: entities, tags, FONT attributes and colour names.
#include "platform/ui/htmltext.h"

#include <wx/string.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte carries options, so an empty input has nothing to read.
    if (size == 0)
        return 0;
    htmltext::Dialect dialect;
    // Bit 0 sets vcenter and bit 1 sets quotedOnly; the remaining bytes are the text.
    dialect.vcenter = data[0] & 1;
    const bool quotedOnly = data[0] & 2;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (const htmltext::Token& t : htmltext::Tokenize(htmltext::MarkEntities(text), dialect))
    {
        if (t.tag == htmltext::Tag::Text)
            htmltext::RunToWx(t.text);
        else if (t.tag == htmltext::Tag::Font)
            for (const htmltext::FontAttr& a : htmltext::ParseFontAttributes(t.attrs, quotedOnly))
                htmltext::LookupColourName(a.value, nullptr);
    }
    // Results are discarded, and these calls run on the raw text, not the entity-marked one.
    htmltext::StripTags(text);
    htmltext::FindNoCase(text, "<a href=");
    return 0;
}
