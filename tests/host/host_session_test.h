// The end-to-end cases, parameterised over how the host runs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "e2e_session.h"

namespace nivora::e2e {

struct BackendChoice {
    const char* name;
    // A plain function pointer, so a lambda that captures does not fit; the caller owns the
    // result.
    std::unique_ptr<Backend> (*make)(const TempDir& dir);
};

class HostSession : public ::testing::TestWithParam<BackendChoice> {
protected:
    // The cases dereference backend_ without checking it, and it starts null, so it must be set by
    // the time this returns.
    void SetUp() override;

    // Declared before backend_ so that it is destroyed after it.
    TempDir dir_{"e2e"};
    std::unique_ptr<Backend> backend_;
};

// Names the backend in test names and messages instead of dumping its bytes.
inline void PrintTo(const BackendChoice& choice, std::ostream* out) { *out << choice.name; }

// GoogleTest appends this to the case name, giving Host/HostSession.<case>/native, so names must
// be unique within a suite and alphanumeric.
inline std::string BackendName(const ::testing::TestParamInfo<BackendChoice>& info) {
    return info.param.name;
}

// The order in which `get` prints its readings.
inline constexpr const char* kGetOrder[] = {"Volume",
                                            "Speed",
                                            "Pitch",
                                            "Punctuation",
                                            "UpperCasePitchIncrement",
                                            "VoiceName",
                                            "Language",
                                            "VolumeIncrease",
                                            "PitchIncrease",
                                            "SpeedIncrease",
                                            "MinWordsInClause",
                                            "MaxWordsInClause",
                                            "MaxIndexDiff",
                                            "WordsCapacity",
                                            "WordsForceSpeak",
                                            "WordsAverageLength",
                                            "SpeedMin",
                                            "SpeedMax",
                                            "PitchMin",
                                            "PitchMax",
                                            "VolumeMin",
                                            "VolumeMax",
                                            "SynthName",
                                            "InterfaceVersion"};

}  // namespace nivora::e2e
