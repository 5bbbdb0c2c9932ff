#include "tests/support/load_state.h"

#include <cstring>
#include <new>
#include <string>

#include "common/text.h"
#include "diagnostics/log_state.h"
#include "driver/serial_synth_driver.h"
#include "driver/tracking_state.h"
#include "tests/fakes/fake_port.h"
#include "tests/support/link_view.h"

namespace nivora::test {

namespace {

// What the loader's attach step wrote, taken as the program starts: the
// driver object and the attach step run before any static object without a
// priority, such as this one.
const std::string loaderModulePath = theDriver.modulePath;

// The one object lives in static storage for the life of the program; here
// its life ends and starts again in place, as across an unload and a load.
void RebuildDriverObject() {
    theDriver.~SerialSynthDriver();
    // Static storage starts zeroed, padding and all, before the constructor runs.
    std::memset(static_cast<void*>(&theDriver), 0, sizeof theDriver);
    ::new (static_cast<void*>(&theDriver)) SerialSynthDriver();
    CopyText(theDriver.modulePath, loaderModulePath.c_str());
}

// Zero, as at load; Open is what sets the "nothing sent" values.
void ZeroTrackingState() {
    for (std::int32_t& value : lastCommandValue) value = 0;
    lastIndex = 0;
    indexWraps = 0;
    indexResetPending = 0;
}

// The log off and its ring empty, as before the load step records anything;
// a file an earlier test left open is closed.
void ResetLogToLoadState() {
    diagnostics::log_internal::LogState& log = diagnostics::log_internal::State();
    if (log.file != platform::kNoLogFile) platform::CloseLogFile(log.file);
    std::memset(static_cast<void*>(&log), 0, sizeof log);
    diagnostics::log_internal::wireLogged = false;
}

}  // namespace

void ResetToLoadState() {
    RebuildDriverObject();
    ZeroTrackingState();
    std::memset(nameReply, 0, sizeof nameReply);
    ResetLinkToLoadState();
    ResetLogToLoadState();
    fake::port.Reset();
}

}  // namespace nivora::test
