/* What nivora-host's exit status means, for every command. */
#ifndef NIVORA_HOST_EXIT_STATUS_H
#define NIVORA_HOST_EXIT_STATUS_H

enum ExitStatus {
    kExitOk = 0,
    kExitLoadFailed = 1,
    kExitUsage = 2,
    /* a poll-until timed out, a callback was handed wrong user data, or no
     * port answered a probe */
    kExitCheckFailed = 3,
};

#endif
