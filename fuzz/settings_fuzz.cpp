// The settings reader on any file content. The first input byte picks a
// destination size for a direct read of the profile seam; the rest is the
// file. Properties:
// - the profile reader writes a text within the capacity it is given, always
//   terminated, and nothing past it;
// - ReadSettings changes only its seventeen fields, leaves both texts
//   terminated inside their 128 bytes and the flag at 0 or 1;
// - reading the same file twice gives what reading it once gave.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/serial_synth_driver.h"
#include "fuzz/fuzz_support.h"
#include "platform/profile.h"
#include "tests/fakes/fake_port.h"

namespace nivora::fuzz {
namespace {

constexpr std::size_t kCanarySpace = 64;
constexpr std::uint8_t kCanary = 0xA5;

// One settings file for the whole run, in a directory of its own.
class SettingsFile {
public:
    SettingsFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "nivora-fuzz-XXXXXX").string();
        Require(mkdtemp(pattern.data()) != nullptr, "a temporary directory can be made");
        directory_ = pattern;
        path_ = directory_ + "/settings.ini";
    }
    ~SettingsFile() {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    const char* Write(const std::string& content) {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << content;
        return path_.c_str();
    }

private:
    std::string directory_;
    std::string path_;
};

SettingsFile& File() {
    static SettingsFile file;  // removed at exit
    return file;
}

void CheckProfileStringStaysInside(std::uint32_t capacity, const char* path) {
    std::uint8_t buffer[kTextFieldSize + kCanarySpace];
    std::memset(buffer, kCanary, sizeof buffer);
    auto* destination = reinterpret_cast<char*>(buffer);
    std::snprintf(destination, capacity, "%s", "Paul");
    auto query = platform::TextQuery("DefaultValues", "VoiceName", destination, capacity);
    platform::ProfileRead(path, &query, 1);
    Require(strnlen(destination, capacity) < capacity, "the text is terminated within capacity");
    for (std::size_t i = capacity; i < sizeof buffer; ++i) {
        Require(buffer[i] == kCanary, "nothing written past the capacity");
    }
}

using ObjectBytes = std::uint8_t[sizeof(SerialSynthDriver)];

void Snapshot(ObjectBytes& into) { std::memcpy(into, static_cast<void*>(&theDriver), sizeof into); }

// The object as it was, with the fields ReadSettings may set taken from now.
void CarryOverSettingsFields(ObjectBytes& before) {
    SerialSynthDriver& now = theDriver;
    auto carry = [&](const auto& field) {
        const std::size_t offset = reinterpret_cast<const std::uint8_t*>(&field) -
                                   reinterpret_cast<const std::uint8_t*>(&now);
        std::memcpy(before + offset, &field, sizeof field);
    };
    carry(now.volume);
    carry(now.speed);
    carry(now.pitch);
    carry(now.punctuation);
    carry(now.upperCasePitchIncrement);
    carry(now.voiceName);
    carry(now.language);
    carry(now.volumeIncrease);
    carry(now.pitchIncrease);
    carry(now.speedIncrease);
    carry(now.minWordsInClause);
    carry(now.maxWordsInClause);
    carry(now.maxIndexDiff);
    carry(now.wordsCapacity);
    carry(now.wordsForceSpeak);
    carry(now.wordsAverageLength);
    carry(now.useInternalVoices);
}

}  // namespace
}  // namespace nivora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nivora;
    using namespace nivora::fuzz;
    InputReader input(data, size);
    const std::uint32_t capacity = 1 + input.Byte() % kTextFieldSize;
    const char* path = File().Write(input.Rest());

    CheckProfileStringStaysInside(capacity, path);

    fake::port.Reset();
    theDriver.Open(0, "COM1", 0, 0);
    ObjectBytes before;
    Snapshot(before);
    theDriver.ReadSettings(path);
    Require(strnlen(theDriver.voiceName, kTextFieldSize) < kTextFieldSize, "voiceName terminated");
    Require(strnlen(theDriver.language, kTextFieldSize) < kTextFieldSize, "language terminated");
    Require(theDriver.useInternalVoices == 0 || theDriver.useInternalVoices == 1,
            "useInternalVoices is 0 or 1");
    CarryOverSettingsFields(before);
    ObjectBytes afterOnce;
    Snapshot(afterOnce);
    Require(std::memcmp(before, afterOnce, sizeof before) == 0,
            "ReadSettings changes nothing but its seventeen fields");

    theDriver.ReadSettings(path);
    ObjectBytes afterTwice;
    Snapshot(afterTwice);
    Require(std::memcmp(afterOnce, afterTwice, sizeof afterOnce) == 0,
            "reading the same file twice gives what reading it once gave");
    return 0;
}
