// Which other module the daemon loads, read from a configuration folder and
// modules folders of the test's own, one row a set-up.
#include "daemon_modules.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>

#include "tests/support/temp_dir.h"

namespace nivora::speechd {
namespace {

using test::TempDir;

// A file of the set-up, below the test's folder: conf/ is the daemon's
// configuration folder, modules/ its modules folder (sd_nivora is there),
// user/ the user's, bin/ the one folder of PATH. In speechd.conf, @DIR@
// stands for the test's folder.
struct SetUpFile {
    // Relative to the test's folder; Write makes the folders above it, so a row need not list
    // them.
    std::string path;
    std::string text;
    // Becomes the mode 0755 or 0644. A row that leaves it out gets an executable, so configuration
    // files pass false where the mode matters, and NotAProgram passes it to put a plain file under
    // an sd_ name.
    bool program = true;
};

// An aggregate filled by position: a row of four values keeps the usual configPath, and a new
// field without a default would have to be added to each row.
struct DaemonCase {
    const char* name;
    std::optional<std::string> speechdConf;  // nothing: there is no speechd.conf
    std::vector<SetUpFile> files;
    // The name expected without its sd_ prefix, as in "espeak-ng" for modules/sd_espeak-ng; empty
    // when no other module should be found.
    std::string found;
    const char* configPath = "conf/modules/nivora.conf";
};

// GoogleTest finds this by argument-dependent lookup, so a failing row is shown by its name and
// not as a dump of the object's bytes.
void PrintTo(const DaemonCase& c, std::ostream* out) { *out << c.name; }

// GoogleTest builds a new fixture for each row, so each has a folder of its own and no row sees
// another's files.
class DaemonModulesTest : public ::testing::TestWithParam<DaemonCase> {
protected:
    void Write(const SetUpFile& file) {
        const std::string path = dir_.File(file.path);
        // Succeeds as well when the folder is already there, as it is for the second file in
        // modules/.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        test::WriteFile(path, file.text);
        // Set explicitly because a newly written file normally has no execute bit, and chmod,
        // unlike file creation, is not subject to the umask.
        chmod(path.c_str(), file.program ? 0755 : 0644);
    }

    TempDir dir_{"daemon-modules"};
};

// The files common to all rows are written first and the row's own last, so a row could replace a
// common one; the search runs only once all are in place.
TEST_P(DaemonModulesTest, FindsWhatTheDaemonWouldLoadBesidesThisModule) {
    const DaemonCase& c = GetParam();
    Write({"modules/sd_nivora", "#!/bin/sh\n"});
    Write({"conf/modules/nivora.conf", "NivoraPort \"/dev/ttyUSB0\"\n", false});
    // An empty string still writes an empty speechd.conf, which is a different case from nullopt,
    // where no file exists.
    if (c.speechdConf) {
        std::string text = *c.speechdConf;
        const auto at = text.find("@DIR@");
        // Only the first @DIR@ is replaced, 5 being its length; a row with two of them would need
        // a loop here.
        if (at != std::string::npos) text.replace(at, 5, dir_.Path());
        Write({"conf/speechd.conf", text, false});
    }
    for (const SetUpFile& file : c.files) Write(file);
    // All four places lie in the test's folder, so the modules and PATH of the machine running the
    // test do not affect the answer.
    DaemonPlaces places;
    places.configPath = dir_.File(c.configPath);
    places.programPath = dir_.File("modules/sd_nivora");
    places.userModules = dir_.File("user");
    places.searchPath = dir_.File("bin");
    EXPECT_EQ(AnotherModuleOfTheDaemon(places), c.found);
}

const SetUpFile kEspeak{"modules/sd_espeak-ng", "#!/bin/sh\n"};
const SetUpFile kDummy{"modules/sd_dummy", "#!/bin/sh\n"};
const SetUpFile kGeneric{"modules/sd_generic", "#!/bin/sh\n"};
const SetUpFile kSay{"bin/say", "#!/bin/sh\n"};
// A plain pointer, so rows wrap it in std::string before joining it to a literal with +.
const char* const kOurs = "AddModule \"nivora\" \"sd_nivora\" \"nivora.conf\"\n";

// Row names become test names, so they must be unique and hold only letters and digits. In
// NamedButItsProgramIsMissing, sd_espeak-ng is present but not named, so the answer stays empty;
// the dtk-generic row is found because bin/say exists, while the epos one has no bin/epos.
INSTANTIATE_TEST_SUITE_P(
    SetUps, DaemonModulesTest,
    ::testing::Values(
        DaemonCase{"NoSpeechdConf", std::nullopt, {kEspeak}, ""},
        DaemonCase{"ConfigurationOutsideAModulesFolder",
                   "",
                   {kEspeak, {"elsewhere/n.conf", ""}},
                   "",
                   "elsewhere/n.conf"},
        // AddModule lines: those modules and no other.
        DaemonCase{
            "NamedBesideThisOne",
            std::string(kOurs) + "AddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"\n",
            {kEspeak},
            "espeak-ng"},
        DaemonCase{"NamedWithAWholePathInAnyCase",
                   "# AddModule \"espeak-ng\" \"sd_espeak-ng\"\n"
                   "  addmodule \"other\" \"@DIR@/elsewhere/sd_other\" \"/etc/other.conf\"\n" +
                       std::string(kOurs),
                   {kEspeak, {"elsewhere/sd_other", "#!/bin/sh\n"}},
                   "other"},
        DaemonCase{"OnlyThisOneAndTheDummy",
                   std::string(kOurs) + "AddModule \"dummy\" \"sd_dummy\" \"\"\n",
                   {kDummy, kEspeak},
                   ""},
        DaemonCase{
            "NamedButItsProgramIsMissing",
            std::string(kOurs) + "AddModule \"festival\" \"sd_festival\" \"festival.conf\"\n",
            {kEspeak},
            ""},
        // No AddModule line: every sd_NAME of the modules folders.
        DaemonCase{"FoundInTheModulesFolder",
                   "# AddModule \"nivora\" \"sd_nivora\"\n",
                   {kEspeak},
                   "espeak-ng"},
        DaemonCase{"FoundInTheUsersFolder", "", {{"user/sd_voxin", "#!/bin/sh\n"}}, "voxin"},
        DaemonCase{"OnlyTheDummyAndNoGenericVariant", "", {kDummy, kGeneric}, ""},
        DaemonCase{"NotAProgram", "", {{"modules/sd_pico", "", false}}, ""},
        DaemonCase{"AGenericVariantWhoseCommandIsThere",
                   "",
                   {kDummy,
                    kGeneric,
                    kSay,
                    {"conf/modules/dtk-generic.conf", "GenericCmdDependency \"say\"\n", false}},
                   "dtk-generic"},
        DaemonCase{"AGenericVariantWhoseCommandIsMissing",
                   "",
                   {kGeneric,
                    {"conf/modules/epos-generic.conf", "GenericCmdDependency \"epos\"\n", false}},
                   ""},
        DaemonCase{"AGenericVariantThatNeedsAServer",
                   "",
                   {kGeneric,
                    kSay,
                    {"conf/modules/mary-generic.conf",
                     "GenericCmdDependency \"say\"\nGenericPortDependency 59125\n", false}},
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nivora::speechd
