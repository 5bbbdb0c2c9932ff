#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The speak_link and host seeds are scripts in those targets' input languages:
a step byte (speak_link) or a slot number (host), then its operands (see
speak_link_fuzz.cpp and host_fuzz.cpp). Each seed must fit the longest input
fuzz/run-fuzzers gives its target, which it checks before a run."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SPEAK, SEND_BYTE, STOP, OPEN, CLOSE, POLL, WRITE_FAULTS = range(7)


def speak(text: bytes) -> bytes:
    return bytes([SPEAK]) + struct.pack("<H", len(text)) + text


def poll(kind: int, byte: int = 0) -> bytes:
    return bytes([POLL, kind, byte])


def command(value: int, letter: str) -> bytes:
    return b"\x01" + str(value).encode() + letter.encode()


SENTENCE = (b"The quick brown fox " + command(5, "s") + b"jumps over " + command(42, "p") +
            b"the lazy dog" + command(7, "i") + b". Then, it rests.\n")

SPEAK_LINK = {
    "plain_words": speak(b"hello there world"),
    "sentence_with_commands": speak(SENTENCE),
    "repeated_commands": speak(command(3, "O") + b"a" + command(3, "o") + b"b" +
                               command(5, "S") + b"c" + command(5, "S") + b"d"),
    "malformed_commands": speak(b"\x01xyz\x01" + b"123s\x01" + b"5!a\x01" + b"5\na\x01"),
    "unfinished_command": speak(b"abc\x01" + b"4"),
    "cancel_first": speak(b"\x18never spoken") + speak(b"a\x18b"),
    "filtered_bytes": speak(bytes(range(1, 256))),
    "punctuation_runs": speak(b"wait... what,,, now\n\n\nend"),
    "long_text_no_terminator": speak(b"x" * 700),
    "stop_between": speak(b"one two") + bytes([STOP]) + speak(b" three four") + bytes([STOP, STOP]),
    "reopen_and_fail": bytes([OPEN, 1]) + speak(b"lost words") + bytes([OPEN, 0]) + speak(b"back"),
    "close_then_speak": bytes([CLOSE]) + speak(b"nobody hears") + poll(1, 5) + bytes([STOP]),
    "marks": poll(1, 5) + poll(1, 17) + poll(1, 42) + poll(1, 3) + poll(0) + poll(2) +
             poll(1, 100) + poll(1, 255) + bytes([STOP]) + poll(1, 1) + poll(1, 2),
    "write_failures_recovered": bytes([WRITE_FAULTS, 1, 3]) + speak(SENTENCE),
    "write_failures_give_up": bytes([WRITE_FAULTS, 3, 0]) + speak(b"kept packet") +
                              bytes([WRITE_FAULTS, 0, 0]) + speak(b"next"),
    "short_writes": bytes([WRITE_FAULTS, 2, 4]) + speak(b"cut short then whole\n"),
    "device_gone_and_back": speak(SENTENCE) + bytes([WRITE_FAULTS, 6, 0]) +
                            speak(b"kept while away\n") + poll(0) + bytes([STOP]) +
                            speak(b"kept again\n") + bytes([WRITE_FAULTS, 7, 0]) + poll(0) +
                            speak(b"heard\n"),
    "device_gone_cut_short": bytes([WRITE_FAULTS, 2, 200]) + speak(b"a\n") +
                             bytes([WRITE_FAULTS, 6, 0]) + poll(0) +
                             bytes([WRITE_FAULTS, 7, 0, WRITE_FAULTS, 0, 0]) + poll(0) +
                             speak(b"b\n"),
    "raw_link_bytes": bytes([SEND_BYTE, 0x41, SEND_BYTE, 0x20, SEND_BYTE, 0x2E, SEND_BYTE, 0x2E,
                             SEND_BYTE, 0x18, SEND_BYTE, 0x00, SEND_BYTE, 0x0A, SEND_BYTE, 0xFF,
                             SEND_BYTE, 0x00]),
}

