#pragma once
// Reader of the map files. Every read is bounds-checked: a read past the end
// fails, leaves the destination untouched and makes the reader fail for good,
// so a decoder can read a section and test once. A file is read through a
// window of a few hundred kilobytes, so a large map is never held whole.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class cMapReader
{
public:
    static constexpr std::size_t kWindowBytes = 256 * 1024;
    // false: open() reads the whole file into memory first.
    static bool windowedOpenEnabled;

    cMapReader() = default;
    cMapReader(const cMapReader&) = delete;
    cMapReader& operator=(const cMapReader&) = delete;
    ~cMapReader() { release(); }

    // A regular, non-empty file read through a window of windowBytes (at
    // least 1). The file must keep its size while it is read: bytes that
    // cannot be read fail the reader.
    bool open(const std::string& path, std::size_t windowBytes = kWindowBytes);
    // The whole content in memory.
    void assign(std::string bytes);
    void release();

    bool read(void* dest, std::size_t n)
    {
        if (!failed_ && n <= end_ - pos_)
        {
            if (n)
                std::memcpy(dest, buffer_.data() + (pos_ - base_), n);
            pos_ += n;
            return true;
        }
        return readSlow(dest, n);
    }
    // The next n bytes where they lie in the window, read past; null, with
    // nothing read, when they do not all lie there (read() takes them then).
    const char* next(std::size_t n)
    {
        if (failed_ || n > end_ - pos_)
            return nullptr;
        const char* p = buffer_.data() + (pos_ - base_);
        pos_ += n;
        return p;
    }
    bool readInt(std::int32_t& v) { return read(&v, 4); }
    bool readUInt(std::uint32_t& v) { return read(&v, 4); }
    bool readFloat(float& v) { return read(&v, 4); }
    bool readDouble(double& v) { return read(&v, 8); }
    bool readByte(std::uint8_t& v) { return read(&v, 1); }
    // int32 length, then the bytes. A negative length or one above maxLen
    // fails the reader (nothing is allocated for it).
    bool readString(std::string& s, std::int32_t maxLen);
    // The same; where receives the string's bytes in the window, or null when
    // they were not taken from it.
    bool readString(std::string& s, std::int32_t maxLen, const char*& where);
    // A count that cannot be right: negative, or more records of at least
    // minRecordBytes than the bytes left. Fails the reader.
    bool readCount(std::int32_t& n, std::size_t minRecordBytes);

    // Bytes of the content taken into memory are added here as they are read
    // (for a load's progress); null: not counted.
    std::atomic<std::uint64_t>* progress = nullptr;

    bool failed() const { return failed_; }
    void fail() { failed_ = true; }
    std::size_t remaining() const { return failed_ ? 0 : size_ - pos_; }
    std::size_t position() const { return pos_; }
    std::size_t size() const { return size_; }

private:
    bool readSlow(void* dest, std::size_t n);
    // Moves the window to start at pos_; false when the file gives no bytes.
    bool refill();

    std::string buffer_;   // bytes [base_, end_) of the content
    std::size_t base_ = 0; // content offset of buffer_[0]
    std::size_t end_ = 0;
    std::size_t pos_ = 0;
    std::size_t size_ = 0; // content size
    std::size_t window_ = 0;
    int fd_ = -1; // -1: the whole content is in buffer_
    bool failed_ = false;
};

// Typed readers for the route network loaders.
bool readInt(cMapReader& r, std::int32_t& v);
bool readDouble(cMapReader& r, double& v);
bool readByte(cMapReader& r, std::uint8_t& v);
// int32 n, then n bytes (n at most 999); n <= 0 leaves the string as it was.
bool readString(cMapReader& r, std::string& s);
