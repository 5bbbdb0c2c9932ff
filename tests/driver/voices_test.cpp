// The voice table as the host reaches it: listing, lookups by name prefix
// and the voice-select command.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "common/text.h"
#include "driver/serial_synth_driver.h"
#include "tests/support/byte_text.h"
#include "tests/support/fresh_port.h"

namespace nivora {
namespace {

using test::Hex;
using test::OpenOnFreshPort;

// Position is part of the expectation: entry i must sit in record i, and the lookup cases count on
// the same order, with JIMMY at index 2 answering with a command whose digit is 2.
const char* const kBuiltInNames[] = {"Paul", "VADER", "JIMMY", "MIKE",
                                     "DAVE", "Kit",   "RANDY", "ROBERT"};

// Fills an array the way the host would pass it, with a marker in every entry.
struct NameArray {
    // Compared by address, not by text, so an entry the driver wrote to shows even if its text
    // were the same.
    static constexpr const char* kMarker = "untouched";
    const char* names[kVoiceSlots];
    // Neither 0 nor 8, so a count the driver failed to write cannot pass for an empty or a full
    // listing.
    std::uint16_t count = 999;
    NameArray() {
        for (const char*& name : names) name = kMarker;
    }
    // A failed ASSERT leaves only this function, not the test that called it; it also needs the
    // void return type.
    void Enumerate() { ASSERT_EQ(activeInterface->EnumerateVoices(names, 0, &count), 0); }
};

TEST(VoiceTable, ListsTheEightBuiltInVoicesInOrder) {
    OpenOnFreshPort();
    NameArray list;
    list.Enumerate();
    ASSERT_EQ(list.count, 8);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_STREQ(list.names[i], kBuiltInNames[i]);
        EXPECT_EQ(list.names[i], theDriver.voices[i].name);  // the live record, not a copy
        EXPECT_STREQ(theDriver.voices[i].synthName, "Nivora-Tone");
    }
    for (std::size_t i = 8; i < kVoiceSlots; ++i) EXPECT_EQ(list.names[i], NameArray::kMarker);
}

// The first half holds only while the table is still unfilled, since the second half shows that
// Close does not empty it.
TEST(VoiceTable, IsEmptyBeforeOpenAndStaysListedAfterClose) {
    NameArray before;
    before.Enumerate();
    EXPECT_EQ(before.count, 0);
    EXPECT_EQ(before.names[0], NameArray::kMarker);
    // An empty query matches the first record in use, so a miss here means that no record is in
    // use yet.
    EXPECT_EQ(activeInterface->GetVoicePitch(""), 0xFFFF);
    EXPECT_EQ(activeInterface->GetVoiceSpeed("Paul"), -1);
    EXPECT_STREQ(activeInterface->MakeVoiceCommand(""), "");

    OpenOnFreshPort();
    ASSERT_EQ(activeInterface->Close(), 0);
    NameArray after;
    after.Enumerate();
    EXPECT_EQ(after.count, 8);
    EXPECT_EQ(activeInterface->GetVoicePitch("ROBERT"), 98);
}

// A miss is -1 for speed and volume, 0xFFFF for the unsigned pitch, and an empty command.
struct LookupCase {
    const char* name;
    const char* query;
    std::int32_t speed;
    std::int32_t volume;
    std::uint16_t pitch;
    std::string command;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class VoiceLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(VoiceLookup, FindsTheLowestNumberedVoiceStartingWithTheQuery) {
    const LookupCase& c = GetParam();
    OpenOnFreshPort();
    EXPECT_EQ(activeInterface->GetVoiceSpeed(c.query), c.speed);
    EXPECT_EQ(activeInterface->GetVoiceVolume(c.query), c.volume);
    EXPECT_EQ(activeInterface->GetVoicePitch(c.query), c.pitch);
    // An earlier command in the shared buffer must not survive a miss.
    static_cast<void>(activeInterface->MakeSpeedCommand(5));
    const char* reply = activeInterface->MakeVoiceCommand(c.query);
    // A miss too returns the shared buffer, emptied, rather than null or another string.
    EXPECT_EQ(reply, theDriver.replyBuffer);
    EXPECT_EQ(Hex(reply), Hex(c.command));
}

const std::string kNone;

// The command literals are split because a hex escape takes every hex digit that follows: "\x012O"
// would be the byte 0x12 and an O. The queries pin the search order: "r" fits RANDY in record 6
// and ROBERT in record 7 and gets 6, while "RO" passes over RANDY.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceLookup,
    testing::Values(LookupCase{"LowerCaseFullName", "jimmy", 7, 6, 60,
                               "\x01"
                               "2O"},
                    LookupCase{"ExactName", "ROBERT", 6, 6, 98,
                               "\x01"
                               "7O"},
                    LookupCase{"MixedCaseName", "Kit", 6, 6, 60,
                               "\x01"
                               "5O"},
                    LookupCase{"Vader", "VADER", 6, 6, 10,
                               "\x01"
                               "1O"},
                    LookupCase{"EmptyQueryIsTheFirstVoice", "", 6, 6, 50,
                               "\x01"
                               "0O"},
                    LookupCase{"OneLetterPicksTheLowerRecord", "r", 6, 6, 15,
                               "\x01"
                               "6O"},
                    LookupCase{"PrefixOfTheLaterVoice", "RO", 6, 6, 98,
                               "\x01"
                               "7O"},
                    LookupCase{"UpperCaseOfMixedName", "PAUL", 6, 6, 50,
                               "\x01"
                               "0O"},
                    LookupCase{"LongerThanTheName", "Paulx", -1, -1, 0xFFFF, kNone},
                    LookupCase{"DiffersInside", "MIKA", -1, -1, 0xFFFF, kNone},
                    LookupCase{"NoSuchLetter", "Z", -1, -1, 0xFFFF, kNone}),
    [](const testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

// Lookups visit every record in use, not only the built-in eight.
TEST(VoiceLookupBeyondBuiltIns, SearchesAllFiftyRecords) {
    OpenOnFreshPort();
    VoiceRecord& extra = theDriver.voices[kVoiceSlots - 1];
    extra.inUse = 1;
    CopyText(extra.name, "Paula");
    CopyText(extra.command,
             "\x01"
             "9O");
    extra.pitch = 77;
    // Record 0 holds Paul, shorter than the query, so the search passes it and must reach the last
    // slot.
    EXPECT_EQ(activeInterface->GetVoicePitch("paula"), 77);
    EXPECT_EQ(activeInterface->GetVoicePitch("Paul"), 50);  // record 0 comes first
    EXPECT_STREQ(activeInterface->MakeVoiceCommand("PAULA"),
                 "\x01"
                 "9O");
    // Only the flag is cleared; the name and pitch stay in the record, so the miss that follows
    // shows that lookups go by inUse.
    extra.inUse = 0;
    EXPECT_EQ(activeInterface->GetVoicePitch("paula"), 0xFFFF);
}

}  // namespace
}  // namespace nivora
