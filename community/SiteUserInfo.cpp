/*
 * Holds a site user's login data and cleanses the password's whole buffer whenever it is replaced,
 * reset or destroyed.
 */
#include "community/SiteUserInfo.h"

#include <openssl/crypto.h>

void WipeString(std::string& text)
{
    if (text.capacity())
    {
        // Growing to capacity lets the cleanse cover bytes left over from earlier, longer contents
        // too.
        text.resize(text.capacity());
        OPENSSL_cleanse(text.data(), text.size());
    }
    // clear keeps the allocated buffer, so the next assignment can reuse the wiped memory.
    text.clear();
}

CSiteUserInfo& CSiteUserInfo::operator=(const CSiteUserInfo& other)
{
    if (this != &other)
    {
        m_login = other.m_login;
        // Assign into the wiped buffer rather than dropping the old one unwiped.
        WipeString(m_password);
        m_password = other.m_password;
        m_avatarUrl = other.m_avatarUrl;
        m_loggedIn = other.m_loggedIn;
        m_id = other.m_id;
    }
    return *this;
}

CSiteUserInfo::~CSiteUserInfo()
{
    // The password is wiped before its member is destroyed and the buffer is freed.
    WipeString(m_password);
}

void CSiteUserInfo::Reset()
{
    m_login.clear();
    WipeString(m_password);
    m_avatarUrl.clear();
    m_loggedIn = false;
}
