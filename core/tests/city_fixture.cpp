/*
 * Holds the fixtures shared by the tests. The scratch folder comes from TARVIX_TEST_TMP or "/tmp".
 * The demo city model is built once and written once per process to city.db3, while each call for
 * a user database gets a new numbered path. Lookups return model objects by name or address id and
 * throw std::runtime_error when none matches. CityTest::SetUp opens the city with a new user
 * database and creates its banner and article folders.
 */
#include "core/tests/city_fixture.h"

#include "core/UserDatabase.h"
#include "platform/base/paths.h"
#include "tools/democity/Writers.h"

#include <cstdlib>

namespace fixture
{
std::string TempDir()
{
    const char* t = std::getenv("TARVIX_TEST_TMP");
    return paths::FromOs(t ? t : "/tmp");
}

const democity::CityModel& City()
{
    // A function-local static, so the model is built on the first call and the same object is
    // returned afterwards.
    static const democity::CityModel city = democity::BuildCity(1, 1);
    return city;
}

std::string CityDbPath()
{
    // Runs once. A failed write is recorded with ADD_FAILURE, but the path is still returned, so
    // the later Open calls fail on it.
    static const std::string path = []
    {
        std::string p = TempDir() + "/city.db3";
        std::string error;
        if (!democity::WriteDirectoryDatabaseFile(City(), p, error))
            ADD_FAILURE() << "demo city not written: " << error;
        return p;
    }();
    return path;
}

std::string NewUserDb()
{
    // Gives user1.db3, user2.db3 and so on within one process.
    static int n = 0;
    std::string p = TempDir() + "/user" + std::to_string(++n) + ".db3";
    EXPECT_TRUE(EnsureUserDatabase(p));
    return p;
}

// Returns the first firm whose name matches, scanning in model order.
const democity::Firm& FirmNamed(const std::string& name)
{
    for (const democity::Firm& f : City().firms)
        if (f.name == name)
            return f;
    throw std::runtime_error("no firm " + name);
}

const democity::Rubric& RubricNamed(const std::string& name)
{
    for (const democity::Rubric& r : City().rubrics)
        if (r.name == name)
            return r;
    throw std::runtime_error("no rubric " + name);
}

const democity::Area& AreaNamed(const std::string& name)
{
    for (const democity::Area& a : City().areas)
        if (a.name == name)
            return a;
    throw std::runtime_error("no area " + name);
}

const democity::House& HouseOf(int idAddress)
{
    const democity::House* h = City().FindHouse(idAddress);
    if (!h)
        throw std::runtime_error("no house " + std::to_string(idAddress));
    return *h;
}
} // namespace fixture

void CityTest::SetUp()
{
    ASSERT_TRUE(db.Open(fixture::CityDbPath(), fixture::NewUserDb()));
    // Set after Open, and both folders are shared by every test under TempDir, so files stay
    // between tests.
    db.m_bannerDir = fixture::TempDir() + "/banners";
    db.m_articleDir = fixture::TempDir() + "/articles";
    paths::MakeDirectories(db.m_bannerDir);
    paths::MakeDirectories(db.m_articleDir);
}
