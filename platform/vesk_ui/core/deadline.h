#pragma once
// vesk_ui::Deadline: a point on the monotonic clock by which a widget wants to be woken, in whole seconds and
// nanoseconds. Deadlines order by seconds, then nanoseconds.
// Implements: conversion from and to std::chrono::steady_clock.

#include <chrono>
#include <compare>
#include <cstdint>

namespace vesk_ui {

struct Deadline {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // below one second

  static Deadline from_time_point(std::chrono::steady_clock::time_point point) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(point.time_since_epoch()).count();
    std::int64_t secs = ns / 1'000'000'000;
    std::int64_t rest = ns % 1'000'000'000;
    if (rest < 0) {
      rest += 1'000'000'000;
      --secs;
    }
    return {secs, static_cast<std::uint32_t>(rest)};
  }
  std::chrono::steady_clock::time_point to_time_point() const {
    return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
  }

  auto operator<=>(const Deadline&) const = default;
};

}  // namespace vesk_ui
