#pragma once
// What one load of the reviews and photos window brought from the web
// service, copied out of the answer so that it outlives the client.
#include <cstdint>
#include <string>
#include <vector>

class ns1__getFirmResponsesResponseType;
class ns1__getFirmPhotosResponseType;

struct AuthorRecord
{
    int32_t id = 0;
    int32_t rating = 0;
    std::string nick; // may hold HTML from the site (icons)
    std::string avatar;
};

struct CommentRecord
{
    int32_t id = 0;
    int32_t timestamp = 0;
    std::string text;
    AuthorRecord user; // rating stays 0
};

struct ReviewRecord
{
    int32_t id = 0;
    int32_t timestamp = 0;
    std::string text;
    int32_t rating = 0;
    int32_t useful_yes = 0;
    int32_t useful_no = 0;
    int32_t usefulness = 0; // useful_yes - useful_no
    AuthorRecord user;
    std::vector<CommentRecord> comments;
};

struct PhotoRecord
{
    int32_t id = 0;
    int32_t timestamp = 0;
    std::string title;
    std::string preview;
    std::string full;
    AuthorRecord user; // rating 0, no avatar
};

struct ReviewList
{
    std::string firm_name;
    std::vector<ReviewRecord> reviews;
    bool by_usefulness = false;

    void Clear();
    void FillFrom(const ns1__getFirmResponsesResponseType& answer);
    void SortByUsefulness();
    void SortByDate();
};

struct PhotoList
{
    std::string firm_name;
    std::vector<PhotoRecord> photos;
    int32_t current = 0;

    void Clear();
    void FillFrom(const ns1__getFirmPhotosResponseType& answer);
};
