// The operations answered by the object itself: the getters, the shared name
// buffer, the fixed answers, InitRanges, EnumerateLanguages and the host
// options. Every call goes through activeInterface, as the host's calls go
// through the operation table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/serial_synth_driver.h"
#include "tests/fakes/fake_port.h"
#include "tests/support/field_getters.h"
#include "tests/support/fresh_port.h"

namespace nivora {
namespace {

using test::FieldGetter;
using test::kFieldGetters;

// Drives theDriver through activeInterface and checks three things: the value answered, the raw
// bytes of the object, and the calls recorded by the fake port. Getters and fixed answers sit in
// tables of named calls, so one loop covers a table and the name in a failure tells which entry
// broke. Tests that skip OpenOnFreshPort rely on theDriver being in its zeroed, unopened state
// when they start, while those that need an open driver call it first. Some tests write fields of
// theDriver directly to set up states that the interface calls alone would not give.
struct FixedAnswer {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. The 64-bit result
    // holds signed and unsigned 32-bit answers unchanged, so one comparison serves all widths.
    std::int64_t (*call)(TTSInterface&);
    std::int64_t expected;
};

const FixedAnswer kFixedAnswers[] = {
    {"GetAuxSetting", [](TTSInterface& o) -> std::int64_t { return o.GetAuxSetting(); }, 0},
    {"QueryAuxA", [](TTSInterface& o) -> std::int64_t { return o.QueryAuxA(); }, 1},
    {"QueryAuxCode(0)", [](TTSInterface& o) -> std::int64_t { return o.QueryAuxCode(0); }, 119},
    {"QueryAuxCode(-1)", [](TTSInterface& o) -> std::int64_t { return o.QueryAuxCode(0xFFFFFFFF); },
     119},
    {"QueryAuxB(0)", [](TTSInterface& o) -> std::int64_t { return o.QueryAuxB(0); }, 0},
    {"QueryAuxB(77)", [](TTSInterface& o) -> std::int64_t { return o.QueryAuxB(77); }, 0},
    {"AuxControlA", [](TTSInterface& o) -> std::int64_t { return o.AuxControlA(); }, 0},
    {"AuxControlB", [](TTSInterface& o) -> std::int64_t { return o.AuxControlB(); }, 0},
    {"QueryHostOptionA", [](TTSInterface& o) -> std::int64_t { return o.QueryHostOptionA(); }, 1},
    {"QueryHostOptionB", [](TTSInterface& o) -> std::int64_t { return o.QueryHostOptionB(); }, 1},
    {"GetInterfaceVersion", [](TTSInterface& o) -> std::int64_t { return o.GetInterfaceVersion(); },
     0x03000000},
    {"AuxNotify",
     [](TTSInterface& o) -> std::int64_t {
         // The 0 comes from the lambda, not from AuxNotify, so this entry matters only for the
         // checks that the object and the port stay untouched.
         o.AuxNotify(1, 2, 3);
         return 0;
     },
     0},
};

// Copies the object's memory as it stands, so comparing two copies shows a write to any field
// without naming the fields. Data kept outside the object is not covered: nameReply is a separate
// variable, and the name getters may rewrite it.
std::vector<unsigned char> ObjectBytes() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&theDriver);
    return {bytes, bytes + sizeof theDriver};
}

TEST(FieldGetters, AnswerZeroAndEmptyTextBeforeOpen) {
    for (const FieldGetter& slot : kFieldGetters) {
        EXPECT_EQ(slot.call(*activeInterface), 0) << slot.name;
    }
    EXPECT_STREQ(activeInterface->GetVoiceName(), "");
    EXPECT_STREQ(activeInterface->GetLanguage(), "");
    EXPECT_STREQ(activeInterface->GetSynthName(), "");
}

