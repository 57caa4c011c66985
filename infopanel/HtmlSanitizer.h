#pragma once
// Card fields that carry HTML by design (descriptions, notes) pass through an
// allow-list: text formatting, lists, tables, line breaks and links to http,
// https or mailto stay; scripts, handlers, frames, forms, objects, images and
// styles that could load anything go. The text is parsed by libxml2's HTML
// parser and written out again from the kept nodes only, every text and
// attribute value escaped, so nothing the parser read ambiguously reaches the
// page as markup.
#include <string>
#include <string_view>

namespace infopanel
{
// Takes and gives CP1251 text; characters the code page lacks come out as
// numeric character references.
std::string SanitizeHtml(std::string_view cp1251Html);
} // namespace infopanel
