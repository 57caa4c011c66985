/*
 * Tests the text forms of two route events: FormatPathChanged writes a head before '#' and each
 * point's name and truncated length after it, and FormatPathMTChanged writes the ends and two
 * values before '#' and the leg captions after it.
 */
#include <gtest/gtest.h>

#include "engine/route/RouteTexts.h"

TEST(PathChangedText, HeadsLegsAndTotals)
{
    const std::vector<sPathPointText> abc{{"A", 1234.7f}, {"B", 56.2f}, {"C", 0.0f}};
    // The total 1290 is 1234 + 56 with the fractions dropped; C's length stays out of it.
    EXPECT_EQ(FormatPathChanged(ePathHead::Click, 0, "C", abc), "{C},1290#{A}=1234,{B}=56,{C}=0");
    EXPECT_EQ(FormatPathChanged(ePathHead::Drag, 1, "B", abc), "1,{B},1290#{A}=1234,{B}=56,{C}=0");
    EXPECT_EQ(FormatPathChanged(ePathHead::Total, 0, "", abc), "1290#{A}=1234,{B}=56,{C}=0");
    // Two unset points, a failed leg (-1) that lowers the total, and the last
    // point's length left out of the total.
    EXPECT_EQ(FormatPathChanged(ePathHead::Total, 0, "", {{"", 0}, {"", 0}}), "0#{}=0,{}=0");
    EXPECT_EQ(FormatPathChanged(ePathHead::Total, 0, "", {{"A", -1}, {"B", 500.9f}, {"C", 77}}),
              "499#{A}=-1,{B}=500,{C}=77");
    EXPECT_EQ(FormatPathChanged(ePathHead::Total, 0, "", {}), "0#");
}

TEST(PathMTChangedText, LeavesOutMetroChangesAndJoinsVariants)
{
    auto leg = [](int kind, const char* caption)
    {
        cTransportLeg l;
        l.kind = kind;
        l.caption = caption;
        return l;
    };
    std::vector<cTransportVariant> v(2);
    v[0].legs = {leg(-3, "X"), leg(3, "L1"), leg(-3, "Y"), leg(-1, "L2")};
    v[1].legs = {leg(0, "L3")};
    // X and Y, of kind -3, are dropped, but L2 of kind -1 stays; legs are joined with '$' and
    // variants with '|'.
    EXPECT_EQ(FormatPathMTChanged("A", "B", "112", "87", &v), "{A},{B},112,87#L1$L2|L3");
    // A null variant list leaves nothing after '#'.
    EXPECT_EQ(FormatPathMTChanged("A", "", "112", "-1", nullptr), "{A},{},112,-1#");
    const std::vector<cTransportVariant> none;
    EXPECT_EQ(FormatPathMTChanged("A", "B", "1", "2", &none), "{A},{B},1,2#");
}
