// The main of every unit-test program over the fake port: GoogleTest's own,
// with the library put back to its load state before each test.
#include <gtest/gtest.h>

#include "tests/support/load_state.h"

namespace {

class LoadStateBeforeEveryTest : public testing::EmptyTestEventListener {
    // Runs before the test's fixture is built, so its SetUp starts from there.
    void OnTestStart(const testing::TestInfo&) override { nivora::test::ResetToLoadState(); }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new LoadStateBeforeEveryTest);
    return RUN_ALL_TESTS();
}
