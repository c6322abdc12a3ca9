#pragma once
// Codec layer over FFmpeg: demuxing, decoding, resampling, encoding and muxing.

#include <cstdint>

// Codec time units per second: the unit of every codec time stamp, duration and stream length.
extern const int64_t TNTimebase;
