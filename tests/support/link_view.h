// The link's private state, seen from tests: to check what an operation left
// behind, to arrange a state that is slow to reach through the link's own
// operations, and to go back to the state of a freshly loaded library.
#pragma once

#include "link/link_state.h"

namespace nivora::test {

inline link_internal::LinkState& Link() { return link_internal::State(); }

inline void ResetLinkToLoadState() { link_internal::State() = link_internal::LinkState{}; }

}  // namespace nivora::test
