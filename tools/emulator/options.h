// The emulator's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nivora::emulator {

struct Options {
    std::string linkPath;       // --link PATH: a symbolic link to the slave
    bool instant = false;       // --instant: speech takes no time
    std::string traceJsonPath;  // --trace-json FILE, "-" for stdout in place of the human trace
    std::string audioPath;      // --audio FILE.wav
    std::string timelinePath;   // --timeline FILE.svg
    std::optional<double> timeoutSeconds;    // --timeout SECONDS
    bool quiet = false;                      // --quiet: no human trace
    std::string controlPath;                 // --control PATH: a FIFO of far-end commands
    std::vector<std::string> startCommands;  // --do COMMAND, each carried out at start
    std::optional<std::uint32_t> seed;       // --seed N: the flicker's random windows
    std::optional<double> vanishAfterMs;     // --vanish-after MS, from the start
    std::optional<double> returnAfterMs;     // --return-after MS, from the vanish
    bool help = false;
};

extern const char* const kUsage;

// Fills options from argv; false with the reason in error.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

}  // namespace nivora::emulator
