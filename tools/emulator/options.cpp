#include "options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace nivora::emulator {

const char* const kUsage =
    "usage: nivora-emulator [--link PATH] [--instant] [--trace-json FILE] [--audio FILE.wav]\n"
    "                       [--timeline FILE.svg] [--timeout SECONDS] [--quiet]\n";

namespace {

bool ParseSeconds(const char* text, double& seconds) {
    char* end = nullptr;
    seconds = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(seconds) && seconds >= 0;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            into = argv[++i];
            return true;
        };
        if (arg == "--instant") {
            options.instant = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--link") {
            if (!value(options.linkPath)) return false;
        } else if (arg == "--trace-json") {
            if (!value(options.traceJsonPath)) return false;
        } else if (arg == "--audio") {
            if (!value(options.audioPath)) return false;
        } else if (arg == "--timeline") {
            if (!value(options.timelinePath)) return false;
        } else if (arg == "--timeout") {
            std::string text;
            double seconds = 0;
            if (!value(text)) return false;
            if (!ParseSeconds(text.c_str(), seconds)) {
                error = "--timeout needs a number of seconds, not \"" + text + "\"";
                return false;
            }
            options.timeoutSeconds = seconds;
        } else {
            error = "unknown argument \"" + arg + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace nivora::emulator
