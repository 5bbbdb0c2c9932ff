#!/usr/bin/python3
"""A speech-dispatcher client for the module's tests, run with Debian's own
Python, where python3-speechd lives.

    client.py ADDRESS STEP...

Steps, carried out in order:
    module=NAME        the output module to speak through
    rate=N pitch=N volume=N    -100..100
    voice=NAME         a synthesis voice (as LIST VOICES names it; NULL for none)
    type=NAME          a voice type: male1, female1, child_male, ...
    punctuation=MODE   none, some, most, all
    spelling=on|off
    capitals=MODE      none, spell, icon
    language=TAG       the language of what follows: en, de, ...
    ssml=TEXT          speak SSML; its events are printed as they come
    text=TEXT          speak plain text
    char=C, key=NAME   a character, a key (no events of their own)
    cancel, pause, resume
    wait=EVENT:SECONDS wait for an event: begin, end, cancel, pause, resume,
                       end|cancel, mark:NAME

Each event is printed on a line of its own as it arrives: "begin",
"mark NAME", "end", "cancel", "pause", "resume". A wait that runs out prints
"timeout EVENT" and ends the client with status 1.
"""
import sys
import threading

import speechd


class Events:
    """The events of the messages this client spoke. python3-speechd drops an
    event that comes before speak() has returned the message's id (a busy
    machine sees a 701 BEGIN that early); here such events wait for their
    message instead."""

    def __init__(self):
        self.condition = threading.Condition()
        self.seen = []
        self.mine = set()
        self.early = {}  # message id -> its events before speak() returned

    def handler(self, msg_id, client_id, type, **kwargs):
        with self.condition:
            if msg_id in self.mine:
                self.callback(type, **kwargs)
            else:
                self.early.setdefault(msg_id, []).append((type, kwargs))

    def adopt(self, result):
        """Takes the message of speak()'s `result` as this client's."""
        msg_id = int(result[2][0])
        with self.condition:
            self.mine.add(msg_id)
            for kind, kwargs in self.early.pop(msg_id, []):
                self.callback(kind, **kwargs)

    def callback(self, kind, index_mark=None):
        words = {
            speechd.CallbackType.BEGIN: "begin",
            speechd.CallbackType.END: "end",
            speechd.CallbackType.CANCEL: "cancel",
            speechd.CallbackType.INDEX_MARK: "mark",
            speechd.CallbackType.PAUSE: "pause",
            speechd.CallbackType.RESUME: "resume",
        }
        event = words.get(kind, str(kind))
        line = event if index_mark is None else "%s %s" % (event, index_mark)
        with self.condition:
            self.seen.append(line)
            print(line, flush=True)
            self.condition.notify_all()

    def wait(self, wanted, seconds, start):
        """Waits for an event in `wanted` among those seen from `start` on;
        returns the position after it, or None."""
        def found():
            for position in range(start, len(self.seen)):
                event = self.seen[position]
                if event in wanted:
                    return position + 1
            return None
        with self.condition:
            self.condition.wait_for(lambda: found() is not None, timeout=seconds)
            return found()


def main(argv):
    address, steps = argv[1], argv[2:]
    client = speechd.SSIPClient("nivora-test", address=address)
    events = Events()
    client._conn.set_callback(events.handler)
    punctuation = {"none": speechd.PunctuationMode.NONE, "some": speechd.PunctuationMode.SOME,
                   "most": speechd.PunctuationMode.MOST, "all": speechd.PunctuationMode.ALL}
    cursor = 0
    status = 0
    try:
        for step in steps:
            name, _, value = step.partition("=")
            if name == "module":
                client.set_output_module(value)
            elif name in ("rate", "pitch", "volume"):
                getattr(client, "set_" + name)(int(value))
            elif name == "voice":
                client.set_synthesis_voice(value)
            elif name == "type":
                client.set_voice(value)
            elif name == "punctuation":
                client.set_punctuation(punctuation[value])
            elif name == "spelling":
                client.set_spelling(value == "on")
            elif name == "capitals":
                client.set_cap_let_recogn(value)
            elif name == "language":
                client.set_language(value)
            elif name == "char":
                client.char(value)
            elif name == "key":
                client.key(value)
            elif name in ("pause", "resume"):
                getattr(client, name)()
            elif name in ("ssml", "text"):
                client.set_data_mode(speechd.DataMode.SSML if name == "ssml"
                                     else speechd.DataMode.TEXT)
                events.adopt(client.speak(value))
            elif name == "cancel":
                client.cancel()
            elif name == "wait":
                event, _, seconds = value.rpartition(":")
                wanted = ["mark " + event[5:]] if event.startswith("mark:") else event.split("|")
                position = events.wait(wanted, float(seconds), cursor)
                if position is None:
                    print("timeout " + event, flush=True)
                    status = 1
                    break
                cursor = position
            else:
                print("unknown step " + step, flush=True)
                status = 2
                break
    finally:
        client.close()
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
