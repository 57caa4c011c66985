/*
 * Gathers small helpers: file access through the paths layer, string splitting, joining and
 * replacing, date reordering, HTML escaping and tag stripping, a scan of firm card ids in a page,
 * and URL download. The bounded download maps DownloadLimits onto an internet session and reads
 * the body in 64 KiB chunks with progress reports. It rejects a body whose size differs from the
 * announced length.
 */
#include "core/Helpers.h"

#include "platform/base/cp1251.h"
#include "platform/base/internet.h"
#include "platform/base/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

std::string GetExeDir()
{
    return paths::ProgramDir();
}

std::string GetCommonDataDir()
{
    return paths::CommonDataDir();
}

bool FileExists(std::string path)
{
    // Existence is judged only by whether OpenRegularFile returns a descriptor, which is closed at
    // once.
    const int fd = paths::OpenRegularFile(path);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::string ReadFileToString(std::string path)
{
    std::string bytes;
    // The FileExists check comes first, so any path that OpenRegularFile refuses gives an empty
    // text without ReadFile being called.
    if (!FileExists(path) || !paths::ReadFile(path, bytes))
        return std::string();
    return bytes;
}

bool WriteStringToFile(std::string text, std::string path)
{
    const std::string os = paths::ToOs(path);
    int fd = ::open(os.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = true;
    // write may store fewer bytes than asked, so the loop continues from done; an interruption by
    // a signal (EINTR) is retried, and any other error stops the loop.
    while (done < text.size())
    {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        done += size_t(n);
    }
    // A failing close also counts as failure, as some write errors are reported only there.
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

bool DumpHtmlDebug(std::string, std::string)
{
    return false;
}

bool EmptyAppHook()
{
    return true;
}

namespace
{
std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}
} // namespace

std::string FormatDateDMY(std::string date)
{
    const std::string text = Trim(date);
    // Each d.d.d match is reversed and the matches are joined with nothing between them: "1.2.3 x
    // 4.5.6" gives "3.2.16.5.4".
    static const std::regex kDate(R"(([0-9]+)\.([0-9]+)\.([0-9]+))");
    std::string out;
    for (std::sregex_iterator it(text.begin(), text.end(), kDate), end; it != end; ++it)
        out += (*it)[3].str() + "." + (*it)[2].str() + "." + (*it)[1].str();
    return Trim(out);
}

void SplitString(const std::string& text, const std::string& separator, std::vector<std::string>& out)
{
    out.clear();
    if (text.empty())
    {
        out.emplace_back();
        return;
    }
    // Example: "ab" split at "ab" yields {"ab"}, not two empty parts, because the separator is not
    // shorter than the text.
    if (separator.empty() || separator.size() >= text.size())
    {
        out.push_back(text);
        return;
    }
    size_t pos = 0;
    for (;;)
    {
        // Reached when the text ends in a separator: "a," split at "," gives {"a", ""}.
        if (pos == text.size())
        {
            out.emplace_back();
            return;
        }
        size_t found = text.find(separator, pos);
        if (found == std::string::npos)
        {
            out.push_back(pos == 0 ? text : text.substr(pos));
            return;
        }
        out.push_back(text.substr(pos, found - pos));
        pos = found + separator.size();
    }
}

void SplitStringToSet(const std::string& text, const std::string& separator, std::set<std::string>& out)
{
    std::vector<std::string> parts;
    SplitString(text, separator, parts);
    out.clear();
    out.insert(parts.begin(), parts.end());
}

std::string JoinSet(const std::set<std::string>& items, const std::string& separator)
{
    std::string out;
    for (const std::string& s : items)
        out += s + separator;
    // The stripping also removes separator characters that end the last element: {"a", "b;"}
    // joined with ";" gives "a;b;;", then "a;b".
    while (!out.empty() && !separator.empty() && separator.find(out.back()) != std::string::npos)
        out.pop_back();
    return out;
}

void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement)
{
    if (search.empty())
        return;
    if (search.size() == replacement.size())
    {
        // Searching resumes past the inserted text, so a replacement that contains search is never
        // matched again.
        for (size_t p = text.find(search); p != std::string::npos; p = text.find(search, p + search.size()))
            text.replace(p, search.size(), replacement);
        return;
    }
    // Long texts are rebuilt in one pass instead of shifting the tail per hit.
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    bool found = false;
    // Example: "aaa" with search "aa" and replacement "b" matches at 0 only, leaving "b" plus the
    // tail "a", which gives "ba".
    for (size_t p = text.find(search); p != std::string::npos; p = text.find(search, from))
    {
        out.append(text, from, p - from);
        out += replacement;
        from = p + search.size();
        found = true;
    }
    // With no match the text is left untouched and the built copy is dropped.
    if (found)
    {
        out.append(text, from, std::string::npos);
        text.swap(out);
    }
}

void DeleteFilesInFolder(std::string folder)
{
    if (folder.empty())
        return;
    for (const std::string& name : paths::ListDirectory(folder))
    {
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        // Entries that are directories are skipped, and failures to remove a file are ignored.
        if (!paths::IsDirectory(path))
            paths::RemoveFile(path);
    }
}

void EnumerateFolder(const std::string& folder, const std::string& extension,
                     const std::function<void(const std::string&)>& callback)
{
    if (folder.empty() || !callback)
        return;
    const std::string tail = "." + extension;
    std::vector<std::string> found;
    // The name must be longer than the tail, so a file named just "." plus the extension is not
    // reported.
    for (const std::string& name : paths::ListDirectory(folder))
        if (name.size() > tail.size() &&
            cp1251::CompareNoCase(std::string_view(name).substr(name.size() - tail.size()), tail) == 0)
            found.push_back(folder + "/" + name);
    // All names are collected before any callback runs, so a callback that adds or removes files
    // does not disturb the listing.
    for (const std::string& path : found)
        callback(path);
}

std::string EscapeHtml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    return out;
}

