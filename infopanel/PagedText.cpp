/*
 * Implements PagedText over its two forms: a whole string, or a shared PageBlocks that composes
 * each block only when asked. Page cuts out the text between a page's start and end markers. It
 * searches the whole text, or for a paged text only block p. ReplaceAll on a paged text wraps the
 * blocks in ReplacedBlocks, so the replacement runs on each block as it is composed. Equality
 * tries cheap checks first, then streams both texts through Pieces, composing blocks only up to
 * the first difference.
 */
#include "infopanel/PagedText.h"

#include <algorithm>

#include "core/Helpers.h"
#include "platform/base/cp1251.h"

namespace infopanel
{
// Reads the "<!--PAGES_n-->" marker of a whole text; PagedText::PageCount calls it when there are
// no blocks.
int PageCount(const std::string& paged);

namespace
{
// KeepsMarkers searches the upper-cased text for this, so the constant must stay all upper case.
const char* const kKeepMarkers = "<!--NOT_RENEW_MAP_MARKERS-->";

std::string StartMarker(int p)
{
    return "<!--PAGE_" + std::to_string(p) + "_START-->";
}

std::string EndMarker(int p)
{
    return "<!--PAGE_" + std::to_string(p) + "_END-->";
}

// Example with p = 2: finds "<!--PAGE_2_START-->" and looks for "<!--PAGE_2_END-->" only after it;
// out gets the bytes in between. "_START" follows the digits, so page 1's marker never matches
// page 10's. kNoStart leaves out unchanged; kNoEnd empties it.
PagedText::Cut CutPage(const std::string& text, int p, std::string& out)
{
    const std::string start = StartMarker(p);
    const size_t at = text.find(start);
    if (at == std::string::npos)
        return PagedText::kNoStart;
    const size_t from = at + start.size();
    const size_t end = text.find(EndMarker(p), from);
    if (end == std::string::npos)
    {
        out.clear();
        return PagedText::kNoEnd;
    }
    out.assign(text, from, end - from);
    return PagedText::kFound;
}

// The whole text as a run of pieces: one for a whole text, a block at a time
// for a paged one.
class Pieces
{
public:
    // A whole text is a single piece, or none when it is empty, so Left is empty at once. A paged
    // text starts at its first non-empty block.
    explicit Pieces(const PagedText& text) : blocks_(text.Blocks())
    {
        if (const std::string* whole = text.Whole())
            piece_ = whole->empty() ? nullptr : whole;
        else
            Next();
    }
    // The bytes left of the current piece; empty at the end.
    std::string_view Left() const
    {
        return piece_ ? std::string_view(*piece_).substr(at_) : std::string_view();
    }
    // n must not exceed Left().size() on a live piece. Reaching the end of a piece moves to the
    // next non-empty one, so Left is empty only at the very end.
    void Advance(size_t n)
    {
        at_ += n;
        if (at_ >= piece_->size())
            Next();
    }

private:
    // The block is composed into composed_, which this object owns; piece_ points into it until
    // the next call. With no blocks (a whole text) the run ends after its single piece.
    void Next()
    {
        at_ = 0;
        piece_ = nullptr;
        while (blocks_ && block_ < blocks_->Count())
        {
            composed_ = blocks_->Block(block_++);
            if (!composed_.empty())
            {
                piece_ = &composed_;
                return;
            }
        }
    }

