#pragma once
// XML views: data transformed by a stylesheet into a page.
#include <string>

#include "platform/com/com.h"

namespace pagehost
{
// Transforms xmlData with viewPattern (a stylesheet text) or, when that is
// empty, with the channel's Template or the default view. The images-folder
// marker becomes the program folder's "images". No network access, no DTDs.
// E_INVALIDARG for malformed data or stylesheets, E_FAIL when the
// transformation fails.
HRESULT TransformView(const std::u16string& xmlData, const std::u16string& viewPattern, std::u16string& page);
} // namespace pagehost
