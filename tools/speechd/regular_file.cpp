/*
 * Tells regular files from FIFOs, folders, devices and sockets, and opens or reads only the
 * former. Reading goes through opening, and opening checks the path first, then the descriptor it
 * got.
 */
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nivora::speechd {

namespace {

std::string KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "is a FIFO";
    if (S_ISDIR(mode)) return "is a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
    if (S_ISSOCK(mode)) return "is a socket";
    return "is not a regular file";
}

}  // namespace

// stat follows links, so a link is judged by its target. A failed stat gives an empty answer too,
// which leaves it to the open that follows to create the file or name the error.
std::string WhyNotARegularFile(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return "";
    return KindOf(status.st_mode);
}

int OpenRegularFile(const std::string& path, int flags, std::string* whyNot) {
    *whyNot = WhyNotARegularFile(path);
    if (!whyNot->empty()) return -1;
    // Without blocking all the same, and looked at again once open, in case
    // the path changed in between.
    const int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        *whyNot = std::strerror(errno);
        return -1;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        *whyNot = KindOf(status.st_mode);
        close(fd);
        return -1;
    }
    return fd;
}

bool ReadRegularFile(const std::string& path, std::string* text, std::string* whyNot) {
    const int fd = OpenRegularFile(path, O_RDONLY, whyNot);
    if (fd < 0) return false;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(fd, chunk, sizeof chunk)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *whyNot = std::strerror(errno);
            break;
        }
        // Appends: what the text held before stays in front, and after a failed read the bytes got
        // so far remain.
        text->append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return got == 0;
}

}  // namespace nivora::speechd
