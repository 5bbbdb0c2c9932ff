// The settings reader on any file content. The first input byte picks a
// destination size for a direct read of the profile seam, the second how
// many bytes each of the first few read(2) calls of the file hands out at
// most (0: all it is asked for; a few make a small file cross the reader's
// chunks as a long one does); the rest is the file. Properties:
// - the profile reader writes a text within the capacity it is given, always
//   terminated, and nothing past it;
// - ReadSettings opens the file once, changes only its seventeen fields,
//   leaves both texts terminated inside their 128 bytes and the flag at 0
//   or 1;
// - reading the same file twice gives what reading it once gave.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "diagnostics/log_state.h"
#include "driver/serial_synth_driver.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_file.h"
#include "platform/profile.h"
#include "tests/fakes/lean_port.h"

namespace nivora::fuzz {
namespace {

constexpr std::size_t kCanarySpace = 64;
constexpr std::uint8_t kCanary = 0xA5;

// One text read through the profile seam into `capacity` bytes that hold the
// default: the answer stays inside them, terminated.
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

// The seventeen fields that ReadSettings sets, each handed to `visit`.
template <typename Visit>
void ForEachSettingsField(SerialSynthDriver& driver, Visit visit) {
    visit(driver.volume);
    visit(driver.speed);
    visit(driver.pitch);
    visit(driver.punctuation);
    visit(driver.upperCasePitchIncrement);
    visit(driver.voiceName);
    visit(driver.language);
    visit(driver.volumeIncrease);
    visit(driver.pitchIncrease);
    visit(driver.speedIncrease);
    visit(driver.minWordsInClause);
    visit(driver.maxWordsInClause);
    visit(driver.maxIndexDiff);
    visit(driver.wordsCapacity);
    visit(driver.wordsForceSpeak);
    visit(driver.wordsAverageLength);
    visit(driver.useInternalVoices);
}

template <typename Field>
std::size_t OffsetOf(const Field& field) {
    return static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(&field) -
                                    reinterpret_cast<const std::uint8_t*>(&theDriver));
}

// A stretch of the object's bytes.
struct Span {
    std::size_t offset;
    std::size_t size;
};
constexpr std::size_t kSettingsFields = 17;

// The object's bytes in two parts: the seventeen settings fields, and the
// rest, which ReadSettings must leave alone. Made once; each part is a few
// spans in ascending order.
struct ObjectParts {
    Span fields[kSettingsFields];
    std::size_t fieldBytes = 0;
    Span rest[kSettingsFields + 1];
    std::size_t restSpans = 0;

    ObjectParts() {
        std::size_t n = 0;
        ForEachSettingsField(theDriver, [&](const auto& field) {
            fields[n++] = {OffsetOf(field), sizeof field};
            fieldBytes += sizeof field;
        });
        SortByOffset();
        std::size_t end = 0;
        for (const Span& field : fields) {
            if (field.offset > end) rest[restSpans++] = {end, field.offset - end};
            end = field.offset + field.size;
        }
        if (end < sizeof(ObjectBytes)) rest[restSpans++] = {end, sizeof(ObjectBytes) - end};
    }

    void SortByOffset() {
        for (std::size_t i = 1; i < kSettingsFields; ++i) {
            for (std::size_t j = i; j > 0 && fields[j].offset < fields[j - 1].offset; --j) {
                const Span moved = fields[j];
                fields[j] = fields[j - 1];
                fields[j - 1] = moved;
            }
        }
    }
};

const ObjectParts& Parts() {
    static const ObjectParts parts;
    return parts;
}

const std::uint8_t* ObjectAt(std::size_t offset) {
    return reinterpret_cast<const std::uint8_t*>(&theDriver) + offset;
}

// The object as Open leaves it, made once: the port is opened on the first
// input only, and every later input puts back just the settings fields,
// since nothing else changes while the properties below hold.
const ObjectBytes& AfterOpen() {
    static ObjectBytes image;
    static bool made = false;
    if (!made) {
        lean::port.Reset();
        theDriver.Open(0, "COM1", 0, 0);
        std::memcpy(image, static_cast<void*>(&theDriver), sizeof image);
        made = true;
    }
    return image;
}

void RestoreOpenSettings() {
    const ObjectBytes& image = AfterOpen();
    for (const Span& field : Parts().fields) {
        std::memcpy(reinterpret_cast<std::uint8_t*>(&theDriver) + field.offset,
                    image + field.offset, field.size);
    }
}

// Whether every byte outside the settings fields is as Open left it.
bool RestAsOpenLeftIt() {
    const ObjectBytes& image = AfterOpen();
    for (std::size_t i = 0; i < Parts().restSpans; ++i) {
        const Span& span = Parts().rest[i];
        if (std::memcmp(ObjectAt(span.offset), image + span.offset, span.size) != 0) return false;
    }
    return true;
}

// The settings fields' bytes, one after the other.
struct SettingsBytes {
    std::uint8_t bytes[1024];
    std::size_t size = 0;

    void Take() {
        size = 0;
        for (const Span& field : Parts().fields) {
            Require(size + field.size <= sizeof bytes, "the settings fields fit their copy");
            std::memcpy(bytes + size, ObjectAt(field.offset), field.size);
            size += field.size;
        }
    }
    bool Equals(const SettingsBytes& other) const {
        return size == other.size && std::memcmp(bytes, other.bytes, size) == 0;
    }
};

// ReadSettings, which reads the file once for all its keys.
void ReadSettingsOnce(const char* path) {
    const unsigned long opensBefore = File().Opens();
    theDriver.ReadSettings(path);
    Require(File().Opens() == opensBefore + 1, "ReadSettings opens the file exactly once");
    Require(!File().IsOpen(), "ReadSettings closes the file");
}

}  // namespace
}  // namespace nivora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nivora;
    using namespace nivora::fuzz;
    InputReader input(data, size);
    const std::uint32_t capacity = 1 + input.Byte() % kTextFieldSize;
    const std::size_t shortRead = input.Byte();
    std::size_t fileSize = 0;
    const std::uint8_t* file = input.View(size, &fileSize);
    const char* path = File().Hold(file, fileSize, shortRead);

    CheckProfileStringStaysInside(capacity, path);

    // The log stays off, as while NIVORA_LOG holds it: a LogFile in an input
    // must make no file.
    diagnostics::log_internal::State().source = diagnostics::log_internal::Source::kEnvironment;
    RestoreOpenSettings();
    ReadSettingsOnce(path);
    Require(strnlen(theDriver.voiceName, kTextFieldSize) < kTextFieldSize, "voiceName terminated");
    Require(strnlen(theDriver.language, kTextFieldSize) < kTextFieldSize, "language terminated");
    Require(theDriver.useInternalVoices == 0 || theDriver.useInternalVoices == 1,
            "useInternalVoices is 0 or 1");
    Require(RestAsOpenLeftIt(), "ReadSettings changes nothing but its seventeen fields");
    static SettingsBytes afterOnce;
    static SettingsBytes afterTwice;
    afterOnce.Take();

    ReadSettingsOnce(path);
    afterTwice.Take();
    Require(afterTwice.Equals(afterOnce) && RestAsOpenLeftIt(),
            "reading the same file twice gives what reading it once gave");
    return 0;
}
