/*
 * A scripted replacement for the community web client that test windows are built against.
 * FakeService holds the knobs (whether a call connects or is answered, the counts, lists and texts
 * it returns) and a log of every call. Factory hands out Client objects that all refer to the same
 * FakeService, so every client a window creates reads the same settings and appends to the same
 * log. QueuedCalls holds the page calls a host was asked to start and runs them on the caller's
 * thread only when a test says so. FakeLogin stands in for the login dialog and edits the user
 * record the host shares with the logic.
 */
#pragma once
// A scripted stand-in for the web service, recording what was asked of it.
#include "community/CommunityClient.h"
#include "community/ServiceCalls.h"
#include "community/SiteUserInfo.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace community_test
{
// A window's service calls, kept until Run runs them (as their workers
// would) and hands their answers the page.
struct QueuedCalls
{
    std::vector<community::PageCall> calls;
    void Run(dom::IDomDocument* page)
    {
        // The queue is swapped out before running. A call that starts another call while it runs
        // lands in the emptied vector and waits for the next Run, rather than growing the vector
        // the loop is walking.
        std::vector<community::PageCall> pending;
        pending.swap(calls);
        // Each call does its service work first, then returns an answer to apply to the page. An
        // answer that tests false is dropped, and the page is left as it was.
        for (const community::PageCall& call : pending)
            if (community::PageAnswer answer = call())
                answer(page);
    }
};

// The login dialog of a window host: asked only while nobody is logged in
// (noted in events); logs "ivan" in when it succeeds.
inline bool FakeLogin(CSiteUserInfo& user, bool succeeds, std::vector<std::string>& events)
{
    // When someone is already logged in, no dialog is noted and nothing changes. The function then
    // just reports the current state.
    if (!user.m_loggedIn)
    {
        events.push_back("login dialog");
        if (succeeds)
        {
            user.m_login = "ivan";
            user.m_password = "pw";
            user.m_loggedIn = true;
        }
    }
    // The result is the state after the dialog. A declined dialog therefore returns false and
    // leaves login, password and the logged-in flag untouched.
    return user.m_loggedIn;
}

struct FakeService
{
    bool connects = true;
    bool answers = true; // result of the operations
    int yes = 7, no = 2;
    ReviewList reviews;
    PhotoList photos;
    int userId = 31;
    std::string refusal;
    std::string failure;             // of a call that was not answered
    std::vector<std::string> calls;  // "vote 345 1 ivan/pw", ...
    std::shared_ptr<CallStop> stop;  // the last one a client was given
    std::function<void()> onConnect; // runs in Connect, on the caller's thread

    // The lambda captures this. The FakeService must outlive the factory and every client made
    // from it, because each client keeps a reference to it.
    CommunityClientFactory Factory()
    {
        return [this] { return std::unique_ptr<ICommunityClient>(new Client(*this)); };
    }

    class Client : public ICommunityClient
    {
    public:
        explicit Client(FakeService& s) : s_(s) {}
        void SetStop(std::shared_ptr<CallStop> stop) override { s_.stop = std::move(stop); }
        bool Connect() override
        {
            // The hook runs before the call is logged and before connects is read. A test can use
            // it to change the service's settings in the middle of the call.
            if (s_.onConnect)
                s_.onConnect();
            s_.calls.push_back("connect");
            return s_.connects;
        }
        bool GetFirmResponses(int firmId, ReviewList& out) override
        {
            s_.calls.push_back("reviews " + std::to_string(firmId));
            if (s_.answers)
                out = s_.reviews;
            return s_.answers;
        }
        bool GetFirmPhotos(int firmId, PhotoList& out) override
        {
            s_.calls.push_back("photos " + std::to_string(firmId));
            if (s_.answers)
                out = s_.photos;
            return s_.answers;
        }
        bool GetSiteUser(const std::string& login, const std::string& password, CSiteUserInfo& out) override
        {
            // The login and password go into the log in plain text, so tests can check which
            // credentials were asked for.
            s_.calls.push_back("user " + login + "/" + password);
            // The id and avatar are written even when answers is false. Only the return value
            // tells the caller whether the call succeeded.
            out.m_id = s_.userId;
            out.m_avatarUrl = "http://a.test/me.png";
            return s_.answers;
        }
        bool VoteFirmResponse(const CSiteUserInfo& u, int reviewId, int vote, int& yes, int& no) override
        {
            s_.calls.push_back("vote " + std::to_string(reviewId) + " " + std::to_string(vote) + " " +
                               Who(u));
            // The counts are written whether or not the call is answered.
            yes = s_.yes;
            no = s_.no;
            return s_.answers;
        }
        bool AddFirmResponseComment(const CSiteUserInfo& u, int reviewId, const std::string& text) override
        {
            s_.calls.push_back("comment " + std::to_string(reviewId) + " " + text + " " + Who(u));
            return s_.answers;
        }
        bool AddFirmResponse(const CSiteUserInfo& u, int firmId, int officeId, const std::string& text,
                             int rating) override
        {
            s_.calls.push_back("review " + std::to_string(firmId) + " " + std::to_string(officeId) + " " +
                               text + " " + std::to_string(rating) + " " + Who(u));
            return s_.answers;
        }
        bool AddFirmPhoto(const CSiteUserInfo& u, int firmId, const std::string& bytes,
                          const std::string& title) override
        {
            // The log holds the byte count rather than the photo's bytes, which keeps the entries
            // short and comparable.
            s_.calls.push_back("photo " + std::to_string(firmId) + " " + std::to_string(bytes.size()) + " " +
                               title + " " + Who(u));
            return s_.answers;
        }
        bool RequestSMS(int firmId, int officeId, const std::string& phone) override
        {
            s_.calls.push_back("sms " + std::to_string(firmId) + " " + std::to_string(officeId) + " " +
                               phone);
            return s_.answers;
        }
        bool ErrorFirmData(int firmId, int type, const std::string& text) override
        {
            s_.calls.push_back("error " + std::to_string(firmId) + " " + std::to_string(type) + " " + text);
            return s_.answers;
        }
        // A refusal is reported only when operations are not answered; otherwise the result is the
        // empty string.
        std::string LastRefusal() const override { return s_.answers ? std::string() : s_.refusal; }
        std::string LastFailure() const override
        {
            // The failure text shows when either the connection or the answer fails. With both on,
            // the result is empty.
            return s_.answers && s_.connects ? std::string() : s_.failure;
        }

    private:
        // Formats the credentials as login/password, the form the tests' expected log strings use.
        static std::string Who(const CSiteUserInfo& u) { return u.m_login + "/" + u.m_password; }
        FakeService& s_;
    };
};
} // namespace community_test
