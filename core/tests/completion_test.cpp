#include "core/tests/city_fixture.h"
