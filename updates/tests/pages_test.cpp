// The pages of the reminder and of the selection dialog, and what the
// dialogs do on them, on the in-memory document model.
#include "updates/UpdatePages.h"

#include "platform/base/cp1251.h"
#include "platform/dom/memory_dom.h"

#include <gtest/gtest.h>

#include <cstdlib>

// GCC sees the reference count's "delete this" through the document's second
// base and takes the adjusted pointer for a non-heap one.
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"

using namespace updates;

namespace
{
// A digest of 64 lowercase hex digits, the length the plan parser accepts, shared by every entry
// these tests build.
const std::string kHash(64, 'a');

// Points the page composer at a template folder for each test and clears it afterwards.
struct Pages : testing::Test
{
    // Templates are looked up in the folder named by TARVIX_BIN_DIR, so every Compose call in
    // these tests depends on it.
    void SetUp() override { SetPagesFolder(std::getenv("TARVIX_BIN_DIR")); }
    // Clearing the folder keeps one test's setting from reaching code that runs later in the same
    // process.
    void TearDown() override { SetPagesFolder(""); }
};

// Reads the composed page's bytes as cp1251 and widens them to UTF-16, the form the in-memory
// document loads.
com::ComPtr<dom::MemoryDocument> Load(const std::string& page)
{
    auto d = dom::MemoryDocument::Create();
    d->Load(cp1251::ToUtf16(page));
    return d;
}

UpdatePlanEntry Entry(const std::string& name, const std::string& type, const std::string& ds,
                      const std::string& app, int64_t size, const std::string& description)
{
    return UpdatePlanEntry{name, type, ds, app, size, description, kHash};
}

// Scans every INPUT for the one whose item_type equals type and whose array_index equals index
// written as decimal text. It returns null when no row matches.
dom::ElementPtr Checkbox(dom::IDomDocument* doc, const std::u16string& type, int index)
{
    auto inputs = doc->getElementsByTagName(u"INPUT");
    for (long i = 0; i < inputs->length(); ++i)
    {
        dom::ElementPtr e = inputs->item(i);
        std::u16string t, idx;
        if (e->getAttribute(u"item_type", t) && t == type && e->getAttribute(u"array_index", idx) &&
            idx == cp1251::ToUtf16(std::to_string(index)))
            return e;
    }
    return nullptr;
}

// The OK button counts as disabled whenever it carries a disabled attribute at all; the
// attribute's value is read but never compared.
bool OkDisabled(dom::IDomDocument* doc)
{
    std::u16string v;
    return doc->getElementById(u"ok")->getAttribute(u"disabled", v);
}
} // namespace

// In these cases flag 8 alone gives the binary page, 3 the medium page and 1 the soft page. 4, 9
// and 12 give the hard page.
TEST_F(Pages, ReminderLayoutsAndClicks)
{
    struct Case
    {
        // Reminder flag bits, passed both to ReminderLayoutFor and to ComposeReminderPage.
        int flags;
        const char* page;
        // Only the soft page differs: it is 40 lower, 90 against 130, and its bottom offset is 40
        // larger, 70 against 30.
        int height, offset;
    } cases[] = {
        {8, "update_reminder_binary.html", 130, 30}, {9, "update_reminder_hard.html", 130, 30},
        {12, "update_reminder_hard.html", 130, 30},  {4, "update_reminder_hard.html", 130, 30},
        {3, "update_reminder_medium.html", 130, 30}, {1, "update_reminder_soft.html", 90, 70},
    };
    for (const Case& c : cases)
    {
        ReminderLayout l = ReminderLayoutFor(c.flags);
        EXPECT_EQ(l.templateName, c.page) << c.flags;
        EXPECT_EQ(l.width, 540);
        EXPECT_EQ(l.height, c.height) << c.flags;
        EXPECT_EQ(l.bottomOffset, c.offset) << c.flags;
        // Composing must substitute the image path placeholder, or the page's pictures would point
        // nowhere.
        std::string page = ComposeReminderPage(c.flags);
        EXPECT_EQ(page.find("<!--IMG_PATH-->"), std::string::npos);
        // Every page has the two links and the install button.
        auto doc = Load(page);
        dom::IDomDocument* d = doc.Get();
        // ReminderClick maps the clicked element to an action: the remind_later and close ids, and
        // the first INPUT, which is the install button.
        EXPECT_EQ(ReminderClick(d->getElementById(u"remind_later"), u"click"), ReminderAction::RemindLater);
        EXPECT_EQ(ReminderClick(d->getElementById(u"close"), u"click"), ReminderAction::Close);
        EXPECT_EQ(ReminderClick(d->getElementsByTagName(u"INPUT")->item(0), u"click"),
                  ReminderAction::Install);
        // Only a click triggers an action; the same button under a mouseover gives None.
        EXPECT_EQ(ReminderClick(d->getElementsByTagName(u"INPUT")->item(0), u"mouseover"),
                  ReminderAction::None);
        // An element that is none of the three, such as the body, gives None.
        EXPECT_EQ(ReminderClick(d->body(), u"click"), ReminderAction::None);
    }
    // Flags 0 means nothing to remind of: no template name and an empty page.
    EXPECT_TRUE(ReminderLayoutFor(0).templateName.empty());
    EXPECT_EQ(ComposeReminderPage(0), "");
    // A null element is accepted and yields None.
    EXPECT_EQ(ReminderClick(nullptr, u"click"), ReminderAction::None);
}

