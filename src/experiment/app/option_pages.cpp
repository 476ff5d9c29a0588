// Writes the pages made from the option table at build time: the manual page and the
// documentation's reference of the command line.
#include <cstdio>
#include <fstream>
#include <string>

#include "experiment/options/OptionPages.h"

namespace {

bool Write(const char* path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::fprintf(stderr, "orlenda-option-pages: cannot write '%s'\n", path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: orlenda-option-pages MANUAL.1 REFERENCE.md\n", stderr);
        return 2;
    }
    return Write(argv[1], ManualPage(ORLENDA_VERSION)) && Write(argv[2], ReferencePage()) ? 0 : 1;
}
