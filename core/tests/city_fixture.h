#pragma once
// The demo city written once per test program into the test's scratch folder,
// with the model kept beside it so tests can name the expected objects.
#include "core/DBWrapper.h"
#include "tools/democity/CityModel.h"

#include <gtest/gtest.h>

#include <string>

namespace fixture
{
const democity::CityModel& City();
// Path of the written directory database (fresh copy per call when `copy`).
std::string CityDbPath();
// A fresh, empty user database at a new path.
std::string NewUserDb();
std::string TempDir();

const democity::Firm& FirmNamed(const std::string& name);
const democity::Rubric& RubricNamed(const std::string& name);
const democity::Area& AreaNamed(const std::string& name);
const democity::House& HouseOf(int idAddress);
} // namespace fixture

// A test with the demo city open and an empty user database attached.
class CityTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override { db.Close(); }
    CDBWrapper db;
};
