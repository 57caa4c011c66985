// The main frame's title and its sizing clamp.
#include <gtest/gtest.h>

#include "app/FrameRules.h"

TEST(FrameRules, TitleNamesTheDatasetAndItsDateDayFirst)
{
    struct Case
    {
        const char* name;
        const char* date;
        const char* title;
    } cases[] = {
        {"Красноборск", "2010.10.20", "Информационная система ТарВикс – Красноборск, данные от 20.10.2010"},
        {"Город", " 2024.01.05 ", "Информационная система ТарВикс – Город, данные от 05.01.2024"},
        {"Город", "", "Информационная система ТарВикс – Город, данные от "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildFrameTitle(c.name, c.date), c.title) << c.date;
    EXPECT_EQ(InitialFrameTitle(""), "Информационная система ТарВикс – ");
}

TEST(FrameRules, SizingClampGrowsTheRightOrBottomEdge)
{
    struct Case
    {
        RECT proposed;
        RECT expected;
    } cases[] = {
        {{100, 50, 1300, 850}, {100, 50, 1300, 850}},     // large enough: unchanged
        {{100, 50, 1000, 850}, {100, 50, 1250, 850}},     // too narrow: right edge moves
        {{300, 50, 1300, 850}, {300, 50, 1450, 850}},     // left edge dragged inwards: width stays 1150
        {{100, 50, 1300, 600}, {100, 50, 1300, 750}},     // too low: bottom edge moves
        {{0, 0, 10, 10}, {0, 0, 1150, 700}},              // both
        {{-200, -100, 950, 600}, {-200, -100, 950, 600}}, // exactly the minimum
    };
    for (const Case& c : cases)
    {
        RECT rc = c.proposed;
        ClampSizingRect(rc, 1150, 700);
        EXPECT_EQ(rc.left, c.expected.left);
        EXPECT_EQ(rc.top, c.expected.top);
        EXPECT_EQ(rc.right, c.expected.right);
        EXPECT_EQ(rc.bottom, c.expected.bottom);
    }
}
