// The public header built as C++17 with -pedantic, beside the C build: the
// records' layout here must be the one a C door compiled against.
#include <rankscope/door.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "header_layout.h"

extern "C" const size_t c_header_layout[];

namespace {

static_assert(__cplusplus < 202002L, "this file checks the header as C++17");

TEST(door_header, c_and_cxx_lay_the_records_out_alike) {
    const std::vector<size_t> cxx = {HEADER_LAYOUT};
    const std::vector<size_t> c(c_header_layout, c_header_layout + cxx.size());
    EXPECT_EQ(c, cxx);
}

}  // namespace
