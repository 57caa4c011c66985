#pragma once
// Paths where they meet Windows-1251 text. A path is bytes as the system
// gives them (UTF-8 here); CP1251 is for the text of datasets, pages and the
// wire. Each conversion happens once, where the two meet.
#include <string>
#include <string_view>

namespace paths
{
// CP1251 text that becomes a piece of a path (a file name from the update
// plan or from a pack) -> UTF-8 bytes.
std::string FromText(std::string_view text);
// Path -> CP1251 text for a message; what CP1251 lacks shows as "?".
std::string ToText(std::string_view path);
// Path -> the same path as a URL path for a page: bytes outside plain ASCII
// and the characters that mean something in a URL or in HTML are
// percent-encoded, so it passes the page's CP1251 text unchanged ("\" becomes
// "/"). FromUrlPath decodes it; what is no escape stays as it is.
std::string ToUrlPath(std::string_view path);
std::string FromUrlPath(std::string_view urlPath);
// Path -> the SQLite URI that opens that file read-only: the path encoded as
// by ToUrlPath, so that "?", "#" and "%" in a folder name stay part of the
// name, and UTF-8 bytes reach the file system as they are.
std::string ReadOnlyDatabaseUri(std::string_view path);
} // namespace paths
