/*
 * Tests the window-system helpers and the demo city's picture and database writers under one wx
 * GUI, which a global gtest environment sets up once for the whole binary. The tests check that
 * clipboard text comes back unchanged and that encoders are found only by exact MIME type. They
 * also check that the demo pictures decode to their colour and that a missing user database gives
 * exactly one OK message box.
 */
#include "core/wx/ClipboardAndImages.h"
#include "core/DBWrapper.h"
#include "core/UserDatabase.h"
#include "platform/ui/controls.h"
#include "platform/ui/wnd.h"
#include "tools/democity/Pictures.h"
#include "tools/democity/Writers.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/mstream.h>

namespace
{
class WxEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ASSERT_TRUE(ui::InitGui()) << "no display"; }
    void TearDown() override { ui::ShutdownGui(); }
};
// Registering during static initialisation makes gtest run SetUp before the first test and
// TearDown after the last; gtest owns the environment from here on.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WxEnvironment);
} // namespace

TEST(ClipboardWx, CopiedCyrillicTextComesBackAsTyped)
{
    ASSERT_TRUE(CopyTextToClipboard("Кафе Ромашка, 55-12-34"));
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject data;
    ASSERT_TRUE(wxTheClipboard->GetData(data));
    wxTheClipboard->Close();
    // The text is read back through wx and compared in its UTF-8 form with the expected bytes.
    EXPECT_EQ(data.GetText().utf8_string(),
              "\xD0\x9A\xD0\xB0\xD1\x84\xD0\xB5 "
              "\xD0\xA0\xD0\xBE\xD0\xBC\xD0\xB0\xD1\x88\xD0\xBA\xD0\xB0, 55-12-34");
}

TEST(ImageEncodersWx, FindsWritersByExactMimeType)
{
    wxBitmapType type = wxBITMAP_TYPE_INVALID;
    EXPECT_GE(GetEncoderClsid(u"image/png", &type), 0);
    EXPECT_EQ(type, wxBITMAP_TYPE_PNG);
    EXPECT_GE(GetEncoderClsid(u"image/jpeg", &type), 0);
    EXPECT_EQ(type, wxBITMAP_TYPE_JPEG);
    EXPECT_EQ(GetEncoderClsid(u"IMAGE/PNG", &type), -1); // case counts
    EXPECT_EQ(GetEncoderClsid(u"image/none", nullptr), -1);
}

TEST(DemoCityPictures, DecodeToTheirColours)
{
    wxInitAllImageHandlers();
    const uint32_t colour = 0x3366cc;
    const std::string pictures[] = {democity::MakeGif(colour), democity::MakePng(120, 30, colour),
                                    democity::MakeJpeg(120, 30, colour)};
    for (const std::string& bytes : pictures)
    {
        wxMemoryInputStream in(bytes.data(), bytes.size());
        wxImage image;
        ASSERT_TRUE(image.LoadFile(in, wxBITMAP_TYPE_ANY)) << bytes.substr(0, 4);
        // The test expects the colour at the point half across and three quarters down, and a
        // darker pixel at the corner.
        const int x = image.GetWidth() / 2, y = image.GetHeight() * 3 / 4;
        // JPEG may shift a colour by a few steps.
        EXPECT_NEAR(image.GetRed(x, y), 0x33, 6);
        EXPECT_NEAR(image.GetGreen(x, y), 0x66, 6);
        EXPECT_NEAR(image.GetBlue(x, y), 0xcc, 6);
        EXPECT_LT(image.GetRed(0, 0) + image.GetGreen(0, 0) + image.GetBlue(0, 0),
                  0x33 + 0x66 + 0xcc); // dark frame
    }
}

TEST(DirectoryMessageBox, MissingUserDatabaseIsShownOnceWithOk)
{
    struct Shown
    {
        std::string text, caption;
        UINT type;
    };
    std::vector<Shown> shown;
    // The hook records each box instead of showing it and answers OK, so no user is needed.
    ui::SetMessageBoxHook(
        [&](const std::string& t, const std::string& c, UINT type)
        {
            shown.push_back({t, c, type});
            return IDOK;
        });
    InstallDirectoryMessageBox();
    const std::string dir = std::getenv("TARVIX_TEST_TMP") ? std::getenv("TARVIX_TEST_TMP") : "/tmp";
    std::string error;
    ASSERT_TRUE(democity::WriteDirectoryDatabaseFile(democity::BuildCity(1, 1), dir + "/city.db3", error))
        << error;
    CDBWrapper db;
    // Open still succeeds with the user database missing; the notifier installed above is what
    // routes its message to the hook.
    EXPECT_TRUE(db.Open(dir + "/city.db3", dir + "/missing/user.db3"));
    db.Close();
    // Both hooks are cleared before the asserts, because a failing ASSERT returns and would
    // otherwise leave them pointing at this test's vector.
    ui::SetMessageBoxHook(nullptr);
    CDBWrapper::SetNotifier(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, UserDbNotAttachedMessage(dir + "/missing/user.db3"));
    EXPECT_EQ(shown[0].caption, "Tarvix2");
    EXPECT_EQ(shown[0].type, MB_OK);
}
