// A temporary directory of a test's own, and the whole-file reads and
// writes that tests make in it.
#pragma once

#include <string>

namespace nivora::test {

// A fresh directory made with mkdtemp under $TMPDIR (or /tmp), removed with
// everything in it when the object goes.
class TempDir {
public:
    // The directory is named nivora-<label>-XXXXXX, so a leftover tells whose
    // it was. Throws std::runtime_error when no directory can be made.
    explicit TempDir(const std::string& label = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // The path of `name` inside the directory; nothing is created.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The whole file, bytes as they are; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Replaces the file with `text`; throws std::runtime_error when it cannot be written.
void WriteFile(const std::string& path, const std::string& text);

}  // namespace nivora::test
