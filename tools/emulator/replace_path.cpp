/*
 * Looks at the path itself with lstat, which does not follow a symbolic link, and unlinks only
 * what the caller's isKind test accepts.
 */
#include "replace_path.h"

#include <sys/stat.h>
#include <unistd.h>

namespace nivora::emulator {

bool ClearForReplacement(const std::string& path, bool (*isKind)(mode_t), const char* kindName,
                         std::string& error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return true;
    if (!isKind(st.st_mode)) {
        error = path + " exists and is not " + kindName;
        return false;
    }
    ::unlink(path.c_str());
    return true;
}

}  // namespace nivora::emulator
