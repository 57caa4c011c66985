#include "engine/cMapReader.h"
#include "platform/base/paths.h"

bool cMapReader::open(const std::string& path)
{
    release();
    std::string bytes;
    if (!paths::ReadFile(path, bytes) || bytes.empty())
        return false;
    assign(std::move(bytes));
    return true;
}

void cMapReader::assign(std::string bytes)
{
    buffer_ = std::move(bytes);
    pos_ = 0;
    failed_ = false;
}

void cMapReader::release()
{
    buffer_.clear();
    buffer_.shrink_to_fit();
    pos_ = 0;
    failed_ = false;
}

bool cMapReader::read(void* dest, std::size_t n)
{
    if (failed_ || n > buffer_.size() - pos_)
    {
        failed_ = true;
        return false;
    }
    if (n)
        std::memcpy(dest, buffer_.data() + pos_, n);
    pos_ += n;
    return true;
}

bool cMapReader::readString(std::string& s, std::int32_t maxLen)
{
    std::int32_t n = 0;
    if (!readInt(n))
        return false;
    if (n < 0 || n > maxLen || std::size_t(n) > remaining())
    {
        failed_ = true;
        return false;
    }
    s.assign(buffer_.data() + pos_, std::size_t(n));
    pos_ += std::size_t(n);
    return true;
}

bool cMapReader::readCount(std::int32_t& n, std::size_t minRecordBytes)
{
    if (!readInt(n))
        return false;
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
    tmp.resize(std::strlen(tmp.c_str())); // the text ends at its first NUL
    s = std::move(tmp);
    return true;
}
