#include "tools/democity/Writers.h"

namespace democity
{
const std::vector<WriterEntry>& AllWriters()
{
    static const std::vector<WriterEntry> writers = {
        {"directory database", &WriteDirectoryDatabase},
    };
    return writers;
}
} // namespace democity
