/*
 * Composes the update pages from HTML templates and reads or changes them afterwards through the
 * document model. Every page starts from a template read out of the pages folder, with its
 * stylesheets inlined, and then has its "<!--NAME-->" marks replaced. Item rows are cut from an
 * item template and inserted in front of an insert mark. The type and array_index each selection
 * row carries are what CollectSelection later maps back to the same offer lists. The download page
 * is then moved along by ShowItemState, ShowProgress and ShowDownloadDone.
 */
#include "updates/UpdatePages.h"

#include "core/Helpers.h"
#include "infopanel/TemplateStore.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"
#include "platform/base/pathtext.h"

#include <algorithm>
#include <cstdio>

namespace updates
{
namespace
{
std::u16string U(const std::string& s)
{
    return cp1251::ToUtf16(s);
}

std::string A(const std::u16string& s)
{
    return cp1251::FromUtf16(s);
}

std::string Attribute(const dom::ElementPtr& e, const std::u16string& name)
{
    std::u16string v;
    return e && e->getAttribute(name, v) ? A(v) : std::string();
}

// Bytes to mebibytes with two decimals, e.g. 1572864 gives "1.50".
std::string MegaBytes(int64_t bytes)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%3.2f", double(bytes) / 1024 / 1024);
    return buf;
}

// Empty when the document or the collection is null; null items are skipped, so indices in the
// result need not match the collection's.
std::vector<dom::ElementPtr> Elements(dom::IDomDocument* doc, const std::u16string& tag)
{
    std::vector<dom::ElementPtr> out;
    dom::CollectionPtr all = doc ? doc->getElementsByTagName(tag) : nullptr;
    long n = all ? all->length() : 0;
    for (long i = 0; i < n; ++i)
        if (dom::ElementPtr e = all->item(i))
            out.push_back(e);
    return out;
}

bool IsCheckbox(const dom::ElementPtr& e)
{
    return cp1251::Lower(Attribute(e, u"type")) == "checkbox";
}

// Index attribute as a whole decimal number; -1 when it is none.
long IndexOf(const dom::ElementPtr& e)
{
    std::string text = Attribute(e, u"array_index");
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return -1;
    return std::stol(text);
}

// The row is taken by value, so the shared item template stays untouched. The last row gets the
// "_last" CSS classes.
std::string Row(std::string row, bool last, const std::vector<std::pair<std::string, std::string>>& fields)
{
    ReplaceAll(row, "<!--CLASS_NAME-->", last ? "content_name_last" : "content_name");
    ReplaceAll(row, "<!--CLASS_VALUE-->", last ? "content_value_last" : "content_value");
    for (const auto& [key, value] : fields)
        ReplaceAll(row, key, value);
    return row;
}

// Each row goes just before the mark, and the mark stays after it, so rows appear in the order
// they are added.
void InsertBefore(std::string& text, const std::string& mark, const std::string& row)
{
    size_t pos = text.find(mark);
    if (pos == std::string::npos)
        text += row; // a section without its mark still shows its rows
    else
        text.insert(pos, row);
}
} // namespace

namespace
{
std::string g_pagesFolder;

// An empty folder set falls back to the program folder.
std::string PagesFolder()
{
    return g_pagesFolder.empty() ? paths::ProgramDir() : g_pagesFolder;
}
} // namespace

void SetPagesFolder(const std::string& folder)
{
    g_pagesFolder = folder;
}

std::string ReadUpdateTemplate(const std::string& name)
{
    const std::string folder = PagesFolder() + "/InfoPanelTemplates/";
    std::string text = ReadFileToString(folder + name);
    infopanel::InlineStyleSheets(text, folder);
    return text;
}

std::string UpdateImagesFolder()
{
    return paths::ToUrlPath(PagesFolder() + "/InfoPanelImages"); // put into pages
}

// Flags 0 keep an empty template name, which callers treat as no reminder. The binary bit alone
// picks the binary page, but combined with any other bit it picks the hard page. Hard then medium
// are checked next. Any other nonzero flags give the soft page, which is the only one 90 high and
// 70 above the bottom; the rest keep 130 and 30.
ReminderLayout ReminderLayoutFor(int flags)
{
    ReminderLayout l;
    if (flags == 0)
        return l;
    if (flags & kReminderBinary)
        l.templateName =
            flags == kReminderBinary ? "update_reminder_binary.html" : "update_reminder_hard.html";
    else if (flags & kReminderHard)
        l.templateName = "update_reminder_hard.html";
    else if (flags & kReminderMedium)
        l.templateName = "update_reminder_medium.html";
    else
    {
        l.templateName = "update_reminder_soft.html";
        l.height = 90;
        l.bottomOffset = 70;
    }
    return l;
}

