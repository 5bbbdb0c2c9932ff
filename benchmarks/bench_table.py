#!/usr/bin/env python3
"""Prints the tables of ./run bench from the measurements run-benchmarks
collected in one directory, each figure beside its baseline from the same
run and the ratio of the two:

  fake.json, lean.json  Google Benchmark (median of repetitions) over the
                        scripted fake port and over the lean one
  pty.jsonl, wine.jsonl latencies and dead lines on a pty, natively and for
                        the DLL under Wine (median and p99, microseconds);
                        under Wine also each stalled call's worst beside
                        its bound
  dead.jsonl            a reading session over the simulated clock for every
                        way a line stalls, each call against its bound
  speechd.jsonl         sd_nivora's work on a message before it is spoken,
                        per megabyte as the text doubles

A measurement that is missing or failed gives rows that say so (its reason
in NAME.failed), never a missing table.

  bench_table.py DIR
"""
import json
import os
import sys

NOT_MEASURED = "not measured"


def load_json(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def load_rows(path):
    rows = {}
    try:
        with open(path) as f:
            for line in f:
                line = line.strip()
                if line:
                    row = json.loads(line)
                    rows[row.get("name")] = row
    except (OSError, ValueError):
        pass
    return rows


def failure(work, name):
    try:
        with open(os.path.join(work, name + ".failed")) as f:
            return f.read().strip() or "failed"
    except OSError:
        return "no output"


def table(head, rows):
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
    fmt = "| " + " | ".join("%%-%ds" % w for w in widths) + " |"
    print(fmt % tuple(head))
    print("|-" + "-|-".join("-" * w for w in widths) + "-|")
    for r in rows:
        print(fmt % tuple(r))
    print()


def ratio(value, base):
    return "%.2fx" % (value / base) if value is not None and base else "-"


# ---- CPU over the fake ports ---------------------------------------------------

CPU_PAIRS = [
    ("SendByte, plain text, 0x00 every 40 bytes", "BM_SendBytePlainText",
     "WritePort of the same packets", "BM_WritePortSamePackets"),
    ("Speak, realistic host text", "BM_SpeakRealisticText",
     "link alone on the bytes Speak hands it", "BM_LinkAloneOnSpeaksBytes"),
    ("Speak + link, realistic host text", "BM_SpeakRealisticText",
     "copy of the same text into packets", "BM_CopyHostTextIntoPackets"),
]
PORTS = [("fake", "scripted fake (records every call)"), ("lean", "lean fake (counts only)")]


def cpu_tables(work):
    rows = []
    for kind, port in PORTS:
        data = load_json(os.path.join(work, kind + ".json"))
        medians = {}
        if data:
            medians = {b["run_name"]: b for b in data.get("benchmarks", [])
                       if b.get("aggregate_name") == "median"}
        for label, name, base_label, base in CPU_PAIRS:
            if name not in medians or base not in medians:
                why = "%s: %s" % (NOT_MEASURED, failure(work, kind))
                rows.append((label, port, why, base_label, "-", "-"))
                continue
            rows.append((label, port, mbps(medians[name]), base_label, mbps(medians[base]),
                         ratio(seconds(medians[name]), seconds(medians[base]))))
    table(("CPU, median of 5 (bytes of host text or packets)", "Port", "Figure", "Baseline",
           "Baseline figure", "Time / baseline time"), rows)


def seconds(b):
    return b["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]


def mbps(b):
    return "%.1f MB/s" % (b["bytes_per_second"] / 1e6)


# ---- latencies on a pty -----------------------------------------------------------


def latency(us):
    if us >= 1e6:
        return "%.2f s" % (us / 1e6)
    return "%.1f ms" % (us / 1000) if us >= 1000 else "%.1f us" % us


def figure(row):
    return "%s / %s" % (latency(row["median_us"]), latency(row["p99_us"]))


def measured(row):
    return row is not None and "median_us" in row


def why_not(row, work, source):
    if row is not None and "unavailable" in row:
        return "%s: %s" % (NOT_MEASURED, row["unavailable"])
    return "%s: %s" % (NOT_MEASURED, failure(work, source))


# (label, row, baseline label, baseline row); a baseline row of None names a
# fixed bound the call cannot beat instead of a measurement.
LATENCY_PAIRS = [
    ("StopSpeech -> cancel byte at the far end", "stop_to_cancel_byte",
     "bare one-byte write of the same byte", "bare_byte_write_to_far_end"),
    ("Speak -> first-word packet at the far end", "speak_to_first_packet",
     "bare write of the same packet", "bare_packet_write_to_far_end"),
]
BOUNDED_ROWS = [
    ("PollIndex, nothing waiting", "poll_index_nothing_waiting", "the 2 ms read time-out", 2000),
    ("PollIndex, a mark waiting", "poll_index_mark_waiting", None, None),
    ("Open", "open_on_pty", "the reset's 100 ms settle pause", 100000),
]


def latency_table(work):
    native = load_rows(os.path.join(work, "pty.jsonl"))
    wine = load_rows(os.path.join(work, "wine.jsonl"))
    rows = []
    for where, rows_of, prefix, source in (("native", native, "", "pty"),
                                           ("Wine", wine, "wine_", "wine")):
        for label, name, base_label, base in LATENCY_PAIRS:
            row, base_row = rows_of.get(prefix + name), rows_of.get(prefix + base)
            if not measured(row) or not measured(base_row):
                rows.append((where, label, "-", why_not(row or base_row, work, source),
                             base_label, "-", "-"))
                continue
            rows.append((where, label, row["runs"], figure(row), base_label + " (interleaved)",
                         figure(base_row), ratio(row["median_us"], base_row["median_us"])))
    for label, name, bound_label, bound_us in BOUNDED_ROWS:
        row = native.get(name)
        if not measured(row):
            rows.append(("native", label, "-", why_not(row, work, "pty"), bound_label or "-",
                         "-", "-"))
            continue
        rows.append(("native", label, row["runs"], figure(row), bound_label or "-",
                     latency(bound_us) if bound_us else "-",
                     ratio(row["median_us"], bound_us)))
    table(("On a pty", "Call", "Runs", "Median / p99", "Baseline", "Baseline median / p99",
           "Median / baseline median"), rows)


# ---- dead lines on a pty ---------------------------------------------------------

DEAD_KINDS = [("stops_reading", "stops reading (kept full)"), ("hung_up", "hung up")]
DEAD_CALLS = [("speak_finding_out", "the Speak that finds out", None),
              ("speak_after", "Speak after that", 50000),
              ("stop_after", "StopSpeech after that", 20000),
              ("poll_after", "PollIndex after that", 50000)]


def dead_line_table(work):
    native = load_rows(os.path.join(work, "pty.jsonl"))
    wine = load_rows(os.path.join(work, "wine.jsonl"))
    rows = []
    for kind, far_end in DEAD_KINDS:
        for call, label, goal_us in DEAD_CALLS:
            name = "dead_line_%s_%s" % (kind, call)
            mine, theirs = native.get(name), wine.get("wine_" + name)
            cells = []
            for row, source in ((mine, "pty"), (theirs, "wine")):
                cells.append("%s (%d runs)" % (figure(row), row["runs"]) if measured(row)
                             else why_not(row, work, source))
            both = measured(mine) and measured(theirs)
            goal = "at most %s" % latency(goal_us) if goal_us else "one attempt + 300 ms"
            met = "-"
            if goal_us:
                met = " / ".join("-" if not measured(r) else ("yes" if r["p99_us"] <= goal_us
                                                              else "NO") for r in (mine, theirs))
            rows.append((far_end, label, cells[0], cells[1],
                         ratio(theirs["median_us"], mine["median_us"]) if both else "-",
                         goal, met))
    table(("Dead line on a pty, wall clock", "Call", "Native median / p99",
           "Wine median / p99", "Wine / native", "Goal", "p99 meets it (native / Wine)"), rows)


# ---- stalls under Wine: the worst call against its bound ---------------------------

STALL_KINDS = [("stops_reading", "stops reading (kept full)"),
               ("output_stopped", "stops the slave's output (TCOOFF)"), ("hung_up", "hung up")]
WINE_STALL_CALLS = [("stop_first", "StopSpeech as the first call", "the cancel's 5 + 9 ms"),
                    ("speak_finding_out", "the Speak that finds out",
                     "its packets' wire time + 10 ms each + 300 ms"),
                    ("speak_after", "Speak after that", "one 5 ms probe"),
                    ("stop_after", "StopSpeech after that", "one 5 ms probe"),
                    ("poll_after", "PollIndex after that", "the 2 ms read + one probe"),
                    ("close_held", "Close with the line still held", "the 20 ms drain")]


def wine_stall_table(work):
    wine = load_rows(os.path.join(work, "wine.jsonl"))
    rows = []
    for kind, far_end in STALL_KINDS:
        for call, label, bound_label in WINE_STALL_CALLS:
            row = wine.get("wine_stall_%s_%s" % (kind, call))
            if row is None or "worst_us" not in row:
                rows.append((far_end, label, "-", why_not(row, work, "wine"), bound_label, "-",
                             "-"))
                continue
            rows.append((far_end, label, row["runs"], latency(row["worst_us"]), bound_label,
                         latency(row["bound_us"]), ratio(row["worst_us"], row["bound_us"])))
    table(("Stalled line under Wine", "Call", "Runs", "Worst", "Bound", "Bound figure",
           "Worst / bound"), rows)


# ---- stalls over the simulated clock ----------------------------------------------

STALL_CALLS = ("Open", "Speak", "PollIndex", "StopSpeech")


def against_bound(row):
    if row["calls"] == 0:
        return "no call"
    return "%d / %d ms = %.2f" % (row["worst_ms"], row["bound_ms"], row["ratio"])


def stall_tables(work):
    rows = []
    try:
        with open(os.path.join(work, "dead.jsonl")) as f:
            rows = [json.loads(line) for line in f if line.strip()]
    except (OSError, ValueError):
        pass
    sessions = []  # (kind, when) in the order measured
    calls = {}
    states = {}
    for r in rows:
        key = (r["kind"], r["when"])
        if key not in sessions:
            sessions.append(key)
        if "call" in r:
            calls[key + (r["call"],)] = r
        else:
            states[key] = r
    # The call of each kind that came nearest its bound, in a reading
    # session: Open 800 ms; StopSpeech 20 ms; any call while the device is
    # taken for not answering 50 ms; any other its largest packet's wire
    # time at 9600 baud, 10 ms and the 300 ms retry bound.
    head = ("Stall (simulated clock)", "When") + tuple(
        "%s worst / bound = ratio" % call for call in STALL_CALLS)
    table_rows = []
    for key in sessions:
        cells = [against_bound(calls[key + (call,)]) if key + (call,) in calls else "-"
                 for call in STALL_CALLS]
        table_rows.append(key + tuple(cells))
    if not table_rows:
        table_rows = [("-", "%s: %s" % (NOT_MEASURED, failure(work, "dead")))
                      + ("-",) * len(STALL_CALLS)]
    table(head, table_rows)
    head = ("Stall (simulated clock)", "When", "Not answering after", "Changes while stalled",
            "Heard again after", "Packets", "Heard", "Dropped by a stop", "Gave way (8 KB full)",
            "Lost", "Bytes twice / out of order", "Settings resent (heard)")
    table_rows = []
    for key in sessions:
        r = states.get(key)
        if r is None:
            continue
        table_rows.append(key + (
            "%d ms" % r["entered_after_ms"] if r["entered"] else "never",
            r["changes_while_stalled"],
            "%d ms" % r["heard_again_after_ms"] if r["heard_again"] else "-",
            r["packets"], r["heard"], r["dropped_by_stop"], r["gave_way"], r["lost"],
            r["twice_or_out_of_order"],
            "%d (%d)" % (r["settings_resent"], r["settings_heard"])))
    if table_rows:
        table(head, table_rows)


def load_lines(path):
    try:
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]
    except (OSError, ValueError):
        return []


def speechd_message_table(work):
    # Linear work keeps the time per megabyte where it is at 1 MB (ratio
    # near 1.00x) as the text doubles; quadratic work doubles it each time.
    rows = [(r["name"], "%d MB" % r["megabytes"], "%.1f ms/MB" % r["ms_per_mb"],
             "%.1f ms/MB" % r["baseline_ms_per_mb"], ratio(r["ms_per_mb"], r["baseline_ms_per_mb"]))
            for r in load_lines(os.path.join(work, "speechd.jsonl"))]
    if not rows:
        rows = [("-", "-", "%s: %s" % (NOT_MEASURED, failure(work, "speechd")), "-", "-")]
    table(("sd_nivora, a message read and cut into pieces", "Text", "Time per MB",
           "Baseline: the same at 1 MB", "Ratio"), rows)


def main():
    work = sys.argv[1]
    cpu_tables(work)
    latency_table(work)
    dead_line_table(work)
    wine_stall_table(work)
    stall_tables(work)
    speechd_message_table(work)


if __name__ == "__main__":
    main()
