#pragma once
// The logged-in user of the maker's web site. Lives in memory only; the
// password is wiped when the record is reset or destroyed.
#include <cstdint>
#include <string>

class CSiteUserInfo
{
public:
    CSiteUserInfo() = default;
    CSiteUserInfo(const CSiteUserInfo& other) = default;
    CSiteUserInfo& operator=(const CSiteUserInfo& other);
    ~CSiteUserInfo();

    // Empties login, password and avatar and logs out; the id stays.
    void Reset();

    std::string m_login;
    std::string m_password;
    std::string m_avatarUrl;
    bool m_loggedIn = false;
    int32_t m_id = 0;
};

// Overwrites the string's bytes (its whole capacity) before emptying it.
void WipeString(std::string& text);
