/* The serial ports of a Windows machine: the COM names the system lists
 * under HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM (every driver of a
 * serial port, USB adapters and virtual ports included, enters its port
 * there), each with the name Device Manager shows for it and its maker where
 * the device's driver gives them. No port is opened.
 *
 * Divisions: Device Manager's names; the listing. */
#include <windows.h>

#include <initguid.h> /* GUID_DEVCLASS_PORTS defined here, not only declared */

#include <devguid.h>
#include <setupapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "port_list.h"

/* ---- Device Manager's names ------------------------------------------------ */

/* A text property of a device, empty when it has none.
 * SetupDiGetDeviceRegistryPropertyA: FALSE when the property is missing. */
static void DeviceText(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, char* out,
                       DWORD size) {
    out[0] = '\0';
    if (!SetupDiGetDeviceRegistryPropertyA(set, device, property, NULL, (BYTE*)out, size, NULL))
        out[0] = '\0';
    out[size - 1] = '\0';
}

/* "FRIENDLY NAME, MAKER" of the port class device whose PortName is `com`;
 * empty when none has it (Wine, for one, keeps no such devices). */
static void AboutComPort(const char* com, char* out, size_t size) {
    out[0] = '\0';
    /* SetupDiGetClassDevsA: INVALID_HANDLE_VALUE on failure. */
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, NULL, NULL, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA device;
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        /* SetupDiOpenDevRegKey: INVALID_HANDLE_VALUE when the device has no key. */
        HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        char name[64] = "";
        DWORD length = sizeof name - 1;
        /* RegQueryValueExA: ERROR_SUCCESS (0) when the value was read. */
        const LONG read = RegQueryValueExA(key, "PortName", NULL, NULL, (BYTE*)name, &length);
        RegCloseKey(key);
        if (read != ERROR_SUCCESS || _stricmp(name, com) != 0) continue;
        char friendly[160], maker[96];
        DeviceText(set, &device, SPDRP_FRIENDLYNAME, friendly, sizeof friendly);
        DeviceText(set, &device, SPDRP_MFG, maker, sizeof maker);
        snprintf(out, size, "%s%s%s", friendly, friendly[0] != '\0' && maker[0] != '\0' ? ", " : "",
                 maker);
        break;
    }
    SetupDiDestroyDeviceInfoList(set);
}

/* ---- the listing ---------------------------------------------------------------- */

int SerialPortRootSupported(void) { return 0; }

const char* SerialPortPlaces(void) {
    return "the system's list of serial ports (Device Manager, Ports (COM & LPT))";
}

void PortChoiceAdvice(const char* path, char* out, size_t size) {
    snprintf(out, size, "choose %s for the synthesizer in the screen reader", path);
}

/* COM2 before COM10. */
static int CompareComNames(const void* a, const void* b) {
    const SerialPort* left = a;
    const SerialPort* right = b;
    const long difference = strtol(left->path + 3, NULL, 10) - strtol(right->path + 3, NULL, 10);
    if (difference != 0) return difference < 0 ? -1 : 1;
    return strcmp(left->path, right->path);
}

size_t ListSerialPorts(const char* root, SerialPort* ports, size_t capacity) {
    (void)root;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return 0;
    size_t count = 0;
    for (DWORD i = 0; count < capacity; ++i) {
        char device[kPortDeviceSize], com[64];
        DWORD deviceLength = sizeof device, comLength = sizeof com - 1, type = 0;
        /* RegEnumValueA: ERROR_NO_MORE_ITEMS after the last value. */
        const LONG read =
            RegEnumValueA(key, i, device, &deviceLength, NULL, &type, (BYTE*)com, &comLength);
        if (read == ERROR_NO_MORE_ITEMS) break;
        if (read != ERROR_SUCCESS || type != REG_SZ) continue;
        com[comLength < sizeof com ? comLength : sizeof com - 1] = '\0';
        SerialPort* port = &ports[count++];
        snprintf(port->path, sizeof port->path, "%s", com);
        snprintf(port->device, sizeof port->device, "%s", device);
        AboutComPort(com, port->about, sizeof port->about);
    }
    RegCloseKey(key);
    qsort(ports, count, sizeof ports[0], CompareComNames);
    return count;
}

enum { kPortsLookedAt = 64 };

void DescribeSerialPort(const char* root, const char* path, SerialPort* port) {
    static SerialPort listed[kPortsLookedAt];
    const size_t count = ListSerialPorts(root, listed, kPortsLookedAt);
    for (size_t i = 0; i < count; ++i) {
        if (_stricmp(listed[i].path, path) == 0) {
            *port = listed[i];
            return;
        }
    }
    snprintf(port->path, sizeof port->path, "%s", path);
    port->device[0] = '\0';
    port->about[0] = '\0';
}
