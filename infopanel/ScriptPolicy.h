#pragma once
// What a page of the program may load and run, as a Content-Security-Policy
// that denies everything else: the inline scripts and event handlers its
// templates ship, named by their SHA-256, so that a script or handler that
// reached a page in any other way does not run; inline styles; pictures from
// local files (the program's picture folder, the banners, the user's own photo
// to send). No connection (fetch, XMLHttpRequest, sockets), frame, plug-in,
// font, media, form target or base address.
#include "infopanel/TemplateStore.h"

#include <string>

#include "infopanel/PagedText.h"

namespace infopanel
{
// The policy for pages composed from these templates.
std::string ScriptPolicy(const InfoPanelTemplateMap& templates);
// Puts the policy as the first element of the page's head; a page without a
// head is left as it is. A page that carries a picture from the web (the web
// service's photos and avatars) may load pictures from http and https
// addresses too.
void PutScriptPolicy(std::string& page, const std::string& policy);
// The start page and the favourites show the list's banners large: the one
// change the program makes to a template's script.
void TurnTopBannersOn(std::string& page);
void TurnTopBannersOn(PagedText& page);
} // namespace infopanel
