// `cmake --install` of this build below a scratch root (DESTDIR): every file
// where its user looks for it, the installed programs finding the installed
// library, a user's nivora.conf kept, the manifest removing it all again;
// and the man pages, which must render cleanly and name what each tool's
// help names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "tests/install/scratch_install.h"

namespace nivora::install {
namespace {

namespace fs = std::filesystem;

std::set<std::string> FilesBelow(const std::string& root) {
    std::set<std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) files.insert(entry.path().string());
    }
    return files;
}

TEST(Install, PutsEachFileWhereItsUserLooksForItAndTheProgramsFindTheLibrary) {
    TempDir dir("install");
    const std::string root = dir.File("root");
    const ProgramRun install = InstallInto(dir, root);
    ASSERT_EQ(install.status, 0) << install.output << install.errors;

    const std::set<std::string> expected = {
        InstalledLibrary(root),
        InstalledProgram(root, "nivora-host"),
        InstalledProgram(root, "nivora-emulator"),
        InstalledModule(root),
        InstalledModuleConf(root),
        InstalledManPage(root, "nivora-host.1"),
        InstalledManPage(root, "nivora-emulator.1"),
        InstalledManPage(root, "sd_nivora.8"),
        root + NIVORA_INSTALL_DOCDIR + "/nivora.ini",
    };
    EXPECT_EQ(FilesBelow(root), expected);
    EXPECT_EQ(ReadFile(InstalledModuleConf(root)),
              ReadFile(NIVORA_SOURCE_DIR "/tools/speechd/sd_nivora.conf"));

    // The installed nivora-host loads the installed library by its bare
    // name, as it does on the machine it is installed on.
    TempDir lineDir("install");
    EmulatorProcess emulator(lineDir, {"--instant"});
    const ProgramRun probe = RunProgram(
        dir, {InstalledProgram(root, "nivora-host"), "find", "--probe", emulator.Link()});
    EXPECT_EQ(probe.status, 0) << probe.output << probe.errors;
    EXPECT_NE(probe.output.find("probe " + emulator.Link() + ": answered"), std::string::npos)
        << probe.output << probe.errors;
}

TEST(Install, KeepsTheUsersNivoraConfAndPutsTheShippedOneBesideIt) {
    TempDir dir("install");
    const std::string root = dir.File("root");
    ASSERT_EQ(InstallInto(dir, root).status, 0);
    SetNivoraPort(InstalledModuleConf(root), "/dev/serial/by-id/usb-the-users-own");
    const std::string edited = ReadFile(InstalledModuleConf(root));

    const ProgramRun again = InstallInto(dir, root);
    ASSERT_EQ(again.status, 0) << again.errors;
    EXPECT_EQ(ReadFile(InstalledModuleConf(root)), edited);
    EXPECT_EQ(ReadFile(InstalledModuleConf(root) + ".dist"),
              ReadFile(NIVORA_SOURCE_DIR "/tools/speechd/sd_nivora.conf"));
}

// The README's uninstall step removes what the manifest names; the manifest
// names each file as installed, without DESTDIR.
TEST(Install, TheInstallManifestNamesEveryFileInstalled) {
    TempDir dir("install");
    const std::string root = dir.File("root");
    ASSERT_EQ(InstallInto(dir, root).status, 0);
    ASSERT_FALSE(FilesBelow(root).empty());
    const ProgramRun remove = RunProgram(
        dir, {"bash", "-c", "sed \"s|^|$1|\" \"$0\"/install_manifest.txt | xargs -d '\\n' rm",
              NIVORA_BUILD_DIR, root});
    EXPECT_EQ(remove.status, 0) << remove.errors;
    EXPECT_EQ(FilesBelow(root), std::set<std::string>{});
}

// ---- the man pages ---------------------------------------------------------------

