// The diagnostic log of a real library in a host session against the
// emulator: the wire it shows is the wire the emulator received, packet for
// packet, and with or without it the host hears the same and the device
// receives the same. Over the native library and the DLL under Wine alike.
#include <chrono>
#include <sstream>
#include <thread>

#include "host_session_test.h"

namespace nivora::e2e {

namespace {

// The log's texts once the library has been unloaded: under Wine the host
// can be seen to end a moment before its unload has written the last line.
std::vector<std::string> LogTextsAfterUnload(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> texts = LogTexts(path);
    while ((texts.empty() || texts.back() != "unload") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        texts = LogTexts(path);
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

// One emulator hears two sessions, the first with a settings file that has
// no [Diagnostics] section, the second with one that logs the wire: the
// emulator receives the same bytes both times, the host hears the same
// answers, and what the log shows written is what the emulator received.
TEST_P(HostSession, TheLogsWireMatchesTheEmulatorsTracePacketForPacketAndChangesNothing) {
    const std::string log = dir_.File("session.log");
    const std::string plain = dir_.File("plain.ini"), logging = dir_.File("logging.ini");
    WriteFile(plain, "[General]\nMaxIndexDiff=10\n");
    WriteFile(logging, "[General]\nMaxIndexDiff=10\n\n[Diagnostics]\nLogFile=" +
                           backend_->HostPath(log) + "\nLogWire=1\n");
    Emulator emulator(dir_, {"--instant"});
    const std::string port = backend_->AttachLine(emulator.Link());
    auto session = [&](const std::string& settings) {
        return backend_->RunHost(
            {"open", port, "settings", backend_->HostPath(settings), "speak",
             "{voice VADER}{speed 3}Hello {index 1}world, {index 2}and \"quotes\".{flush}",
             "poll-until", "2", "10000", "stop", "speak",
             "{pitch 60}After the stop{index 3}{flush}", "poll-until", "3", "10000", "close"});
    };
    const HostRun withoutLog = session(plain);
    const HostRun withLog = session(logging);
    const auto trace = emulator.StopAndReadTrace();

    const std::vector<std::string> answers = {"open 0", "settings 0", "speak 0", "mark 1", "mark 2",
                                              "stop 0", "speak 0",    "mark 3",  "close 0"};
    EXPECT_EQ(withoutLog.lines, answers) << withoutLog.errors;
    EXPECT_EQ(withLog.lines, answers) << withLog.errors;

    // Each session's bytes begin with the reset sequence of its Open.
    const std::vector<std::string> received = After(EventsOf(trace, {"received"}), "received ");
    const std::vector<std::string> resetSequence = {"<reset> <end>", "<6B> <end>"};
    ASSERT_GE(received.size(), 4u);
    ASSERT_EQ(std::vector<std::string>(received.begin(), received.begin() + 2), resetSequence);
    const auto second = std::search(received.begin() + 1, received.end(), resetSequence.begin(),
                                    resetSequence.end());
    ASSERT_NE(second, received.end()) << "the second session never opened";
    const std::vector<std::string> first(received.begin(), second), then(second, received.end());
    EXPECT_EQ(then, first) << "the log changed what the device received";

    // The log was switched on by ReadSettings, after the reset sequence went
    // out; from there on it shows every packet the emulator received.
    const std::vector<std::string> texts = LogTexts(log);
    const std::vector<std::string> wrote = After(texts, "wrote ");
    EXPECT_EQ(wrote, std::vector<std::string>(then.begin() + 2, then.end()));
    EXPECT_TRUE(HasLineStartingWith(texts, "Open \"" + port + "\""));
    EXPECT_TRUE(HasLineStartingWith(texts, "Open answers 0")) << "the ring replayed";
    EXPECT_TRUE(HasLineStartingWith(texts, "StopSpeech"));
    // Marks: the log shows each the driver read, as the emulator sent them
    // (once in each session).
    const std::vector<std::string> read = After(texts, "read ");
    EXPECT_EQ(read, (std::vector<std::string>{"mark 1", "mark 2", "mark 3"}));
    std::vector<std::string> sentTwice;
    for (int session = 0; session < 2; ++session) {
        for (const std::string& mark : read) sentTwice.push_back(mark + " sent");
    }
    EXPECT_EQ(EventsOf(trace, {"mark"}), sentTwice);
}

// NIVORA_LOG switches the log on from the library's load: the file shows
// the load and a failed Open as well as the session.
TEST_P(HostSession, NivoraLogShowsTheSessionFromLoad) {
    const std::string log = dir_.File("from load.log");
    Emulator emulator(dir_, {"--instant"});
    const std::string port = backend_->AttachLine(emulator.Link());
    const std::string noPort = backend_->NoPortNear(port);
    const HostRun run = backend_->RunHost(
        {"open", noPort, "open", port, "speak", "hello{flush}", "stop", "close"}, {},
        {{"NIVORA_LOG", backend_->HostPath(log)}});
    emulator.StopAndReadTrace();
    ASSERT_EQ(run.lines.size(), 6u) << run.errors;
    EXPECT_EQ(run.lines[1].rfind("cannot open " + noPort + ": no such device", 0), 0u);
    EXPECT_EQ(run.lines[0], "open 122");
    EXPECT_EQ(std::vector<std::string>(run.lines.begin() + 2, run.lines.end()),
              (std::vector<std::string>{"open 0", "speak 0", "stop 0", "close 0"}))
        << run.errors;

    const std::vector<std::string> texts = LogTextsAfterUnload(log);
    ASSERT_FALSE(texts.empty()) << ReadFile(log);
    EXPECT_EQ(texts.front().rfind("load ", 0), 0u) << texts.front();
    EXPECT_NE(texts.front().find("nivora"), std::string::npos) << "names the library";
    const std::vector<std::string> expected = {
        "log on: " + backend_->HostPath(log) + " (from NIVORA_LOG), wire off",
        "Open \"" + noPort + "\"",
        "port cannot be opened: no such device",
        "Open answers 122: the port cannot be opened",
        "Open \"" + port + "\"",
        "port \"" + port + "\" opened",
    };
    ASSERT_GE(texts.size(), 1 + expected.size());
    std::vector<std::string> seen(texts.begin() + 1, texts.begin() + 1 + expected.size());
    // Which name the platform took from the text, and the system's words
    // after the reason, are the platform's.
    const std::size_t named = seen[2].find("\" cannot be opened: no such device");
    if (seen[2].rfind("port \"", 0) == 0 && named != std::string::npos) {
        seen[2] = "port cannot be opened: no such device";
    }
    EXPECT_EQ(seen, expected);
    for (const char* event :
         {"line set to ", "modem lines: ", "Open answers 0", "StopSpeech", "Close", "unload"}) {
        EXPECT_TRUE(HasLineStartingWith(texts, event)) << "no line starts with " << event;
    }
    EXPECT_FALSE(HasLineStartingWith(texts, "wrote ")) << "the wire is off";
}

}  // namespace nivora::e2e
