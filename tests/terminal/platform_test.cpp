#include "terminal/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "support/scripted_streams.h"

namespace kalvoren {
namespace {

// A standard output that takes what each call's entry in `script` allows:
// a count of bytes at most, or a negative error number.
struct FakeOutput {
  std::vector<long> script;
  std::size_t call = 0;
  std::string written;
};

FakeOutput fake;

long fakeWrite(int, const void* bytes, std::size_t size) {
  if (fake.call >= fake.script.size()) {
    return 0;  // a device that takes nothing and says nothing
  }
  const long allowed = fake.script[fake.call++];
  if (allowed < 0) {
    errno = static_cast<int>(-allowed);
    return -1;
  }
  const std::size_t taken = std::min(size, static_cast<std::size_t>(allowed));
  fake.written.append(static_cast<const char*>(bytes), taken);
  return static_cast<long>(taken);
}

TEST(WriteOutput, RetriesShortAndInterruptedWritesAndReportsFailures) {
  struct Case {
    const char* name;
    std::vector<long> script;
    int error;
    std::string written;
  };

  const Case kCases[] = {
      {"in one piece", {100}, 0, "abcdefgh"},
      {"short writes", {3, 3, 3}, 0, "abcdefgh"},
      {"interrupted", {-EINTR, -EINTR, 100}, 0, "abcdefgh"},
      {"not ready yet", {2, -EAGAIN, 100}, 0, "abcdefgh"},
      {"a device error", {4, -EIO}, EIO, "abcd"},
      {"a full device", {-ENOSPC}, ENOSPC, ""},
      {"nothing taken, nothing said", {}, EIO, ""},
  };
  platform::SystemCalls& calls = platform::systemCalls();
  const platform::SystemCalls real = calls;
  calls.write = fakeWrite;
  for (const Case& testCase : kCases) {
    fake = FakeOutput{testCase.script, 0, {}};
    EXPECT_EQ(platform::writeOutput("abcdefgh"), testCase.error)
        << testCase.name;
    EXPECT_EQ(fake.written, testCase.written) << testCase.name;
  }
  calls = real;
}

// Redirected input: interrupted and not-ready reads are tried again; a read
// of nothing is the end of the file, and so is any other failure.
TEST(ReadInput, RetriesInterruptedReadsAndEndsAtNothingRead) {
  struct Case {
    const char* name;
    std::vector<int> errors;
    std::string input;
    std::vector<std::string> reads;  // what each read brings, then the end
  };

  const Case kCases[] = {
      {"bytes", {}, "ab", {"ab"}},
      {"nothing at all", {}, "", {}},
      {"interrupted", {EINTR, EINTR}, "ab", {"ab"}},
      {"not ready yet", {EAGAIN}, "ab", {"ab"}},
      {"more than one read holds", {}, "abcdef", {"abcd", "ef"}},
      {"a device error", {EIO}, "ab", {}},
  };
  for (const Case& testCase : kCases) {
    testing::useScriptedInput(testCase.input);
    testing::failNextReads(testCase.errors);
    for (const std::string& expected : testCase.reads) {
      char buffer[4];
      const platform::ReadResult result =
          platform::readInput(buffer, sizeof buffer, -1);
      ASSERT_EQ(result.status, platform::ReadStatus::Bytes) << testCase.name;
      EXPECT_EQ(std::string(buffer, result.count), expected) << testCase.name;
    }
    char buffer[4];
    EXPECT_EQ(platform::readInput(buffer, sizeof buffer, -1).status,
              platform::ReadStatus::Ended)
        << testCase.name;
  }
  testing::stopScriptedInput();
}

}  // namespace
}  // namespace kalvoren
