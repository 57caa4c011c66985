// Zip archives from the update server: the directory, item names and extraction
// into a scratch folder that nothing may leave.
#include "updates/ZipLayer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
std::string Scratch()
{
    static const std::string dir = []
    {
        char tmpl[] = "/tmp/tarvix-zipfuzz.XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        if (!d)
            std::abort();
        return std::string(d);
    }();
    return dir;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string archive = Scratch() + "/in.zip";
    const std::string out = Scratch() + "/out";
    if (FILE* f = std::fopen(archive.c_str(), "wb"))
    {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    else
        std::abort();
    std::system(("rm -rf '" + out + "'").c_str());
    ::mkdir(out.c_str(), 0700);
    UnzipHandle* zip = OpenZipArchive(archive, nullptr);
    if (!zip)
        return 0;
    SetZipBaseFolder(zip, out);
    UnzipItemInfo all;
    std::string comment;
    GetZipComment(zip, comment);
    if (GetZipItemInfo(zip, -1, all) == ZipOk)
        for (int i = 0; i < all.index && i < 64; ++i)
        {
            UnzipItemInfo item;
            if (GetZipItemInfo(zip, i, item) != ZipOk)
                continue;
            // Only names the rules pass are written; small items only, to keep runs short.
            if (item.uncompressedSize < (1 << 20) && IsSafeZipItemName(item.name))
                UnzipZipItem(zip, i, item.name);
        }
    CloseZipArchive(zip);
    return 0;
}
