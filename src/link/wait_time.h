// SPDX-License-Identifier: GPL-3.0-or-later
// The seconds-and-nanoseconds time-out that ppoll(2) and sigtimedwait(2)
// take, made from a std::chrono duration, so that callers keep to chrono.
#pragma once

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <type_traits>

namespace wait_time_detail {
template <typename R, typename A, typename B, typename C, typename D>
C ThirdArgument(R (*)(A, B, C, D));
}  // namespace wait_time_detail

// The type of ppoll's time-out argument.
using WaitTime = std::remove_cv_t<std::remove_pointer_t<decltype(wait_time_detail::ThirdArgument(&::ppoll))>>;

// A duration as a WaitTime; a negative one waits not at all.
inline WaitTime ToWaitTime(std::chrono::nanoseconds d) {
    const long long ns = d.count() < 0 ? 0 : d.count();
    WaitTime t{};
    t.tv_sec = static_cast<decltype(t.tv_sec)>(ns / 1'000'000'000);
    t.tv_nsec = static_cast<decltype(t.tv_nsec)>(ns % 1'000'000'000);
    return t;
}
