/* The serial ports of a Linux machine, read from /dev and sysfs; no port is
 * opened. In the order a user should pick them:
 *   /dev/serial/by-id/...  udev's stable names of USB adapters, which keep
 *                          their name whatever order they are plugged in
 *   /dev/ttyUSB*, ttyACM*  USB adapters and USB devices of the modem class
 *                          (CDC ACM) that have no stable name
 *   /dev/ttyS*             built-in ports, only those with a UART behind
 *                          them (the kernel makes ttyS0 to ttyS31 whether or
 *                          not there is one)
 *
 * Divisions: paths under the root; sysfs (what the kernel says of a tty);
 * the three kinds of names; the listing. */
#define _DEFAULT_SOURCE /* DT_LNK, readlink */

#include <ctype.h>
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "port_list.h"

/* ---- paths under the root ------------------------------------------------- */

/* `path` below `root`; false when it does not fit. */
static int UnderRoot(const char* root, const char* path, char* out, size_t size) {
    return snprintf(out, size, "%s%s", root != NULL ? root : "", path) < (int)size;
}

/* The sysfs file `leaf` of the tty `device`, below `root`; false when the
 * path does not fit. */
static int TtyAttributePath(const char* root, const char* device, const char* leaf, char* out,
                            size_t size) {
    char relative[PATH_MAX];
    if (snprintf(relative, sizeof relative, "/sys/class/tty/%s/%s", device, leaf) >=
        (int)sizeof relative)
        return 0;
    return UnderRoot(root, relative, out, size);
}

/* The last part of a path. */
static const char* LastPart(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash != NULL ? slash + 1 : path;
}

/* ---- sysfs ------------------------------------------------------------------ */

/* The first line of a sysfs attribute, without its line end; false when the
 * file is missing or empty. */
static int ReadAttribute(const char* path, char* out, size_t size) {
    FILE* file = fopen(path, "r");
    if (file == NULL) return 0;
    const int read = fgets(out, (int)size, file) != NULL;
    fclose(file);
    if (!read) return 0;
    out[strcspn(out, "\r\n")] = '\0';
    return out[0] != '\0';
}

/* "MAKER PRODUCT (USB vvvv:pppp)" of the USB device a tty belongs to,
 * found by walking up from the tty's device folder to the first folder that
 * has a USB vendor number; false for a tty that is not on USB. */
/* The attribute `leaf` of the sysfs folder `folder`; false when missing. */
static int ReadFolderAttribute(const char* folder, const char* leaf, char* out, size_t size) {
    char path[PATH_MAX];
    if (snprintf(path, sizeof path, "%s/%s", folder, leaf) >= (int)sizeof path) return 0;
    return ReadAttribute(path, out, size);
}

static int UsbAbout(const char* root, const char* device, char* out, size_t size) {
    char sys[PATH_MAX], folder[PATH_MAX], top[PATH_MAX];
    if (!TtyAttributePath(root, device, "device", sys, sizeof sys) ||
        realpath(sys, folder) == NULL)
        return 0;
    if (!UnderRoot(root, "/sys", sys, sizeof sys) || realpath(sys, top) == NULL) return 0;
    const size_t topLength = strlen(top);
    while (strlen(folder) > topLength && strncmp(folder, top, topLength) == 0) {
        char vendor[16], product[16] = "", maker[96] = "", name[96] = "";
        if (ReadFolderAttribute(folder, "idVendor", vendor, sizeof vendor)) {
            ReadFolderAttribute(folder, "idProduct", product, sizeof product);
            ReadFolderAttribute(folder, "manufacturer", maker, sizeof maker);
            ReadFolderAttribute(folder, "product", name, sizeof name);
            snprintf(out, size, "%s%s%s%sUSB %s:%s", maker, maker[0] != '\0' ? " " : "", name,
                     maker[0] != '\0' || name[0] != '\0' ? ", " : "", vendor, product);
            return 1;
        }
        *strrchr(folder, '/') = '\0';
    }
    return 0;
}

/* Whether a built-in port has a UART: its sysfs `type` is the UART's kind,
 * 0 when the kernel found none. */
static int HasUart(const char* root, const char* device) {
    char path[PATH_MAX], type[16];
    return TtyAttributePath(root, device, "type", path, sizeof path) &&
           ReadAttribute(path, type, sizeof type) && strtol(type, NULL, 10) != 0;
}

/* What is known of the tty named `device` ("ttyUSB0"). */
static void AboutDevice(const char* root, const char* device, char* out, size_t size) {
    out[0] = '\0';
    if (UsbAbout(root, device, out, size)) return;
    if (strncmp(device, "ttyS", 4) == 0 && HasUart(root, device)) {
        snprintf(out, size, "built-in serial port");
    }
}

/* ---- the three kinds of names ------------------------------------------------ */

/* Whether `name` is `prefix` followed by digits only. */
static int IsNumbered(const char* name, const char* prefix) {
    const size_t length = strlen(prefix);
    if (strncmp(name, prefix, length) != 0 || name[length] == '\0') return 0;
    for (const char* p = name + length; *p != '\0'; ++p) {
        if (!isdigit((unsigned char)*p)) return 0;
    }
    return 1;
}

/* Orders numbered names by their number (ttyS2 before ttyS10), others by
 * their text. */
