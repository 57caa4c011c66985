// Review and photo records filled from the service's answer types.
#include "community/ReviewRecords.h"
#include "community/SiteUserInfo.h"
#include "community/tests/SoapArray.h"

#include <gtest/gtest.h>

namespace
{
using community_test::Array;

// Builds a user in the soap context: strings are duplicated there so they live until soap_end, and
// a rating is only allocated when one is given, so passing null models an answer with no rating.
ns1__user* User(struct soap* s, int id, const char* nick, const char* avatar, int* rating)
{
    auto* u = soap_new_ns1__user(s);
    u->id = id;
    u->nick = nick ? soap_strdup(s, nick) : nullptr;
    u->avatar = avatar ? soap_strdup(s, avatar) : nullptr;
    if (rating)
    {
        u->rating = static_cast<int*>(soap_malloc(s, sizeof(int)));
        *u->rating = *rating;
    }
    return u;
}

// Builds a review with only yes and no votes set; the usefulness the records derive from them is
// checked as yes minus no.
ns1__response* Review(struct soap* s, int id, int ts, int yes, int no)
{
    auto* r = soap_new_ns1__response(s);
    r->id = id;
    r->timestamp = ts;
    r->useful_USCOREyes = yes;
    r->useful_USCOREno = no;
    return r;
}

// Returns the review ids in list order so a sort can be compared with one expected vector.
std::vector<int> Ids(const ReviewList& list)
{
    std::vector<int> ids;
    for (const auto& r : list.reviews)
        ids.push_back(r.id);
    return ids;
}
} // namespace

TEST(ReviewRecords, CountAndListBoundTheReviewsTaken)
{
    struct soap* s = soap_new();
    const struct
    {
        int count, listed;
        size_t expected;
    } cases[] = {{5, 2, 2}, {1, 3, 1}, {0, 3, 0}, {-4, 3, 0}, {3, 0, 0}};
    for (const auto& c : cases)
    {
        // The answer itself lives on the stack while its items live in the soap context, and it
        // has no firm, so the firm name must stay empty.
        ns1__getFirmResponsesResponseType answer;
        answer.count = c.count;
        std::vector<ns1__response*> items;
        for (int i = 0; i < c.listed; ++i)
            items.push_back(Review(s, i + 1, 0, 0, 0));
        answer.__sizelist = c.listed;
        // An empty list is passed as a null pointer, which FillFrom must accept.
        answer.list = c.listed ? Array(s, items) : nullptr;
        ReviewList list;
        list.FillFrom(answer);
        ASSERT_EQ(list.reviews.size(), c.expected) << c.count << "/" << c.listed;
        if (c.expected)
        {
            // Reviews are taken from the front of the list, so the first one kept is id 1.
            EXPECT_EQ(list.reviews[0].id, 1);
        }
        EXPECT_EQ(list.firm_name, "");
    }
    soap_destroy(s);
    soap_end(s);
    soap_free(s);
}

