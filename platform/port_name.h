// How the host's port text names a port on this platform. Windows hosts
// write "COM1" or "COM1:9600,n,8,1", so the name is what comes before the
// first ':', in a field of 40 bytes; elsewhere the text is a device path,
// and paths such as /dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0
// hold ':' themselves.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nivora::platform {

// Room for the longest name any platform takes, terminator included (a
// path of PATH_MAX bytes).
constexpr std::size_t kPortNameCapacity = 4096;

enum class PortNameFit : std::uint8_t {
    kWhole,    // the name is all there
    kCut,      // the name was longer than the platform's field and was cut to it
    kTooLong,  // no port can have so long a name; `name` is left empty
};

// Writes the port's name within `hostText` (null: no text) into `name`.
PortNameFit TakePortName(const char* hostText, char (&name)[kPortNameCapacity]);

// The most characters the name may have before TakePortName cuts it or
// finds it too long.
std::size_t LongestPortName();

}  // namespace nivora::platform