// Builds an offer of two programs, one updated dataset and two new ones. It checks how the page
// renders them, then changes checkboxes and reads the user's choice back.
TEST_F(Pages, SelectionPageAndChoice)
{
    PlanOffer offer;
    // The angle brackets in the first description check that descriptions are HTML-escaped, not
    // inserted raw.
    offer.applications = {Entry("p1.zip", "application", "", "2.0", 10, "Программа <2.0>"),
                          Entry("p2.zip", "application", "", "2.1", 10, "Программа 2.1")};
    // The dataset version 2011.02.15 must appear on the page with the day first, as 15.02.2011.
    offer.updatedDatasets = {Entry("city.t2data", "dataset", "2011.02.15", "", 10, "Город")};
    offer.newDatasets = {Entry("new1.t2data", "dataset", "2011.01.01", "", 10, "Новый 1"),
                         Entry("new2.t2data", "dataset", "2011.01.02", "", 10, "Новый 2")};
    std::string page = ComposeSelectionPage(offer);
    // Every placeholder must be replaced, and the unescaped description must be absent.
    for (const char* mark : {"<!--ITEMS_INSTALLED-->", "<!--ITEMS_NEW-->", "<!--DISABLED-->",
                             "<!--IMG_PATH-->", "<!--ITEM_NAME-->", "Программа <2.0>"})
        EXPECT_EQ(page.find(mark), std::string::npos) << mark;
    EXPECT_NE(page.find("Программа &lt;2.0&gt;"), std::string::npos);
    EXPECT_NE(page.find("15.02.2011"), std::string::npos);
    EXPECT_LT(page.find("Программа 2.1"), page.find("Город")); // applications first
    // The last row of each section: the updated dataset and the second new one (two cells each).
    size_t lastRows = 0;
    // The search starts at "<body", so only occurrences inside the body are counted.
    for (size_t p = page.find("content_name_last", page.find("<body")); p != std::string::npos;
         p = page.find("content_name_last", p + 1))
        ++lastRows;
    // Two sections, installed and new, each end in a row of two cells marked content_name_last: 2
    // × 2 = 4.
    EXPECT_EQ(lastRows, 4u);
    // The last marker comes after "Новый 1", so the new section ends with the second new dataset.
    EXPECT_GT(page.rfind("content_name_last"), page.find("Новый 1"));

    auto doc = Load(page);
    dom::IDomDocument* d = doc.Get();
    // OK starts enabled because the program row starts checked.
    EXPECT_FALSE(OkDisabled(d));
    EXPECT_TRUE(Checkbox(d, u"binary", 0)->checked());
    EXPECT_FALSE(Checkbox(d, u"dataset_new", 1)->checked());
    // Checks the second new dataset, new2.t2data, and unchecks the updated city dataset.
    Checkbox(d, u"dataset_new", 1)->setChecked(true);
    Checkbox(d, u"dataset_installed", 0)->setChecked(false);
    // CollectSelection takes each checked row's array_index into the list its item_type names.
    // Here that gives p1 and p2 from the programs, new2 from the new datasets and no city.
    Selection s = CollectSelection(d, offer);
    ASSERT_EQ(s.selected.size(), 3u);
    EXPECT_EQ(s.selected[0].fileName, "p1.zip");
    EXPECT_EQ(s.selected[1].fileName, "p2.zip");
    EXPECT_EQ(s.selected[2].fileName, "new2.t2data");
    EXPECT_TRUE(s.applicationChosen);
    // With two programs chosen, the version and file come from the first row on the page, p1.zip
    // at 2.0.
    EXPECT_EQ(s.applicationVersion, "2.0"); // the first program pack in page order
    EXPECT_EQ(s.applicationFile, "p1.zip");

    // A row that points outside its list is not taken.
    Checkbox(d, u"dataset_new", 0)->setAttribute(u"array_index", u"7");
    Checkbox(d, u"dataset_new", 7)->setChecked(true);
    // The relabelled row was new1's checkbox. Checked but pointing at index 7 of a two-entry list,
    // it is dropped, so the count stays 3.
    EXPECT_EQ(CollectSelection(d, offer).selected.size(), 3u);
}

