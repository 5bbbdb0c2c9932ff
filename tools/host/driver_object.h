/* The driver object as a host sees it: a pointer whose first word points at
 * a table of 58 operations, called by slot number. Only the slots the host
 * tool uses are named here, each with its argument count and result width;
 * a 16-bit result is read as 16 bits, as a host must. */
#ifndef NIVORA_HOST_DRIVER_OBJECT_H
#define NIVORA_HOST_DRIVER_OBJECT_H

#include <stdint.h>

enum DriverSlot {
    kSlotGetSpeed = 0,
    kSlotGetVolume = 1,
    kSlotGetPitch = 2,
    kSlotGetPunctuation = 3,
    kSlotGetUpperCasePitchIncrement = 4,
    kSlotGetVoiceName = 5,
    kSlotGetLanguage = 6,
    kSlotGetSpeedMax = 7,
    kSlotGetSpeedMin = 8,
    kSlotGetPitchMax = 9,
    kSlotGetPitchMin = 10,
    kSlotGetVolumeMax = 11,
    kSlotGetVolumeMin = 12,
    kSlotMakeIndexCommand = 13,
    kSlotMakeVoiceCommand = 14,
    kSlotMakeSpeedCommand = 15,
    kSlotMakePitchCommand = 16,
    kSlotMakeVolumeCommand = 17,
    kSlotGetFlushText = 19,
    kSlotGetSpeedIncrease = 20,
    kSlotGetPitchIncrease = 21,
    kSlotGetVolumeIncrease = 22,
    kSlotGetMinWordsInClause = 23,
    kSlotGetMaxWordsInClause = 24,
    kSlotGetMaxIndexDiff = 25,
    kSlotGetWordsForceSpeak = 26,
    kSlotGetWordsAverageLength = 28,
    kSlotSpeak = 29,
    kSlotStopSpeech = 30,
    kSlotSetIndexCallback = 33,
    kSlotPollIndex = 34,
    kSlotEnumerateVoices = 35,
    kSlotGetSynthName = 39,
    kSlotOpen = 40,
    kSlotClose = 41,
    kSlotReadSettings = 50,
    kSlotGetWordsCapacity = 55,
    kSlotGetInterfaceVersion = 56,
    kSlotNotifyHost = 57,
};

/* Most voices the object's table can hold; EnumerateVoices fills at most
 * this many entries. */
#define DRIVER_VOICE_SLOTS 50

/* The host's index function: (user data, index) -> a value NotifyHost hands
 * back. The plain C convention; a Windows host may register a stdcall one. */
typedef int32_t (*IndexCallback)(uint32_t user_data, uint32_t index);

typedef struct DriverObject {
    void* self;
} DriverObject;

/* No arguments. */
int32_t driver_call_i32(DriverObject driver, enum DriverSlot slot);
uint32_t driver_call_u32(DriverObject driver, enum DriverSlot slot);
uint16_t driver_call_u16(DriverObject driver, enum DriverSlot slot);
const char* driver_call_text(DriverObject driver, enum DriverSlot slot);

/* One 32-bit argument. */
int32_t driver_call_i32_u32(DriverObject driver, enum DriverSlot slot, uint32_t value);
const char* driver_call_text_u32(DriverObject driver, enum DriverSlot slot, uint32_t value);

/* One text argument. */
int32_t driver_call_i32_text(DriverObject driver, enum DriverSlot slot, const char* text);
const char* driver_call_text_text(DriverObject driver, enum DriverSlot slot, const char* text);

/* The slots with arguments of their own shape. */
int32_t driver_open(DriverObject driver, const char* port);
int32_t driver_set_index_callback(DriverObject driver, IndexCallback callback, uint32_t user_data);
int32_t driver_enumerate_voices(DriverObject driver, const char** names, uint16_t* count);

#endif
