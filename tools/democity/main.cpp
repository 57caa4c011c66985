// tarvix-democity --out <program folder> [--seed N] [--scale N] [--hostile]
// Writes the demo city's dataset into <program folder>/data and makes the
// link Data -> data beside it; --hostile puts script payloads into its texts.
#include "tools/democity/CityModel.h"
#include "tools/democity/Hostile.h"
#include "tools/democity/Writers.h"

#include "platform/base/paths.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
bool ParseNumber(const char* text, long long low, long long high, long long& value)
{
    // The whole text must be consumed, so "12x", "0x10", "+5", "-" and "" all fail. A number that
    // parses but lies outside [low, high] fails too.
    const char* end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && p == end && value >= low && value <= high;
}

int Usage()
{
    // Returns 2, which main passes on as the exit status for any bad command line.
    std::fprintf(stderr,
                 "usage: tarvix-democity --out <program folder> [--seed N] [--scale 1..1000] [--hostile]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    std::string out;
    long long seed = 1, scale = 1;
    bool hostile = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // --hostile is the only option without a value. Every other option takes the next
        // argument, and one given last with nothing after it ends in usage.
        if (arg == "--hostile")
        {
            hostile = true;
            continue;
        }
        if (i + 1 >= argc)
            return Usage();
        const char* value = argv[++i];
        if (arg == "--out")
            out = value;
        else if (arg == "--seed" && ParseNumber(value, 0, 0xffffffffLL, seed))
            continue;
        else if (arg == "--scale" && ParseNumber(value, 1, 1000, scale))
            continue;
        else
            return Usage();
    }
    if (out.empty())
        return Usage();
    const std::string dataDir = out + "/data";
    if (!paths::MakeDirectories(paths::FromOs(dataDir)))
    {
        std::fprintf(stderr, "tarvix-democity: cannot make %s\n", dataDir.c_str());
        return 1;
    }
    const std::string link = out + "/Data";
    // The link is made only when nothing exists at that path yet. A failed link is reported but
    // does not stop the run.
    if (::access(link.c_str(), F_OK) != 0 && ::symlink("data", link.c_str()) != 0)
        std::fprintf(stderr, "tarvix-democity: cannot link %s\n", link.c_str());

    // The ranges checked above keep both casts lossless: seed fits in 32 bits and scale lies in
    // 1..1000.
    const democity::CityModel city = democity::BuildCity(uint32_t(seed), int(scale));
    for (const democity::WriterEntry& w : democity::AllWriters())
    {
        std::string error;
        // The first writer that fails ends the run with status 1, so later writers and the hostile
        // step do not run.
        if (!w.write(city, paths::FromOs(out), error))
        {
            std::fprintf(stderr, "tarvix-democity: %s: %s\n", w.name, error.c_str());
            return 1;
        }
    }
    if (hostile)
    {
        std::string error;
        // The payloads go in after every writer has finished, so the database they change already
        // exists.
        if (!democity::MakeHostile(dataDir + "/" + democity::kDatasetId + ".db3", error))
        {
            std::fprintf(stderr, "tarvix-democity: %s\n", error.c_str());
            return 1;
        }
    }
    std::printf("tarvix-democity: %s in %s: %zu firms, %zu houses, %zu streets, %zu stops, %zu routes\n",
                democity::kDatasetId, dataDir.c_str(), city.firms.size(), city.houses.size(),
                city.streets.size(), city.stops.size(), city.routes.size());
    return 0;
}
