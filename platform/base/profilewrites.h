#pragma once
// Profile values whose writes failed, kept so the user can be told once what
// was not kept (the registry store's profile writes note them).
#include <string>
#include <vector>

namespace registry
{
// The profile values whose last write failed (names, in order), as "entry" or
// "section\entry"; a later write of the value that succeeds takes it off.
std::vector<std::string> ProfileValuesNotWritten();
void ForgetProfileValuesNotWritten();
// Only these (the user was told about them already).
void ForgetProfileValuesNotWritten(const std::vector<std::string>& names);
} // namespace registry
