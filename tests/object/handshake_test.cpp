// The host's first contact with the library: the two exports, the state the
// object is in straight after load, and slot 54, which stands for unload.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "driver/serial_synth_driver.h"
#include "interface/module_entry.h"
#include "tests/fakes/fake_port.h"

namespace nivora {
namespace {

using fake::CallKind;

// Each test starts from the load state, so this is the first call after load.
TEST(Exports, VersionIsAnsweredBeforeAnythingElseIsCalled) {
    EXPECT_EQ(GetTTSInterfaceVersion(), 0x03000000);
}

TEST(Exports, EveryCallHandsOutTheOneObject) {
    TTSInterface* first = nullptr;
    TTSInterface* second = nullptr;
    EXPECT_EQ(GetTTSInterface(&first), 0);
    EXPECT_EQ(GetTTSInterface(&second), 0);
    EXPECT_EQ(first, static_cast<TTSInterface*>(&theDriver));
    EXPECT_EQ(second, first);
    EXPECT_EQ(activeInterface, first);
    EXPECT_EQ(GetTTSInterface(nullptr), 0);  // nothing to write through
    EXPECT_EQ(GetTTSInterfaceVersion(), 0x03000000);
}

TEST(AfterLoad, LoadRecordsTheAbsolutePathOfTheImageHoldingTheDriver) {
    // The driver is linked into this test program, so that is its image.
    char self[PATH_MAX];
    ASSERT_NE(realpath("/proc/self/exe", self), nullptr);
    EXPECT_STREQ(theDriver.modulePath, self);
}

TEST(AfterLoad, ConstructionSetsOnlyTheHostFacingDefaults) {
    EXPECT_EQ(theDriver.indexCallback, nullptr);
    EXPECT_EQ(theDriver.callbackUserData, 0u);
    EXPECT_EQ(theDriver.hostOptionA, 1);
    EXPECT_EQ(theDriver.hostOptionB, 1);
    EXPECT_EQ(theDriver.languageCount, 0);
    EXPECT_EQ(theDriver.useInternalVoices, 0);
    for (const VoiceRecord& record : theDriver.voices) EXPECT_EQ(record.inUse, 0);
}

// Slot 54 runs the destructor's Close on the static object and must neither
// release that storage (the sanitizer build would catch a free of it) nor
// leave the object unusable.
TEST(DeletingDestructor, ClosesAnOpenDeviceOnceAndLeavesTheObjectUsable) {
    fake::port.Reset();
    ASSERT_EQ(activeInterface->Open(0, "COM1", 0, 0), 0);
    theDriver.voices[2].extraBlock = std::malloc(16);

    EXPECT_EQ(activeInterface->DeletingDestructor(1), static_cast<void*>(&theDriver));
    EXPECT_EQ(fake::port.CallsOf(CallKind::kClose).size(), 1u);
    EXPECT_EQ(fake::port.openHandles, 0);
    EXPECT_EQ(theDriver.voices[2].extraBlock, nullptr);

    // A second unload finds the port released and does not release it again.
    EXPECT_EQ(activeInterface->DeletingDestructor(0), static_cast<void*>(&theDriver));
    EXPECT_EQ(fake::port.CallsOf(CallKind::kClose).size(), 1u);

    EXPECT_EQ(activeInterface->GetSpeed(), 6);
    EXPECT_EQ(activeInterface->Open(0, "COM1", 0, 0), 0);
    EXPECT_EQ(fake::port.openHandles, 1);
}

TEST(DeletingDestructor, WithoutOpenTouchesNoPort) {
    fake::port.Reset();
    EXPECT_EQ(activeInterface->DeletingDestructor(1), static_cast<void*>(&theDriver));
    EXPECT_TRUE(fake::port.calls.empty());
}

}  // namespace
}  // namespace nivora
