// The emulator's command line.
#pragma once

#include <optional>
#include <string>

namespace nivora::emulator {

struct Options {
    std::string linkPath;       // --link PATH: a symbolic link to the slave
    bool instant = false;       // --instant: speech takes no time
    std::string traceJsonPath;  // --trace-json FILE, "-" for stdout in place of the human trace
    std::string audioPath;      // --audio FILE.wav
    std::string timelinePath;   // --timeline FILE.svg
    std::optional<double> timeoutSeconds;  // --timeout SECONDS
    bool quiet = false;                    // --quiet: no human trace
    bool help = false;
};

extern const char* const kUsage;

// Fills options from argv; false with the reason in error.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

}  // namespace nivora::emulator
