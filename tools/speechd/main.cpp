// sd_nivora: a speech-dispatcher output module for the serial synthesizer.
// The daemon starts it with the path of its configuration file and talks to
// it over stdin and stdout, one line at a time.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "module_log.h"
#include "nivora_module.h"
#include "protocol.h"

namespace {

using nivora::speechd::ModuleLog;

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // the daemon is gone; end of input follows
        done += static_cast<std::size_t>(written);
    }
}

// The directory of this executable, where the library is looked for first.
std::string ModuleDirectory() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    const std::string self(path, static_cast<std::size_t>(length));
    const auto slash = self.rfind('/');
    return slash == std::string::npos ? "" : self.substr(0, slash);
}

// Most of a protocol line the log keeps: a long message's text is cut short.
constexpr std::size_t kLoggedLineBytes = 4096;

std::string Logged(const std::string& line) {
    if (line.size() <= kLoggedLineBytes) return line;
    return line.substr(0, kLoggedLineBytes) + "... (" + std::to_string(line.size()) + " bytes)";
}

void LogLines(ModuleLog& log, const char* direction, const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        log.Traffic(direction + Logged(text.substr(start, end - start)));
        start = end + 1;
    }
}

// The user's own modules folder, which the daemon searches besides its own.
std::string UserModulesFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] != '\0') {
        return std::string(dataHome) + "/../libexec/speech-dispatcher-modules";
    }
    const char* home = std::getenv("HOME");
    return home != nullptr ? std::string(home) + "/.local/libexec/speech-dispatcher-modules" : "";
}

std::string EnvironmentOr(const char* name, const char* otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : otherwise;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nivora::speechd;
    // A daemon that went away shows as the end of input, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);

    static ModuleLog log;
    static Output output([](const std::string& text) {
        LogLines(log, "> ", text);
        WriteAll(STDOUT_FILENO, text);
    });
    DaemonPlaces places;
    places.configPath = argc > 1 ? argv[1] : "";
    places.programPath = argv[0];
    places.userModules = UserModulesFolder();
    places.searchPath = EnvironmentOr("PATH", "/usr/bin:/bin");
    static NivoraModule module(places, ModuleDirectory(), output, log);
    ProtocolDispatcher dispatcher(module, output);

    LineReader lines([&](const std::string& line, bool overlong) {
        if (overlong) {
            log.Traffic("< (a line longer than " + std::to_string(kMaxMessageBytes) +
                        " bytes, dropped)");
            return dispatcher.HandleOverlongLine();
        }
        log.Traffic("< " + Logged(line));
        return dispatcher.HandleLine(line);
    });
    static char buffer[1 << 16];
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            dispatcher.HandleEndOfInput();
            break;
        }
        if (!lines.Feed(buffer, static_cast<std::size_t>(count))) break;
    }
    // Threads still inside the driver must not be waited for, nor the objects
    // they use be destroyed under them.
    if (!module.QuitCleanly()) std::_Exit(0);
    return 0;
}
