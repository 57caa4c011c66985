#pragma once
// The pages of the update windows, composed from the templates of the
// program folder, and what the windows do on those pages through the
// document model. No window here: the reminder and the selection dialog are
// thin over these.
#include "platform/dom/dom.h"
#include "updates/UpdateDecisions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace updates
{
// The folder templates and images are read from: the program folder unless
// set (tests set the build's program folder).
void SetPagesFolder(const std::string& folder);
// A template of "<program folder>/InfoPanelTemplates" with its stylesheets put
// in; empty when missing.
std::string ReadUpdateTemplate(const std::string& name);
// "<program folder>/InfoPanelImages" as a URL path for pages, no trailing "/".
std::string UpdateImagesFolder();

// Size, distance above the owner's bottom and page of the reminder for flags.
struct ReminderLayout
{
    int width = 540;
    int height = 130;
    int bottomOffset = 30;
    std::string templateName; // empty for flags 0
};
ReminderLayout ReminderLayoutFor(int flags);
// The reminder's page for flags (images folder filled in).
std::string ComposeReminderPage(int flags);
// What a click on the reminder's page asks for.
enum class ReminderAction
{
    None,
    RemindLater,
    Close,
    Install,
};
ReminderAction ReminderClick(const dom::ElementPtr& source, const std::u16string& eventType);

// The selection page of an offer, or the no-updates page when it is empty.
std::string ComposeSelectionPage(const PlanOffer& offer);
// Shown while the plan is being fetched.
std::string ComposeFetchingPage();
// The download page of the selected packs.
std::string ComposeDownloadPage(const std::vector<UpdatePlanEntry>& selected, int64_t totalBytes);

// What the user chose: the checked rows in page order, and the first program pack.
struct Selection
{
    std::vector<UpdatePlanEntry> selected;
    bool applicationChosen = false;
    std::string applicationVersion;
    std::string applicationFile;
};
Selection CollectSelection(dom::IDomDocument* doc, const PlanOffer& offer);
bool IsAnyItemChecked(dom::IDomDocument* doc);
void SetOkButtonDisabled(dom::IDomDocument* doc, bool disabled);

// Download page updates: a pack's state (1 downloading, 2 downloaded), the progress.
void ShowItemState(dom::IDomDocument* doc, size_t index, int state);
// Whole percent of loaded over total; 0 when the total is 0.
int ProgressPercent(int64_t loaded, int64_t total);
std::string ProgressText(int64_t loaded, int64_t total);
void ShowProgress(dom::IDomDocument* doc, int64_t loaded, int64_t total);
void ShowDownloadDone(dom::IDomDocument* doc);
} // namespace updates
