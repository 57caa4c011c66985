#pragma once
// Printed pages read back: the PDF printed at kDpi and rendered at kPngDpi,
// and the inked pixels of a page's picture in and around the plan's boxes.
#include "infopanel/PrintLayout.h"
#include "platform/ui/tests/uitest.h"

#include <wx/image.h>

#include <algorithm>
#include <string>
#include <vector>

namespace printink
{
constexpr int kDpi = 600, kPngDpi = 60;

inline wxImage PdfPage(const std::string& pdf, int page)
{
    return uitest::PdfPage(pdf, page, kPngDpi);
}

// A printer coordinate as a pixel of the rendered page.
inline int P(int device)
{
    return int(double(device) * kPngDpi / kDpi);
}

inline bool Ink(const wxImage& img, int x, int y)
{
    return img.GetRed(x, y) < 200 || img.GetGreen(x, y) < 200 || img.GetBlue(x, y) < 200;
}

inline int InkIn(const wxImage& img, const infopanel::PrintBox& b)
{
    int n = 0;
    for (int y = std::max(0, P(b.y)); y < std::min(img.GetHeight(), P(b.y + b.height)); ++y)
        for (int x = std::max(0, P(b.x)); x < std::min(img.GetWidth(), P(b.x + b.width)); ++x)
            n += Ink(img, x, y);
    return n;
}

// Inked pixels outside every box of the plan (each box grown by a pixel for
// the edges of scaled glyphs).
inline int InkOutside(const wxImage& img, const infopanel::PrintPagePlan& plan)
{
    std::vector<infopanel::PrintBox> boxes = {plan.logo, plan.title, plan.dates, plan.map, plan.footer};
    for (const auto& line : plan.lines)
        boxes.push_back(line.second);
    int n = 0;
    for (int y = 0; y < img.GetHeight(); ++y)
        for (int x = 0; x < img.GetWidth(); ++x)
        {
            if (!Ink(img, x, y))
                continue;
            bool inside = false;
            for (const infopanel::PrintBox& b : boxes)
                inside = inside || (b.width > 0 && x >= P(b.x) - 1 && x <= P(b.x + b.width) + 1 &&
                                    y >= P(b.y) - 1 && y <= P(b.y + b.height) + 1);
            n += !inside;
        }
    return n;
}
} // namespace printink
