// sd_nivora as the daemon runs it, driven line by line on its stdin (the
// sanitizer build's module under the sanitizer build), the emulator as the
// device: a second INIT while the first Open is stuck, lines and messages
// beyond their bound, long messages and a STOP behind them, QUIT while a
// message ends.
#include <gtest/gtest.h>

#include <fstream>

#include "protocol.h"
#include "tests/speechd/speechd_support.h"

namespace nivora::speechd::testing {
namespace {

using namespace std::chrono_literals;
using test::Clock;
using test::TimeLeft;

// Bounds for what happens at once when all is well; generous for a busy
// machine and the sanitizers.
constexpr Milliseconds kAnswer{30000};
// The module's own patience with an Open that does not return, and more.
constexpr Milliseconds kInitGivesUp{60000};
constexpr Milliseconds kWrite{120000};

class Module {
public:
    // Starts sd_nivora with a configuration for `port` and `library`.
    Module(const TempDir& dir, const std::string& port, const std::string& library) : dir_(dir) {
        test::WriteFile(dir.File("module.conf"), "NivoraPort \"" + port + "\"\nNivoraLibrary \"" +
                                                     library + "\"\nNivoraLog \"" +
                                                     dir.File("module.log") + "\"\n");
        test::SpawnOptions options;
        options.argv = {NIVORA_SPEECHD_MODULE, dir.File("module.conf")};
        options.stderrPath = dir.File("module.err");
        options.stdinPipe = true;
        process_ = std::make_unique<ChildProcess>(options);
    }

    bool Send(const std::string& text) { return process_->WriteInput(text, kWrite); }

    // The module's lines up to and including the first that begins with
    // `prefix`; empty when none came within `timeout`.
    std::vector<std::string> ReadUntil(const std::string& prefix, Milliseconds timeout = kAnswer) {
        const auto deadline = Clock::now() + timeout;
        std::vector<std::string> lines;
        while (auto line = process_->ReadLine(TimeLeft(deadline))) {
            lines.push_back(*line);
            if (line->rfind(prefix, 0) == 0) return lines;
        }
        return {};
    }

    // Every line until the module's output ends.
    std::vector<std::string> ReadToEnd() {
        std::vector<std::string> lines;
        while (auto line = process_->ReadLine(kAnswer)) lines.push_back(*line);
        return lines;
    }

    // The most memory the module has held, from its own account.
    std::size_t PeakMemoryBytes() const {
        std::ifstream status("/proc/" + std::to_string(process_->Pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
        }
        return 0;
    }

    std::optional<int> WaitExit() { return process_->WaitExit(kAnswer); }
    std::string Errors() const { return test::ReadFile(dir_.File("module.err")); }

private:
    const TempDir& dir_;
    std::unique_ptr<ChildProcess> process_;
};

// What the module reports about itself on stderr must show no fault found by
// the sanitizers.
void ExpectNoSanitizerReport(const std::string& errors) {
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
}

class ModuleStdinTest : public ::testing::Test {
protected:
    std::string Port() const { return dir_.File("port"); }

    // A module over the emulated device, initialised.
    std::unique_ptr<Module> StartModule() {
        auto module = std::make_unique<Module>(dir_, Port(), NIVORA_LIBRARY);
        EXPECT_TRUE(module->Send("INIT\n"));
        EXPECT_FALSE(module->ReadUntil("299 OK").empty());
        return module;
    }

    // SPEAK with `text` as its lines, and the module's answer to the end of it.
    static std::string Speak(Module& module, const std::string& text) {
        if (!module.Send("SPEAK\n") || module.ReadUntil("202").empty()) return "no 202";
        if (!module.Send(text + "\n.\n")) return "not taken in";
        const std::vector<std::string> answer = module.ReadUntil("20", kWrite);
        return answer.empty() ? "no answer" : answer.back();
    }