std::string ComposeReminderPage(int flags)
{
    ReminderLayout l = ReminderLayoutFor(flags);
    if (l.templateName.empty())
        return {};
    std::string page = ReadUpdateTemplate(l.templateName);
    ReplaceAll(page, "<!--IMG_PATH-->", UpdateImagesFolder());
    return page;
}

// Only clicks count. Links are told apart by id, and a link with any other id does nothing. A
// click on any INPUT element is taken as install.
ReminderAction ReminderClick(const dom::ElementPtr& source, const std::u16string& eventType)
{
    if (!source || eventType != u"click")
        return ReminderAction::None;
    std::u16string tag = source->tagName();
    if (tag == u"A")
    {
        std::u16string id = source->id();
        if (id == u"remind_later")
            return ReminderAction::RemindLater;
        if (id == u"close")
            return ReminderAction::Close;
        return ReminderAction::None;
    }
    return tag == u"INPUT" ? ReminderAction::Install : ReminderAction::None;
}

std::string ComposeFetchingPage()
{
    std::string page = ReadUpdateTemplate("select_updates_fetching.html");
    ReplaceAll(page, "<!--IMG_PATH-->", UpdateImagesFolder());
    return page;
}

// Applications and installed datasets share the "installed" section. The last application row gets
// the last-row classes only when no installed dataset follows it: with 2 applications and no
// dataset updates, row 1 is the last one.
std::string ComposeSelectionPage(const PlanOffer& offer)
{
    const std::string images = UpdateImagesFolder();
    if (offer.empty())
    {
        std::string page = ReadUpdateTemplate("select_updates_no_updates.html");
        ReplaceAll(page, "<!--IMG_PATH-->", images);
        return page;
    }
    std::string page = ReadUpdateTemplate("select_updates_main.html");
    std::string installed = ReadUpdateTemplate("select_updates_installed.html");
    std::string fresh = ReadUpdateTemplate("select_updates_new.html");
    const std::string item = ReadUpdateTemplate("select_updates_item.html");
    const std::string mark = "<!--UPDATE_ITEM_INSERT_POS-->";
    auto add = [&](std::string& section, const std::vector<UpdatePlanEntry>& list, const char* type,
                   const char* checked, bool application, bool lastSection)
    {
        for (size_t i = 0; i < list.size(); ++i)
        {
            const UpdatePlanEntry& e = list[i];
            // Application rows show their version, dataset rows their formatted dataset date.
            std::string info = application ? e.applicationVersion : FormatDateDMY(e.datasetVersion);
            InsertBefore(section, mark,
                         Row(item, lastSection && i + 1 == list.size(),
                             {{"<!--CHECKED_ATTR-->", checked},
                              {"<!--ITEM_TYPE-->", type},
                              {"<!--ITEM_ARRAY_INDEX-->", std::to_string(i)},
                              {"<!--ITEM_NAME-->", EscapeHtml(e.description)},
                              {"<!--ITEM_INFO-->", EscapeHtml(info)}}));
        }
    };
    // Application rows are checked and disabled, so the user cannot leave them out.
    add(installed, offer.applications, "binary", "checked disabled", true, offer.updatedDatasets.empty());
    add(installed, offer.updatedDatasets, "dataset_installed", "checked", false, true);
    add(fresh, offer.newDatasets, "dataset_new", "", false, true);
    // A section's mark is replaced only when the section has rows; otherwise it is left in the
    // page unfilled.
    if (!offer.applications.empty() || !offer.updatedDatasets.empty())
        ReplaceAll(page, "<!--ITEMS_INSTALLED-->", installed);
    if (!offer.newDatasets.empty())
        ReplaceAll(page, "<!--ITEMS_NEW-->", fresh);
    // DISABLED is filled when no row starts out checked, i.e. the offer has only new datasets.
    ReplaceAll(page, "<!--DISABLED-->",
               offer.applications.empty() && offer.updatedDatasets.empty() ? "DISABLED" : "");
    ReplaceAll(page, "<!--IMG_PATH-->", images);
    return page;
}

std::string ComposeDownloadPage(const std::vector<UpdatePlanEntry>& selected, int64_t totalBytes)
{
    std::string page = ReadUpdateTemplate("download_updates_main.html");
    const std::string item = ReadUpdateTemplate("download_updates_item.html");
    for (size_t i = 0; i < selected.size(); ++i)
    {
        const UpdatePlanEntry& e = selected[i];
        // Only the exact, case-sensitive type "application" shows a version; every other type
        // shows the dataset date.
        std::string info = e.type == "application" ? e.applicationVersion : FormatDateDMY(e.datasetVersion);
        InsertBefore(page, "<!--ITEM_INSERT_POINT-->",
                     Row(item, i + 1 == selected.size(),
                         {{"<!--IMG_NAME-->", "waiting.png"},
                          {"<!--ITEM_NAME-->", EscapeHtml(e.description)},
                          {"<!--ITEM_INFO-->", EscapeHtml(info)},
                          {"<!--ITEM_ARRAY_INDEX-->", std::to_string(i)}}));
    }
    ReplaceAll(page, "<!--IMG_PATH-->", UpdateImagesFolder());
    ReplaceAll(page, "<!--PERCENT_LOADED-->", "0");
    ReplaceAll(page, "<!--MB_LOADED-->", "0");
    ReplaceAll(page, "<!--MB_TOTAL-->", MegaBytes(totalBytes));
    return page;
}

