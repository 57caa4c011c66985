#pragma once
// In-memory reader of the map files. Every read is bounds-checked: a read past
// the end fails, leaves the destination untouched and makes the reader fail
// for good, so a decoder can read a section and test once.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class cMapReader
{
public:
    bool open(const std::string& path);
    void assign(std::string bytes);
    void release();

    bool read(void* dest, std::size_t n);
    bool readInt(std::int32_t& v) { return read(&v, 4); }
    bool readUInt(std::uint32_t& v) { return read(&v, 4); }
    bool readFloat(float& v) { return read(&v, 4); }
    bool readDouble(double& v) { return read(&v, 8); }
    bool readByte(std::uint8_t& v) { return read(&v, 1); }
    // int32 length, then the bytes. A negative length or one above maxLen
    // fails the reader (nothing is allocated for it).
    bool readString(std::string& s, std::int32_t maxLen);
    // A count that cannot be right: negative, or more records of at least
    // minRecordBytes than the bytes left. Fails the reader.
    bool readCount(std::int32_t& n, std::size_t minRecordBytes);

    bool failed() const { return failed_; }
    void fail() { failed_ = true; }
    std::size_t remaining() const { return failed_ ? 0 : buffer_.size() - pos_; }
    std::size_t position() const { return pos_; }
    std::size_t size() const { return buffer_.size(); }

private:
    std::string buffer_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

// Typed readers for the route network loaders.
bool readInt(cMapReader& r, std::int32_t& v);
bool readDouble(cMapReader& r, double& v);
bool readByte(cMapReader& r, std::uint8_t& v);
// int32 n, then n bytes (n at most 999); n <= 0 leaves the string as it was.
bool readString(cMapReader& r, std::string& s);
