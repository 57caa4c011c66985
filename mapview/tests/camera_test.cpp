// The camera dialog's rules: the engine's click text, the layout over the
// map, which pages may be opened, and which worker's picture counts.
#include "mapview/CameraLogic.h"
#include "platform/ui/gdi.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Compares all four edges, so the layout checks below fail on any single edge that is off.
bool Same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
} // namespace

// SplitCameraEvent splits at "###": the first piece is the name, the second the picture, and
// everything after the second separator is kept whole as the page (for example "a###b###c###d"
// gives the page "c###d"); missing pieces stay empty.
TEST(CameraClick, SplitsNamePictureAndPage)
{
    struct Case
    {
        std::string text, name, picture, page;
    } cases[] = {
        {"Cam one###http://pic/1###http://page/1", "Cam one", "http://pic/1", "http://page/1"},
        {"Cam two######http://page/2", "Cam two", "", "http://page/2"},
        {"Only a name", "Only a name", "", ""},
        {"a###b", "a", "b", ""},
        {"a###b###c###d", "a", "b", "c###d"},
        {"", "", "", ""},
    };
    for (const Case& c : cases)
    {
        const CameraClick k = SplitCameraEvent(c.text);
        EXPECT_EQ(k.name, c.name) << c.text;
        EXPECT_EQ(k.picture, c.picture) << c.text;
        EXPECT_EQ(k.page, c.page) << c.text;
    }
}

TEST(CameraLayout, CentredOnTheMapAroundThePicture)
{
    const RECT map = ui::MakeRect(400, 100, 1500, 1000); // 1100 x 900
    // The dialog is the picture plus 20 px wide and 45 px tall (352 x 288 gives 372 x 333),
    // centred on the map: left = 400 + (1100 - 372) / 2 = 764.
    CameraLayout l = CameraDialogLayout(map, 352, 288);
    EXPECT_TRUE(Same(l.dialog, ui::MakeRect(400 + (1100 - 372) / 2, 100 + (900 - 333) / 2,
                                            400 + (1100 - 372) / 2 + 372, 100 + (900 - 333) / 2 + 333)));
    EXPECT_TRUE(Same(l.caption, ui::MakeRect(0, 0, 372, 25)));
    EXPECT_TRUE(Same(l.picture, ui::MakeRect(10, 35, 362, 323)));
    EXPECT_TRUE(Same(l.loading, ui::MakeRect(178, 158, 194, 174)));
    EXPECT_TRUE(Same(l.message, ui::MakeRect(0, 154, 372, 179)));
    l = CameraDialogLayout(map, 640, 480);
    EXPECT_EQ(l.dialog.right - l.dialog.left, 660);
    EXPECT_EQ(l.dialog.bottom - l.dialog.top, 525);
    EXPECT_EQ(l.dialog.left, 400 + 220);
    // An odd difference truncates toward zero, also when the dialog is larger.
    l = CameraDialogLayout(ui::MakeRect(0, 0, 101, 101), 100, 100);
    EXPECT_EQ(l.dialog.left, (101 - 120) / 2);
    EXPECT_EQ(l.dialog.top, (101 - 145) / 2);
}

TEST(CameraLayout, LargePicturesAreScaledToFitOverTheMap)
{
    // After the dialog's 20 px and 45 px, 1020 x 845 leaves 1000 x 800 for the picture.
    const RECT map = ui::MakeRect(0, 0, 1020, 845); // room for 1000 x 800
    struct Case
    {
        int w, h, cx, cy;
    } cases[] = {
        {640, 480, 640, 480},   {1000, 800, 1000, 800}, {2000, 800, 1000, 400},
        {1000, 1600, 500, 800}, {4000, 4000, 800, 800}, {0, 0, 0, 0},
    };
    // A picture that fits keeps its size; a larger one is scaled by the smaller of the two ratios:
    // 2000 x 800 by 0.5 gives 1000 x 400, and 4000 x 4000 by min(0.25, 0.2) gives 800 x 800.
    for (const Case& c : cases)
    {
        const SIZE s = CameraShownSize(map, c.w, c.h);
        EXPECT_EQ(s.cx, c.cx) << c.w << "x" << c.h;
        EXPECT_EQ(s.cy, c.cy) << c.w << "x" << c.h;
    }
}

// Only http and https addresses with a host count, with the scheme matched case-insensitively; a
// missing host, spaces, a line break, another scheme or no scheme all fail.
TEST(CameraPage, OnlyWebAddressesOpen)
{
    for (const char* good :
         {"http://cams.example/1", "https://cams.example/view?id=3", "HTTP://Cams.Example"})
        EXPECT_TRUE(IsWebPageAddress(good)) << good;
    for (const char* bad : {"", "file:///etc/passwd", "ftp://x/y", "javascript:alert(1)", "mailto:a@b",
                            "http://", "http:///etc/passwd", "//cams.example/1", "cams.example",
                            "http://a b/", "http://x/\nrm -rf", "/usr/bin/xterm"})
        EXPECT_FALSE(IsWebPageAddress(bad)) << bad;
}

// Each Begin returns a new token that becomes the latest; Put under an older token is dropped, and
// Take succeeds only for the latest token, once its answer has arrived, and only once.
TEST(CameraMailbox, OnlyTheLatestRequestsPictureCounts)
{
    CameraMailbox box;
    const auto first = box.Begin();
    std::string bytes;
    EXPECT_FALSE(box.Take(first, bytes)); // its worker still runs
    const auto second = box.Begin();
    // The join ensures the late Put has finished before the following Takes check that it was
    // ignored.
    std::thread([&] { box.Put(first, "OLD"); }).join(); // a slow answer for the first camera
    EXPECT_FALSE(box.Take(first, bytes));
    EXPECT_FALSE(box.Take(second, bytes));
    box.Put(second, "NEW");
    ASSERT_TRUE(box.Take(second, bytes));
    EXPECT_EQ(bytes, "NEW");
    EXPECT_FALSE(box.Take(second, bytes)); // taken once
    EXPECT_EQ(box.Latest(), second);
}