SETTINGS = {
    "full": b"[DefaultValues]\nVolume=7\nSpeed=3\nPitch=60\nPunctuation=2\n"
            b"UpperCasePitchIncrement=30\nVoiceName=Betty\nLanguage=Deutsch\n"
            b"[General]\nVolumeIncrease=2\nPitchIncrease=3\nSpeedIncrease=4\n"
            b"MinWordsInClause=5\nMaxWordsInClause=25\nMaxIndexDiff=8\nWordsCapacity=70000\n"
            b"WordsForceSpeak=40\nWordsAverageLength=12\nUseInternalVoices=1\n",
    "general_only": b"[General]\r\nUseInternalVoices=2\r\nMaxIndexDiff=-1\r\n",
    "numbers": b"[DefaultValues]\nVolume=0x1F\nSpeed=+12abc\nPitch=4294967297\n"
               b"Punctuation=0b101\nUpperCasePitchIncrement=  -3\n",
    "long_voice_name": b"[DefaultValues]\nVoiceName=" + b"V" * 300 + b"\n",
    "quotes_and_blanks": b"\xef\xbb\xbf  [ DefaultValues ]\nVoiceName = \"Quoted Name\" \n"
                         b"Language='x\nvoicename=second\n;Volume=3\n\x1a",
    "duplicate_sections": b"[general]\nMaxWordsInClause=30\n[General]\nMaxWordsInClause=40\n",
    "empty": b"",
}

# Settings seeds: the capacity byte of the direct read, the most bytes each of
# the first few read(2) calls hands out (0: all asked for), the file.
SETTINGS_SEEDS = {name: bytes([127, 0]) + body for name, body in SETTINGS.items()}
SETTINGS_SEEDS["full_in_short_reads"] = bytes([127, 1]) + SETTINGS["full"]
SETTINGS_SEEDS["quotes_in_short_reads"] = bytes([5, 7]) + SETTINGS["quotes_and_blanks"]
SETTINGS_SEEDS["long_voice_name_small_capacity"] = bytes([9, 3]) + SETTINGS["long_voice_name"]

OPEN_PORT = {
    "plain": b"\x00COM1",
    "with_options": b"\x00COM3:9600,n,8,1",
    "leading_colon": b"\x00:COM1",
    "empty": b"\x00",
    "long_name": b"\x00" + b"P" * 60 + b":rest",
    "refused": b"\x01COM1",
    "high_bytes": b"\x00\xff\xfe\x80name",
}


# ---- the host target's language (host_fuzz.cpp) ----

SLOT = {name: number for number, name in enumerate("""
    GetSpeed GetVolume GetPitch GetPunctuation GetUpperCasePitchIncrement GetVoiceName
    GetLanguage GetSpeedMax GetSpeedMin GetPitchMax GetPitchMin GetVolumeMax GetVolumeMin
    MakeIndexCommand MakeVoiceCommand MakeSpeedCommand MakePitchCommand MakeVolumeCommand
    MakeAuxCommand GetFlushText GetSpeedIncrease GetPitchIncrease GetVolumeIncrease
    GetMinWordsInClause GetMaxWordsInClause GetMaxIndexDiff GetWordsForceSpeak GetAuxSetting
    GetWordsAverageLength Speak StopSpeech AuxControlA AuxControlB SetIndexCallback PollIndex
    EnumerateVoices GetVoicePitch GetVoiceVolume GetVoiceSpeed GetSynthName Open Close QueryAuxA
    AuxNotify EnumerateLanguages QueryAuxCode SetHostOptionA QueryHostOptionA SetHostOptionB
    QueryHostOptionB ReadSettings QueryAuxB InitRanges BuildVoiceTable DeletingDestructor
    GetWordsCapacity GetInterfaceVersion NotifyHost""".split())}
assert len(SLOT) == 58

EDGES = [0, 1, 5, 9, 10, 50, 99, 100, 123, 0xFFFF, 0x10000, 0x10005, 0x7FFFFFFF, 0x80000000,
         0xFFFFFFFF, 0xFFFFFFFE]
KNOWN_TEXTS = ["Paul", "paul", "VADER", "jimmy", "MIKE", "dave", "kIT", "r", "RANDY", "ROBERT",
               "Paul ", "Pa", "robertx", "COM1", ":COM1", "COM2:9600,n,8,1", "\x015s",
               "hello world. how, are you\n", "\x18stop"]
CALLBACK = {name: number for number, name in
            enumerate("none records stops_speech unregisters speaks closes".split())}


