/*
 * Tests the banner and article files of CDBWrapper on the demo city. They check how banner files
 * are named from their leading bytes, and that a file is rewritten only when its bytes differ.
 * They also check that m_listBannerFiles keeps one path per id, that city banners share their
 * picture buffers, how articles are read and extracted, and that startup banners accumulate across
 * calls. CityTest points both folders into the scratch folder; the last test opens a plain
 * CDBWrapper without them.
 */
#include "core/tests/city_fixture.h"

#include "core/Helpers.h"

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>

// Names follow "banner_<kind>_<id>.<ext>", with the extension taken from the leading bytes. A
// two-byte input matches no signature and gets ".bmp", like a real "BM" header.
TEST_F(CityTest, BannerFilesAreNamedByTheirSignature)
{
    struct Case
    {
        std::string bytes;
        const char* kind;
        const char* name;
    } cases[] = {
        {"GIF89a....", "b", "banner_b_7.gif"},
        {"\x89PNG\r\n\x1a\n", "nov", "banner_nov_7.png"},
        {std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11), "net", "banner_net_7.jpg"},
        {"BM......", "b", "banner_b_7.bmp"},
        {"GI", "b", "banner_b_7.bmp"}, // too short for any signature
    };
    // All five writes use id 7, so each one overwrites a file on disk but none replaces the map
    // entry.
    for (const Case& c : cases)
    {
        const std::string path = db.WriteBannerFile(c.bytes, 7, c.kind);
        EXPECT_EQ(path, db.m_bannerDir + "/" + c.name);
        EXPECT_EQ(ReadFileToString(path), c.bytes);
    }
    // The first case, kind "b" with GIF bytes, set the entry, and later writes for id 7 keep it.
    EXPECT_EQ(db.m_listBannerFiles.at(7), db.m_bannerDir + "/banner_b_7.gif"); // the first path stays
}

// A banner file is rewritten unless it already holds exactly the picture's
// bytes; one that does is left untouched (its old time stays).
TEST_F(CityTest, BannerFileIsRewrittenUnlessItHoldsThePicture)
{
    const std::string picture = "GIF89a-picture";
    // The old contents are: absent, the same length with one byte changed, one byte longer, a
    // 6-byte prefix, and exactly the picture. Only the last must keep its old time.
    for (const std::string& before :
         {std::string(), std::string("GIF89a-pictura"), picture + "!", picture.substr(0, 6), picture})
    {
        const std::string path = db.m_bannerDir + "/banner_b_9.gif";
        if (before.empty())
            std::remove(path.c_str());
        else
        {
            ASSERT_TRUE(WriteStringToFile(before, path));
            // Sets the modification time to 1000000000 seconds, so any rewrite shows up as a
            // different time.
            const utimbuf old{1000000000, 1000000000};
            ASSERT_EQ(::utime(path.c_str(), &old), 0);
        }
        EXPECT_EQ(db.WriteBannerFile(picture, 9, "b"), path);
        EXPECT_EQ(ReadFileToString(path), picture) << before;
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime == 1000000000, before == picture) << before;
    }
}

// Listing firm 1 twice appends two cards, so out[1] exists, yet the map still holds one path.
TEST_F(CityTest, ListingAFirmTwiceKeepsOneEntry)
{
    std::vector<FirmCard> out;
    db.GetBranchById(1, out);
    db.GetBranchById(1, out);
    EXPECT_EQ(db.m_listBannerFiles.size(), 1u);
    EXPECT_TRUE(FileExists(out[1].bannerFile));
    std::vector<FirmCard> plain;
    // Firm 3 has no banner in the demo city.
    db.GetBranchById(3, plain); // no banner: no file, no entry
    EXPECT_EQ(plain.at(0).bannerFile, "");
    EXPECT_EQ(db.m_listBannerFiles.size(), 1u);
}

// Two banners remain: a PNG tied to article 1, and a JPEG with no article (-1).
TEST_F(CityTest, CityBannersShareTheirPictures)
{
    std::vector<CityBanner>& banners = db.GetCityBanners();
    ASSERT_EQ(banners.size(), 2u); // the empty picture and the unrelated city's banner are left out
    EXPECT_EQ(banners[0].idBranch, 1);
    EXPECT_EQ(banners[0].idArticle, 1);
    EXPECT_EQ(banners[1].idBranch, 2);
    EXPECT_EQ(banners[1].idArticle, -1);
    EXPECT_EQ(banners[0].picture->substr(1, 3), "PNG");
    EXPECT_EQ(banners[1].picture->substr(6, 4), "JFIF");
    EXPECT_EQ(size_t(banners[0].size), banners[0].picture->size());
    // A copy shares the buffer: the same pointer and a use count of 2, held by the vector and by
    // the copy.
    CityBanner copy = banners[0];
    EXPECT_EQ(copy.picture.get(), banners[0].picture.get());
    EXPECT_EQ(copy.picture.use_count(), 2);
}

TEST_F(CityTest, ArticlesAreWrittenAndRead)
{
    // An unknown id gives an empty string instead of failing.
    const std::string data = db.GetArticleData(1);
    EXPECT_EQ(data.substr(0, 4), "ITSF");
    EXPECT_EQ(db.GetArticleData(999), "");
    // Extraction writes "<id>.chm" under m_articleDir and records the id; id 999 writes nothing
    // and records nothing.
    db.ExtractArticle(1);
    EXPECT_EQ(ReadFileToString(db.m_articleDir + "/1.chm"), data);
    EXPECT_EQ(db.m_extractedArticles, std::set<int32_t>{1});
    db.ExtractArticle(999);
    EXPECT_FALSE(FileExists(db.m_articleDir + "/999.chm"));
    EXPECT_EQ(db.m_extractedArticles.size(), 1u);
}

// The list is not cleared between calls, so the second call appends 4 more entries. Because the
// order is shuffled, the texts are compared sorted, against the first four taken twice.
TEST_F(CityTest, StartupBannersOfTwoCallsAreShuffledTogether)
{
    std::list<CTextPair> list;
    db.GetStartupBanners(list);
    ASSERT_EQ(list.size(), 4u);
    std::vector<std::string> once;
    for (const CTextPair& p : list)
    {
        EXPECT_EQ(p.first.substr(1, 3), "PNG");
        EXPECT_EQ(p.second.substr(0, 4), "ITSF");
        once.push_back(p.second);
    }
    db.GetStartupBanners(list);
    ASSERT_EQ(list.size(), 8u);
    std::vector<std::string> twice;
    for (const CTextPair& p : list)
        twice.push_back(p.second);
    const std::vector<std::string> copy = once;
    once.insert(once.end(), copy.begin(), copy.end());
    std::sort(once.begin(), once.end());
    std::sort(twice.begin(), twice.end());
    EXPECT_EQ(once, twice);
}

// Without CityTest::SetUp the folder members stay empty, so paths would start at "/". The test
// checks that no banner or article file is written there.
TEST(Banners, NothingIsWrittenBeforeTheFoldersAreNamed)
{
    CDBWrapper db;
    ASSERT_TRUE(db.Open(fixture::CityDbPath(), fixture::NewUserDb()));
    std::vector<FirmCard> out;
    db.GetBranchById(1, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bannerFile, "");
    EXPECT_TRUE(db.m_listBannerFiles.empty());
    EXPECT_FALSE(FileExists("/banner_b_1.gif"));
    db.ExtractArticle(1);
    EXPECT_TRUE(db.m_extractedArticles.empty());
    EXPECT_FALSE(FileExists("/1.chm"));
    db.Close();
}