    TempDir dir_{"speechd-stdin"};
};

TEST_F(ModuleStdinTest, ASecondInitWhileTheFirstOpenIsStuckIsRefusedAndNothingCrashes) {
    Module module(dir_, Port(), NIVORA_STUCK_DRIVER);
    ASSERT_TRUE(module.Send("INIT\n"));
    const std::vector<std::string> first = module.ReadUntil("399 ", kInitGivesUp);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], "399-the device on " + Port() + " does not answer");
    // The stuck Open still holds the library and what it reads: nothing of it
    // is loaded again or handed to the module later.
    ASSERT_TRUE(module.Send("INIT\nLIST VOICES\nSPEAK\nx\n.\nQUIT\n"));
    EXPECT_EQ(module.ReadToEnd(),
              (std::vector<std::string>{"300 ERR UNKNOWN COMMAND", "304 CANT LIST VOICES",
                                        "202 OK RECEIVING MESSAGE", "301 ERROR CANT SPEAK",
                                        "210 OK QUIT"}));
    EXPECT_EQ(module.WaitExit(), 0);
    ExpectNoSanitizerReport(module.Errors());
}

TEST_F(ModuleStdinTest, LinesAndMessagesBeyondTheBoundAreRefusedInBoundedMemory) {
    EmulatedDevice device(dir_, Port());
    auto module = StartModule();
    // Sixteen times the bound without a line end, then the end of the message.
    const std::string chunk(std::size_t{1} << 20, 'w');
    const std::size_t sent = 16 * kMaxMessageBytes;
    ASSERT_TRUE(module->Send("SPEAK\n"));
    ASSERT_FALSE(module->ReadUntil("202").empty());
    for (std::size_t done = 0; done < sent; done += chunk.size()) ASSERT_TRUE(module->Send(chunk));
    ASSERT_TRUE(module->Send("\n.\n"));
    EXPECT_EQ(module->ReadUntil("301 "),
              (std::vector<std::string>{"301-message longer than 16 MB", "301 ERROR CANT SPEAK"}));
    // So is one command line as long.
    for (std::size_t done = 0; done < sent; done += chunk.size()) ASSERT_TRUE(module->Send(chunk));
    ASSERT_TRUE(module->Send("\n"));
    EXPECT_EQ(module->ReadUntil("300 "), std::vector<std::string>{"300 ERR UNKNOWN COMMAND"});
    EXPECT_LT(module->PeakMemoryBytes(), sent / 2);

    EXPECT_EQ(Speak(*module, "After the refusal."), "200 OK SPEAKING");
    EXPECT_TRUE(device.WaitForSpoken("After the refusal.", kAnswer)) << device.SpokenText();
    device.Stop();
    EXPECT_EQ(device.SpokenText(), "After the refusal.");
    ExpectNoSanitizerReport(module->Errors());
}

struct LongMessage {
    const char* name;
    std::string text;
    std::string firstWords;  // what the device says first
};

void PrintTo(const LongMessage& message, std::ostream* out) { *out << message.name; }

// Ten megabytes of words, as lines and as one line, and floods of '<': each
// is taken at once, begins to be spoken, and a STOP behind it is answered.
std::vector<LongMessage> LongMessages() {
    std::string lines;
    std::string line;
    for (int i = 0; lines.size() < (std::size_t{10} << 20); ++i) {
        lines += "Line " + std::to_string(i) + " of many words to say.\n";
        line += "Sentence " + std::to_string(i) + " of many words to say. ";
    }
    lines.pop_back();
    return {{"WordsInLines", lines, "Line 0 of many words to say."},
            {"WordsInOneLine", line, "Sentence 0 of many words to say."},
            {"AngleBrackets", "Hello " + std::string(200 << 10, '<'), "Hello <<<"},
            // Each '<' would be searched to the end for a '>' outside quotes.
            {"AngleBracketsBeforeAQuotedEnd", "Hello " + std::string(200 << 10, '<') + "\">",
             "Hello <<<"}};
}

class LongMessageTest : public ModuleStdinTest,
                        public ::testing::WithParamInterface<LongMessage> {};

TEST_P(LongMessageTest, IsTakenAtOnceAndAStopBehindItSilencesTheDevice) {
    EmulatedDevice device(dir_, Port());
    auto module = StartModule();
    ASSERT_TRUE(module->Send("SPEAK\n"));
    ASSERT_FALSE(module->ReadUntil("202").empty());
    ASSERT_TRUE(module->Send(GetParam().text + "\n.\n"));
    EXPECT_EQ(module->ReadUntil("701", kWrite),
              (std::vector<std::string>{"200 OK SPEAKING", "701 BEGIN"}));
    ASSERT_TRUE(device.WaitForSpoken(GetParam().firstWords, kAnswer)) << device.SpokenText();
    ASSERT_TRUE(module->Send("STOP\n"));
    EXPECT_EQ(module->ReadUntil("70"), std::vector<std::string>{"703 STOP"});
    EXPECT_TRUE(device.WaitFor("cancel", kAnswer));
    ASSERT_TRUE(module->Send("QUIT\n"));
    EXPECT_EQ(module->ReadToEnd(), std::vector<std::string>{"210 OK QUIT"});
    ExpectNoSanitizerReport(module->Errors());
}

INSTANTIATE_TEST_SUITE_P(Messages, LongMessageTest, ::testing::ValuesIn(LongMessages()),
                         [](const ::testing::TestParamInfo<LongMessage>& info) {
                             return info.param.name;
                         });

// The message's end and QUIT cross: whichever comes first, QUIT's answer is
// the module's last line.
TEST_F(ModuleStdinTest, NothingFollowsTheAnswerToQuit) {
    EmulatedDevice device(dir_, Port());
    for (int round = 0; round < 10; ++round) {
        auto module = StartModule();
        ASSERT_TRUE(module->Send("SET\n.\nSPEAK\nx\n.\n"));
        ASSERT_FALSE(module->ReadUntil("200 OK SPEAKING").empty());
        ASSERT_TRUE(device.WaitFor("packet \"x\"", kAnswer));
        ASSERT_TRUE(module->Send("QUIT\n"));
        const std::vector<std::string> rest = module->ReadToEnd();
        ASSERT_FALSE(rest.empty());
        EXPECT_EQ(rest.back(), "210 OK QUIT") << "round " << round;
        EXPECT_EQ(module->WaitExit(), 0);
    }
}

}  // namespace
}  // namespace nivora::speechd::testing
