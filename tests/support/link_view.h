// The link's private state, seen from tests: to check what an operation left
// behind, to arrange a state that is slow to reach through the link's own
// operations, and to go back to the state of a freshly loaded library.
#pragma once

#include <cstring>
#include <type_traits>

#include "link/link_state.h"

namespace nivora::test {

inline link_internal::LinkState& Link() { return link_internal::State(); }

// All zero is the load state; one clear of the whole record, with no
// temporary of its size on the stack.
static_assert(std::is_trivially_copyable_v<link_internal::LinkState>,
              "the link's state is plain data, zero at load");
inline void ResetLinkToLoadState() {
    std::memset(static_cast<void*>(&link_internal::State()), 0, sizeof(link_internal::LinkState));
}

}  // namespace nivora::test
