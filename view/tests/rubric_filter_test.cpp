#include "view/RubricFilter.h"

#include "core/tests/city_fixture.h"

using namespace rubrics;

namespace
{
std::vector<std::string> Texts(const std::vector<TreeLine>& lines)
{
    std::vector<std::string> t;
    for (const TreeLine& l : lines)
        t.push_back(l.text);
    return t;
}

RubricRecord Rubric(int32_t id, const std::string& name, const std::string& alias,
                    std::vector<RubricRecord> children = {})
{
    RubricRecord r;
    r.idr = id;
    r.name = name;
    r.alias = alias;
    r.children = std::move(children);
    return r;
}
} // namespace

TEST(RubricFilter, KeepsMatchesWithTheirAncestorsAndDescendants)
{
    const std::vector<RubricRecord> roots = {
        Rubric(1, "Медицина", "Здоровье",
               {Rubric(2, "Аптеки", "Лекарства"), Rubric(3, "Поликлиники", ""), Rubric(4, "Оптика", "Очки")}),
        Rubric(5, "Аптечное оборудование", "", {Rubric(6, "Весы", ""), Rubric(7, "Холодильники", "")}),
        Rubric(8, "Кафе", "Общепит"),
    };
    FilterState state;

    // Name matches (any case) keep the path above and the subtree below.
    EXPECT_TRUE(MatchRubrics(roots, "АПТ", state));
    EXPECT_EQ(
        Texts(BuildTreeLines(roots, state)),
        (std::vector<std::string>{"Медицина", "Аптеки", "Аптечное оборудование", "Весы", "Холодильники"}));
    EXPECT_TRUE(state.aliasMatches.empty());

    // An alias match adds a grey line after the leaf, without a rubric behind it.
    EXPECT_TRUE(MatchRubrics(roots, "очки", state));
    const std::vector<TreeLine> lines = BuildTreeLines(roots, state);
    ASSERT_EQ(Texts(lines), (std::vector<std::string>{"Медицина", "Оптика", "Очки"}));
    EXPECT_EQ(lines[1].html, "<a href=\"\">Оптика</a>");
    EXPECT_EQ(lines[1].idr, 4);
    EXPECT_EQ(lines[1].image, 1);
    EXPECT_EQ(lines[2].idr, -1);
    EXPECT_EQ(lines[2].parent, 0);
    EXPECT_EQ(
        lines[2].html,
        "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<I><FONT COLOR=\"Gray\" BGCOLOR=\"White\">Очки</FONT></I>");
    EXPECT_EQ(lines[0].image, 0);
    EXPECT_TRUE(lines[0].html.empty());

    // A group found by its alias keeps its whole subtree; the alias line is only for leaves.
    EXPECT_TRUE(MatchRubrics(roots, "здоров", state));
    EXPECT_EQ(BuildTreeLines(roots, state).size(), 4u);

    // One letter and a text that matches nothing both show the whole tree.
    EXPECT_FALSE(MatchRubrics(roots, "а", state));
    EXPECT_TRUE(state.shown.empty());
    EXPECT_FALSE(MatchRubrics(roots, "самолёт", state));
    EXPECT_TRUE(state.shown.empty());
    EXPECT_EQ(BuildTreeLines(roots, state).size(), 8u);
}

TEST_F(CityTest, RubricFilterOnTheCityAndAfterADatasetSwitch)
{
    std::vector<RubricRecord> tree;
    db.GetRubricTree(tree);
    ASSERT_FALSE(tree.empty());
    FilterState state;
    ASSERT_TRUE(MatchRubrics(tree, "апт", state));
    const std::vector<TreeLine> lines = BuildTreeLines(tree, state);
    const int32_t pharmacies = fixture::RubricNamed("Аптеки").idr;
    bool found = false;
    for (const TreeLine& l : lines)
        if (l.idr == pharmacies)
        {
            found = true;
            EXPECT_TRUE(l.leaf);
            ASSERT_GE(l.parent, 0);
            EXPECT_EQ(lines[l.parent].text, "Медицина");
        }
    EXPECT_TRUE(found);

    // The rubric list is replaced (another dataset): the same text is matched
    // again on the new list, and nothing of the old one is looked at.
    std::vector<RubricRecord> other = {Rubric(pharmacies, "Книги", ""), Rubric(900, "Аптечки", "")};
    tree.clear();
    ASSERT_TRUE(MatchRubrics(other, "апт", state));
    EXPECT_EQ(Texts(BuildTreeLines(other, state)), std::vector<std::string>{"Аптечки"});
    EXPECT_NE(FindRubric(other, 900), nullptr);
    EXPECT_EQ(FindRubric(other, 12345), nullptr);
}
