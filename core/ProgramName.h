#pragma once
// The program's name as the user sees it in captions and messages.
inline constexpr const char* kProgramName = "ТарВикс";
