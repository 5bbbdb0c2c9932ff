/*
 * Turns the text of a configuration file into a ModuleConfig that starts out filled with defaults.
 * Each line is split into words, its first word is matched against the known options, and the
 * second is stored. Problems never stop the reading: they become warnings in the result, so a
 * caller gets a usable configuration even when the file can't be read. The word splitter and the
 * name comparison are also used on the daemon's own files, so a change to either affects both.
 */
#include "config_file.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "regular_file.h"

namespace nivora::speechd {

namespace {

constexpr const char* kLibraryFileName = "libnivora.so";

bool ParseWholeNumber(const std::string& text, long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    *value = std::strtol(text.c_str(), &end, 10);
    // Digits must reach the end of the text: "5ms" stops at 'm' and is refused. A number too large
    // for long comes back clamped, which the caller's range check then rejects.
    return *end == '\0';
}

void ApplyPollInterval(const std::string& value, ModuleConfig* config, int lineNumber) {
    long ms = 0;
    if (!ParseWholeNumber(value, &ms) || ms < kMinPollIntervalMs || ms > kMaxPollIntervalMs) {
        config->warnings.push_back(
            "line " + std::to_string(lineNumber) + ": NivoraPollInterval must be " +
            std::to_string(kMinPollIntervalMs) + " to " + std::to_string(kMaxPollIntervalMs) +
            " ms; using " + std::to_string(config->pollIntervalMs));
        // The value in force stays, which may come from an earlier line: 20 followed by 500 leaves
        // 20.
        return;
    }
    config->pollIntervalMs = static_cast<int>(ms);
}

}  // namespace

bool SameOptionName(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    // Both must end together, or a mere prefix would match.
    return i == a.size() && b[i] == '\0';
}

bool SplitConfigWords(const std::string& line, std::vector<std::string>* words) {
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // This also drops the '\r' that getline leaves on lines ending in CRLF.
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            std::string word;
            ++i;
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                word += line[i++];
            }
            // Words found before the open quote are already in `words`, so a caller must discard
            // them on false.
            if (i >= line.size()) return false;
            ++i;
            // Pushed even when empty, so "" counts as a value.
            words->push_back(word);
        } else {
            std::string word;
            // A quote inside a bare word is an ordinary character, while '#' ends the word: ab#c
            // gives ab.
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) &&
                   line[i] != '#') {
                word += line[i++];
            }
            words->push_back(word);
        }
    }
    return true;
}

ModuleConfig ParseModuleConfig(const std::string& text) {
    ModuleConfig config;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        std::vector<std::string> words;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (!SplitConfigWords(line, &words)) {
            config.warnings.push_back(where + "unclosed quote");
            continue;
        }
        if (words.empty()) continue;
        const std::string& name = words[0];
        if (words.size() != 2) {
            config.warnings.push_back(where + name + " needs exactly one value");
            continue;
        }
        const std::string& value = words[1];
        // A repeated option overwrites the earlier one.
        if (SameOptionName(name, "NivoraPort")) {
            config.port = value;
        } else if (SameOptionName(name, "NivoraSettings")) {
            config.settingsPath = value;
        } else if (SameOptionName(name, "NivoraPollInterval")) {
            ApplyPollInterval(value, &config, lineNumber);
        } else if (SameOptionName(name, "NivoraLibrary")) {
            config.libraryPath = value;
        } else if (SameOptionName(name, "NivoraLog")) {
            config.logPath = value;
        } else {
            config.warnings.push_back(where + "unknown option " + name);
        }
    }
    return config;
}

ModuleConfig ReadModuleConfigFile(const std::string& path) {
    std::string text;
    std::string whyNot;
    if (!ReadRegularFile(path, &text, &whyNot)) {
        ModuleConfig config;
        config.warnings.push_back("cannot read " + path + " (" + whyNot + "); using the defaults");
        return config;
    }
    return ParseModuleConfig(text);
}

std::vector<std::string> DefaultLibraryPaths(const std::string& moduleDirectory) {
    std::vector<std::string> paths;
    if (!moduleDirectory.empty()) paths.push_back(moduleDirectory + "/" + kLibraryFileName);
    paths.push_back(kLibraryFileName);
    return paths;
}

}  // namespace nivora::speechd