static int CompareNames(const void* a, const void* b) {
    const char* left = *(const char* const*)a;
    const char* right = *(const char* const*)b;
    size_t l = strcspn(left, "0123456789"), r = strcspn(right, "0123456789");
    if (l == r && strncmp(left, right, l) == 0 && left[l] != '\0' && right[r] != '\0') {
        const long difference = strtol(left + l, NULL, 10) - strtol(right + r, NULL, 10);
        if (difference != 0) return difference < 0 ? -1 : 1;
    }
    return strcmp(left, right);
}

enum { kMaxNames = 256 };

/* The names in `folder` that `keep` accepts, sorted; returns how many. */
static size_t SortedNames(const char* folder, int (*keep)(const char* name), char** names) {
    DIR* dir = opendir(folder);
    if (dir == NULL) return 0;
    size_t count = 0;
    for (struct dirent* entry; (entry = readdir(dir)) != NULL && count < kMaxNames;) {
        if (entry->d_name[0] == '.' || !keep(entry->d_name)) continue;
        names[count] = strdup(entry->d_name);
        if (names[count] != NULL) ++count;
    }
    closedir(dir);
    qsort(names, count, sizeof names[0], CompareNames);
    return count;
}

static void FreeNames(char** names, size_t count) {
    for (size_t i = 0; i < count; ++i) free(names[i]);
}

static int AnyName(const char* name) {
    (void)name;
    return 1;
}

static int IsUsbTty(const char* name) {
    return IsNumbered(name, "ttyUSB") || IsNumbered(name, "ttyACM");
}

static int IsBuiltInTty(const char* name) { return IsNumbered(name, "ttyS"); }

/* ---- the listing --------------------------------------------------------------- */

int SerialPortRootSupported(void) { return 1; }

const char* SerialPortPlaces(void) {
    return "/dev/serial/by-id, /dev/ttyUSB*, /dev/ttyACM* and the /dev/ttyS* that have a UART";
}

void PortChoiceAdvice(const char* path, char* out, size_t size) {
    snprintf(out, size, "for speech-dispatcher, set in nivora.conf: NivoraPort \"%s\"", path);
}

/* Whether a port of the list already stands for the tty `device`. */
static int Listed(const SerialPort* ports, size_t count, const char* device) {
    for (size_t i = 0; i < count; ++i) {
        if (strcmp(ports[i].device, device) == 0 || strcmp(LastPart(ports[i].path), device) == 0)
            return 1;
    }
    return 0;
}

/* Copies `text` into `out`, cut to `size` bytes with its terminator. */
static void CopyCut(char* out, size_t size, const char* text) {
    size_t length = strlen(text);
    if (length >= size) length = size - 1;
    memcpy(out, text, length);
    out[length] = '\0';
}

static void Add(SerialPort* port, const char* path, const char* device, const char* about) {
    CopyCut(port->path, sizeof port->path, path);
    CopyCut(port->device, sizeof port->device, device);
    CopyCut(port->about, sizeof port->about, about);
}

size_t ListSerialPorts(const char* root, SerialPort* ports, size_t capacity) {
    size_t count = 0;
    char folder[PATH_MAX], path[PATH_MAX * 2], about[kPortAboutSize];
    char* names[kMaxNames];

    /* udev's links: ../../ttyUSB0 */
    if (!UnderRoot(root, "/dev/serial/by-id", folder, sizeof folder)) return 0;
    size_t found = SortedNames(folder, AnyName, names);
    for (size_t i = 0; i < found && count < capacity; ++i) {
        char target[PATH_MAX];
        if (snprintf(path, sizeof path, "%s/%s", folder, names[i]) >= (int)sizeof path) continue;
        const ssize_t length = readlink(path, target, sizeof target - 1);
        if (length <= 0) continue;
        target[length] = '\0';
        const char* device = LastPart(target);
        AboutDevice(root, device, about, sizeof about);
        Add(&ports[count++], path, device, about);
    }
    FreeNames(names, found);

    if (!UnderRoot(root, "/dev", folder, sizeof folder)) return count;
    int (*const kinds[])(const char*) = {IsUsbTty, IsBuiltInTty};
    for (size_t kind = 0; kind < sizeof kinds / sizeof kinds[0]; ++kind) {
        found = SortedNames(folder, kinds[kind], names);
        for (size_t i = 0; i < found && count < capacity; ++i) {
            if (Listed(ports, count, names[i])) continue;
            if (kinds[kind] == IsBuiltInTty && !HasUart(root, names[i])) continue;
            if (snprintf(path, sizeof path, "%s/%s", folder, names[i]) >= (int)sizeof path) continue;
            AboutDevice(root, names[i], about, sizeof about);
            Add(&ports[count++], path, "", about);
        }
        FreeNames(names, found);
    }
    return count;
}

void DescribeSerialPort(const char* root, const char* path, SerialPort* port) {
    char target[PATH_MAX], about[kPortAboutSize];
    const char* device = LastPart(path);
    const char* other = "";
    /* A stable name is a link to the tty itself. */
    const ssize_t length = readlink(path, target, sizeof target - 1);
    if (length > 0) {
        target[length] = '\0';
        if (strncmp(LastPart(target), "tty", 3) == 0) device = other = LastPart(target);
    }
    AboutDevice(root, device, about, sizeof about);
    Add(port, path, other, about);
}
