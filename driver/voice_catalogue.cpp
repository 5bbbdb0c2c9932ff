// The built-in voices: the constant table, filling the object's voice table
// from it, and the voice-select command. Lookups by name are TTSInterface's.
#include "driver/voice_catalogue.h"

#include "common/text.h"
#include "driver/serial_synth_driver.h"

namespace nivora {

// Each command is control-A, the voice's digit and the capital letter 'O'.
const BuiltInVoice builtInVoices[kBuiltInVoiceCount] = {
    {"Paul",
     "\x01"
     "0O",
     6, 6, 50},
    {"VADER",
     "\x01"
     "1O",
     6, 6, 10},
    {"JIMMY",
     "\x01"
     "2O",
     7, 6, 60},
    {"MIKE",
     "\x01"
     "3O",
     6, 6, 40},
    {"DAVE",
     "\x01"
     "4O",
     6, 6, 50},
    {"Kit",
     "\x01"
     "5O",
     6, 6, 60},
    {"RANDY",
     "\x01"
     "6O",
     6, 6, 15},
    {"ROBERT",
     "\x01"
     "7O",
     6, 6, 98},
};

// Record r receives row r. Records past the built-in voices are left alone.
std::int32_t SerialSynthDriver::BuildVoiceTable() {
    for (std::size_t row = 0; row < kBuiltInVoiceCount; ++row) {
        const BuiltInVoice& voice = builtInVoices[row];
        VoiceRecord& record = voices[row];
        CopyText(record.synthName, synthName);
        CopyText(record.name, voice.name);
        CopyText(record.command, voice.command);
        record.speed = voice.speed;
        record.volume = voice.volume;
        record.pitch = voice.pitch;
        record.inUse = 1;
        record.extraBlock = nullptr;  // no block is ever stored by the driver
    }
    return 0;
}

// The command of the first voice whose name begins with `voiceName`, or the
// empty text when none does; never null.
const char* SerialSynthDriver::MakeVoiceCommand(const char* voiceName) {
    const VoiceRecord* record = FindVoice(voiceName);
    CopyText(replyBuffer, record != nullptr ? record->command : emptyText);
    return replyBuffer;
}

}  // namespace nivora
