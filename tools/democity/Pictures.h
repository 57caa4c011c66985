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
// A start-page banner as PNG: a colour gradient with a round mark, the title
// and a smaller second line (both CP1251).
std::string MakeTitledPng(int width, int height, uint32_t colour, const std::string& title,
                          const std::string& line);
// A compiled-help article with the title, made with the help compiler
// (chmcmd); when the compiler cannot run, the help file signature "ITSF"
// followed by the short HTML page.
std::string MakeHelpFile(const std::string& title);
} // namespace democity
