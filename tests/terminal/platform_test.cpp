#include "terminal/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace kalvoren
