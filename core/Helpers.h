#pragma once
// Common file, path and string helpers used all over the program. Texts are
// Windows-1251 bytes; paths are the system's bytes (UTF-8) and may use "/" or "\".
#include "platform/base/internet.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The program folder, "/" separators, case kept, no trailing "/".
std::string GetExeDir();
// The machine-wide data folder, "/" separators, not created here.
std::string GetCommonDataDir();

// True when path names an existing regular file that can be opened for reading.
bool FileExists(std::string path);
// Whole file; empty when it cannot be read.
std::string ReadFileToString(std::string path);
// Creates or truncates the file; true only when every byte was written and
// the file was closed without error.
bool WriteStringToFile(std::string text, std::string path);
bool DumpHtmlDebug(std::string text, std::string fileName);
bool EmptyAppHook();

// "2010.10.20" -> "20.10.2010": each d.d.d group reversed, everything else dropped.
std::string FormatDateDMY(std::string date);

// Splits at a fixed separator; an empty text gives one empty part, a text no
// longer than the separator gives itself, consecutive separators give empty parts.
void SplitString(const std::string& text, const std::string& separator, std::vector<std::string>& out);
void SplitStringToSet(const std::string& text, const std::string& separator, std::set<std::string>& out);
// Every element followed by the separator, then every trailing character that
// occurs in the separator stripped.
std::string JoinSet(const std::set<std::string>& items, const std::string& separator);
// Replaces every non-overlapping occurrence, left to right, in the text as it
// was; replacements are never searched again. An empty search does nothing.
void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement);

// Deletes every file directly inside the folder (sub-folders stay). An empty
// folder text does nothing.
void DeleteFilesInFolder(std::string folder);
// Calls back with folder + "/" + name for every entry whose name ends in
// "." + extension (compared without case), in name order.
void EnumerateFolder(const std::string& folder, const std::string& extension,
                     const std::function<void(const std::string&)>& callback);

// The whole body of a URL (http, https, ftp, file), fetched fresh from the
// server; an empty text on any failure, also a body cut short.
std::string DownloadUrlToString(std::string url);

// What one download may take: the body's size cap, the whole transfer's
// deadline, the idle time-outs, a stop flag and a progress callback (bytes so
// far and the announced length or -1, on the downloading thread).
struct DownloadLimits
{
    int64_t maxBytes = 0; // 0: none
    int deadlineMs = 0;   // 0: none
    int connectTimeoutMs = 30000;
    int receiveTimeoutMs = 30000;
    const std::atomic<bool>* stop = nullptr;
    std::function<void(int64_t received, int64_t length)> progress;
};
// The whole body within the limits; empty on any failure, which error names
// (a body cut short is Truncated, one over the cap TooLarge).
std::string DownloadUrlToString(const std::string& url, const DownloadLimits& limits, inet::Error& error);

// Drops every tag, then decodes &nbsp; &lt; &gt; &amp;.
std::string DecodeHtmlEntities(const std::string& html);
// &, <, >, " and ' as character references; fit for text and quoted attributes.
std::string EscapeHtml(std::string_view text);

// Collects the firm ids and office address ids of the firm cards of a composed
// info-panel page (cards start past the page's first 50000 bytes).
void ExtractFirmCardIds(const std::string& html, std::set<std::string>& firmIds,
                        std::set<std::string>& addressIds);
// The scan looks for each form of a card's id ahead once and again only after
// passing it; off: both forms are searched from every card, the form a page
// does not use through the rest of the page each time (quadratic in the cards).
extern bool firmCardScanOnceEnabled;
