// On Windows the C run-time's pow (MinGW-w64's) runs on the x87 unit, and
// so follows the precision and rounding that the calling thread's x87
// control word sets: a host thread left at 24-bit precision (as Direct3D 9
// leaves it) would move the band's edges. X87DefaultControl runs a piece of
// code at the x87 default (53-bit precision, round to nearest, exceptions
// masked) and gives the thread its own setting back. Elsewhere it does
// nothing: the other targets' pow is plain double arithmetic.
#pragma once

#include <cstdint>

#if defined(_WIN32) && defined(__x86_64__)
class X87DefaultControl {
 public:
  X87DefaultControl() noexcept {
    __asm__ volatile("fnstcw %0" : "=m"(saved_));
    const uint16_t standard = 0x027F;
    __asm__ volatile("fldcw %0" : : "m"(standard));
  }
  ~X87DefaultControl() {
    // Clear what the code raised, so that a thread with unmasked x87
    // exceptions does not trap on our flags.
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(saved_));
  }
  X87DefaultControl(const X87DefaultControl&) = delete;
  X87DefaultControl& operator=(const X87DefaultControl&) = delete;

 private:
  uint16_t saved_ = 0;
};
#else
class X87DefaultControl {
 public:
  X87DefaultControl() noexcept = default;
  X87DefaultControl(const X87DefaultControl&) = delete;
  X87DefaultControl& operator=(const X87DefaultControl&) = delete;
};
#endif
