#include "core/wx/ClipboardAndImages.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>
#include <wx/init.h>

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
