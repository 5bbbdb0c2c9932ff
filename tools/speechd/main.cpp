// sd_nivora: a speech-dispatcher output module for the serial synthesizer.
// The daemon starts it with the path of its configuration file and talks to
// it over stdin and stdout, one line at a time.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Where the configuration is installed: the build's choice.
#ifndef NIVORA_SPEECHD_CONF_DIR
#define NIVORA_SPEECHD_CONF_DIR "/etc/speech-dispatcher/modules"
#endif

void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: sd_nivora CONFIGURATION-FILE\n"
                 "       sd_nivora --help\n"
                 "\n"
                 "speech-dispatcher's output module for the Nivora-Tone synthesizer on a serial\n"
                 "port. The daemon starts it with the path of its configuration file, nivora.conf\n"
                 "in the modules folder beside speechd.conf (" NIVORA_SPEECHD_CONF_DIR "/,\n"
                 "or ~/.config/speech-dispatcher/modules/ for a user's own speechd.conf), and\n"
                 "speaks the module protocol with it on standard input and output; it is not run\n"
                 "by hand. What it says of the port goes to standard error, which the daemon\n"
                 "keeps as nivora.log in its log folder.\n"
                 "\n"
                 "  --help   print this and exit\n"
                 "\n"
                 "The configuration's options, and what the daemon does when the port will not\n"
                 "open: man sd_nivora\n");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nivora::speechd;
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintUsage(stdout);
        return 0;
    }
    // The daemon passes a path, never an option.
    if (argc > 2 || (argc > 1 && argv[1][0] == '-')) {
        PrintUsage(stderr);
        return 2;
    }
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
