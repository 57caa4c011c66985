/*
 * Drives the rubric dialog through its window against the demo city's rubric tree. The fixture
 * reads the tree into a list that the dialog points at, swaps the dialog's open and radius
 * callbacks for recorders, then creates and shows the window. Tests type into the filter field,
 * find tree items by plain text, select them and check which rubric ids reached the recorders. A
 * dataset switch is acted out by rewriting rubricList and calling OnRubricsReplaced, so the dialog
 * refills under whatever filter text is current.
 */
#include "view/RubricsDlg.h"

#include "core/tests/city_fixture.h"
#include "platform/ui/tests/uitest.h"

#include <wx/textctrl.h>

using namespace uitest;

namespace
{
struct RubricsFixture : public CityTest
{
    // Declared before dlg, so it is destroyed after the dialog that holds a pointer to it.
    std::vector<RubricRecord> rubricList;
    std::unique_ptr<CRubricsDlg> dlg;
    // opened gets each id passed to m_openRubric, and openedInCircle each id passed to
    // m_openRubricInCircle, in call order.
    std::vector<int32_t> opened, openedInCircle;
    // Counts m_hookRadius calls; the first test expects exactly one right after Create.
    int hooked = 0;

    void SetUp() override
    {
        CityTest::SetUp();
        Start();
        db.GetRubricTree(rubricList);
        dlg = std::make_unique<CRubricsDlg>();
        // The list and all three callbacks are set before Create, so anything the dialog does
        // while being created already reaches the recorders.
        dlg->m_rubrics = &rubricList;
        dlg->m_openRubric = [this](int32_t idr) { opened.push_back(idr); };
        dlg->m_openRubricInCircle = [this](int32_t idr) { openedInCircle.push_back(idr); };
        dlg->m_hookRadius = [this](CRubricsDlg*) { ++hooked; };
        ASSERT_TRUE(dlg->Create(CRubricsDlg::kTemplateId, nullptr));
        dlg->ShowWindow(SW_SHOW);
    }
    void TearDown() override
    {
        // The window goes before the base teardown, while the city it was filled from is still set
        // up.
        dlg->DestroyWindow();
        CityTest::TearDown();
    }
    void Type(const std::string& text)
    {
        // Goes to the native wxTextCtrl so the change arrives the way a user edit does; the tests
        // rely on SetValue's change event to refill the tree.
        auto* t = dynamic_cast<wxTextCtrl*>(dlg->FilterField().GetNative());
        ASSERT_NE(t, nullptr);
        t->SetValue(ui::Wx(text));
    }
    // Depth-first, pre-order: each item is checked and then its subtree is searched before its
    // next sibling. TVI_ROOT starts from the top-level items, any other item from its children.
    // Returns the first match, or nullptr when nothing matches.
    HTREEITEM Find(const std::string& text, HTREEITEM from = TVI_ROOT)
    {
        CXHtmlTree& tree = dlg->Tree();
        for (HTREEITEM i = from == TVI_ROOT ? tree.GetRootItem() : tree.GetChildItem(from); i;
             i = tree.GetNextSiblingItem(i))
        {
            if (tree.GetItemPlainText(i, TRUE) == text)
                return i;
            if (HTREEITEM c = Find(text, i))
                return c;
        }
        return nullptr;
    }
};
} // namespace