std::string DecodeHtmlEntities(const std::string& html)
{
    std::string text;
    size_t pos = 0;
    while (pos < html.size())
    {
        size_t open = html.find('<', pos);
        if (open == std::string::npos)
        {
            text.append(html, pos, std::string::npos);
            break;
        }
        text.append(html, pos, open - pos);
        size_t close = html.find('>', open);
        if (close == std::string::npos)
            break; // an unclosed tag swallows the rest
        pos = close + 1;
    }
    // Entities are decoded after tags are stripped, and &amp; last, so "&amp;lt;" becomes "&lt;"
    // and not "<", and a decoded "<" is never stripped as a tag.
    ReplaceAll(text, "&nbsp;", " ");
    ReplaceAll(text, "&lt;", "<");
    ReplaceAll(text, "&gt;", ">");
    ReplaceAll(text, "&amp;", "&");
    return text;
}

namespace
{
// The text between the double quotes that follow the next `key` from pos;
// sets `end` to the closing quote. False when any piece is missing.
bool QuotedAfter(const std::string& html, const std::string& key, size_t pos, std::string& value, size_t& end)
{
    size_t k = html.find(key, pos);
    if (k == std::string::npos)
        return false;
    size_t q1 = html.find('"', k + key.size());
    if (q1 == std::string::npos)
        return false;
    size_t q2 = html.find('"', q1 + 1);
    if (q2 == std::string::npos)
        return false;
    value = html.substr(q1 + 1, q2 - q1 - 1);
    end = q2;
    return true;
}
} // namespace

bool firmCardScanOnceEnabled = true;

