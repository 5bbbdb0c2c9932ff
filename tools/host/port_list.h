/* The serial ports this machine lists, for `nivora-host find`, found without
 * opening any of them: on Linux from /dev and sysfs, on Windows from the
 * registry's list of serial devices and the device manager's names. One
 * backend per platform, chosen by the build: port_list_posix.c,
 * port_list_win32.c. */
#ifndef NIVORA_HOST_PORT_LIST_H
#define NIVORA_HOST_PORT_LIST_H

#include <stddef.h>

enum { kPortPathSize = 1024, kPortDeviceSize = 128, kPortAboutSize = 256 };

typedef struct SerialPort {
    char path[kPortPathSize];     /* the name to open it by */
    char device[kPortDeviceSize]; /* the system's own name, when `path` is another; or empty */
    char about[kPortAboutSize];   /* maker and product, or the kind of port; or empty */
} SerialPort;

/* Whether ListSerialPorts and DescribeSerialPort take a root folder (Linux). */
int SerialPortRootSupported(void);

/* Lists the machine's serial ports into `ports`, stable names first, and
 * returns how many it wrote (at most `capacity`). `root` is NULL for the
 * machine itself, or a folder that stands for "/" (tests build their own
 * /dev and /sys there). */
size_t ListSerialPorts(const char* root, SerialPort* ports, size_t capacity);

/* What the system says of the port named `path` (a name on the command
 * line): `port` gets the path and whatever is known of it. */
void DescribeSerialPort(const char* root, const char* path, SerialPort* port);

/* Where ListSerialPorts looks, for the user when it finds nothing. */
const char* SerialPortPlaces(void);

/* What the user does with the port the synthesizer answered on, in a
 * sentence naming `path`: where this platform's users put a port's name. */
void PortChoiceAdvice(const char* path, char* out, size_t size);

#endif