// The walk goes through checked checkboxes in document order. A row whose type is not one of the
// three written by ComposeSelectionPage, or whose index is missing or out of range for its list,
// is skipped. Entries are copied, so the selection outlives the offer.
Selection CollectSelection(dom::IDomDocument* doc, const PlanOffer& offer)
{
    Selection s;
    for (const dom::ElementPtr& e : Elements(doc, u"INPUT"))
    {
        if (!IsCheckbox(e) || !e->checked())
            continue;
        const std::string type = Attribute(e, u"item_type");
        const long i = IndexOf(e);
        const std::vector<UpdatePlanEntry>* list = type == "binary"              ? &offer.applications
                                                   : type == "dataset_installed" ? &offer.updatedDatasets
                                                   : type == "dataset_new"       ? &offer.newDatasets
                                                                                 : nullptr;
        if (!list || i < 0 || size_t(i) >= list->size())
            continue;
        const UpdatePlanEntry& entry = (*list)[size_t(i)];
        s.selected.push_back(entry);
        // Only the first checked application row sets the application fields; later ones are still
        // added to selected.
        if (list == &offer.applications && !s.applicationChosen)
        {
            s.applicationChosen = true;
            s.applicationVersion = entry.applicationVersion;
            s.applicationFile = entry.fileName;
        }
    }
    return s;
}

bool IsAnyItemChecked(dom::IDomDocument* doc)
{
    for (const dom::ElementPtr& e : Elements(doc, u"INPUT"))
        if (IsCheckbox(e) && e->checked())
            return true;
    return false;
}

void SetOkButtonDisabled(dom::IDomDocument* doc, bool disabled)
{
    dom::ElementPtr ok = doc ? doc->getElementById(u"ok") : nullptr;
    if (!ok)
        return;
    if (disabled)
        ok->setAttribute(u"disabled", u"disabled");
    else
        ok->removeAttribute(u"disabled");
}

// States other than 1 and 2 are ignored. The image name steps "waiting" to "downloading" on 1,
// then "downloading" to "downloaded" on 2. So state 2 changes a row only after state 1 has been
// shown for it: "waiting.png" is untouched by 2.
void ShowItemState(dom::IDomDocument* doc, size_t index, int state)
{
    if (state != 1 && state != 2)
        return;
    for (const dom::ElementPtr& img : Elements(doc, u"IMG"))
    {
        // Every IMG whose array_index equals index is updated, not just the first.
        if (IndexOf(img) != long(index))
            continue;
        std::string src = Attribute(img, u"src");
        if (state == 1)
            ReplaceAll(src, "waiting", "downloading");
        else
            ReplaceAll(src, "downloading", "downloaded");
        img->setAttribute(u"src", U(src));
    }
}

// Integer division truncates, and the result is clamped to 0..100: 50 of 200 gives 25, 300 of 200
// gives 100.
int ProgressPercent(int64_t loaded, int64_t total)
{
    if (total <= 0)
        return 0;
    return int(std::clamp<int64_t>(loaded * 100 / total, 0, 100));
}

std::string ProgressText(int64_t loaded, int64_t total)
{
    return "Загрузка: " + MegaBytes(loaded) + " Мб из " + MegaBytes(total) + " Мб";
}

void ShowProgress(dom::IDomDocument* doc, int64_t loaded, int64_t total)
{
    if (!doc)
        return;
    if (dom::ElementPtr info = doc->getElementById(u"progress_info"))
        info->setInnerText(U(ProgressText(loaded, total)));
    if (dom::ElementPtr bar = doc->getElementById(u"progress_bar"))
        bar->setStyle(u"width", U(std::to_string(ProgressPercent(loaded, total)) + "%"));
}

// The bar is forced to full whatever the last progress was, and the cancel button's label changes.
void ShowDownloadDone(dom::IDomDocument* doc)
{
    if (!doc)
        return;
    if (dom::ElementPtr bar = doc->getElementById(u"progress_bar"))
        bar->setStyle(u"width", u"100%");
    if (dom::ElementPtr cancel = doc->getElementById(u"cancel"))
        cancel->setValue(U("Готово"));
}
} // namespace updates