TEST(FieldGetters, ChangeNothingInTheObject) {
    test::OpenOnFreshPort();
    const std::vector<unsigned char> before = ObjectBytes();
    for (const FieldGetter& slot : kFieldGetters) static_cast<void>(slot.call(*activeInterface));
    static_cast<void>(activeInterface->GetVoiceName());
    static_cast<void>(activeInterface->GetLanguage());
    static_cast<void>(activeInterface->GetSynthName());
    EXPECT_TRUE(ObjectBytes() == before);
    // No Reset stands between the opening and this check, so it also needs OpenOnFreshPort to
    // leave the call record empty.
    EXPECT_TRUE(fake::port.calls.empty());
}

TEST(FieldGetters, AnswerWithTheirOwnWidth) {
    // 65586 is 0x10032; the getter answers with the low 16 bits, 0x0032, which is 50.
    theDriver.pitch = 65536 + 50;  // as a settings file may leave it
    // 65535 has all 16 bits set, so a sign-extending getter would answer 4294967295 instead.
    theDriver.speedIncrease = 65535;
    theDriver.volumeIncrease = 65535;
    theDriver.pitchIncrease = 65535;
    EXPECT_EQ(activeInterface->GetPitch(), 50);
    // Speed and volume steps widen to 32 bits without sign; the pitch step stays 16.
    EXPECT_EQ(activeInterface->GetSpeedIncrease(), 65535u);
    EXPECT_EQ(activeInterface->GetVolumeIncrease(), 65535u);
    EXPECT_EQ(activeInterface->GetPitchIncrease(), 0xFFFF);
}

TEST(NameGetters, ShareOneReplyBuffer) {
    test::OpenOnFreshPort();
    const char* voice = activeInterface->GetVoiceName();
    // Compares addresses, not text: the reply must be the shared buffer itself.
    EXPECT_EQ(voice, nameReply);
    EXPECT_STREQ(voice, "Paul");
    const char* language = activeInterface->GetLanguage();
    // The second getter overwrites what the first returned, so voice now reads "English". A caller
    // that needs a name for longer must copy it before asking for the next.
    EXPECT_EQ(language, voice);
    EXPECT_STREQ(voice, "English");
    EXPECT_EQ(activeInterface->GetSynthName(), voice);
    EXPECT_STREQ(voice, "Nivora-Tone");
}

TEST(NameGetters, CopyAFullLengthFieldWhole) {
    // Fills the field with the longest text it can hold, leaving one byte for the terminator; a
    // smaller reply buffer or an early cut would shorten the measured length.
    std::memset(theDriver.voiceName, 'v', kTextFieldSize - 1);
    theDriver.voiceName[kTextFieldSize - 1] = '\0';
    EXPECT_EQ(std::strlen(activeInterface->GetVoiceName()), kTextFieldSize - 1);
}

TEST(FixedAnswers, AreTheSameBeforeAndAfterOpenAndTouchNothing) {
    // The unopened pass must come first, because nothing in the loop closes the driver again.
    for (bool opened : {false, true}) {
        if (opened) test::OpenOnFreshPort();
        // Drops the calls that opening made, so that whatever is recorded afterwards comes from
        // the fixed answers.
        fake::port.Reset();
        const std::vector<unsigned char> before = ObjectBytes();
        for (const FixedAnswer& answer : kFixedAnswers) {
            EXPECT_EQ(answer.call(*activeInterface), answer.expected)
                << answer.name << (opened ? " after Open" : " before Open");
        }
        // Returns text rather than a number, so it cannot sit in the table.
        EXPECT_STREQ(activeInterface->MakeAuxCommand(5), "");
        EXPECT_TRUE(ObjectBytes() == before);
        EXPECT_TRUE(fake::port.calls.empty()) << "a fixed answer reached the port";
    }
}