TEST_F(RubricsFixture, FilterKeepsMatchesAndALeafOpensItsFirms)
{
    EXPECT_EQ(hooked, 1);
    EXPECT_TRUE(dlg->FilterField().IsPromptShown() || dlg->FilterField().GetWindowText().empty());
    const UINT all = dlg->Tree().GetCount();
    ASSERT_GT(all, 10u);

    Type("апт");
    EXPECT_TRUE(opened.empty()); // the refill selects nothing that opens
    EXPECT_LT(dlg->Tree().GetCount(), all);
    const HTREEITEM leaf = Find("Аптеки");
    ASSERT_NE(leaf, nullptr);
    const HTREEITEM group = dlg->Tree().GetParentItem(leaf);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(dlg->Tree().GetItemPlainText(group, TRUE), "Медицина");
    EXPECT_EQ(Find("Кафе"), nullptr);
    Shot(dlg.get(), "rubrics_filtered.png");

    dlg->Tree().SelectItem(group);
    EXPECT_TRUE(opened.empty()); // a group opens nothing
    dlg->Tree().SelectItem(leaf);
    EXPECT_EQ(opened, std::vector<int32_t>{fixture::RubricNamed("Аптеки").idr});

    // The radius circle changes: the selected leaf is listed inside it while
    // the dialog shows, and not at all while it is hidden.
    dlg->OnRadiusChanged("");
    EXPECT_EQ(openedInCircle.size(), 1u);
    dlg->ShowWindow(SW_HIDE);
    dlg->OnRadiusChanged("");
    EXPECT_EQ(openedInCircle.size(), 1u);

    // One letter: the whole tree again.
    Type("а");
    EXPECT_EQ(dlg->Tree().GetCount(), all);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(RubricsFixture, AnAliasMatchAddsAGreyLineThatOpensNothing)
{
    // "Здоровье" is the alias of the group "Медицина": its subtree shows, no alias line.
    Type("здоров");
    const HTREEITEM pharmacies = Find("Аптеки");
    ASSERT_NE(pharmacies, nullptr);
    // RubricOf gives -1 only for alias lines, so the sibling after Аптеки being a real rubric
    // shows that a group matched by its alias adds no grey line.
    EXPECT_NE(dlg->RubricOf(dlg->Tree().GetNextSiblingItem(pharmacies)), -1);

    // A leaf found by its own alias is followed by the alias in grey.
    RubricRecord optics;
    optics.idr = 501;
    optics.name = "Оптика";
    optics.alias = "Очки";
    RubricRecord medicine;
    medicine.idr = 500;
    medicine.name = "Медицина";
    medicine.children = {optics};
    // One group holding one leaf whose alias is the text typed next.
    rubricList = {medicine};
    dlg->OnRubricsReplaced();
    Type("очки");
    const HTREEITEM leaf = Find("Оптика");
    ASSERT_NE(leaf, nullptr);
    const HTREEITEM aliasLine = dlg->Tree().GetNextSiblingItem(leaf);
    ASSERT_NE(aliasLine, nullptr);
    EXPECT_EQ(dlg->Tree().GetItemPlainText(aliasLine, TRUE).find("Очки") != std::string::npos, true);
    EXPECT_EQ(dlg->RubricOf(aliasLine), -1);
    Shot(dlg.get(), "rubrics_alias.png");
    dlg->Tree().SelectItem(aliasLine);
    EXPECT_TRUE(opened.empty());
    dlg->Tree().SelectItem(leaf);
    EXPECT_EQ(opened, std::vector<int32_t>{501});
}

TEST_F(RubricsFixture, ADatasetSwitchRefillsUnderTheFilterWithoutOpening)
{
    Type("апт");
    const HTREEITEM leaf = Find("Аптеки");
    ASSERT_NE(leaf, nullptr);
    dlg->Tree().SelectItem(leaf);
    // Cleared so only the opens that follow the switch are counted.
    opened.clear();

    // The view's list is replaced by another dataset's rubrics.
    RubricRecord group;
    group.idr = 7001;
    group.name = "Аптечные склады";
    RubricRecord child;
    child.idr = 7002;
    child.idParent = 7001;
    child.name = "Оптовые";
    group.children.push_back(child);
    rubricList.clear();
    rubricList.push_back(group);
    dlg->OnRubricsReplaced();
    EXPECT_TRUE(opened.empty());
    // Both lines stay because the group's name matches "апт", and a matching group keeps its
    // child.
    EXPECT_EQ(dlg->Tree().GetCount(), 2u);
    EXPECT_EQ(Find("Аптеки"), nullptr);
    const HTREEITEM wholesale = Find("Оптовые");
    ASSERT_NE(wholesale, nullptr);
    dlg->Tree().SelectItem(wholesale);
    EXPECT_EQ(opened, std::vector<int32_t>{7002});
}
