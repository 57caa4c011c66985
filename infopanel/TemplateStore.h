#pragma once
// The info-panel templates: named HTML texts read once from the program
// folder's "InfoPanelTemplates", and the few rules every composer shares.
#include "core/Helpers.h"

#include <map>
#include <string>
#include <vector>

using InfoPanelTemplateMap = std::map<std::string, std::string>;

namespace infopanel
{
// Every template name, in reading order.
const std::vector<std::string>& TemplateNames();
// The file a name is read from ("_" + name + ".html" but for two names).
std::string TemplateFileName(const std::string& name);
// Reads every template from folder (with or without a final "/"), its
// stylesheets put in; a file that cannot be read is stored as an empty text.
void LoadTemplates(const std::string& folder, InfoPanelTemplateMap& out);
// Puts each stylesheet a template links from its own folder
// (<link rel="stylesheet" href="name.css">) into the page as a <style> block,
// so a page keeps its style wherever it is shown, printed or saved. A link to
// anything but a file of that folder, or to one that cannot be read, stays.
void InlineStyleSheets(std::string& page, const std::string& folder);

// Template text by name; empty for a name the store lacks.
const std::string& Template(const InfoPanelTemplateMap& store, const std::string& name);
// Inserts item in front of the first marker; false (text unchanged) when absent.
bool InsertBefore(std::string& text, const std::string& marker, const std::string& item);

// Plain text for a page: the HTML specials escaped (EscapeHtml), line breaks as "<br>".
using ::EscapeHtml;
// "\r\n", then "\r", then "\n" become "<br>".
void LineBreaksToHtml(std::string& text);
} // namespace infopanel