TEST(ReviewRecords, FieldsAuthorsAndCommentsAreCopied)
{
    struct soap* s = soap_new();
    int rating = 17;
    ns1__getFirmResponsesResponseType answer;
    answer.firm = soap_new_ns1__firm_USCOREtitle(s);
    answer.firm->name = soap_strdup(s, "Кафе");
    // The first review carries every field, the second has no user at all, and the third has a
    // user whose avatar and rating are null, covering each missing-author path.
    auto* full = Review(s, 10, 1000, 3, 1);
    full->text = soap_strdup(s, "Отлично");
    full->rating = 4;
    full->user = User(s, 7, "Иван", "http://a/i.png", &rating);
    auto* c = soap_new_ns1__response_USCOREcomment(s);
    c->id = 99;
    c->timestamp = 2000;
    c->text = soap_strdup(s, "Согласен");
    c->user = User(s, 8, "Пётр", "http://a/p.png", &rating);
    // A comment created with no fields set must come out with user id 0 and empty text.
    auto* bare = soap_new_ns1__response_USCOREcomment(s);
    full->__sizecomments = 2;
    full->comments = Array(s, std::vector<ns1__response_USCOREcomment*>{c, bare});
    auto* anonymous = Review(s, 11, 0, 0, 5);
    auto* noRating = Review(s, 12, 0, 0, 0);
    noRating->user = User(s, 3, "Оля", nullptr, nullptr);
    answer.count = 3;
    answer.__sizelist = 3;
    answer.list = Array(s, std::vector<ns1__response*>{full, anonymous, noRating});

    ReviewList list;
    list.FillFrom(answer);
    EXPECT_EQ(list.firm_name, "Кафе");
    ASSERT_EQ(list.reviews.size(), 3u);
    const ReviewRecord& r = list.reviews[0];
    EXPECT_EQ(r.text, "Отлично");
    EXPECT_EQ(r.rating, 4);
    // Usefulness is yes minus no: 3 - 1 = 2 here, and 0 - 5 = -5 for the anonymous review below.
    EXPECT_EQ(r.usefulness, 2);
    EXPECT_EQ(r.user.id, 7);
    EXPECT_EQ(r.user.rating, 17);
    EXPECT_EQ(r.user.avatar, "http://a/i.png");
    ASSERT_EQ(r.comments.size(), 2u);
    EXPECT_EQ(r.comments[0].text, "Согласен");
    EXPECT_EQ(r.comments[0].user.nick, "Пётр");
    EXPECT_EQ(r.comments[0].user.rating, 0); // comments never carry the author's rating
    EXPECT_EQ(r.comments[1].user.id, 0);
    EXPECT_EQ(r.comments[1].text, "");
    // A review with no user gets id 0 and an empty nick.
    EXPECT_EQ(list.reviews[1].user.id, 0);
    EXPECT_EQ(list.reviews[1].user.nick, "");
    EXPECT_EQ(list.reviews[1].usefulness, -5);
    EXPECT_TRUE(list.reviews[1].comments.empty());
    // A user whose rating pointer is null gets rating 0.
    EXPECT_EQ(list.reviews[2].user.rating, 0);

    // Copies keep everything, comments included, after the answer is gone.
    ReviewList copy = list;
    soap_destroy(s);
    soap_end(s);
    soap_free(s);
    EXPECT_EQ(copy.reviews[0].comments[0].user.avatar, "http://a/p.png");
}

TEST(ReviewRecords, SortsByUsefulnessAndDate)
{
    ReviewList list;
    // Expected usefulness order, highest first, is 1 (2), 2 (1), 4 (0), 3 (-2); expected date
    // order, newest first, is 4 (400), 1 (300), 3 (200), 2 (100).
    const int table[][3] = {{1, 300, 2}, {2, 100, 1}, {3, 200, -2}, {4, 400, 0}}; // id, time, usefulness
    for (const auto& t : table)
    {
        ReviewRecord r;
        r.id = t[0];
        r.timestamp = t[1];
        r.usefulness = t[2];
        list.reviews.push_back(r);
    }
    list.SortByUsefulness();
    EXPECT_TRUE(list.by_usefulness);
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 4, 3}));
    list.SortByDate();
    EXPECT_FALSE(list.by_usefulness);
    EXPECT_EQ(Ids(list), (std::vector<int>{4, 1, 3, 2}));
    list.SortByUsefulness();
    // Clear drops the reviews and resets the flag to date order.
    list.Clear();
    EXPECT_FALSE(list.by_usefulness);
    list.SortByUsefulness(); // empty: only the flag changes
    EXPECT_TRUE(list.by_usefulness);
    EXPECT_TRUE(list.reviews.empty());
}

TEST(ReviewRecords, HostileCountsDoNotOverflowUsefulness)
{
    struct soap* s = soap_new();
    ns1__getFirmResponsesResponseType answer;
    answer.count = 1;
    answer.__sizelist = 1;
    // INT32_MIN yes votes minus 1 no vote cannot be represented in an int, so the record must hold
    // the wrapped value.
    answer.list = Array(s, std::vector<ns1__response*>{Review(s, 1, 0, INT32_MIN, 1)});
    ReviewList list;
    list.FillFrom(answer);
    ASSERT_EQ(list.reviews.size(), 1u);
    EXPECT_EQ(list.reviews[0].usefulness, INT32_MAX); // wraps, no undefined behaviour
    soap_destroy(s);
    soap_end(s);
    soap_free(s);
}

