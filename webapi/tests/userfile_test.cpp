// The user file: its format, and what a damaged or unwritable one leads to.
#include "platform/base/paths.h"
#include "webapi/ApiClient.h"
#include "webapi/codecs/codecs.h"
#include "webapi/tests/LoopbackService.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace
{
std::string Length(std::int32_t n)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((static_cast<std::uint32_t>(n) >> (8 * i)) & 0xFF));
    return s;
}

std::string Scrambled(std::string record, const std::string& key)
{
    XorUserFileBuffer(reinterpret_cast<unsigned char*>(record.data()), int(record.size()), key);
    return record;
}

std::string UserFile(const std::string& login, const std::string& privateKey, const std::string& key)
{
    return Length(int(login.size())) + Scrambled(login, key) + Length(int(privateKey.size())) +
           Scrambled(privateKey, key);
}

class UserFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.Started());
        settings = service.Settings();
        path = paths::Join(paths::CommonDataDir(), "city_user.dat");
        paths::EmptyDirectory(paths::CommonDataDir());
        paths::MakeDirectories(paths::CommonDataDir());
    }
    bool Connect() { return CApiClient(12, "city", settings).Connect(); }

    LoopbackService service;
    ApiSettings settings;
    std::string path;
};
} // namespace

TEST_F(UserFileTest, RegistrationWritesScrambledRecordsOwnerOnly)
{
    CApiClient client(12, "city", settings);
    ASSERT_TRUE(client.Connect());
    const std::string key = service.PrivateKeyOf(client.Login());
    std::string bytes;
    ASSERT_TRUE(paths::ReadFile(path, bytes));
    EXPECT_EQ(bytes.size(), 50 + key.size());
    EXPECT_EQ(bytes, UserFile(client.Login(), key, settings.userFileKey));
    EXPECT_EQ(bytes.find("tx_pc_"), std::string::npos);
    EXPECT_EQ(bytes.find("PRIVATE KEY"), std::string::npos);
    struct stat st = {};
    ASSERT_EQ(::stat(paths::ToOs(path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UserFileTest, FileOfAnEarlierRegistrationIsUsedWithoutRegistering)
{
    const std::string login = "tx_pc_0f8fad5b-d9cb-469f-a165-70867728950e";
    const std::string key = LoopbackService::NewPrivateKeyPem();
    ASSERT_TRUE(service.AddClient(login, key));
    ASSERT_TRUE(paths::WriteFileAtomic(path, UserFile(login, key, settings.userFileKey)));
    CApiClient client(12, "city", settings);
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.Login(), login);
    EXPECT_EQ(service.Count("registerClient"), 0u);
    EXPECT_TRUE(client.GetFirmFullInfo(1, nullptr, nullptr, nullptr));
    EXPECT_TRUE(service.Of("getFirmFullInfo").back().tokenValid);
}

TEST_F(UserFileTest, DamagedFileCountsAsMissing)
{
    const std::string login = "tx_pc_0f8fad5b-d9cb-469f-a165-70867728950e";
    const std::string key = LoopbackService::NewPrivateKeyPem();
    const std::string good = UserFile(login, key, settings.userFileKey);
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"cut inside the first length", good.substr(0, 3)},
        {"cut inside the login", good.substr(0, 20)},
        {"cut before the key length", good.substr(0, 46)},
        {"cut inside the key", good.substr(0, good.size() - 1)},
        {"length of 2000", Length(2000) + std::string(2000, 'a') + Length(0)},
        {"negative length", Length(-5) + good.substr(4)},
        {"empty key record", Length(int(login.size())) + Scrambled(login, settings.userFileKey) + Length(0)},
        {"scrambled with another key", UserFile(login, key, std::string(88, 'Q'))},
        {"key record that is no key", UserFile(login, "just some text", settings.userFileKey)},
    };
    ASSERT_TRUE(service.AddClient(login, key));
    size_t registrations = 0;
    for (const auto& c : cases)
    {
        ASSERT_TRUE(paths::WriteFileAtomic(path, c.bytes)) << c.name;
        EXPECT_TRUE(Connect()) << c.name;
        EXPECT_EQ(service.Count("registerClient"), ++registrations) << c.name;
        // The new registration replaced it with a file that reads back.
        EXPECT_TRUE(Connect()) << c.name;
        EXPECT_EQ(service.Count("registerClient"), registrations) << c.name;
    }
}

TEST_F(UserFileTest, UnwritableDataFolderStillConnectsAndRegistersNextTime)
{
    std::string blocker = paths::Join(paths::CommonDataDir(), "blocker");
    ASSERT_TRUE(paths::WriteFileAtomic(blocker, "x"));
    const char* old = std::getenv("TARVIX_COMMON_DATA");
    std::string saved = old ? old : "";
    ::setenv("TARVIX_COMMON_DATA", (paths::ToOs(blocker) + "/data").c_str(), 1);
    EXPECT_TRUE(Connect());
    EXPECT_TRUE(Connect());
    EXPECT_EQ(service.Count("registerClient"), 2u);
    ::setenv("TARVIX_COMMON_DATA", saved.c_str(), 1);
}
