/*
 * Lists the writers in the order main runs them: directory database, map files, road graph, then
 * public transport.
 */
#include "tools/democity/Writers.h"

namespace democity
{
const std::vector<WriterEntry>& AllWriters()
{
    static const std::vector<WriterEntry> writers = {
        {"directory database", &WriteDirectoryDatabase},
        {"map files", &WriteMapFiles},
        {"road graph", &WriteRoadGraph},
        {"public transport", &WriteTransport},
    };
    return writers;
}
} // namespace democity
