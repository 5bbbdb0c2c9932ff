// The end-to-end cases over the native library.
#include "host_session_test.h"

namespace nivora::e2e {

INSTANTIATE_TEST_SUITE_P(Host, HostSession,
                         ::testing::Values(BackendChoice{"native", MakeNativeBackend}),
                         BackendName);

}  // namespace nivora::e2e