TEST(HostOptions, AreStoredButNeverAnswered) {
    // Both stored values differ from 1, so a query that returned the stored option would fail
    // below.
    activeInterface->SetHostOptionA(0);
    activeInterface->SetHostOptionB(-7);
    EXPECT_EQ(theDriver.hostOptionA, 0);
    EXPECT_EQ(theDriver.hostOptionB, -7);
    EXPECT_EQ(activeInterface->QueryHostOptionA(), 1);
    EXPECT_EQ(activeInterface->QueryHostOptionB(), 1);
}

TEST(InitRanges, SetsRangesAndStepsAndLeavesOtherSettingsAlone) {
    test::OpenOnFreshPort();
    // What a settings file read after Open may have left.
    theDriver.speedIncrease = 3;
    theDriver.pitchIncrease = 4;
    theDriver.volumeIncrease = 5;
    theDriver.speed = 2;
    theDriver.pitch = 70;
    theDriver.wordsCapacity = 300;
    // Seeded with values other than the expected 9 and 0, so the checks below pass only if
    // InitRanges really writes these limits.
    theDriver.speedMax = 1234;
    theDriver.pitchMin = 12;

    EXPECT_EQ(activeInterface->InitRanges(), 0);
    EXPECT_EQ(activeInterface->GetSpeedIncrease(), 1u);
    EXPECT_EQ(activeInterface->GetPitchIncrease(), 1);
    EXPECT_EQ(activeInterface->GetVolumeIncrease(), 1u);
    EXPECT_EQ(activeInterface->GetSpeedMax(), 9u);
    EXPECT_EQ(activeInterface->GetSpeedMin(), 0u);
    EXPECT_EQ(activeInterface->GetPitchMax(), 99);
    EXPECT_EQ(activeInterface->GetPitchMin(), 0);
    EXPECT_EQ(activeInterface->GetVolumeMax(), 9u);
    EXPECT_EQ(activeInterface->GetVolumeMin(), 0u);
    // Speed, pitch and words capacity must keep the values given above; only limits and steps are
    // reset.
    EXPECT_EQ(activeInterface->GetSpeed(), 2);
    EXPECT_EQ(activeInterface->GetPitch(), 70);
    EXPECT_EQ(activeInterface->GetWordsCapacity(), 300);
}

TEST(InitRanges, WorksBeforeOpen) {
    EXPECT_EQ(activeInterface->InitRanges(), 0);
    EXPECT_EQ(activeInterface->GetPitchMax(), 99);
    EXPECT_EQ(activeInterface->GetSpeed(), 0);
}

// The array is prefilled with a marker so that any write into it shows.
TEST(EnumerateLanguages, AnswersNoneAndLeavesTheArrayAloneBeforeAndAfterOpen) {
    const char marker[] = "untouched";
    for (bool opened : {false, true}) {
        if (opened) test::OpenOnFreshPort();
        const char* names[kLanguageSlots];
        for (const char*& name : names) name = marker;
        // Starts nonzero, so reading 0 afterwards proves that the call wrote the count.
        std::uint16_t count = 77;
        EXPECT_EQ(activeInterface->EnumerateLanguages(names, 0, &count), 0);
        EXPECT_EQ(count, 0);
        for (const char* name : names) EXPECT_EQ(name, marker);
    }
}

TEST(EnumerateLanguages, ListsExactlyTheEntriesInUse) {
    theDriver.languageCount = 2;
    const char marker[] = "untouched";
    const char* names[kLanguageSlots];
    for (const char*& name : names) name = marker;
    std::uint16_t count = 0;
    EXPECT_EQ(activeInterface->EnumerateLanguages(names, 0, &count), 0);
    EXPECT_EQ(count, 2);
    // Address comparison: the array receives pointers into the object's own table, not copies, so
    // they follow later changes to its entries.
    EXPECT_EQ(names[0], theDriver.languages[0]);
    EXPECT_EQ(names[1], theDriver.languages[1]);
    // The slot just past the count must keep its marker; entries beyond languageCount are not
    // written.
    EXPECT_EQ(names[2], marker);
}

}  // namespace
}  // namespace nivora
