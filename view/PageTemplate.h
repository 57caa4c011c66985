#pragma once
// A page template cut once at its markers ("<!--NAME-->" with a name of a
// given list), so that a page is written in one pass: the text between the
// markers is copied and each marker is filled where it stands.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CPageTemplate
{
public:
    // Cuts text at the markers of names (at most 64; the cut is kept while the
    // same text comes again). The template is fillable only when every comment
    // in it is a marker of a name in allowed (bit i for names[i]) and no text
    // between markers holds "<!" or ends with "<": then no value written next
    // to the text can complete a marker that find-and-replace would have met.
    void Assign(const std::string& text, const std::vector<std::string_view>& names, uint64_t allowed);
    bool Fillable() const { return m_fillable; }
    size_t Size() const { return m_text.size(); }

    // Appends the template to out. At each marker fill(out, marker, first)
    // writes the marker's value and returns true, or returns false to keep
    // the marker's own text after whatever it wrote; first is true at the
    // marker's first place in the template.
    template <class Fill> void Write(std::string& out, Fill&& fill) const
    {
        for (const Piece& p : m_pieces)
        {
            out.append(m_text, p.offset, p.length);
            if (p.markerLength > 0 && (p.marker < 0 || !fill(out, p.marker, p.first)))
                out.append(m_text, p.offset + p.length, p.markerLength);
        }
    }

private:
    // Text [offset, offset + length), then a comment of markerLength: a marker
    // of the list, or -1.
    struct Piece
    {
        size_t offset;
        size_t length;
        int marker;
        size_t markerLength;
        bool first;
    };
    std::string m_text;
    std::vector<Piece> m_pieces;
    bool m_assigned = false;
    bool m_fillable = false;
};
