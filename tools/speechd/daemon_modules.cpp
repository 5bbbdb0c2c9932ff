// Divisions: paths and programs; the daemon's configuration; the modules it
// names (AddModule); the modules it finds by itself.
#include "daemon_modules.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "config_file.h"
#include "regular_file.h"

namespace nivora::speechd {

namespace {

namespace fs = std::filesystem;

using ConfigLines = std::vector<std::vector<std::string>>;

constexpr const char* kModulesFolder = "modules";
constexpr const char* kDaemonConfig = "speechd.conf";
constexpr const char* kProgramPrefix = "sd_";
// Loaded by the daemon, but it speaks no text: it plays a recorded warning.
constexpr const char* kDummyModule = "dummy";
constexpr const char* kGenericModule = "generic";
constexpr const char* kGenericConfigEnd = "-generic.conf";

// ---- paths and programs ----------------------------------------------------------

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A file the daemon can start: a regular file (links followed, as the
// daemon's stat(2) follows them) that may be executed.
bool IsProgram(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return a == b || fs::equivalent(a, b, error);
}

// A command the daemon's `type COMMAND` finds: a path to a program, or a
// bare name of one in a folder of PATH.
bool CommandFound(const std::string& command, const std::string& searchPath) {
    if (command.find('/') != std::string::npos) return IsProgram(command);
    std::istringstream folders(searchPath);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (IsProgram((folder.empty() ? "." : folder) + "/" + command)) return true;
    }
    return false;
}

// ---- the daemon's configuration ----------------------------------------------------

// The folder of speechd.conf: the one above the modules/ folder that holds
// this module's configuration; empty when it is elsewhere.
std::string DaemonConfigFolder(const std::string& configPath) {
    const std::string modules = FolderOf(configPath);
    return NameOf(modules) == kModulesFolder ? FolderOf(modules) : "";
}

// The words of each line of a file in the daemon's syntax; false when it
// cannot be read.
bool ReadConfigLines(const std::string& path, ConfigLines* lines) {
    std::string text;
    std::string whyNot;
    if (!ReadRegularFile(path, &text, &whyNot)) return false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> words;
        if (SplitConfigWords(line, &words) && !words.empty()) lines->push_back(words);
    }
    return true;
}

// ---- the modules it names ------------------------------------------------------------

// AddModule "NAME" "PROGRAM" ["CONFIGURATION" ["LOG"]]: a relative program
// is in the daemon's modules folder (where this one's is), a relative
// configuration in CONFDIR/modules.
std::string NamedOther(const ConfigLines& lines, const DaemonPlaces& places,
                       const std::string& configFolder) {
    for (const std::vector<std::string>& words : lines) {
        if (!SameOptionName(words[0], "AddModule") || words.size() < 3) continue;
        const std::string& name = words[1];
        const std::string& program = words[2];
        const std::string config = words.size() > 3 ? words[3] : "";
        const std::string configPath = config.empty() || config[0] == '/'
                                           ? config
                                           : configFolder + "/" + kModulesFolder + "/" + config;
        const std::string programPath =
            program[0] == '/' ? program : FolderOf(places.programPath) + "/" + program;
        const bool thisOne = config.empty() ? SameFile(programPath, places.programPath)
                                            : SameFile(configPath, places.configPath);
        if (thisOne || name == kDummyModule || !IsProgram(programPath)) continue;
        return name;
    }
    return "";
}

bool NamesModules(const ConfigLines& lines) {
    for (const std::vector<std::string>& words : lines) {
        if (SameOptionName(words[0], "AddModule")) return true;
    }
    return false;
}

// ---- the modules it finds by itself --------------------------------------------------

// A NAME-generic.conf whose commands are all there; a port dependency cannot
// be told from here.
bool GenericVariantLoads(const std::string& path, const std::string& searchPath) {
    ConfigLines lines;
    if (!ReadConfigLines(path, &lines)) return false;
    for (const std::vector<std::string>& words : lines) {
        if (SameOptionName(words[0], "GenericPortDependency")) return false;
        if (!SameOptionName(words[0], "GenericCmdDependency")) continue;
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (!words[i].empty() && !CommandFound(words[i], searchPath)) return false;
        }
    }
    return true;
}

std::string GenericVariant(const std::string& configFolder, const std::string& searchPath) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(configFolder + "/" + kModulesFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (!EndsWith(name, kGenericConfigEnd)) continue;
        if (GenericVariantLoads(entry.path().string(), searchPath)) {
            return name.substr(0, name.size() - std::string(".conf").size());
        }
    }
    return "";
}

std::string FoundOther(const DaemonPlaces& places, const std::string& configFolder) {
    const std::string ownProgram = NameOf(places.programPath);
    bool generic = false;
    for (const std::string& folder : {FolderOf(places.programPath), places.userModules}) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(kProgramPrefix, 0) != 0 || name == ownProgram ||
                !IsProgram(entry.path().string())) {
                continue;
            }
            const std::string module = name.substr(std::string(kProgramPrefix).size());
            if (module == kGenericModule) {
                generic = true;
            } else if (!module.empty() && module != kDummyModule) {
                return module;
            }
        }
    }
    return generic ? GenericVariant(configFolder, places.searchPath) : "";
}

}  // namespace

std::string AnotherModuleOfTheDaemon(const DaemonPlaces& places) {
    const std::string configFolder = DaemonConfigFolder(places.configPath);
    ConfigLines lines;
    if (configFolder.empty() || !ReadConfigLines(configFolder + "/" + kDaemonConfig, &lines)) {
        return "";
    }
    return NamesModules(lines) ? NamedOther(lines, places, configFolder)
                               : FoundOther(places, configFolder);
}

}  // namespace nivora::speechd
