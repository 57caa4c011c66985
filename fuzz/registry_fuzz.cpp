// Registry hive text: what the reader accepts is written back and read back the same.
#include "platform/base/registry.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string once, twice, error;
    if (!registry::RewriteHiveText(text, once, error))
        return 0;
    if (!registry::RewriteHiveText(once, twice, error) || twice != once)
        std::abort();
    return 0;
}
