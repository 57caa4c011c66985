// Runs a fuzz target over files and folders of inputs, once each, without
// libFuzzer: the normal and sanitizer builds replay the corpora with it.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Defined by the one fuzz target linked with this file; main calls it once per input file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{
void Collect(const std::string& path, std::vector<std::string>& files)
{
    struct stat st;
    // A path that cannot be stat'ed is skipped without a message.
    if (::stat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode))
    {
        files.push_back(path);
        return;
    }
    if (DIR* d = ::opendir(path.c_str()))
    {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                Collect(path + "/" + e->d_name, files);
        ::closedir(d);
    }
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
        Collect(argv[i], files);
    // Sorted so every run replays the inputs in the same order, whatever order readdir gives.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files)
    {
        std::ifstream in(f, std::ios::binary);
        // The whole file is read as bytes; an empty file is run with size 0.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "replay %s (%zu bytes)\n", f.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%s: %zu inputs replayed\n", argv[0], files.size());
    // Exits with 1 when no input was found, so wrong paths fail the run.
    return files.empty() ? 1 : 0;
}
