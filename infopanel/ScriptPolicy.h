#pragma once
// The scripts a page of the program may run: the inline scripts and event
// handlers its templates ship, named by their SHA-256 in a
// Content-Security-Policy, so that a script or handler that reached a page in
// any other way does not run. No plug-in and no base address either.
#include "infopanel/TemplateStore.h"

#include <string>

namespace infopanel
{
// The policy for pages composed from these templates.
std::string ScriptPolicy(const InfoPanelTemplateMap& templates);
// Puts the policy as the first element of the page's head; a page without a
// head is left as it is.
void PutScriptPolicy(std::string& page, const std::string& policy);
// The start page and the favourites show the list's banners large: the one
// change the program makes to a template's script.
void TurnTopBannersOn(std::string& page);
} // namespace infopanel
