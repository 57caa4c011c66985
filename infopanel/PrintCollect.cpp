/*
 * Walks every div of the document in order and turns each card div, collapsed or expanded, into a
 * ShownCard holding its firm id and optional address filter. A card counts as hidden only when its
 * inline display is none; a null document or collection gives an empty list.
 */
#include "infopanel/PrintCollect.h"

#include "platform/base/cp1251.h"

#include <charconv>

namespace infopanel
{
std::vector<ShownCard> CollectShownCards(dom::IDomDocument* doc)
{
    std::vector<ShownCard> cards;
    if (!doc)
        return cards;
    dom::CollectionPtr divs = doc->getElementsByTagName(u"div");
    if (!divs)
        return cards;
    const long count = divs->length();
    for (long i = 0; i < count; ++i)
    {
        dom::ElementPtr div = divs->item(i);
        std::u16string type, id, filter;
        if (!div || !div->getAttribute(u"object_type", type) ||
            (type != u"card_top_collapsed" && type != u"card_top_expanded"))
            continue;
        if (div->style(u"display") == u"none" || !div->getAttribute(u"object_id", id))
            continue;
        const std::string idText = cp1251::FromUtf16(id);
        int32_t firmId = -1;
        // The whole id text must parse as a non-negative 32-bit number, so "12a" (stops early) and
        // "-3" (negative) both drop the card.
        const auto [end, ec] = std::from_chars(idText.data(), idText.data() + idText.size(), firmId);
        if (ec != std::errc() || end != idText.data() + idText.size() || firmId < 0)
            continue;
        ShownCard card;
        card.firmId = firmId;
        // An address filter of "0" is treated like no filter and leaves addressFilter empty.
        if (div->getAttribute(u"address_filter", filter) && filter != u"0")
            card.addressFilter = cp1251::FromUtf16(filter);
        cards.push_back(std::move(card));
    }
    return cards;
}
} // namespace infopanel
