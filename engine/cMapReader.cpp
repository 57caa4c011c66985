/*
 * Implements cMapReader's two modes: a whole file held in buffer_ (assign, or open with windowing
 * off), and a file descriptor read through a sliding window with pread. Reads that lie inside the
 * window are served inline by the header. readSlow handles reads that cross the window edge,
 * calling refill to move the window to pos_, and any short or out-of-range read sets the sticky
 * failed_ flag. The string and count readers check lengths against the bytes left before
 * allocating, and the free functions wrap the member readers for the network loaders.
 */
#include "engine/cMapReader.h"
#include "platform/base/paths.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool cMapReader::windowedOpenEnabled = true;

bool cMapReader::open(const std::string& path, std::size_t windowBytes)
{
    // Any previous file or content is dropped first, so a failed open leaves an empty reader.
    release();
    if (!windowedOpenEnabled)
    {
        std::string bytes;
        if (!paths::ReadFile(path, bytes) || bytes.empty())
            return false;
        if (progress)
            progress->fetch_add(bytes.size(), std::memory_order_relaxed);
        assign(std::move(bytes));
        return true;
    }
    const int fd = paths::OpenRegularFile(path);
    if (fd < 0)
        return false;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0)
    {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    size_ = std::size_t(st.st_size);
    window_ = std::max<std::size_t>(windowBytes, 1);
    // buffer_ is sized but holds no content yet: end_ and pos_ are 0 after release, so the first
    // read goes through readSlow and refill.
    buffer_.resize(std::min(window_, size_));
    return true;
}

void cMapReader::assign(std::string bytes)
{
    release();
    buffer_ = std::move(bytes);
    size_ = end_ = buffer_.size();
}

void cMapReader::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    buffer_.clear();
    buffer_.shrink_to_fit();
    base_ = end_ = pos_ = size_ = window_ = 0;
    failed_ = false;
}

bool cMapReader::refill()
{
    if (fd_ < 0)
        return false;
    // The window never reaches past the file end: with a 300 KB file, a 256 KB window and pos_ at
    // 256 KB, want is 44 KB.
    const std::size_t want = std::min(window_, size_ - pos_);
    std::size_t got = 0;
    while (got < want)
    {
        const ssize_t n = ::pread(fd_, buffer_.data() + got, want - got, off_t(pos_ + got));
        // An interrupted pread is retried and does not count as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // an error, or the file became shorter
        got += std::size_t(n);
    }
    if (got < want)
        return false;
    // The window now starts at pos_, which keeps pos_ - base_ a valid index into buffer_ for the
    // copies in readSlow.
    base_ = pos_;
    end_ = pos_ + got;
    if (progress)
        progress->fetch_add(got, std::memory_order_relaxed);
    return true;
}

bool cMapReader::readSlow(void* dest, std::size_t n)
{
    if (failed_ || n > size_ - pos_)
    {
        failed_ = true;
        return false;
    }
    // Nothing is written to dest unless all n bytes can be read.
    std::string staged;
    char* out = static_cast<char*>(dest);
    // A read that crosses the window end goes into staged first. For example, if the window ends 6
    // KB after pos_, a 10 KB read takes 6 KB, refills, takes 4 KB, then copies all 10 KB to dest.
    if (n > end_ - pos_)
    {
        staged.resize(n);
        out = staged.data();
    }
    std::size_t done = 0;
    while (done < n)
    {
        if (pos_ == end_ && !refill())
        {
            failed_ = true;
            return false;
        }
        const std::size_t k = std::min(n - done, end_ - pos_);
        std::memcpy(out + done, buffer_.data() + (pos_ - base_), k);
        done += k;
        pos_ += k;
    }
    if (out != dest && n)
        std::memcpy(dest, out, n);
    return true;
}

bool cMapReader::readString(std::string& s, std::int32_t maxLen)
{
    const char* where = nullptr;
    return readString(s, maxLen, where);
}

bool cMapReader::readString(std::string& s, std::int32_t maxLen, const char*& where)
{
    where = nullptr;
    std::int32_t n = 0;
    if (!readInt(n))
        return false;
    if (n < 0 || n > maxLen || std::size_t(n) > remaining())
    {
        failed_ = true;
        return false;
    }
    // When the bytes lie in the window, where points into buffer_ and stays valid only until the
    // next refill or release.
    if (std::size_t(n) <= end_ - pos_)
    {
        where = buffer_.data() + (pos_ - base_);
        s.assign(where, std::size_t(n));
        pos_ += std::size_t(n);
        return true;
    }
    std::string tmp(std::size_t(n), '\0');
    if (!read(tmp.data(), tmp.size()))
        return false;
    s = std::move(tmp);
    return true;
}

bool cMapReader::readCount(std::int32_t& n, std::size_t minRecordBytes)
{
    if (!readInt(n))
        return false;
    // remaining() / minRecordBytes bounds the count: with 100 bytes left and 8-byte records, at
    // most 12 are accepted. A minRecordBytes of 0 skips this bound.
    if (n < 0 || (minRecordBytes && std::size_t(n) > remaining() / minRecordBytes))
    {
        failed_ = true;
        return false;
    }
    return true;
}

bool readInt(cMapReader& r, std::int32_t& v)
{
    return r.readInt(v);
}
bool readDouble(cMapReader& r, double& v)
{
    return r.readDouble(v);
}
bool readByte(cMapReader& r, std::uint8_t& v)
{
    return r.readByte(v);
}

bool readString(cMapReader& r, std::string& s)
{
    std::int32_t n = 0;
    if (!r.readInt(n))
        return false;
    // A length of zero or below consumes only the length and leaves s unchanged.
    if (n <= 0)
        return true;
    if (n > 999)
    {
        r.fail();
        return false;
    }
    std::string tmp;
    tmp.resize(std::size_t(n));
    if (!r.read(tmp.data(), tmp.size()))
        return false;
    // Text after an embedded NUL is dropped, though all n bytes have been consumed.
    tmp.resize(std::strlen(tmp.c_str())); // the text ends at its first NUL
    s = std::move(tmp);
    return true;
}
