// The operation list and the dispatcher built from it: every listed number has its row, no
// other number has one, and numbers and names are each used once.
#include "boundary/dispatcher.h"
#include "oskelo_operations.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace oskelo {
namespace {

TEST(OperationList, TheDispatcherServesExactlyTheListedNumbers) {
  std::set<std::uint32_t> listed;
#define OSKELO_LISTED(number, name, row) listed.insert(number);
  OSKELO_OPERATIONS(OSKELO_LISTED)
#undef OSKELO_LISTED
  for (std::uint32_t n = 0; n <= op::kLastOperation + 50; ++n) {
    EXPECT_EQ(has_row(n), listed.count(n) == 1) << n;
    EXPECT_EQ(op::name_of(n).empty(), listed.count(n) == 0) << n;
  }
  EXPECT_FALSE(has_row(0xFFFFFFFFu));
  EXPECT_EQ(*listed.rbegin(), op::kLastOperation);
}

TEST(OperationList, NumbersAndNamesAreEachUsedOnce) {
  std::set<std::uint32_t> numbers;
  std::set<std::string_view> names;
  std::size_t rows = 0;
#define OSKELO_COUNT(number, name, row) ++rows, numbers.insert(number), names.insert(#name);
  OSKELO_OPERATIONS(OSKELO_COUNT)
#undef OSKELO_COUNT
  EXPECT_EQ(numbers.size(), rows);
  EXPECT_EQ(names.size(), rows);
  EXPECT_EQ(op::getDeviceList, 16u);
  EXPECT_EQ(op::name_of(op::kt730FlashFirmware), "kt730FlashFirmware");
}

}  // namespace
}  // namespace oskelo