def number(value: int) -> bytes:
    if value in EDGES:
        return bytes([EDGES.index(value)])
    return bytes([0xFF]) + struct.pack("<I", value & 0xFFFFFFFF)


def null() -> bytes:
    return bytes([0])


def empty() -> bytes:
    return bytes([1])


def known(text: str) -> bytes:
    return bytes([2, KNOWN_TEXTS.index(text)])


def text(data: bytes) -> bytes:
    assert len(data) < 256
    return bytes([3, len(data)]) + data


def long_text(length: int, pattern: bytes) -> bytes:
    assert 256 <= length < 520 and 1 <= len(pattern) <= 16
    return bytes([4]) + struct.pack("<H", length - 256) + bytes([len(pattern) - 1]) + pattern


def last_answer() -> bytes:
    return bytes([5])


def call(slot: str, *arguments: bytes) -> bytes:
    return bytes([SLOT[slot]]) + b"".join(arguments)


# Open's fault script: bit 0 refuses the port; bits 1-2 the fault (none,
# fails, times out, cut short) that befalls `faulty` attempts (255: all)
# after `deliver_first` more deliver; bit 3 holds CTS low; bit 4 has the
# port report its modem lines.
FAULT = {"none": 0, "fails": 1, "times_out": 2, "cut_short": 3}


def open_port(port: bytes, refuse=False, fault="none", deliver_first=0, faulty=0,
              cts_low=False, modem_lines=False) -> bytes:
    script = (1 if refuse else 0) | FAULT[fault] << 1 | (8 if cts_low else 0) | \
        (16 if modem_lines else 0)
    return call("Open", port, bytes([script, deliver_first, faulty]))


def settings_file(body: bytes, short_read: int = 0) -> bytes:
    return call("ReadSettings", bytes([5, short_read]), struct.pack("<H", len(body)), body)


def settings_path(kind: str) -> bytes:
    return call("ReadSettings", bytes(["null", "empty", "missing", "unreadable", "too_long"]
                                      .index(kind)))


def poll(kind: str, byte: int = 0) -> bytes:
    return call("PollIndex", bytes([["nothing", "byte", "fails"].index(kind), byte]))


def set_callback(kind: str, user_data: int = 0) -> bytes:
    return call("SetIndexCallback", bytes([CALLBACK[kind]]), number(user_data))


def enumerate_slot(slot: str, array=True, count=True, unused: int = 0) -> bytes:
    which = (0 if array else 1) | (0 if count else 2)
    return call(slot, bytes([which]), number(unused))


GETTERS = b"".join(call(name) for name in SLOT if name.startswith("Get") and name not in
                   ("GetVoicePitch", "GetVoiceVolume", "GetVoiceSpeed"))

