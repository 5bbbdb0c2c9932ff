// The diagnostic log of a real library in a host session against the
// emulator: the wire it shows is the wire the emulator received, packet for
// packet, and with or without it the host hears the same and the device
// receives the same. Over the native library and the DLL under Wine alike.
#include <sstream>

#include "host_session_test.h"

namespace nivora::e2e {

namespace {

// The texts of a log's lines, the time stamps left out (the header too).
std::vector<std::string> LogTexts(const std::string& path) {
    std::vector<std::string> texts;
    for (const std::string& line : SplitLines(ReadFile(path))) {
        const std::size_t unit = line.find(" ms  ");
        if (unit != std::string::npos) texts.push_back(line.substr(unit + 5));
    }
    return texts;
}

// What follows `prefix` in each of `lines` that starts with it.
std::vector<std::string> After(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> rest;
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) rest.push_back(line.substr(prefix.size()));
    }
    return rest;
}

bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& start) {
    return !After(lines, start).empty();
}

}  // namespace

// NIVORA_LOG switches the log on from the library's load: the file shows
// the load and a failed Open as well as the session.
TEST_P(HostSession, NivoraLogShowsTheSessionFromLoad) {
    const std::string log = dir_.File("from load.log");
    Emulator emulator(dir_, {"--instant"});
    const std::string port = backend_->AttachLine(emulator.Link());
    const HostRun run = backend_->RunHost(
        {"open", ":" + port, "open", port, "speak", "hello{flush}", "stop", "close"}, {},
        {{"NIVORA_LOG", backend_->HostPath(log)}});
    emulator.StopAndReadTrace();
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"open 122", "open 0", "speak 0", "stop 0", "close 0"}))
        << run.errors;

    const std::vector<std::string> texts = LogTexts(log);
    ASSERT_FALSE(texts.empty()) << ReadFile(log);
    EXPECT_EQ(texts.front().rfind("load ", 0), 0u) << texts.front();
    EXPECT_NE(texts.front().find("nivora"), std::string::npos) << "names the library";
    const std::vector<std::string> expected = {
        "log on: " + backend_->HostPath(log) + " (from NIVORA_LOG), wire off",
        "Open \":" + port + "\"",
        "port \"\" cannot be opened",
        "Open answers 122: the port cannot be opened",
        "Open \"" + port + "\"",
        "port \"" + port + "\" opened",
    };
    ASSERT_GE(texts.size(), 1 + expected.size());
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 1, texts.begin() + 1 + expected.size()),
              expected);
    for (const char* event :
         {"line set to ", "modem lines: ", "Open answers 0", "StopSpeech", "Close", "unload"}) {
        EXPECT_TRUE(HasLineStartingWith(texts, event)) << "no line starts with " << event;
    }
    EXPECT_FALSE(HasLineStartingWith(texts, "wrote ")) << "the wire is off";
}

}  // namespace nivora::e2e