    const PageBlocks* blocks_;
    const std::string* piece_ = nullptr;
    std::string composed_;
    size_t at_ = 0;
    int block_ = 0;
};
} // namespace

// For a paged text this composes and joins every block, building the full string that per-page
// composing otherwise avoids.
std::string PagedText::Text() const
{
    if (!blocks_)
        return whole_;
    std::string text;
    for (int p = 0; p < blocks_->Count(); ++p)
        text += blocks_->Block(p);
    return text;
}

int PagedText::PageCount() const
{
    return blocks_ ? blocks_->Count() : infopanel::PageCount(whole_);
}

// Each block holds only its own page's markers, so only block p is searched. A p outside the
// blocks gives kNoStart with out unchanged.
PagedText::Cut PagedText::Page(int p, std::string& out) const
{
    if (!blocks_)
        return CutPage(whole_, p, out);
    if (p < 0 || p >= blocks_->Count())
        return kNoStart;
    return CutPage(blocks_->Block(p), p, out);
}

bool PagedText::KeepsMarkers() const
{
    // A paged list is composed only from templates without the marker.
    return !blocks_ && cp1251::Upper(whole_).find(kKeepMarkers) != std::string::npos;
}

// A paged text never reports the marker (see KeepsMarkers), so nothing is removed from one.
void PagedText::DropKeepMarkers()
{
    if (!blocks_)
        ::ReplaceAll(whole_, kKeepMarkers, "");
}

namespace
{
// The blocks of another with one text replaced in each.
class ReplacedBlocks final : public PageBlocks
{
public:
    ReplacedBlocks(std::shared_ptr<const PageBlocks> inner, std::string from, std::string to)
        : inner_(std::move(inner)), from_(std::move(from)), to_(std::move(to))
    {
    }
    int Count() const override { return inner_->Count(); }
    // Nothing is cached: each call composes the inner block and runs the replacement again.
    std::string Block(int p) const override
    {
        std::string block = inner_->Block(p);
        ::ReplaceAll(block, from_, to_);
        return block;
    }
    size_t Bytes() const override { return sizeof *this + from_.size() + to_.size() + inner_->Bytes(); }
    // True only for two ReplacedBlocks with equal texts and the same or Same inner blocks.
    // Otherwise it returns false, and operator== then settles the question by composing.
    bool Same(const PageBlocks& other) const override
    {
        const auto* o = dynamic_cast<const ReplacedBlocks*>(&other);
        return o && from_ == o->from_ && to_ == o->to_ && (inner_ == o->inner_ || inner_->Same(*o->inner_));
    }

private:
    std::shared_ptr<const PageBlocks> inner_;
    std::string from_, to_;
};
} // namespace

// An empty from leaves the blocks as they are. Repeated calls stack wrappers, and the outer one
// replaces after the inner, so the replacements apply in call order.
void PagedText::ReplaceAll(const std::string& from, const std::string& to)
{
    if (!blocks_)
        ::ReplaceAll(whole_, from, to);
    else if (!from.empty())
        blocks_ = std::make_shared<ReplacedBlocks>(std::move(blocks_), from, to);
}

// Capacity rather than size, so reserved but unused bytes of a whole text are counted too.
size_t PagedText::Bytes() const
{
    return blocks_ ? blocks_->Bytes() : whole_.capacity();
}

// Swapping and then clearing keeps the buffer's capacity for reuse. The text is left empty, with
// no blocks.
std::string PagedText::TakeStorage()
{
    std::string storage;
    storage.swap(whole_);
    storage.clear();
    blocks_.reset();
    return storage;
}

void PagedText::Clear()
{
    whole_.clear();
    blocks_.reset();
}

void PagedText::Swap(PagedText& other)
{
    whole_.swap(other.whole_);
    blocks_.swap(other.blocks_);
}

bool PagedText::operator==(const PagedText& other) const
{
    if (!blocks_ && !other.blocks_)
        return whole_ == other.whole_;
    if (blocks_ && other.blocks_ && (blocks_ == other.blocks_ || blocks_->Same(*other.blocks_)))
        return true;
    // Piece by piece, composed as far as the first difference.
    Pieces a(*this), b(other);
    // Example: whole "abc" against blocks "ab" and "c". n = 2 compares "ab" with "ab". Then a sits
    // at offset 2 and b moves on to "c". n = 1 compares "c" with "c". Both are then empty, so the
    // result is true.
    for (;;)
    {
        const std::string_view x = a.Left(), y = b.Left();
        if (x.empty() || y.empty())
            return x.empty() && y.empty();
        const size_t n = std::min(x.size(), y.size());
        if (x.substr(0, n) != y.substr(0, n))
            return false;
        a.Advance(n);
        b.Advance(n);
    }
}
} // namespace infopanel
