// The Debian package that ./run deb builds (Linux alone, no Wine, no MinGW),
// installed with dpkg into a scratch root that has a dpkg database of its
// own, the real speech-dispatcher started from that root with a private
// configuration, speaking through the unpacked sd_nivora and library to the
// emulated synthesizer; then removed and purged with dpkg.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/install/scratch_install.h"

namespace nivora::install {
namespace {

namespace fs = std::filesystem;

constexpr Milliseconds kPackageBuild{900000};
constexpr Milliseconds kSpeech{30000};

// An empty dpkg database below `root`: dpkg --root then installs there and
// nowhere else.
void MakeDpkgDatabase(const std::string& root) {
    for (const char* folder : {"info", "updates", "triggers"})
        fs::create_directories(root + "/var/lib/dpkg/" + folder);
    WriteFile(root + "/var/lib/dpkg/status", "");
    WriteFile(root + "/var/lib/dpkg/available", "");
}

ProgramRun Dpkg(const TempDir& dir, const std::string& root,
                const std::vector<std::string>& action) {
    // The scratch root holds none of the libraries the package depends on.
    std::vector<std::string> argv = {"dpkg", "--root=" + root, "--force-depends",
                                     "--log=" + dir.File("dpkg.log")};
    argv.insert(argv.end(), action.begin(), action.end());
    return RunProgram(dir, argv);
}

TEST(DebianPackage, InstallsIntoAScratchRootSpeaksThroughTheDaemonThereAndIsRemovedWithDpkg) {
    TempDir dir("package");
    const ProgramRun build =
        RunProgram(dir, {NIVORA_SOURCE_DIR "/tools/dist/deb.sh", "--out", dir.Path()},
                   {{"NIVORA_DEB_BUILD_DIR", dir.File("build")}}, kPackageBuild);
    ASSERT_EQ(build.status, 0) << build.output << build.errors;
    std::string deb;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    }
    ASSERT_EQ(fs::path(deb).filename().string().rfind(
                  std::string("nivora_") + NIVORA_PROJECT_VERSION + "_", 0),
              0u)
        << deb;

    const std::string root = dir.File("root");
    MakeDpkgDatabase(root);
    const ProgramRun install = Dpkg(dir, root, {"--install", deb});
    ASSERT_EQ(install.status, 0) << install.output << install.errors;
    const std::vector<std::string> listed =
        Lines(Dpkg(dir, root, {"--listfiles", "nivora"}).output);
    for (const char* file :
         {"/usr/lib/speech-dispatcher-modules/sd_nivora",
          "/etc/speech-dispatcher/modules/nivora.conf", "/usr/bin/nivora-host",
          "/usr/bin/nivora-emulator", "/usr/share/man/man8/sd_nivora.8.gz",
          "/usr/share/man/man1/nivora-host.1.gz", "/usr/share/man/man1/nivora-emulator.1.gz",
          "/usr/share/doc/nivora/nivora.ini"}) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), file), listed.end()) << file;
        EXPECT_TRUE(fs::exists(root + file)) << file;
    }
    const auto library = std::find_if(listed.begin(), listed.end(), [](const std::string& file) {
        return file.size() > 13 && file.compare(file.size() - 13, 13, "/libnivora.so") == 0;
    });
    ASSERT_NE(library, listed.end());

    {
        // The daemon on the unpacked module folder, with a configuration of
        // the test's own: the package's nivora.conf, its port set.
        EmulatorProcess emulator(dir, {"--instant"});
        const std::string config = dir.File("config");
        fs::create_directories(config + "/modules");
        WriteFile(config + "/speechd.conf", "DefaultModule nivora\n");
        fs::copy_file(root + "/etc/speech-dispatcher/modules/nivora.conf",
                      config + "/modules/nivora.conf");
        SetNivoraPort(config + "/modules/nivora.conf", emulator.Link());
        ScratchDaemon daemon(dir, config, root + "/usr/lib/speech-dispatcher-modules");
        const ProgramRun say = SpdSay(dir, daemon, {"-w", "Hello from the package."});
        EXPECT_EQ(say.status, 0) << say.output << say.errors;
        EXPECT_TRUE(emulator.WaitForLine("packet \"from the package.\"", kSpeech)) << daemon.Log();
    }

    const ProgramRun remove = Dpkg(dir, root, {"--remove", "nivora"});
    EXPECT_EQ(remove.status, 0) << remove.errors;
    EXPECT_FALSE(fs::exists(root + "/usr/lib/speech-dispatcher-modules/sd_nivora"));
    EXPECT_FALSE(fs::exists(root + *library));
    EXPECT_TRUE(fs::exists(root + "/etc/speech-dispatcher/modules/nivora.conf"))
        << "removing keeps the user's configuration";
    const ProgramRun purge = Dpkg(dir, root, {"--purge", "nivora"});
    EXPECT_EQ(purge.status, 0) << purge.errors;
    EXPECT_FALSE(fs::exists(root + "/etc/speech-dispatcher/modules/nivora.conf"));
}

}  // namespace
}  // namespace nivora::install
