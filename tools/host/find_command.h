/* `nivora-host find`: which serial ports the machine has, and, asked to
 * probe, on which of them the synthesizer answers.
 *
 *   nivora-host [--library LIBRARY] find [--probe] [--root DIR] [PORT...]
 *
 * Without PORT it lists the ports the system knows (port_list.h); with
 * PORTs, only those. --probe opens each through the driver library, as a
 * screen reader would, speaks one index mark and waits for the synthesizer
 * to send it back: that writes to every port tried, so it is asked for, not
 * done by default. --root DIR (Linux) reads /dev and /sys under DIR, for
 * tests that build a machine of their own. */
#ifndef NIVORA_HOST_FIND_COMMAND_H
#define NIVORA_HOST_FIND_COMMAND_H

/* Runs `find` with the arguments after it; the library is loaded only to
 * probe. Returns an ExitStatus: kExitCheckFailed when probing found no port
 * that answered, kExitUsage for bad arguments, kExitLoadFailed when the
 * library would not load. */
int RunFindCommand(const char* libraryPath, int argc, char** argv);

/* The lines of the usage text that describe `find`: its synopsis, and what
 * it does. */
extern const char* const kFindSynopsis;
extern const char* const kFindHelp;

#endif
