// Photo preparation: previews, turning, recognising downloads, hostile pictures.
#include "community/PhotoPrep.h"
#include "community/tests/PhotoFiles.h"
#include "platform/base/paths.h"

#include <gtest/gtest.h>

using namespace community;
using namespace community_test;

namespace
{
// Every test writes its pictures into one shared PhotoTest folder under the common data directory,
// creating it on each call, so files with the same name are overwritten between tests and runs.
std::string Folder()
{
    const std::string dir = paths::Join(paths::CommonDataDir(), "PhotoTest");
    paths::MakeDirectories(dir);
    return dir;
}
} // namespace

TEST(PhotoPrep, PreviewSizes)
{
    // Each row is source width, source height, expected preview width and height: the longer side
    // is capped at 350 and the other is scaled and truncated, e.g. 350x351 gives 350*350/351 =
    // 349.0 so 349x350, and 351x3 gives 2.99 so 2, while 5000x1 still keeps a height of 1 and
    // 300x200 is not enlarged.
    const int cases[][4] = {{1000, 500, 350, 175}, {500, 1000, 175, 350}, {1000, 1000, 350, 350},
                            {351, 3, 350, 2},      {300, 200, 300, 200},  {350, 351, 349, 350},
                            {5000, 1, 350, 1}};
    for (const auto& c : cases)
    {
        int w = 0, h = 0;
        PreviewSize(c[0], c[1], w, h);
        EXPECT_EQ(w, c[2]) << c[0] << "x" << c[1];
        EXPECT_EQ(h, c[3]) << c[0] << "x" << c[1];
    }
}

TEST(PhotoPrep, TypesByExtensionAndByFirstBytes)
{
    // The type comes from the extension of the last path component only, in any letter case; an
    // unknown extension such as bmp, or a dot only in a directory name, gives an empty type, and
    // PhotoExtension returns the extension with its case kept.
    EXPECT_EQ(PhotoMimeType("/a/b.JPG"), "image/jpeg");
    EXPECT_EQ(PhotoMimeType("/a/b.jpeg"), "image/jpeg");
    EXPECT_EQ(PhotoMimeType("/a/b.Png"), "image/png");
    EXPECT_EQ(PhotoMimeType("/a/b.gif"), "image/gif");
    EXPECT_EQ(PhotoMimeType("/a/b.bmp"), "");
    EXPECT_EQ(PhotoMimeType("/a.jpg/b"), "");
    EXPECT_EQ(PhotoExtension("/x/3.JPEG"), "JPEG");

    // Downloaded data is typed by its leading bytes and not by a name, so markup that mentions PNG
    // further on is rejected, and inputs shorter than a signature, down to empty, give an empty
    // type.
    EXPECT_EQ(RemotePhotoType("\xFF\xD8\xFF\xE0rest"), "jpg");
    EXPECT_EQ(RemotePhotoType("GIF89a"), "gif");
    EXPECT_EQ(RemotePhotoType("\x89PNG\r\n"), "png");
    EXPECT_EQ(RemotePhotoType("<html>PNG"), "");
    EXPECT_EQ(RemotePhotoType("GI"), "");
    EXPECT_EQ(RemotePhotoType(""), "");

    // Only the _preview suffix of the file name is removed, so a directory containing the same
    // text stays as it is, and a path that already names the working copy comes back unchanged.
    EXPECT_EQ(WorkingCopyOf("/d/Photos/3_preview.jpg"), "/d/Photos/3.jpg");
    EXPECT_EQ(WorkingCopyOf("/d/my_preview_dir/Photos/3_preview.png"), "/d/my_preview_dir/Photos/3.png");
    EXPECT_EQ(WorkingCopyOf("/d/Photos/3.jpg"), "/d/Photos/3.jpg");
}

