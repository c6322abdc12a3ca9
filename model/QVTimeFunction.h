#pragma once
// Pacing curves of motions and effects, stored as a signed 32-bit number. Any value other than
// 0, 1 and 2 paces like QVTimeFunctionEaseInEaseOut.

#include <cstdint>

using QVTimeFunction = int32_t;

inline constexpr QVTimeFunction QVTimeFunctionLinear = 0;
inline constexpr QVTimeFunction QVTimeFunctionEaseIn = 1;
inline constexpr QVTimeFunction QVTimeFunctionEaseOut = 2;
inline constexpr QVTimeFunction QVTimeFunctionEaseInEaseOut = 3;
