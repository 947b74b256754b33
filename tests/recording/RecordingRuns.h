#pragma once

// Starts and stops of the recording service, each waited for.

#include "recording/ScreenRecordingService.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace Pemrox::Test {

// The start's error, or nothing once it records.
inline std::optional<RecordingError> startAndWait(ScreenRecordingService &service)
{
    std::optional<std::optional<RecordingError>> result;
    service.startRecording([&](const std::optional<RecordingError> &e) { result = e; });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
    return result.value_or(std::nullopt);
}

inline ScreenRecordingService::StopResult stopAndWait(ScreenRecordingService &service)
{
    std::optional<ScreenRecordingService::StopResult> result;
    service.stopRecording([&](const ScreenRecordingService::StopResult &r) { result = r; });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 60000));
    return result.value_or(ScreenRecordingService::StopResult{});
}

} // namespace Pemrox::Test
