// The host reads the driver object and its voice records by offset, as its
// own 32-bit compiler lays them out: declared order, natural alignment. These
// checks pin that layout in the 32-bit build, where it is the product.
#include <cstddef>

#include "driver/serial_synth_driver.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace nivora {

#if defined(__i386__)
// A pointer of another size would move extraBlock's successors in a voice record and, since the
// operation table pointer comes first, nearly every driver field, so this is checked before the
// offsets.
static_assert(sizeof(void*) == 4, "the host is a 32-bit process");

static_assert(offsetof(VoiceRecord, inUse) == 0);
static_assert(offsetof(VoiceRecord, reserved) == 4);
static_assert(offsetof(VoiceRecord, synthName) == 20);
static_assert(offsetof(VoiceRecord, name) == 148);
static_assert(offsetof(VoiceRecord, command) == 404);
// The record's one pointer: Close frees it and sets it to null, while the record itself stays
// listed.
static_assert(offsetof(VoiceRecord, extraBlock) == 532);
static_assert(offsetof(VoiceRecord, speed) == 536);
static_assert(offsetof(VoiceRecord, volume) == 540);
static_assert(offsetof(VoiceRecord, pitch) == 544);
// The size matters as much as the offsets because it is the stride of the voices array: record 1
// starts at 304 + 548 = 852 in the driver object.
static_assert(sizeof(VoiceRecord) == 548);

// Offset 0 holds the pointer to the operation table.
static_assert(offsetof(SerialSynthDriver, volumeMax) == 4);
static_assert(offsetof(SerialSynthDriver, speedMax) == 8);
static_assert(offsetof(SerialSynthDriver, pitchMax) == 12);
static_assert(offsetof(SerialSynthDriver, volumeMin) == 16);
static_assert(offsetof(SerialSynthDriver, speedMin) == 20);
static_assert(offsetof(SerialSynthDriver, pitchMin) == 24);
// The three steps are 16 bits wide and run speed, volume, pitch, unlike the limits above, which
// start with volume. Swapping two of them would still compile and hand the host the wrong value;
// only these checks notice.
static_assert(offsetof(SerialSynthDriver, speedIncrease) == 26);
static_assert(offsetof(SerialSynthDriver, volumeIncrease) == 28);
static_assert(offsetof(SerialSynthDriver, pitchIncrease) == 30);
static_assert(offsetof(SerialSynthDriver, volume) == 32);
static_assert(offsetof(SerialSynthDriver, speed) == 36);
static_assert(offsetof(SerialSynthDriver, pitch) == 40);
static_assert(offsetof(SerialSynthDriver, punctuation) == 44);
static_assert(offsetof(SerialSynthDriver, upperCasePitchIncrement) == 46);
static_assert(offsetof(SerialSynthDriver, voiceName) == 48);
static_assert(offsetof(SerialSynthDriver, language) == 176);
static_assert(offsetof(SerialSynthDriver, voices) == 304);
// Pins the length of voices too: 27704 - 304 = 27400 bytes, which is 50 records of 548.
static_assert(offsetof(SerialSynthDriver, useInternalVoices) == 27704);
static_assert(offsetof(SerialSynthDriver, languages) == 27708);
static_assert(offsetof(SerialSynthDriver, languageCount) == 34108);
static_assert(offsetof(SerialSynthDriver, synthName) == 34112);
static_assert(offsetof(SerialSynthDriver, minWordsInClause) == 34240);
static_assert(offsetof(SerialSynthDriver, maxWordsInClause) == 34244);
static_assert(offsetof(SerialSynthDriver, maxIndexDiff) == 34248);
static_assert(offsetof(SerialSynthDriver, wordsCapacity) == 34252);
static_assert(offsetof(SerialSynthDriver, wordsForceSpeak) == 34254);
static_assert(offsetof(SerialSynthDriver, wordsAverageLength) == 34256);
// wordsAverageLength ends at 34258, so two bytes of padding bring this pointer to a multiple of
// four.
static_assert(offsetof(SerialSynthDriver, indexCallback) == 34260);
static_assert(offsetof(SerialSynthDriver, callbackUserData) == 34264);
static_assert(offsetof(SerialSynthDriver, modulePath) == 34268);
// Leaves modulePath 260 bytes; RecordModulePath copies at most 199 characters and a terminator
// into it.
static_assert(offsetof(SerialSynthDriver, hostOptionA) == 34528);
static_assert(offsetof(SerialSynthDriver, hostOptionB) == 34532);
static_assert(offsetof(SerialSynthDriver, replyBuffer) == 34536);
static_assert(offsetof(SerialSynthDriver, auxText) == 34736);
#endif

}  // namespace nivora
