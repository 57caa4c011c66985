#pragma once
// A paged text as the info panel keeps it: either the whole text, or the
// blocks of a list composed one page at a time when a page is asked for (a
// large city's list is tens of MB whole, most of it the page template
// repeated, and only the pages shown are read).
#include <memory>
#include <string>

namespace infopanel
{
// The blocks of a paged text, block p as the whole text holds it: its start
// marker, the page, its end marker and the page-count marker. The whole text
// is the blocks joined, and no block holds another page's markers.
class PageBlocks
{
public:
    virtual ~PageBlocks() = default;
    virtual int Count() const = 0;
    virtual std::string Block(int p) const = 0;
    // Bytes kept to compose the blocks.
    virtual size_t Bytes() const = 0;
    // True when the other gives the same blocks, told without composing them;
    // false says nothing.
    virtual bool Same(const PageBlocks& other) const = 0;
};

class PagedText
{
public:
    PagedText() = default;
    PagedText(std::string text) : whole_(std::move(text)) {}
    PagedText(const char* text) : whole_(text) {}
    explicit PagedText(std::shared_ptr<const PageBlocks> blocks) : blocks_(std::move(blocks)) {}

    // The whole text, or null for one composed per page.
    const std::string* Whole() const { return blocks_ ? nullptr : &whole_; }
    // The blocks of one composed per page, or null for a whole text.
    const PageBlocks* Blocks() const { return blocks_.get(); }
    // The whole text (composed whole for a paged one).
    std::string Text() const;
    bool Empty() const { return !blocks_ && whole_.empty(); }
    // The page count of its "<!--PAGES_n-->" marker, 0 without one.
    int PageCount() const;
    // The text between "<!--PAGE_p_START-->" and the end marker behind it.
    enum Cut
    {
        kNoStart, // no start marker: out is left unchanged
        kNoEnd,   // no end marker behind it: out is emptied
        kFound,
    };
    Cut Page(int p, std::string& out) const;
    // The keep-the-markers marker (any letter case), and its removal.
    bool KeepsMarkers() const;
    void DropKeepMarkers();
    // Every occurrence replaced (one that no block boundary splits, as a
    // paged list's markers cannot be).
    void ReplaceAll(const std::string& from, const std::string& to);
    // Bytes kept: the whole text's, or what composes the pages.
    size_t Bytes() const;
    // The whole text's storage, emptied, for the next text to be written into.
    std::string TakeStorage();
    void Clear();
    void Swap(PagedText& other);

    // Byte for byte the same whole text.
    bool operator==(const PagedText& other) const;
    bool operator!=(const PagedText& other) const { return !(*this == other); }

private:
    std::string whole_;
    std::shared_ptr<const PageBlocks> blocks_;
};
} // namespace infopanel
