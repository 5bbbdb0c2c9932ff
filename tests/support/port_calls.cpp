/*
 * Turns recorded port calls into readable lines. Each line is built from the kind's name, then
 * arguments picked by that kind, then the handle if it is an unexpected one. Nothing is kept
 * between calls, and the records are only read.
 */
#include "tests/support/port_calls.h"

#include <cstdio>

#include "tests/support/byte_text.h"

namespace nivora::test {

namespace {

using fake::CallKind;

const char* NameOf(CallKind kind) {
    switch (kind) {
        case CallKind::kOpen: return "Open";
        case CallKind::kSetUpLine: return "SetUpLine";
        case CallKind::kWrite: return "Write";
        case CallKind::kRead: return "Read";
        case CallKind::kReadModemLines: return "ReadModemLines";
        case CallKind::kReadOutputQueue: return "ReadOutputQueue";
        case CallKind::kClearErrors: return "ClearErrors";
        case CallKind::kPurge: return "Purge";
        case CallKind::kClose: return "Close";
        case CallKind::kPause: return "Pause";
    }
    // Reached only by a value outside the cases above, so the caller still gets printable text.
    return "an unknown call";
}

// What the call was given, in brackets; empty for a call given nothing.
std::string ArgumentsOf(const fake::PortCall& call) {
    // Holds only the fixed wording and one number, at most 25 characters with a ten-digit value;
    // names and byte dumps of any length are joined as strings instead.
    char text[64];
    switch (call.kind) {
        case CallKind::kOpen: return "(\"" + call.name + "\")";
        case CallKind::kWrite:
            std::snprintf(text, sizeof text, ", waiting %u ms)", call.value);
            // The closing bracket comes from the formatted text: bytes 41 00 with value 14 give
            // "(41 00, waiting 14 ms)".
            return "(" + Hex(call.bytes) + text;
        case CallKind::kSetUpLine:
            std::snprintf(text, sizeof text, "(read wait %u ms)",
                          call.timeouts.readTotalTimeoutConstant);
            return text;
        case CallKind::kPurge:
        case CallKind::kPause: std::snprintf(text, sizeof text, "(%u)", call.value); return text;
        // Read, Close and the other queries end here and show as a bare name, as would a kind
        // added without its own case.
        default: return {};
    }
}

// Open and Pause are not made on an open port's handle.
bool OnAnotherHandle(const fake::PortCall& call) {
    return call.kind != CallKind::kOpen && call.kind != CallKind::kPause &&
           call.port != fake::kFakeHandle;
}

}  // namespace

std::string DescribeCall(const fake::PortCall& call) {
    std::string text = NameOf(call.kind) + ArgumentsOf(call);
    if (OnAnotherHandle(call)) text += " on handle " + std::to_string(call.port);
    return text;
}

std::vector<std::string> DescribeCalls(const std::vector<fake::PortCall>& calls) {
    std::vector<std::string> lines;
    for (const fake::PortCall& call : calls) lines.push_back(DescribeCall(call));
    return lines;
}

}  // namespace nivora::test