TEST(PhotoPrep, MakePreviewShrinksInPlace)
{
    const std::string dir = Folder();
    const struct
    {
        const char* name;
        int w, h, pw, ph;
    } cases[] = {{"wide.jpg", 1000, 500, 350, 175},
                 {"tall.png", 500, 1000, 175, 350},
                 {"small.gif", 300, 200, 300, 200},
                 {"sliver.png", 351, 3, 350, 2}};
    for (const auto& c : cases)
    {
        const std::string path = paths::Join(dir, c.name);
        // Each picture is written at full size and then shrunk by MakePreview under the same path,
        // so the size read back is the preview size from the PreviewSize rules.
        ASSERT_TRUE(WritePicture(path, c.w, c.h)) << c.name;
        MakePreview(path);
        EXPECT_EQ(PictureSize(path), wxSize(c.pw, c.ph)) << c.name;
    }
    // No encoder for the extension: the file stays as it is.
    const std::string bmp = paths::Join(dir, "x.bmp");
    ASSERT_TRUE(WritePicture(paths::Join(dir, "x.png"), 800, 800));
    // The copy holds valid PNG bytes, so the refusal below comes from the .bmp name alone and not
    // from the content.
    ASSERT_TRUE(CopyPhotoFile(paths::Join(dir, "x.png"), bmp));
    EXPECT_FALSE(MakePreview(bmp));
    EXPECT_EQ(PictureSize(bmp), wxSize(800, 800));
}

TEST(PhotoPrep, TurningBothWaysGivesTheFirstOrientationBack)
{
    const std::string dir = Folder();
    for (const char* ext : {"png", "jpg"})
    {
        const std::string working = paths::Join(dir, std::string("7.") + ext);
        const std::string preview = paths::Join(dir, std::string("7_preview.") + ext);
        ASSERT_TRUE(WritePicture(working, 600, 400));
        ASSERT_TRUE(WritePicture(preview, 600, 400));
        // Only the preview is shrunk first, to 350x233 (400*350/600 = 233.3), so a turn must turn
        // both files while each keeps its own size.
        MakePreview(preview);
        // True turns clockwise and false turns back; both files are checked after each turn, for
        // PNG and JPEG alike.
        ASSERT_TRUE(RotatePhoto(working, preview, true));
        EXPECT_EQ(PictureSize(working), wxSize(400, 600)) << ext;
        EXPECT_EQ(PictureSize(preview), wxSize(233, 350)) << ext;
        // Clockwise: the left (red) half is now on top.
        EXPECT_EQ(Pixel(working, 200, 50), 'r') << ext;
        EXPECT_EQ(Pixel(working, 200, 550), 'b') << ext;
        ASSERT_TRUE(RotatePhoto(working, preview, false));
        EXPECT_EQ(PictureSize(working), wxSize(600, 400)) << ext;
        EXPECT_EQ(PictureSize(preview), wxSize(350, 233)) << ext;
        EXPECT_EQ(Pixel(working, 50, 200), 'r') << ext;
        EXPECT_EQ(Pixel(working, 550, 200), 'b') << ext;
    }
}

TEST(PhotoPrep, HostilePicturesAreRefusedBeforeTheDecoder)
{
    const std::string dir = Folder();
    const std::string hostile = "/work/shared/fixtures/hostile/";
    for (const char* name : {"gif_8frames_8192x4096_821MB.gif", "gif_getcode_overread_segv.gif",
                             "gif_interlaced_height0_hang.gif", "gif_lzw_mincodesize12_abort.gif",
                             "gif_lzw_mincodesize16_segv.gif"})
    {
        // Each fixture is copied into the test folder first, so the calls below act on a copy;
        // RotatePhoto gets that same copy as both working file and preview.
        const std::string copy = paths::Join(dir, std::string("h_") + name);
        ASSERT_TRUE(CopyPhotoFile(hostile + name, copy)) << name;
        EXPECT_FALSE(IsUsablePicture(copy)) << name;
        // Every entry point must refuse the file, not only the usability check.
        EXPECT_FALSE(MakePreview(copy)) << name;
        EXPECT_FALSE(RotatePhoto(copy, copy, true)) << name;
    }
    // Bytes that are no picture of the type the name claims.
    for (const char* name : {"pcx.png", "pcx.jpg", "pcx.gif"})
    {
        const std::string copy = paths::Join(dir, name);
        // One set of bytes is given three picture names, so the check must look past the
        // extension.
        ASSERT_TRUE(CopyPhotoFile(hostile + "picture_pcx_like_null_deref.bin", copy));
        EXPECT_FALSE(IsUsablePicture(copy)) << name;
    }
    const std::string good = paths::Join(dir, "good.gif");
    // A small valid GIF is accepted, so the refusals above are not a blanket rejection of the
    // format.
    ASSERT_TRUE(WritePicture(good, 40, 30));
    EXPECT_TRUE(IsUsablePicture(good));
}