// With only new datasets nothing starts checked, so OK starts disabled. The test then drives the
// button itself with SetOkButtonDisabled as IsAnyItemChecked changes.
TEST_F(Pages, OnlyNewDatasetsStartDisabled)
{
    PlanOffer offer;
    offer.newDatasets = {Entry("new1.t2data", "dataset", "2011.01.01", "", 10, "Новый 1")};
    std::string page = ComposeSelectionPage(offer);
    // With no programs or updated datasets, the installed-items placeholder is left in the page
    // text.
    EXPECT_NE(page.find("<!--ITEMS_INSTALLED-->"), std::string::npos);
    auto doc = Load(page);
    dom::IDomDocument* d = doc.Get();
    EXPECT_TRUE(OkDisabled(d));
    // IsAnyItemChecked reads the checkboxes' current checked state, so it follows the change made
    // on the next line.
    EXPECT_FALSE(IsAnyItemChecked(d));
    Checkbox(d, u"dataset_new", 0)->setChecked(true);
    EXPECT_TRUE(IsAnyItemChecked(d));
    // SetOkButtonDisabled adds or removes the disabled attribute, and works in both directions.
    SetOkButtonDisabled(d, false);
    EXPECT_FALSE(OkDisabled(d));
    SetOkButtonDisabled(d, true);
    EXPECT_TRUE(OkDisabled(d));

    // An empty offer gives the no-updates text and still has its image path substituted.
    std::string none = ComposeSelectionPage(PlanOffer{});
    EXPECT_NE(none.find("Обновлений нет"), std::string::npos);
    EXPECT_EQ(none.find("<!--IMG_PATH-->"), std::string::npos);
}

TEST_F(Pages, DownloadPageStatesAndProgress)
{
    std::vector<UpdatePlanEntry> selected = {Entry("p.zip", "application", "", "2.0", 3145728, "Программа"),
                                             Entry("c.t2data", "dataset", "2011.02.15", "", 0, "Город")};
    // 3145728 bytes is 3 × 1048576, shown in megabytes with two decimals as "3.00". The second
    // pack's size of 0 adds nothing to the total.
    std::string page = ComposeDownloadPage(selected, 3145728);
    EXPECT_NE(page.find("3.00"), std::string::npos);
    EXPECT_NE(page.find("15.02.2011"), std::string::npos);
    auto doc = Load(page);
    dom::IDomDocument* d = doc.Get();
    // Returns the src of the IMG for row i as cp1251 text, or an empty string when no IMG has that
    // array_index.
    auto src = [&](int i)
    {
        auto imgs = d->getElementsByTagName(u"IMG");
        std::u16string v;
        for (long k = 0; k < imgs->length(); ++k)
            if (imgs->item(k)->getAttribute(u"array_index", v) && v == cp1251::ToUtf16(std::to_string(i)))
                return cp1251::FromUtf16(imgs->item(k)->src());
        return std::string();
    };
    EXPECT_NE(src(1).find("waiting.png"), std::string::npos);
    // ShowItemState(d, row, state) changes only that row's icon: state 1 shows downloading and
    // state 2 downloaded, while row 0 stays waiting.
    ShowItemState(d, 1, 1);
    EXPECT_NE(src(1).find("downloading.png"), std::string::npos);
    EXPECT_NE(src(0).find("waiting.png"), std::string::npos);
    ShowItemState(d, 1, 2);
    EXPECT_NE(src(1).find("downloaded.png"), std::string::npos);

    // Half of 3145728 is 1572864 bytes, shown as 1.50 of 3.00 Mb. The bar's width is set to the
    // same 50%.
    ShowProgress(d, 3145728 / 2, 3145728);
    EXPECT_EQ(cp1251::FromUtf16(d->getElementById(u"progress_info")->innerText()),
              "Загрузка: 1.50 Мб из 3.00 Мб");
    EXPECT_EQ(d->getElementById(u"progress_bar")->style(u"width"), u"50%");
    EXPECT_EQ(ProgressPercent(5, 0), 0); // nothing to load: no division
    // The percentage is truncated: 1 of 3 is 33.3, which gives 33.
    EXPECT_EQ(ProgressPercent(1, 3), 33);
    // Both sizes are above 32 bits, 6·2^32 over 8·2^32, and the result is still 75.
    EXPECT_EQ(ProgressPercent(int64_t(6) << 32, int64_t(8) << 32), 75); // 64-bit sizes
    // Finishing relabels the cancel button and fills the bar to 100%, whatever progress was last
    // shown.
    ShowDownloadDone(d);
    EXPECT_EQ(cp1251::FromUtf16(d->getElementById(u"cancel")->value()), "Готово");
    EXPECT_EQ(d->getElementById(u"progress_bar")->style(u"width"), u"100%");
}
