/*
 * Sends failure, progress and log messages to a recording sink and compares the exact texts,
 * numbers and message ids it received; a null sink must be accepted and yield 0.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/task/task_state.h"
#include "fixtures/recording_sink.h"

namespace tessaly {
namespace {

using test::RecordingSink;

TEST(TaskState, DeviceFailureTextsAreExact) {
  RecordingSink sink;
  LogOpenFailure(&sink, "error", "/img/disk.img", LogError);
  LogReadFailure(&sink, "error", "/img/disk.img", LogError, 1048576);
  ASSERT_EQ(sink.logs.size(), 2u);
  EXPECT_EQ(sink.logs[0].message, "打开/创建设备失败:/img/disk.img");
  EXPECT_EQ(sink.logs[1].message, "读取设备失败: /img/disk.img,1048576");
  EXPECT_EQ(sink.logs[1].source, "error");
  EXPECT_EQ(sink.logs[1].level, 3);
}

TEST(TaskState, ProgressCountsAreSentAsTheirLowWord) {
  RecordingSink sink;
  // Only the low 32 bits are sent and larger counts are not clamped: 0x100000005 arrives as 5,
  // while 4294967295 still fits unchanged.
  SendProgressRange(&sink, 0x1'0000'0005ULL);
  SendProgressPos(&sink, 4294967295ULL);
  SendProgressStep(&sink);
  EXPECT_EQ(sink.ranges, (std::vector<uint32_t>{5u}));
  EXPECT_EQ(sink.positions, (std::vector<uint32_t>{4294967295u}));
  EXPECT_EQ(sink.steps, 1u);
  EXPECT_EQ(sink.ids, (std::vector<uint32_t>{32701, 32702, 32705}));
}

TEST(TaskState, NullSinkDropsMessages) {
  Log(nullptr, "x", "y", 0);
  SendProgressRange(nullptr, 1);
  EXPECT_EQ(SendTo(nullptr, WM_TASK_LOG, 0, 0), 0);
}

}  // namespace
}  // namespace tessaly
