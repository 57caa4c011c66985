#pragma once
// Small real pictures for the demo city's banners, and the stand-in for a
// compiled-help article.
#include <cstdint>
#include <string>

namespace democity
{
// colour is 0xRRGGBB. Each picture is a plain banner: the colour with a
// lighter band and a dark frame.
std::string MakeGif(uint32_t colour);
std::string MakePng(int width, int height, uint32_t colour);
std::string MakeJpeg(int width, int height, uint32_t colour);
// A compiled-help file cannot be produced here; the article is the help
// file signature "ITSF" followed by a short HTML page with the title.
std::string MakeHelpFile(const std::string& title);
} // namespace democity
