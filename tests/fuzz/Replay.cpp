// Runs a fuzz target over saved inputs, without libFuzzer: each file named, and each file in each
// folder named, in the order of their names. A finding shows as a crash, a sanitizer's report
// or an allocation the process may not make; a slow input, as the test's time running out.
// Usage: fuzz-replay-TARGET FILE-OR-FOLDER...
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

// Inputs of a few hundred kilobytes may take some megabytes, never a gigabyte. (AddressSanitizer
// reserves far more address space than that, so its builds go without the limit.)
void LimitMemory()
{
    if (Sanitized)
        return;
    const rlim_t limit = rlim_t{512} << 20;
    const rlimit bounds{limit, limit};
    setrlimit(RLIMIT_AS, &bounds);
}

}  // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    LimitMemory();
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path named(argv[i]);
        if (fs::is_directory(named)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(named))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else if (fs::is_regular_file(named)) {
            inputs.push_back(named);
        } else {
            std::fprintf(stderr, "%s: no such file or folder\n", argv[i]);
            return 2;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                      std::istreambuf_iterator<char>());
        if (!file.eof() && file.fail()) {
            std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
            return 2;
        }
        std::fprintf(stderr, "%s\n", path.c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return inputs.empty() ? 1 : 0;
}
