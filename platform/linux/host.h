// Inside the Linux clock and host (host.cpp): the conversion between
// the monotonic clock and PC timer ticks, shared with the tests.
#pragma once

#ifndef DOOR_PLATFORM_LINUX
#error "a Linux backend header: only programs (main, tools, tests, benchmarks) include platform/linux/"
#endif

#include <cstdint>

namespace platform::linux_backend {

// The PC timer: 1193182 Hz divided by 65536, about 18.2 ticks a second.
constexpr uint64_t timer_hz = 1193182;
constexpr uint64_t timer_divisor = 65536;
constexpr uint64_t ns_per_second = 1'000'000'000;

// Whole ticks in a span of nanoseconds.
constexpr uint64_t ticks_in(uint64_t ns) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * timer_hz / (timer_divisor * ns_per_second));
}

// The first nanosecond at which `tick` whole ticks have passed.
constexpr uint64_t ns_until_tick(uint64_t tick) {
    unsigned __int128 scaled = static_cast<unsigned __int128>(tick) * timer_divisor * ns_per_second;
    return static_cast<uint64_t>((scaled + timer_hz - 1) / timer_hz);
}

}  // namespace platform::linux_backend