HOST = {
    "typical_session": open_port(known("COM1")) + set_callback("records", 7) +
    settings_file(SETTINGS["numbers"]) + GETTERS + call("MakeSpeedCommand", number(5)) +
    call("MakePitchCommand", number(50)) + call("MakeIndexCommand", number(123)) +
    call("MakeVoiceCommand", known("VADER")) + call("Speak", text(b"hello world \x015s ok")) +
    poll("byte", 3) + poll("byte", 4) + poll("nothing") + call("StopSpeech") +
    poll("byte", 1) + enumerate_slot("EnumerateVoices") + call("Close"),
    "null_pointers": call("Speak", null()) + open_port(null()) +
    enumerate_slot("EnumerateVoices", array=False, count=False) + call("ReadSettings", null()) +
    open_port(known("COM1")) + call("Speak", null()) + call("GetVoiceSpeed", null()) +
    call("GetVoicePitch", null()) + call("MakeVoiceCommand", null()) +
    enumerate_slot("EnumerateVoices", array=False) + enumerate_slot("EnumerateVoices", count=False) +
    enumerate_slot("EnumerateLanguages", array=False, count=False) + call("ReadSettings", null()),
    "callbacks_call_back": set_callback("stops_speech", 9) + open_port(known("COM1")) +
    poll("byte", 57) + poll("byte", 3) + call("NotifyHost", number(70000)) +
    set_callback("unregisters", 1) + poll("byte", 5) + poll("byte", 6) + call("NotifyHost", number(1)) +
    set_callback("speaks", 2) + poll("byte", 7) + call("NotifyHost", number(0xFFFFFFFF)) +
    set_callback("closes", 3) + poll("byte", 8) + poll("byte", 9) + call("NotifyHost", number(5)),
    "dead_line": open_port(known("COM1"), fault="fails", faulty=255) +
    call("Speak", long_text(500, b"word. ")) + call("StopSpeech") + poll("byte", 2) +
    open_port(known("COM1"), fault="times_out", deliver_first=1, faulty=255, cts_low=True,
              modem_lines=True) + call("Speak", known("hello world. how, are you\n")) +
    open_port(known("COM2:9600,n,8,1"), fault="cut_short", deliver_first=2, faulty=3) +
    call("Speak", text(b"back again\nand more")) + poll("fails"),
    "destructor": call("DeletingDestructor", number(1)) + GETTERS + open_port(known("COM1")) +
    call("DeletingDestructor", number(0)) + call("Speak", text(b"nobody")) +
    open_port(known("COM1")) + call("DeletingDestructor", number(0xFFFFFFFF)) + GETTERS,
    "edges_before_open": b"".join(
        call(slot, number(value)) for value in EDGES
        for slot in ("MakeSpeedCommand", "MakePitchCommand", "MakeVolumeCommand",
                     "MakeIndexCommand")) + call("InitRanges") + call("BuildVoiceTable") +
    enumerate_slot("EnumerateVoices") + call("GetVoicePitch", known("r")),
    "edges_after_open": open_port(known("COM1")) + b"".join(
        call(slot, number(value)) for value in EDGES
        for slot in ("MakeSpeedCommand", "MakePitchCommand", "MakeVolumeCommand",
                     "MakeIndexCommand")),
    "aux_edges_after_open": open_port(known("COM1")) + b"".join(
        call(slot, number(value)) for value in EDGES
        for slot in ("QueryAuxCode", "QueryAuxB", "SetHostOptionA", "SetHostOptionB",
                     "MakeAuxCommand")) + call("AuxNotify", number(1), number(2), number(3)),
    "voice_names_after_open": open_port(known("COM1")) +
    b"".join(call(slot, known(name)) for name in KNOWN_TEXTS[:13]
             for slot in ("GetVoicePitch", "GetVoiceVolume", "GetVoiceSpeed", "MakeVoiceCommand")),
    "settings_paths": open_port(known("COM1")) + settings_path("unreadable") + GETTERS +
    settings_path("missing") + settings_path("too_long") + settings_path("empty") +
    settings_file(b"") + call("ReadSettings", null()) + GETTERS + call("InitRanges") + GETTERS,
    "settings_quoted": open_port(known("COM1")) +
    settings_file(SETTINGS["quotes_and_blanks"]) + GETTERS + settings_path("missing") + GETTERS,
    "settings_numbers": open_port(known("COM1")) +
    settings_file(SETTINGS["numbers"], short_read=3) +
    settings_file(b"[General]\nSpeedIncrease=40000\nVolumeIncrease=65535\nPitchIncrease=0x8001\n"
                  b"[DefaultValues]\nPitch=65586\nVolume=-1") + GETTERS,
    "overlong_texts": open_port(long_text(300, b"COM")) + open_port(known("COM1")) +
    call("Speak", long_text(519, b"\x01" b"12sa")) + call("MakeVoiceCommand", long_text(400, b"p")) +
    call("GetVoiceSpeed", long_text(256, b"ROBERT")) + call("Speak", long_text(500, b"\n")),
    "driver_storage_passed_back": open_port(known("COM1")) + call("GetVoiceName") +
    call("Speak", last_answer()) + call("MakeVoiceCommand", last_answer()) +
    call("MakeSpeedCommand", number(7)) + call("Speak", last_answer()) +
    call("GetFlushText") + call("Speak", last_answer()) + enumerate_slot("EnumerateVoices") +
    call("GetVoicePitch", last_answer()) + call("MakeAuxCommand", number(0)) +
    call("MakeVoiceCommand", last_answer()),
}


def write_corpus(target: str, seeds: dict) -> None:
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(directory, name), "wb") as seed:
            seed.write(data)


if __name__ == "__main__":
    write_corpus("speak_link", SPEAK_LINK)
    write_corpus("settings", SETTINGS_SEEDS)
    write_corpus("open_port", OPEN_PORT)
    write_corpus("host", HOST)
