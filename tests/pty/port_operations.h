// The port seam as a table of its operations, as a database's OS layer
// holds its file methods: one test program can then hold two backends side
// by side, the fake port linked in and the POSIX backend loaded from a
// module of its own (posix_port_module.cpp), and run the same cases over
// both (port_doubles_test.cpp).
#pragma once

#include "platform/serial_port.h"

namespace nivora::contract {

struct PortOperations {
    decltype(&platform::OpenPort) open;
    decltype(&platform::SetUpSynthesizerLine) setUpLine;
    decltype(&platform::WritePort) write;
    decltype(&platform::ReadPortByte) readByte;
    decltype(&platform::ReadModemLines) readModemLines;
    decltype(&platform::ReadOutputQueue) readOutputQueue;
    decltype(&platform::ClearPortErrors) clearErrors;
    decltype(&platform::PurgePort) purge;
    decltype(&platform::ClosePort) close;
};

// The table of whichever backend the program or module was linked with.
inline PortOperations LinkedPortOperations() {
    return {&platform::OpenPort,        &platform::SetUpSynthesizerLine, &platform::WritePort,
            &platform::ReadPortByte,    &platform::ReadModemLines,       &platform::ReadOutputQueue,
            &platform::ClearPortErrors, &platform::PurgePort,            &platform::ClosePort};
}

// What the POSIX backend's module exports, and its name there.
using PortOperationsEntry = const PortOperations* (*)();
constexpr char kPosixPortOperationsEntry[] = "NivoraPosixPortOperations";

}  // namespace nivora::contract
