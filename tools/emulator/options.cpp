/*
 * Turns argv into an Options in one left-to-right pass, stopping at the first argument it cannot
 * accept, with the reason in error. An option with a value consumes the argument after it, and
 * numbers must parse to the end of their text. What was stored before a failure stays in options,
 * so the result is complete only when the parse returns true.
 */
#include "options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace nivora::emulator {

const char* const kUsage =
    "usage: nivora-emulator [--link PATH] [--instant] [--trace-json FILE] [--audio FILE.wav]\n"
    "                       [--timeline FILE.svg] [--timeout SECONDS] [--quiet]\n"
    "                       [--control FIFO] [--do COMMAND]... [--seed N]\n"
    "                       [--vanish-after MS [--return-after MS]]\n"
    "far-end commands (on the FIFO, one a line, or with --do): stop-reading, read,\n"
    "hold, release, flicker, fill, send B1 B2 ..., vanish, return\n";

namespace {

bool ParseNumber(const char* text, double& number) {
    char* end = nullptr;
    number = std::strtod(text, &end);
    // Empty text leaves end at text, and trailing characters leave *end set, so "5ms" fails.
    // strtod also accepts "inf" and "nan" and overflows to infinity; isfinite turns those down.
    return end != text && *end == '\0' && std::isfinite(number) && number >= 0;
}

bool ParseSeed(const char* text, std::uint32_t& seed) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // Too many digits make strtoull return its largest value, which the UINT32_MAX test refuses
    // without a look at errno; 4294967295 is the largest seed taken.
    if (end == text || *end != '\0' || *text == '-' || value > UINT32_MAX) return false;
    seed = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances the loop's own i, so the value is not parsed as an option next. It is taken
        // whatever it looks like: "--link --quiet" makes "--quiet" the path.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            into = argv[++i];
            return true;
        };
        // A non-negative number of `unit`.
        auto number = [&](std::optional<double>& into, const char* unit) {
            // Parsed into a local first, so a refused text leaves the option unset or at its
            // earlier value.
            std::string text;
            double parsed = 0;
            if (!value(text)) return false;
            if (!ParseNumber(text.c_str(), parsed)) {
                error = arg + " needs a number of " + unit + ", not \"" + text + "\"";
                return false;
            }
            into = parsed;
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
        } else if (arg == "--control") {
            if (!value(options.controlPath)) return false;
        } else if (arg == "--do") {
            std::string command;
            if (!value(command)) return false;
            // Repeats accumulate in command-line order, where a repeated single-valued option
            // keeps its last value.
            options.startCommands.push_back(command);
        } else if (arg == "--timeout") {
            if (!number(options.timeoutSeconds, "seconds")) return false;
        } else if (arg == "--vanish-after") {
            if (!number(options.vanishAfterMs, "ms")) return false;
        } else if (arg == "--return-after") {
            if (!number(options.returnAfterMs, "ms")) return false;
        } else if (arg == "--seed") {
            std::string text;
            std::uint32_t seed = 0;
            if (!value(text)) return false;
            if (!ParseSeed(text.c_str(), seed)) {
                error = "--seed needs a whole number below 2^32, not \"" + text + "\"";
                return false;
            }
            options.seed = seed;
        } else {
            error = "unknown argument \"" + arg + "\"";
            return false;
        }
    }
    // Checked after the loop so that the two may come in either order: "--return-after 500
    // --vanish-after 1000" is accepted.
    if (options.returnAfterMs && !options.vanishAfterMs) {
        error = "--return-after needs --vanish-after";
        return false;
    }
    return true;
}

}  // namespace nivora::emulator
