/*
 * Copies the web service's review and photo answers into self-owned records so that they stay
 * valid after the answer is freed. Null C strings become empty strings, and each list is bounded
 * by both its announced count and its array size. FillFrom appends to the vectors it is given and
 * does not empty them, so call Clear first. The two sorts reorder the filled reviews and record
 * which order is current in by_usefulness.
 */
#include "community/ReviewRecords.h"

#include "soapH.h"

#include <algorithm>

namespace
{
// Maps a null field from the answer to an empty string, so records never hold null text.
std::string Text(const char* s)
{
    return s ? s : "";
}

// Entries actually present: the smaller of the announced count and the array.
int Present(int count, int size, const void* array)
{
    // A missing array or a zero or negative count or size gives 0 entries. For example, count 5
    // with size 3 reads 3 entries.
    if (!array || size <= 0 || count <= 0)
        return 0;
    return std::min(count, size);
}

// Callers choose which optional fields to copy. Comments skip the rating, and photos skip both
// rating and avatar. A null user gives a record with id 0 and empty strings.
AuthorRecord Author(const ns1__user* user, bool withRating, bool withAvatar)
{
    AuthorRecord a;
    if (!user)
        return a;
    a.id = user->id;
    a.nick = Text(user->nick);
    if (withAvatar)
        a.avatar = Text(user->avatar);
    // The rating is optional in the answer, so a missing one leaves the default 0.
    if (withRating && user->rating)
        a.rating = *user->rating;
    return a;
}
} // namespace

void ReviewList::Clear()
{
    firm_name.clear();
    reviews.clear();
    by_usefulness = false;
}

void ReviewList::FillFrom(const ns1__getFirmResponsesResponseType& answer)
{
    firm_name = answer.firm ? Text(answer.firm->name) : std::string();
    // Null entries inside the list are skipped, so the vector can end up shorter than n.
    const int n = Present(answer.count, answer.__sizelist, answer.list);
    for (int i = 0; i < n; ++i)
    {
        const ns1__response* r = answer.list[i];
        if (!r)
            continue;
        ReviewRecord rec;
        rec.id = r->id;
        rec.timestamp = r->timestamp;
        rec.text = Text(r->text);
        rec.rating = r->rating;
        rec.useful_yes = r->useful_USCOREyes;
        rec.useful_no = r->useful_USCOREno;
        // Wrapping arithmetic: hostile counts must not overflow a signed int.
        rec.usefulness = int32_t(uint32_t(rec.useful_yes) - uint32_t(rec.useful_no));
        rec.user = Author(r->user, true, true);
        if (r->comments)
            for (int c = 0; c < r->__sizecomments; ++c)
            {
                const ns1__response_USCOREcomment* src = r->comments[c];
                if (!src)
                    continue;
                CommentRecord comment;
                comment.id = src->id;
                comment.timestamp = src->timestamp;
                comment.text = Text(src->text);
                comment.user = Author(src->user, false, true);
                rec.comments.push_back(std::move(comment));
            }
        reviews.push_back(std::move(rec));
    }
}

void ReviewList::SortByUsefulness()
{
    // This sorts by usefulness, most useful first. std::sort is not stable, so reviews with equal
    // usefulness can end up in any order.
    std::sort(reviews.begin(), reviews.end(),
              [](const ReviewRecord& a, const ReviewRecord& b) { return a.usefulness > b.usefulness; });
    by_usefulness = true;
}

void ReviewList::SortByDate()
{
    // This sorts newest first by timestamp, and clears the flag so the page knows date order is
    // current.
    std::sort(reviews.begin(), reviews.end(),
              [](const ReviewRecord& a, const ReviewRecord& b) { return a.timestamp > b.timestamp; });
    by_usefulness = false;
}

void PhotoList::Clear()
{
    firm_name.clear();
    photos.clear();
}

void PhotoList::FillFrom(const ns1__getFirmPhotosResponseType& answer)
{
    firm_name = answer.firm ? Text(answer.firm->name) : std::string();
    const int n = Present(answer.count, answer.__sizelist, answer.list);
    for (int i = 0; i < n; ++i)
    {
        const ns1__firmPhoto* p = answer.list[i];
        if (!p)
            continue;
        PhotoRecord rec;
        rec.id = p->id;
        rec.timestamp = p->timestamp;
        rec.title = Text(p->title);
        rec.preview = Text(p->preview);
        rec.full = Text(p->full);
        rec.user = Author(p->user, false, false);
        photos.push_back(std::move(rec));
    }
}