void ExtractFirmCardIds(const std::string& html, std::set<std::string>& firmIds,
                        std::set<std::string>& addressIds)
{
    // Cards are searched only from the first "<body" (or "<BODY") at or past byte 50000; a page of
    // 50000 bytes or fewer yields nothing.
    const size_t kSkip = 50000;
    if (html.size() <= kSkip)
        return;
    size_t pos = html.find("<body", kSkip);
    if (pos == std::string::npos)
        pos = html.find("<BODY", kSkip);
    if (pos == std::string::npos)
        return;
    // The next card of each form at or past the last place searched from.
    size_t plain = 0, quoted = 0;
    bool searched = false;
    for (;;)
    {
        // A cached position is reused until pos passes it; npos stays cached, since a form not
        // found from an earlier pos cannot appear from a later one.
        if (!firmCardScanOnceEnabled || !searched || (plain != std::string::npos && plain < pos))
            plain = html.find("id=firm_card_", pos);
        if (!firmCardScanOnceEnabled || !searched || (quoted != std::string::npos && quoted < pos))
            quoted = html.find("id=\"firm_card_", pos);
        searched = true;
        // The unquoted form anywhere ahead comes first, as it always did.
        const size_t card = plain != std::string::npos ? plain : quoted;
        if (card == std::string::npos)
            return;
        std::string id, filter;
        size_t idEnd = 0, filterEnd = 0;
        // The id and filter are the first such keys after the card, and the scan ends at the first
        // card lacking either; firm ids found before that stay collected.
        if (!QuotedAfter(html, "object_id=", card, id, idEnd))
            return;
        firmIds.insert(id);
        if (!QuotedAfter(html, "address_filter=", card, filter, filterEnd))
            return;
        // An empty filter or "0" adds nothing; "12,15" adds "12" and "15".
        if (!filter.empty() && filter != "0")
        {
            std::set<std::string> parts;
            SplitStringToSet(filter, ",", parts);
            addressIds.insert(parts.begin(), parts.end());
        }
        // Resuming at the filter's closing quote moves past this card, so plain and quoted cards
        // before that point are not searched again.
        pos = filterEnd;
    }
}

std::string DownloadUrlToString(std::string url)
{
    inet::Error error = inet::Error::None;
    // The default limits apply and the error is dropped; callers see only an empty text on
    // failure.
    return DownloadUrlToString(url, DownloadLimits(), error);
}

std::string DownloadUrlToString(const std::string& url, const DownloadLimits& limits, inet::Error& error)
{
    inet::SessionOptions options;
    options.connectTimeoutMs = limits.connectTimeoutMs;
    options.receiveTimeoutMs = limits.receiveTimeoutMs;
    options.maxBytes = limits.maxBytes;
    options.deadlineMs = limits.deadlineMs;
    options.stop = limits.stop;
    inet::CInternetSession session(options);
    error = inet::Error::None;
    std::unique_ptr<inet::CInternetFile> file = session.OpenUrl(url, inet::kOpenDefault, error);
    if (!file)
        return std::string();
    std::string body;
    const int64_t length = file->Length();
    // The announced length is only the server's word: it sizes the buffer up
    // to a bound, the body itself grows as the bytes come.
    constexpr int64_t kReserveLimit = 16 * 1024 * 1024;
    // Example: an announced 100 MB body reserves 16 MiB up front; an unknown length (-1) or zero
    // reserves nothing.
    if (length > 0)
        body.reserve(size_t(std::min(length, kReserveLimit)));
    // One call with 0 bytes comes before the first read, so a receiver learns the announced length
    // before any data.
    if (limits.progress)
        limits.progress(0, length);
    std::string buffer(65536, '\0');
    for (;;)
    {
        const long n = file->Read(buffer.data(), buffer.size());
        if (n < 0)
        {
            error = file->GetError();
            return std::string();
        }
        if (n == 0)
            break;
        body.append(buffer.data(), size_t(n));
        if (limits.progress)
            limits.progress(int64_t(body.size()), length);
    }
    // An unknown length (-1) skips this check; an announced 1000 bytes with 900 received gives
    // Truncated and an empty text.
    if (length >= 0 && int64_t(body.size()) != length)
    {
        error = inet::Error::Truncated;
        return std::string();
    }
    return body;
}
