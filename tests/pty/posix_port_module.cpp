// The POSIX port backend as a module of its own, for a test program that
// links the fake port in its place: built with every symbol hidden and bound
// to the module itself, it exports only its table of operations.
#include "tests/pty/port_operations.h"

extern "C" __attribute__((visibility("default"))) const nivora::contract::PortOperations*
NivoraPosixPortOperations() {
    static const nivora::contract::PortOperations operations =
        nivora::contract::LinkedPortOperations();
    return &operations;
}
