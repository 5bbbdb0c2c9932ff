// The module's configuration file, in speech-dispatcher's own syntax: one
// option a line, its name then its value, a quoted value kept whole, '#'
// starting a comment.
//
//   NivoraPort "/dev/ttyUSB0"          the driver's port text
//   NivoraSettings "/etc/nivora.ini"   optional: read after the port is opened
//   NivoraPollInterval 5               ms between polls for index marks
//   NivoraLibrary "/usr/lib/libnivora.so"  optional: where the driver library is
//   NivoraLog "/tmp/sd_nivora.log"     optional: a log of every protocol line
#pragma once

#include <string>
#include <vector>

namespace nivora::speechd {

constexpr int kDefaultPollIntervalMs = 5;
constexpr int kMinPollIntervalMs = 1;
constexpr int kMaxPollIntervalMs = 100;

struct ModuleConfig {
    std::string port = "/dev/ttyUSB0";
    std::string settingsPath;  // empty: no settings file
    int pollIntervalMs = kDefaultPollIntervalMs;
    std::string libraryPath;            // empty: look for the library (see DefaultLibraryPaths)
    std::string logPath;                // empty: problems to stderr only
    std::vector<std::string> warnings;  // lines the module could not use, for the log
};

// The words of one line in that syntax: bare words end at white space, a
// quoted word at its closing quote (a backslash keeps the next character),
// '#' outside quotes ends the line. False when a quote is not closed.
bool SplitConfigWords(const std::string& line, std::vector<std::string>* words);
// Whether an option's name is `b`, case ignored, as the daemon takes names.
bool SameOptionName(const std::string& a, const char* b);

// Reads the options from the text of a configuration file. Unknown options
// and unusable values leave the default in place and add a warning.
ModuleConfig ParseModuleConfig(const std::string& text);

// Reads the file at `path`; a file that cannot be read, or that is no
// regular file (a FIFO, a device), gives the defaults and a warning.
ModuleConfig ReadModuleConfigFile(const std::string& path);

// The places tried, in order, when NivoraLibrary is not given: beside the
// module's own executable (`moduleDirectory`), then the loader's search path.
std::vector<std::string> DefaultLibraryPaths(const std::string& moduleDirectory);

}  // namespace nivora::speechd