TEST(PhotoRecords, PhotosWithAuthorsWithoutAvatarOrRating)
{
    struct soap* s = soap_new();
    int rating = 9;
    ns1__getFirmPhotosResponseType answer;
    auto* p = soap_new_ns1__firmPhoto(s);
    p->id = 5;
    p->timestamp = 77;
    p->title = soap_strdup(s, "Зал");
    p->preview = soap_strdup(s, "http://img/p.jpg");
    p->full = soap_strdup(s, "http://img/f.jpg");
    // The author is given an avatar and a rating, but photo records carry neither.
    p->user = User(s, 4, "Петя", "http://a/x.png", &rating);
    auto* bare = soap_new_ns1__firmPhoto(s);
    // The count exceeds the two listed photos, so both are taken.
    answer.count = 7;
    answer.__sizelist = 2;
    answer.list = Array(s, std::vector<ns1__firmPhoto*>{p, bare});
    PhotoList list;
    // Current is set before filling to show that neither FillFrom nor Clear touches the selected
    // photo index.
    list.current = 3;
    list.FillFrom(answer);
    EXPECT_EQ(list.firm_name, "");
    ASSERT_EQ(list.photos.size(), 2u);
    EXPECT_EQ(list.photos[0].title, "Зал");
    EXPECT_EQ(list.photos[0].full, "http://img/f.jpg");
    EXPECT_EQ(list.photos[0].user.nick, "Петя");
    EXPECT_EQ(list.photos[0].user.rating, 0);
    EXPECT_EQ(list.photos[0].user.avatar, "");
    EXPECT_EQ(list.photos[1].user.id, 0);
    list.Clear();
    EXPECT_TRUE(list.photos.empty());
    EXPECT_EQ(list.current, 3);
    soap_destroy(s);
    soap_end(s);
    soap_free(s);
}

TEST(SiteUserInfo, ResetKeepsIdAndEmptiesTheRest)
{
    CSiteUserInfo user;
    EXPECT_FALSE(user.m_loggedIn);
    EXPECT_EQ(user.m_id, 0);
    user.m_login = "ivan";
    user.m_password = "секрет";
    user.m_avatarUrl = "http://a/1.png";
    user.m_loggedIn = true;
    user.m_id = 31;
    CSiteUserInfo copy;
    // Assignment copies every field, the password included, and the copy stays unaffected by the
    // Reset that follows.
    copy = user;
    EXPECT_EQ(copy.m_password, "секрет");
    EXPECT_EQ(copy.m_id, 31);
    // Reset empties login, password and avatar and logs out, but keeps the user id.
    user.Reset();
    EXPECT_EQ(user.m_login, "");
    EXPECT_EQ(user.m_password, "");
    EXPECT_EQ(user.m_avatarUrl, "");
    EXPECT_FALSE(user.m_loggedIn);
    EXPECT_EQ(user.m_id, 31);
    EXPECT_TRUE(copy.m_loggedIn);
}

TEST(SiteUserInfo, WipeOverwritesTheBuffer)
{
    // The text is long enough to need a heap buffer rather than the string's inline storage, so
    // there is a separate buffer whose bytes can be inspected after the wipe.
    std::string secret = "a long password that is not kept in the small-string buffer";
    const char* data = secret.data();
    const size_t size = secret.size();
    // WipeString must zero the former contents in place and empty the string without releasing or
    // replacing its buffer; the loop reads all size bytes through the old pointer.
    WipeString(secret);
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(secret.data(), data); // same buffer, now zeros
    for (size_t i = 0; i < size; ++i)
        ASSERT_EQ(data[i], '\0') << i;
}