struct ManPage {
    const char* source;
    const char* name;
};
const ManPage kPages[] = {
    {NIVORA_SOURCE_DIR "/tools/host/nivora-host.1", "nivora-host"},
    {NIVORA_SOURCE_DIR "/tools/emulator/nivora-emulator.1", "nivora-emulator"},
    {NIVORA_SOURCE_DIR "/tools/speechd/sd_nivora.8", "sd_nivora"},
};

// The page as plain text, rendered the way man does; empty on failure.
std::string Rendered(const TempDir& dir, const ManPage& page, std::string* warnings) {
    const ProgramRun run =
        RunProgram(dir, {"groff", "-man", "-Tascii", "-ww", "-P", "-cbou", page.source});
    *warnings = run.errors;
    return run.status == 0 ? run.output : "";
}

TEST(ManPages, RenderWithoutAWarning) {
    TempDir dir("install");
    for (const ManPage& page : kPages) {
        SCOPED_TRACE(page.name);
        std::string warnings;
        EXPECT_NE(Rendered(dir, page, &warnings).find(page.name), std::string::npos);
        EXPECT_EQ(warnings, "");
    }
}

// What a tool's --help names (its options, and nivora-host's commands) its
// page names too, and sd_nivora's page every option of its configuration.
TEST(ManPages, NameEveryOptionAndCommandTheToolsShow) {
    TempDir dir("install");
    const std::regex option("--[a-z][a-z-]*");
    auto optionsIn = [&](const std::string& text) {
        std::set<std::string> found;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
             it != std::sregex_iterator(); ++it)
            found.insert(it->str());
        return found;
    };
    std::string warnings;

    const ProgramRun hostHelp = RunProgram(dir, {NIVORA_HOST_PROGRAM, "--help"});
    ASSERT_EQ(hostHelp.status, 0);
    std::set<std::string> hostWords = optionsIn(hostHelp.output);
    // "commands: open PORT | settings FILE | ..." over three lines.
    const std::string& help = hostHelp.output;
    const std::size_t start = help.find("commands:");
    const std::size_t end = help.find("TEXT escapes");
    ASSERT_NE(start, std::string::npos);
    const std::regex command("(?:commands:|\\|)\\s+([a-z][a-z-]*)");
    const std::string commands = help.substr(start, end - start);
    for (auto it = std::sregex_iterator(commands.begin(), commands.end(), command);
         it != std::sregex_iterator(); ++it)
        hostWords.insert((*it)[1].str());
    hostWords.insert("find");
    ASSERT_GT(hostWords.size(), 15u);
    const std::string hostPage = Rendered(dir, kPages[0], &warnings);
    for (const std::string& word : hostWords)
        EXPECT_NE(hostPage.find(word), std::string::npos) << "nivora-host.1 lacks " << word;

    const ProgramRun emulatorHelp = RunProgram(dir, {test::EmulatorProgram(), "--help"});
    ASSERT_EQ(emulatorHelp.status, 0);
    const std::set<std::string> emulatorOptions = optionsIn(emulatorHelp.output);
    ASSERT_GT(emulatorOptions.size(), 5u);
    const std::string emulatorPage = Rendered(dir, kPages[1], &warnings);
    for (const std::string& word : emulatorOptions)
        EXPECT_NE(emulatorPage.find(word), std::string::npos) << "nivora-emulator.1 lacks " << word;

    const std::string conf = ReadFile(NIVORA_SOURCE_DIR "/tools/speechd/sd_nivora.conf");
    const std::regex confOption("^#?(Nivora[A-Za-z]+) ");
    std::set<std::string> confOptions;
    for (const std::string& line : Lines(conf)) {
        std::smatch match;
        if (std::regex_search(line, match, confOption)) confOptions.insert(match[1].str());
    }
    ASSERT_EQ(confOptions.size(), 5u);
    const std::string modulePage = Rendered(dir, kPages[2], &warnings);
    for (const std::string& word : confOptions)
        EXPECT_NE(modulePage.find(word), std::string::npos) << "sd_nivora.8 lacks " << word;
}

}  // namespace
}  // namespace nivora::install
