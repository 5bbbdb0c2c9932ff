// What a host that passes no pointer where one is expected gets: the nearest
// harmless answer, never a crash and never a byte to the device. (Under the
// sanitizer build a write through a null pointer would stop the test.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "driver/serial_synth_driver.h"
#include "link/link.h"
#include "tests/fakes/fake_port.h"
#include "tests/support/fresh_port.h"

namespace nivora {
namespace {

TEST(NullText, SpeakSaysNothingAndSendsNoByteWhetherOpenOrNot) {
    EXPECT_EQ(activeInterface->Speak(nullptr), 0);  // never opened
    test::OpenOnFreshPort();
    EXPECT_EQ(activeInterface->Speak(nullptr), 0);
    EXPECT_TRUE(fake::port.calls.empty()) << "Speak(NULL) reached the port";
    // The link is as it was: the next text goes out as it always does.
    activeInterface->Speak("hi");
    EXPECT_EQ(fake::port.Wire(), (std::vector<std::uint8_t>{'h', 'i', 0x00}));
}

TEST(NullText, OpenWithNoPortTextFailsAsWithAnEmptyName) {
    test::OpenOnFreshPort();
    EXPECT_EQ(activeInterface->Open(0, nullptr, 0, 0), 122);
    EXPECT_FALSE(LinkIsOpen());
    EXPECT_EQ(fake::port.openHandles, 0) << "the old port was kept open";
    EXPECT_EQ(fake::port.openedName, "");
}

TEST(NullText, VoiceLookupsTreatNoNameAsAnUnknownName) {
    test::OpenOnFreshPort();
    activeInterface->MakeVoiceCommand("VADER");  // leaves a command in the reply buffer
    EXPECT_STREQ(activeInterface->MakeVoiceCommand(nullptr), "");
    EXPECT_EQ(activeInterface->GetVoiceSpeed(nullptr), -1);
    EXPECT_EQ(activeInterface->GetVoiceVolume(nullptr), -1);
    EXPECT_EQ(activeInterface->GetVoicePitch(nullptr), 0xFFFF);
}

// Each of EnumerateVoices and EnumerateLanguages, with a null array, a null
// count or both: what is there to write is written, nothing through null.
TEST(NullOutParameter, EnumerationsWriteOnlyWhatTheHostGaveRoomFor) {
    test::OpenOnFreshPort();
    const char* sentinel = "untouched";
    struct Case {
        const char* what;
        std::int32_t (TTSInterface::*enumerate)(const char**, std::uint32_t, std::uint16_t*);
        std::uint16_t entries;
    };
    for (const Case& c : {Case{"voices", &TTSInterface::EnumerateVoices, 8},
                          Case{"languages", &TTSInterface::EnumerateLanguages, 0}}) {
        SCOPED_TRACE(c.what);
        std::uint16_t count = 77;
        EXPECT_EQ((activeInterface->*c.enumerate)(nullptr, 0, &count), 0);
        EXPECT_EQ(count, c.entries) << "the count is still told";

        const char* names[kVoiceSlots];
        for (const char*& name : names) name = sentinel;
        EXPECT_EQ((activeInterface->*c.enumerate)(names, 0, nullptr), 0);
        for (std::uint16_t i = 0; i < c.entries; ++i) EXPECT_NE(names[i], sentinel);
        EXPECT_EQ(names[c.entries], sentinel);

        EXPECT_EQ((activeInterface->*c.enumerate)(nullptr, 0, nullptr), 0);
    }
    const char* names[kVoiceSlots] = {};
    activeInterface->EnumerateVoices(names, 0, nullptr);
    EXPECT_STREQ(names[0], "Paul");
    EXPECT_STREQ(names[7], "ROBERT");
}

}  // namespace
}  // namespace nivora
