#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The speak_link seeds are scripts in that target's input language: a step
byte, then its operands (see speak_link_fuzz.cpp)."""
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
