// The settings reader on any file content. The first input byte picks a
// destination size for a direct read of the profile seam; the rest is the
// file. Properties:
// - the profile reader writes a text within the capacity it is given, always
//   terminated, and nothing past it;
// - ReadSettings opens the file once, changes only its seventeen fields,
//   leaves both texts terminated inside their 128 bytes and the flag at 0
//   or 1;
// - reading the same file twice gives what reading it once gave.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "diagnostics/log_state.h"
#include "driver/serial_synth_driver.h"
#include "fuzz/fuzz_support.h"
#include "platform/profile.h"
#include "tests/fakes/fake_port.h"

extern "C" int __real_open(const char* path, int flags, ...);

namespace nivora::fuzz {
namespace {

constexpr std::size_t kCanarySpace = 64;
constexpr std::uint8_t kCanary = 0xA5;

// The settings file lives in memory. The reader's open(), read() and
// close() are wrapped at link time (-Wl,--wrap, see CMakeLists.txt): the
// wrappers serve one path, which names no real file, from the current
// input, and pass every other call through. Even on tmpfs, the system calls
// of each read of the file (open, read to the end, close) cost as much as
// parsing a typical input.
constexpr char kSettingsPath[] = "/nonexistent/nivora-fuzz/settings.ini";

class MemoryFile {
public:
    // Holds these bytes until the next Hold; the path that reads them.
    const char* Hold(const std::uint8_t* bytes, std::size_t size) {
        bytes_ = bytes;
        size_ = size;
        return kSettingsPath;
    }

    // A descriptor that stands for the file while it is open: a real one,
    // on /dev/null, so that no other open() can hand out its number.
    int Open() {
        Require(!open_, "the reader opens the settings file once at a time");
        if (fd_ < 0) fd_ = __real_open("/dev/null", O_RDONLY | O_CLOEXEC);
        Require(fd_ >= 0, "a descriptor can be reserved");
        open_ = true;
        offset_ = 0;
        ++opens_;
        return fd_;
    }
    bool Owns(int fd) const { return open_ && fd == fd_; }
    ssize_t Read(void* buffer, std::size_t count) {
        const std::size_t left = size_ - offset_;
        const std::size_t taken = count < left ? count : left;
        if (taken > 0) std::memcpy(buffer, bytes_ + offset_, taken);
        offset_ += taken;
        return static_cast<ssize_t>(taken);
    }
    void Close() { open_ = false; }
    // How often the reader has opened it.
    unsigned long Opens() const { return opens_; }

private:
    const std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t offset_ = 0;
    int fd_ = -1;
    bool open_ = false;
    unsigned long opens_ = 0;
};

MemoryFile& File() {
    static MemoryFile file;
    return file;
}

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

// Where a field of theDriver lies in an image of the object.
template <typename Field>
std::uint8_t* InImage(ObjectBytes& image, const Field& field) {
    return image + (reinterpret_cast<const std::uint8_t*>(&field) -
                    reinterpret_cast<const std::uint8_t*>(&theDriver));
}

// The object as Open leaves it, made once: the port is opened on the first
// input only, and every later input puts back just the settings fields,
// since nothing else changes while the properties below hold.
ObjectBytes& AfterOpen() {
    static ObjectBytes image;
    static bool made = false;
    if (!made) {
        fake::port.Reset();
        theDriver.Open(0, "COM1", 0, 0);
        std::memcpy(image, static_cast<void*>(&theDriver), sizeof image);
        made = true;
    }
    return image;
}

void RestoreOpenSettings() {
    ObjectBytes& image = AfterOpen();
    ForEachSettingsField(
        theDriver, [&](auto& field) { std::memcpy(&field, InImage(image, field), sizeof field); });
}

// The object after Open with the settings fields as they are now.
void ExpectedAfterRead(ObjectBytes& expected) {
    std::memcpy(expected, AfterOpen(), sizeof expected);
    ForEachSettingsField(theDriver, [&](const auto& field) {
        std::memcpy(InImage(expected, field), &field, sizeof field);
    });
}

// ReadSettings, which reads the file once for all its keys.
void ReadSettingsOnce(const char* path) {
    const unsigned long opensBefore = File().Opens();
    theDriver.ReadSettings(path);
    Require(File().Opens() == opensBefore + 1, "ReadSettings opens the file exactly once");
}

bool ObjectEquals(const ObjectBytes& image) {
    return std::memcmp(image, static_cast<void*>(&theDriver), sizeof image) == 0;
}

}  // namespace
}  // namespace nivora::fuzz

extern "C" {
ssize_t __real_read(int fd, void* buffer, std::size_t count);
int __real_close(int fd);

int __wrap_open(const char* path, int flags, ...) {
    if (std::strcmp(path, nivora::fuzz::kSettingsPath) == 0) return nivora::fuzz::File().Open();
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    return __real_open(path, flags, mode);
}

ssize_t __wrap_read(int fd, void* buffer, std::size_t count) {
    if (nivora::fuzz::File().Owns(fd)) return nivora::fuzz::File().Read(buffer, count);
    return __real_read(fd, buffer, count);
}

int __wrap_close(int fd) {
    if (!nivora::fuzz::File().Owns(fd)) return __real_close(fd);
    nivora::fuzz::File().Close();
    return 0;
}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nivora;
    using namespace nivora::fuzz;
    const std::size_t sizeByte = size > 0 ? 1 : 0;
    const std::uint32_t capacity = 1 + (size > 0 ? data[0] : 0) % kTextFieldSize;
    const char* path = File().Hold(data + sizeByte, size - sizeByte);

    CheckProfileStringStaysInside(capacity, path);

    // The log stays off, as while NIVORA_LOG holds it: a LogFile in an input
    // must make no file, and the log's own look at which keys are there
    // would be a second read of the file.
    diagnostics::log_internal::State().source = diagnostics::log_internal::Source::kEnvironment;
    RestoreOpenSettings();
    ReadSettingsOnce(path);
    Require(strnlen(theDriver.voiceName, kTextFieldSize) < kTextFieldSize, "voiceName terminated");
    Require(strnlen(theDriver.language, kTextFieldSize) < kTextFieldSize, "language terminated");
    Require(theDriver.useInternalVoices == 0 || theDriver.useInternalVoices == 1,
            "useInternalVoices is 0 or 1");
    ObjectBytes afterOnce;
    ExpectedAfterRead(afterOnce);
    Require(ObjectEquals(afterOnce), "ReadSettings changes nothing but its seventeen fields");

    ReadSettingsOnce(path);
    Require(ObjectEquals(afterOnce), "reading the same file twice gives what reading it once gave");
    return 0;
}
