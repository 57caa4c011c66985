#include "core/wx/ClipboardAndImages.h"
#include "tools/democity/Pictures.h"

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
    void SetUp() override
    {
        int argc = 1;
        static char name[] = "core_wx_tests";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        ASSERT_TRUE(wxEntryStart(argc, argv));
    }
    void TearDown() override { wxEntryCleanup(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WxEnvironment);
} // namespace

TEST(ClipboardWx, CopiedCyrillicTextComesBackAsTyped)
{
    ASSERT_TRUE(CopyTextToClipboard("Кафе Ромашка, 55-12-34"));
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject data;
    ASSERT_TRUE(wxTheClipboard->GetData(data));
    wxTheClipboard->Close();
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
        const int x = image.GetWidth() / 2, y = image.GetHeight() * 3 / 4;
        // JPEG may shift a colour by a few steps.
        EXPECT_NEAR(image.GetRed(x, y), 0x33, 6);
        EXPECT_NEAR(image.GetGreen(x, y), 0x66, 6);
        EXPECT_NEAR(image.GetBlue(x, y), 0xcc, 6);
        EXPECT_LT(image.GetRed(0, 0) + image.GetGreen(0, 0) + image.GetBlue(0, 0), 0x33 + 0x66 + 0xcc); // dark frame
    }
}
