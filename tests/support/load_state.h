// The state of a freshly loaded library, on demand. Every unit-test program
// calls ResetToLoadState before each of its tests (unit_test_main.cpp), so
// that no test sees what an earlier one in the same process left behind.
#pragma once

namespace nivora::test {

// Unloads and loads the driver again without leaving the process: the
// driver object is destroyed as unload destroys it (closing the device and
// releasing the voices' blocks), then built anew on zeroed storage as the
// loader builds it, with the library path the loader recorded. The link,
// the tracking state, the diagnostic log (off, its ring empty) and the name
// reply buffer go back to zero, and the fake port to a fresh port with no
// script and no record.
void ResetToLoadState();

}  // namespace nivora::test
