// SerialSynthDriver's construction, destruction and the slots with fixed
// answers. Its real work lives in the other files of driver/.
#include "driver/serial_synth_driver.h"

#include "diagnostics/log.h"

namespace nivora {

// Unload runs this through the library's exit list: the device is released
// even when the host never called Close, and the log file is closed, so that
// a host that loads the library again finds it free.
SerialSynthDriver::~SerialSynthDriver() {
    static_cast<void>(Close());
    diagnostics::StopAtUnload();
}

// Slot 54. The one object lives in static storage for the life of the
// library, so this only closes the device; it never releases the storage,
// whatever the flags ask.
void* SerialSynthDriver::DeletingDestructor(std::uint32_t flags) {
    static_cast<void>(Close());
    return TTSInterface::DeletingDestructor(flags);
}

// The device has no auxiliary controls.
std::int32_t SerialSynthDriver::AuxControlA() { return 0; }
std::int32_t SerialSynthDriver::AuxControlB() { return 0; }

}  // namespace nivora
