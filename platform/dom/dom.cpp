/*
 * Defines the four interface identifiers, which differ only in their final digits, and maps
 * insertAdjacentHTML position names to Where.
 */
#include "platform/dom/dom.h"

namespace dom
{
const IID IID_IDomDocument = com::MakeGuid("{7A3F51C2-40D8-4E1B-8C26-1B9E5D3A0101}");
const IID IID_IDomElement = com::MakeGuid("{7A3F51C2-40D8-4E1B-8C26-1B9E5D3A0102}");
const IID IID_IDomCollection = com::MakeGuid("{7A3F51C2-40D8-4E1B-8C26-1B9E5D3A0103}");
const IID IID_IDomEvent = com::MakeGuid("{7A3F51C2-40D8-4E1B-8C26-1B9E5D3A0104}");

bool ParseWhere(std::u16string_view text, Where& out)
{
    // Only ASCII letters are lowered, so "BeforeEnd" matches. On a false return, out is left
    // unchanged.
    std::u16string lower(text);
    for (auto& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    if (lower == u"beforebegin")
        out = Where::BeforeBegin;
    else if (lower == u"afterbegin")
        out = Where::AfterBegin;
    else if (lower == u"beforeend")
        out = Where::BeforeEnd;
    else if (lower == u"afterend")
        out = Where::AfterEnd;
    else
        return false;
    return true;
}
} // namespace dom
