// Pages of the reviews and photos window, byte for byte on tiny templates.
#include "community/FormsLogic.h"
#include "community/PageText.h"
#include "community/ReviewPages.h"
#include "community/tests/TestPages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace community;
using namespace community_test;

namespace
{
class PagesTest : public ::testing::Test
{
protected:
    // Every test starts in UTC, so the fixed timestamps format the same on every machine and the
    // time zone change in the last test does not leak into the others.
    void SetUp() override { UseUtc(); }
    TemplateMap templates = TinyTemplates();
    // src is built from a pointer to templates, so templates must be declared first to be
    // initialized first.
    PageSources src = Sources(&templates);
};

ReviewRecord Review(int id, std::string text, int rating = 3)
{
    ReviewRecord r;
    r.id = id;
    r.text = std::move(text);
    r.rating = rating;
    r.timestamp = 86400 * 31 + 3600 * 5 + 60 * 7; // 01 февраля 1970, 05:07
    r.useful_yes = 4;
    r.useful_no = 1;
    r.user.id = 9;
    r.user.rating = 12;
    r.user.nick = "Иван";
    r.user.avatar = "http://a.test/i.png";
    return r;
}

std::string ReadHostile(const std::string& name)
{
    // A missing fixture gives an empty string, which the test skips.
    std::ifstream in("/work/shared/fixtures/hostile/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
} // namespace

TEST_F(PagesTest, EmptyListsGivePagesWithoutBlocks)
{
    ReviewList reviews;
    reviews.firm_name = "Кафе";
    // With by_usefulness false, the date tab (third field) is marked active; the tiny template
    // shows the firm name, the id passed in and the image folder, and keeps the insert point after
    // the blocks.
    EXPECT_EQ(BuildReviewsPage(src, reviews, 42),
              "[Кафе|42|class=\"active\"||/prog/InfoPanelImages]<!--OTZYV_INSERT_POINT-->.");
    PhotoList photos;
    EXPECT_EQ(BuildPhotosPage(src, photos, -3), "[|-3|/prog/InfoPanelImages]<!--PHOTO_INSERT_POINT-->.");
    // A missing page template gives an empty page; the single-photo page needs a photo.
    TemplateMap none;
    EXPECT_EQ(BuildReviewsPage(Sources(&none), reviews, 1), "");
    // BuildPhotoPage needs a current photo, so an empty list gives an empty page.
    EXPECT_EQ(BuildPhotoPage(src, photos, 1), "");
}

TEST_F(PagesTest, ReviewBlockEveryPlaceholder)
{
    ReviewList list;
    list.firm_name = "Кафе";
    list.reviews.push_back(Review(5, "Хорошо"));
    list.by_usefulness = true;
    EXPECT_EQ(
        BuildReviewsPage(src, list, 42),
        "[Кафе|42||class=\"active\"|/prog/InfoPanelImages]"
        "{Иван;http://a.test/i.png;Хорошо;12;https://site.test/cabinet/9;https://site.test/catalog/firm/42;"
        "https://site.test/catalog/firm/42/response/5;style=\"display:none\";Хорошо;01 февраля 1970, "
        "05:07;3;49;"
        "5;4;1;<!--OTZYV_COMMENTS-->}<!--OTZYV_INSERT_POINT-->.");
}

TEST_F(PagesTest, ShortTextAndRatingWidth)
{
    // Text of up to 750 bytes stays whole; longer text is cut to 750 bytes, or, with a space at
    // index 100, just after that space, keeping 101 bytes.
    EXPECT_EQ(ShortText(std::string(750, 'x')), std::string(750, 'x'));
    EXPECT_EQ(ShortText(std::string(800, 'x')), std::string(750, 'x'));
    std::string spaced(800, 'y');
    spaced[100] = ' ';
    EXPECT_EQ(ShortText(spaced), spaced.substr(0, 101));
    // Characters are CP1251 bytes: 751 Cyrillic letters are cut to 750.
    EXPECT_EQ(ShortText(std::string(751, '\xE0')).size(), 750u);

    // Each width is r×82/5 rounded to the nearest pixel: 2 gives 32.8 and so 33, 3 gives 49.2 and
    // so 49; ratings out of range are clamped to 0 and 82 without overflowing.
    const int widths[] = {0, 16, 33, 49, 66, 82};
    for (int r = 0; r <= 5; ++r)
        EXPECT_EQ(RatingWidth(r), widths[r]) << r;
    EXPECT_EQ(RatingWidth(-7), 0);
    EXPECT_EQ(RatingWidth(INT32_MAX), 82);

    ReviewList list;
    list.reviews.push_back(Review(1, std::string(750, 'a')));
    list.reviews.push_back(Review(2, std::string(751, 'a')));
    const std::string page = BuildReviewsPage(src, list, 1);
    // A 750-byte text is not cut, so its field carries display:none; at 751 bytes the style field
    // is empty and the short text is the first 750 bytes.
    EXPECT_NE(page.find(";style=\"display:none\";" + std::string(750, 'a') + ";"), std::string::npos);
    EXPECT_NE(page.find("/response/2;;" + std::string(750, 'a') + ";"), std::string::npos);
}

TEST_F(PagesTest, CommentsBlockHidesAllButTheLastThree)
{
    const struct
    {
        // With three comments the header gets display:none and no comment is marked; with five,
        // the header fields are empty and the first two comments get "hide", so only the last
        // three show.
        int n;
        std::string expected;
    } cases[] = {
        {3, "(style=\"display:none\"|display:none|3<:c0:Оля:http://a.test/o.png:01 января 1970, 00:00>"
            "<:c1:Оля:http://a.test/o.png:01 января 1970, 00:00><:c2:Оля:http://a.test/o.png:01 января 1970, "
            "00:00>"
            "<!--COMMENT_INSERT_POINT-->)"},
        {5, "(||5<hide:c0:Оля:http://a.test/o.png:01 января 1970, 00:00><hide:c1:Оля:http://a.test/o.png:01 "
            "января "
            "1970, 00:00><:c2:Оля:http://a.test/o.png:01 января 1970, 00:00><:c3:Оля:http://a.test/o.png:01 "
            "января "
            "1970, 00:00><:c4:Оля:http://a.test/o.png:01 января 1970, 00:00><!--COMMENT_INSERT_POINT-->)"},
    };
    for (const auto& c : cases)
    {
        ReviewRecord r = Review(1, "t");
        for (int i = 0; i < c.n; ++i)
        {
            CommentRecord comment;
            comment.text = "c" + std::to_string(i);
            comment.user.nick = "Оля";
            comment.user.avatar = "http://a.test/o.png";
            r.comments.push_back(comment);
        }
        ReviewList list;
        list.reviews.push_back(r);
        const std::string page = BuildReviewsPage(src, list, 1);
        EXPECT_NE(page.find(";" + c.expected + "}"), std::string::npos) << c.n << "\n" << page;
    }
}

TEST_F(PagesTest, HostileTextsAreEscapedAndUrlsLimitedToWeb)
{
    ReviewRecord r = Review(1, "<script>alert(1)</script> & \"q\" 'a' <!--OTZYV_ID-->");
    r.user.avatar = "javascript:alert(1)";
    r.user.nick = "<b onmouseover=x>Злой</b>";
    CommentRecord c;
    c.text = "<img src=x onerror=alert(1)>";
    c.user.avatar = "http://a.test/x.png\" onerror=\"alert(1)";
    r.comments.push_back(c);
    ReviewList list;
    list.firm_name = "<i>Фирма</i>";
    list.reviews.push_back(r);
    const std::string page = BuildReviewsPage(src, list, 1);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<b"), std::string::npos);
    EXPECT_EQ(page.find("javascript:"), std::string::npos);
    EXPECT_EQ(page.find("onerror=\""), std::string::npos);
    // Tags, quotes, apostrophes and ampersands are escaped, a placeholder inside a text stays
    // literal, the javascript: avatar leaves its field empty, and the nick's tags are removed so
    // only "Злой" remains.
    EXPECT_NE(page.find("[&lt;i&gt;Фирма&lt;/i&gt;|"), std::string::npos);
    EXPECT_NE(page.find("{Злой;;&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;q&quot; &#39;a&#39; "
                        "&lt;!--OTZYV_ID--&gt;;"),
              std::string::npos);
    // The comment's avatar, which contains a quote, is dropped and its empty nick gives an empty
    // field.
    EXPECT_NE(page.find("<:&lt;img src=x onerror=alert(1)&gt;:::"), std::string::npos);

    const struct
    {
        const char* url;
        const char* expected;
    } urls[] = {
        {"http://a.test/p.jpg", "http://a.test/p.jpg"},
        {"HTTPS://a.test/p?x=1&y=2", "HTTPS://a.test/p?x=1&amp;y=2"},
        {"file:///etc/passwd", ""},
        {"//a.test/p.jpg", ""},
        {"http://", ""},
        {"http://a.test/a b", ""},
        {"http://a.test/\"x", ""},
        {" http://a.test/", ""},
    };
    for (const auto& u : urls)
        EXPECT_EQ(SafeUrl(u.url), u.expected) << u.url;

    // The hostile fixtures go through as text, never as markup.
    for (const char* name : {"dom_hostile_texts.html", "hostile_nick.txt"})
    {
        const std::string text = ReadHostile(name);
        // A missing or empty fixture is skipped rather than failed.
        if (text.empty())
            continue;
        ReviewRecord h = Review(2, text);
        h.user.nick = text;
        ReviewList hl;
        hl.reviews.push_back(h);
        const std::string hp = BuildReviewsPage(src, hl, 1);
        EXPECT_EQ(hp.find("<script"), std::string::npos) << name;
        EXPECT_EQ(hp.find("<iframe"), std::string::npos) << name;
    }
}

// Every text of the service on every page kind of the window, and the
// dataset's office addresses of the SMS form, hostile: each shows as text, each
// address that would run script or leave the web is dropped.
TEST_F(PagesTest, EveryServiceTextOfEveryPageKindStaysInert)
{
    // Each evil text both carries markup and would run script if it were left as HTML.
    const std::string evil = "<img src=x onerror=\"document.title='x'\"><script>document.title='x'</script>";
    const std::string evilUrls[] = {"javascript:document.title='x'", "http://a.test/x.png\" onerror=\"x"};
    ReviewRecord r = Review(1, evil);
    r.user.nick = evil;
    CommentRecord c;
    c.text = c.user.nick = evil;
    r.comments = {c, c, c, c};
    ReviewList reviews;
    reviews.firm_name = evil;
    reviews.reviews = {r, r};
    PhotoRecord p;
    p.user.nick = evil;
    PhotoList photos;
    photos.firm_name = evil;
    TemplateMap sms = {
        {"sms", "<S><!--OFFICE_INSERT_POINT--></S>"},
        {"sms_office", "<option value=\"<!--ID_OFFICE-->\" <!--SELECTION_MARK-->><!--ADDRESS-->"}};
    for (const std::string& url : evilUrls)
    {
        // Each hostile address is set on the review avatar, the comment avatar and both photo
        // addresses, and all four pages are rebuilt for it.
        reviews.reviews[0].user.avatar = reviews.reviews[0].comments[0].user.avatar = url;
        p.preview = p.full = url;
        photos.photos = {p, p};
        const std::pair<const char*, std::string> pages[] = {
            {"reviews", BuildReviewsPage(src, reviews, 1)},
            {"photos", BuildPhotosPage(src, photos, 1)},
            {"photo", BuildPhotoPage(src, photos, 1)},
            {"sms", BuildSmsPage(&sms, "/prog", {{1, evil}, {2, evil}})},
        };
        for (const auto& [kind, page] : pages)
        {
            for (const char* piece : {"<img", "<script", "onerror=\"", "javascript:"})
                EXPECT_EQ(page.find(piece), std::string::npos) << kind << ": " << piece << " in " << page;
            // The escaped script tag must be present, which shows the hostile text was kept as
            // text rather than dropped.
            EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos) << kind << ": " << page;
        }
    }
}

TEST_F(PagesTest, NickIconsPassTheWhitelistOnly)
{
    const struct
    {
        const char* nick;
        const char* shown;
    } cases[] = {
        {"Иван", "Иван"},
        {"<img src=\"/public/img/icons/gold.png\"/>Иван",
         "<img src=\"https://site.test/public/img/icons/gold.png\" />&nbsp;Иван"},
        {"<IMG SRC='/public/img/icons/a/b-1_2.gif' alt=x>Оля",
         "<img src=\"https://site.test/public/img/icons/a/b-1_2.gif\" />&nbsp;Оля"},
        {"<img src=\"/public/img/icons/../../x.png\"/>x", "x"},
        {"<img src=\"http://evil.test/public/img/icons/a.png\"/>x", "x"},
        {"<img src=\"/public/img/icons/a.png\" onerror=\"alert(1)\"/>x",
         "<img src=\"https://site.test/public/img/icons/a.png\" />&nbsp;x"},
        {"<img src=\"/public/img/icons/a.png?x\"/>x", "x"},
        {"<img onerror=alert(1) src=x>y", "y"},
        {"<script>alert(1)</script>", "alert(1)"},
        {"a<b", "a&lt;b"},
        {"a < b > c", "a &lt; b &gt; c"},
        {"Tom &amp; Jerry &nbsp;&", "Tom &amp; Jerry &nbsp;&amp;"},
        {"<img src=\"/public/img/icons/a.png\"", "&lt;img src=&quot;/public/img/icons/a.png&quot;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownNick(c.nick, "https://site.test/"), c.shown) << c.nick;
    // PlainNick removes the icon and keeps only the name.
    EXPECT_EQ(PlainNick("<img src=\"/public/img/icons/a.png\"/>Иван"), "Иван");

    // Building twice, or after resorting, gives the same names: the record keeps the nick.
    ReviewList list;
    ReviewRecord r = Review(1, "t");
    r.user.nick = "<img src=\"/public/img/icons/gold.png\"/>Иван";
    list.reviews.push_back(r);
    list.reviews.push_back(Review(2, "u"));
    const std::string first = BuildReviewsPage(src, list, 1);
    list.SortByUsefulness();
    list.SortByDate();
    list.SortByUsefulness();
    list.SortByDate();
    // Resorting does not change what is shown, and the record still holds the raw nick, so names
    // are derived anew on each build.
    EXPECT_EQ(BuildReviewsPage(src, list, 1), first);
    EXPECT_EQ(list.reviews[0].user.nick, "<img src=\"/public/img/icons/gold.png\"/>Иван");
}

TEST_F(PagesTest, PhotoListAndSinglePhoto)
{
    PhotoList list;
    list.firm_name = "Кафе & бар";
    for (int i = 0; i < 3; ++i)
    {
        PhotoRecord p;
        p.preview = "http://img.test/p" + std::to_string(i) + ".jpg";
        p.full = "http://img.test/f" + std::to_string(i) + ".jpg";
        p.user.id = 40 + i;
        p.user.nick = "<img src=\"/public/img/icons/a.png\"/>Петя";
        list.photos.push_back(p);
    }
    // The data: address for the third photo leaves its full-size field empty, while its preview
    // still shows.
    list.photos[2].full = "data:text/html,x";
    EXPECT_EQ(BuildPhotosPage(src, list, 8),
              "[Кафе &amp; бар|8|/prog/InfoPanelImages]"
              "{http://img.test/p0.jpg;http://img.test/f0.jpg;https://site.test/catalog/firm/8;0;01 января "
              "1970, 00:00}"
              "{http://img.test/p1.jpg;http://img.test/f1.jpg;https://site.test/catalog/firm/8;1;01 января "
              "1970, 00:00}"
              "{http://img.test/p2.jpg;;https://site.test/catalog/firm/8;2;01 января 1970, 00:00}"
              "<!--PHOTO_INSERT_POINT-->.");
    list.current = 1;
    // The page shows the current photo's full address, the nick without its icon and the profile
    // of user 41 (40+1).
    EXPECT_EQ(BuildPhotoPage(src, list, 8), "[http://img.test/f1.jpg|https://site.test/catalog/firm/8|01 "
                                            "января 1970, 00:00|Кафе &amp; бар|8|Петя|"
                                            "https://site.test/cabinet/41|/prog/InfoPanelImages]");
    list.current = 3;
    // An index past the last photo gives an empty page.
    EXPECT_EQ(BuildPhotoPage(src, list, 8), "");
}

TEST_F(PagesTest, DatesUseTheFixedMonthTable)
{
    EXPECT_EQ(FormatTimestamp(0), "01 января 1970, 00:00");
    EXPECT_EQ(FormatTimestamp(1299333420), "05 марта 2011, 13:57");
    EXPECT_EQ(FormatTimestamp(1798761600 - 60), "31 декабря 2026, 23:59");
    // With TZ set to UTC+5 the same 0 shows 05:00, so FormatTimestamp uses local time; the next
    // test's SetUp switches back to UTC.
    setenv("TZ", "Asia/Yekaterinburg", 1);
    tzset();
    EXPECT_EQ(FormatTimestamp(0), "01 января 1970, 05:00");
}
