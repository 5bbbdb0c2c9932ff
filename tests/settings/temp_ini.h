// Real INI files for the settings tests, in a folder of their own made with
// mkdtemp and removed with everything in it when the TempIni goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace nivora::test {

class TempIni {
public:
    TempIni() {
        std::string pattern = (std::filesystem::temp_directory_path() / "settings-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        folder_ = pattern;
    }
    ~TempIni() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TempIni(const TempIni&) = delete;
    TempIni& operator=(const TempIni&) = delete;

    // Writes `bytes` exactly (no newline translation) to `name`; its path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A path in the folder where nothing is written.
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

private:
    std::filesystem::path folder_;
};

}  // namespace nivora::test
