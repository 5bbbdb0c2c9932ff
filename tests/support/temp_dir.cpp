/*
 * Makes a uniquely named scratch directory, removes its whole tree on destruction, and reads and
 * writes whole files in binary mode.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace nivora::test {

TempDir::TempDir(const std::string& label) {
    // temp_directory_path() is $TMPDIR when it is set, /tmp otherwise.
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("nivora-" + label + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so `pattern` must be writable and holds the real path
    // only once this succeeds.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp " + pattern + " failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal here instead of throwing, which in a
    // destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace nivora::test
