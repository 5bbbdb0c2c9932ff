// What nivora-host tells a new user about ports, over the native library:
// why a port would not open, which serial ports the machine has (a machine
// of the test's own: /dev and /sys built in a scratch root, its ports
// pseudo-terminals) and, probed, which of them the synthesizer answers on.
// No real port of this machine is opened.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "e2e_session.h"
#include "tests/pty/pty_pair.h"

namespace nivora::e2e {

namespace {

namespace fs = std::filesystem;

// The line a failed open prints: the reason, then the system's own words
// and its code. Those words are the C library's, so only the code is
// compared.
void ExpectReason(const std::vector<std::string>& lines, const std::string& port,
                  const std::string& reason, int code) {
    const std::string start = "cannot open " + port + ": " + reason + " (";
    const std::string end = ", code " + std::to_string(code) + ")";
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "open 122");
    EXPECT_EQ(lines[1].rfind(start, 0), 0u) << lines[1];
    EXPECT_TRUE(lines[1].size() > start.size() + end.size() &&
                lines[1].compare(lines[1].size() - end.size(), end.size(), end) == 0)
        << lines[1];
}

// A port another program holds: flock, as the driver and most serial
// programs take it.
class HeldPort {
public:
    explicit HeldPort(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {
        if (fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "cannot hold " << path;
    }
    ~HeldPort() { close(fd_); }

private:
    int fd_;
};

}  // namespace

TEST(NativeHost, SaysWhyAPortWouldNotOpen) {
    TempDir dir("e2e");
    auto backend = MakeNativeBackend(dir);
    const std::string folder = dir.File("a folder");
    fs::create_directory(folder);
    pty::PtyPair held;
    HeldPort holder(held.SlavePath());
    const struct {
        const char* name;
        std::string port;
        const char* reason;
        int code;
    } cases[] = {
        {"a name nothing answers to", dir.File("ttyUSB0"), "no such device", ENOENT},
        {"the null device", "/dev/null", "not a serial port", ENOTTY},
        {"a folder", folder, "not a serial port", EISDIR},
        {"a port another program holds", held.SlavePath(), "in use by another program",
         EWOULDBLOCK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun run = backend->RunHost({"open", c.port});
        ExpectReason(run.lines, c.port, c.reason, c.code);
        EXPECT_EQ(run.status, 0) << run.errors;
    }
}

// A user outside the group that owns the port. Run as another user where the
// test runs as root (root opens anything); otherwise on a port of the test's
// own that its owner may not open. The other user gets copies of the host
// and the library in a folder it may read: a build tree below a private
// temporary folder is out of its reach.
TEST(NativeHost, TellsAUserWhoMayNotOpenThePortWhichGroupToJoin) {
    TempDir dir("e2e");
    pty::PtyPair line;
    const std::string port = line.SlavePath();
    std::string owner;
    SpawnOptions spawn;
    std::string host = NIVORA_HOST_NATIVE;
    std::string library = NIVORA_LIBRARY_NATIVE;
    if (geteuid() == 0) {
        const group* dialout = getgrnam("dialout");
        ASSERT_NE(dialout, nullptr) << "no group dialout on this machine";
        ASSERT_EQ(chown(port.c_str(), 0, dialout->gr_gid), 0);
        ASSERT_EQ(chmod(port.c_str(), 0660), 0);
        owner = dialout->gr_name;
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
        host = dir.File("nivora-host");
        library = dir.File("libnivora.so");
        fs::copy_file(NIVORA_HOST_NATIVE, host);
        fs::copy_file(NIVORA_LIBRARY_NATIVE, library);
        spawn.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    } else {
        ASSERT_EQ(chmod(port.c_str(), 0), 0);
        struct stat status {};
        ASSERT_EQ(stat(port.c_str(), &status), 0);
        owner = getgrgid(status.st_gid)->gr_name;
    }
    spawn.argv.insert(spawn.argv.end(), {host, library, "open", port});
    spawn.stdoutPath = dir.File("host.out");
    spawn.stderrPath = dir.File("host.err");
    ASSERT_EQ(test::RunToEnd(spawn, Milliseconds(60000)), 0) << ReadFile(spawn.stderrPath);
    ExpectReason(SplitLines(ReadFile(spawn.stdoutPath)), port,
                 "permission denied: add yourself to the group " + owner +
                     ", which owns the port, then log out and in again",
                 EACCES);
}

TEST(NativeHost, WarnsOfASettingsFileThatIsNotThere) {
    TempDir dir("e2e");
    auto backend = MakeNativeBackend(dir);
    const std::string missing = dir.File("my.ini");
    const HostRun run = backend->RunHost({"settings", missing});
    EXPECT_EQ(run.lines, (std::vector<std::string>{"settings 0"}));
    EXPECT_NE(run.errors.find("warning: no settings file " + missing), std::string::npos)
        << run.errors;
}

TEST(NativeHost, HelpNamesEveryCommand) {
    TempDir dir("e2e");
    const HostRun run = MakeNativeBackend(dir)->RunPlain({"--help"});
    EXPECT_EQ(run.status, 0);
    std::string text;
    for (const std::string& line : run.lines) text += line + "\n";
    for (const char* command : {"open PORT", "settings FILE", "voices", "get", "speak TEXT",
                                "poll N", "poll-until", "stop", "close", "sleep MS", "notify",
                                "wait-for FILE", "find [--probe]", "--timing", "--callback"}) {
        EXPECT_NE(text.find(command), std::string::npos) << "no " << command << " in\n" << text;
    }
}

// The demo on a real port that is not there stops before it sends the
// sample, with the reason, instead of waiting for marks that never come.
TEST(NativeHost, DemoOnAPortThatWillNotOpenStopsAtOnceWithTheReason) {
    TempDir dir("e2e");
    const std::string port = dir.File("ttyUSB0");
    SpawnOptions demo;
    demo.argv = {NIVORA_DEMO_SCRIPT, "--port", port};
    demo.stdoutPath = dir.File("demo.out");
    demo.stderrPath = dir.File("demo.err");
    EXPECT_EQ(RunToEnd(demo, Milliseconds(60000)), 1);
    const std::string errors = ReadFile(demo.stderrPath);
    EXPECT_NE(errors.find("cannot open " + port + ": no such device"), std::string::npos)
        << errors;
    EXPECT_EQ(ReadFile(demo.stdoutPath).find("speaking"), std::string::npos)
        << "the sample was started";
}

// ---- find -----------------------------------------------------------------------

// A machine of the test's own under a scratch root: /dev with a udev stable
// name, USB and built-in ttys that are pseudo-terminals, and the sysfs
// entries the kernel would have made for them.
class FakeMachine {
public:
    explicit FakeMachine(const TempDir& dir) : root_(dir.File("root")) {
        fs::create_directories(root_ + "/dev/serial/by-id");
    }
    const std::string& Root() const { return root_; }
    std::string Dev(const std::string& name) const { return root_ + "/dev/" + name; }

    // /dev/NAME standing for the line at `line`.
    void AddTty(const std::string& name, const std::string& line) {
        fs::create_symlink(line, Dev(name));
        fs::create_directories(ClassTty(name));
    }
    // A USB adapter: its maker, product and numbers in the device's folder,
    // its stable name under /dev/serial/by-id.
    void MakeUsb(const std::string& name, const std::string& maker, const std::string& product,
                 const std::string& stableName) {
        const std::string device = "/sys/devices/pci0000:00/usb1/1-2";
        const std::string interface = device + "/1-2:1.0/" + name;
        fs::create_directories(root_ + interface);
        WriteFile(root_ + device + "/idVendor", "0403\n");
        WriteFile(root_ + device + "/idProduct", "6001\n");
        WriteFile(root_ + device + "/manufacturer", maker + "\n");
        WriteFile(root_ + device + "/product", product + "\n");
        fs::create_symlink("../../../.." + interface, ClassTty(name) + "/device");
        fs::create_symlink("../../" + name, root_ + "/dev/serial/by-id/" + stableName);
    }
    // A built-in port: the kernel's number for its UART kind, 0 for none.
    void SetUartType(const std::string& name, int type) {
        WriteFile(ClassTty(name) + "/type", std::to_string(type) + "\n");
    }

private:
    std::string ClassTty(const std::string& name) const { return root_ + "/sys/class/tty/" + name; }
    std::string root_;
};

class FindPorts : public ::testing::Test {
protected:
    FindPorts() : backend_(MakeNativeBackend(dir_)), machine_(dir_) {
        machine_.AddTty("ttyUSB0", emulator_.SlavePath());
        machine_.MakeUsb("ttyUSB0", "Nivora", "Tone USB", kStableName);
        machine_.AddTty("ttyACM0", held_.SlavePath());
        machine_.AddTty("ttyS0", silent_.SlavePath());
        machine_.SetUartType("ttyS0", 4);
        machine_.AddTty("ttyS1", silent_.SlavePath());
        machine_.SetUartType("ttyS1", 0);
    }

    HostRun Find(const std::vector<std::string>& arguments) {
        std::vector<std::string> whole = {"--root", machine_.Root()};
        whole.insert(whole.end(), arguments.begin(), arguments.end());
        return backend_->RunFind(whole);
    }
    std::string StableName() const { return machine_.Dev("serial/by-id/") + kStableName; }

    static constexpr const char* kStableName = "usb-Nivora_Tone_USB_A1B2-if00-port0";
    TempDir dir_{"e2e"};
    std::unique_ptr<Backend> backend_;
    Emulator emulator_{dir_, {"--instant"}};
    pty::PtyPair held_;
    pty::PtyPair silent_;  // nothing at its far end reads or answers
    FakeMachine machine_;
};

TEST_F(FindPorts, ListsTheSerialPortsWithWhatIsKnownOfThemAndOpensNone) {
    HeldPort holder(held_.SlavePath());
    const HostRun run = Find({});
    const auto trace = emulator_.StopAndReadTrace();

    // The stable name stands for ttyUSB0; ttyS1 has no UART behind it.
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{
                  "port " + StableName() + " (ttyUSB0): Nivora Tone USB, USB 0403:6001",
                  "port " + machine_.Dev("ttyACM0"),
                  "port " + machine_.Dev("ttyS0") + ": built-in serial port",
                  "3 serial ports. To find the one the synthesizer is on: nivora-host find "
                  "--probe (it writes to each port it tries)"}))
        << run.errors;
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(EventsOf(trace, {"received"}).empty()) << "listing wrote to a port";
}

TEST_F(FindPorts, ProbingSaysWhichPortTheSynthesizerAnswersOnAndWhyTheOthersDoNot) {
    HeldPort holder(held_.SlavePath());
    const HostRun run = Find({"--probe"});
    const auto trace = emulator_.StopAndReadTrace();

    EXPECT_EQ(
        run.lines,
        (std::vector<std::string>{
            "probing: each port is opened, sent the synthesizer's reset and an index mark, "
            "and closed",
            "port " + StableName() + " (ttyUSB0): Nivora Tone USB, USB 0403:6001",
            "probe " + StableName() + ": answered", "port " + machine_.Dev("ttyACM0"),
            "probe " + machine_.Dev("ttyACM0") +
                ": cannot open: in use by another program (Resource temporarily "
                "unavailable, code 11)",
            "port " + machine_.Dev("ttyS0") + ": built-in serial port",
            "probe " + machine_.Dev("ttyS0") + ": no answer within 2000 ms",
            "the synthesizer answered on " + StableName(),
            "for speech-dispatcher, set in nivora.conf: NivoraPort \"" + StableName() + "\""}))
        << run.errors;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(EventsOf(trace, {"reset", "index", "mark"}),
              (std::vector<std::string>{"reset", "index 42", "mark 42 sent"}));
}

TEST_F(FindPorts, ProbesOnlyThePortsNamedAndFailsWhenNoneAnswers) {
    const HostRun run = Find({"--probe", machine_.Dev("ttyS0"), machine_.Dev("ttyS9")});
    const auto trace = emulator_.StopAndReadTrace();

    EXPECT_EQ(run.lines,
              (std::vector<std::string>{
                  "probing: each port is opened, sent the synthesizer's reset and an index mark, "
                  "and closed",
                  "port " + machine_.Dev("ttyS0") + ": built-in serial port",
                  "probe " + machine_.Dev("ttyS0") + ": no answer within 2000 ms",
                  "port " + machine_.Dev("ttyS9"),
                  "probe " + machine_.Dev("ttyS9") +
                      ": cannot open: no such device (No such file or directory, code 2)",
                  "no port answered: check that the synthesizer is switched on and connected"}))
        << run.errors;
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(EventsOf(trace, {"received"}).empty()) << "a port not named was probed";
}

}  // namespace nivora::e2e
