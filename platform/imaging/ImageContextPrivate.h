#pragma once
// The last step of every render: premultiplied linear-light float RGBA to 8-bit premultiplied sRGB
// BGRA. Shared with the tests and benchmarks that hold the fast path to the general one.

#include <QtGlobal>

namespace mv::detail {

// Encodes n pixels. Alpha is clamped to [0, 1] and colour to [0, alpha], so no colour exceeds its
// alpha; NaN counts as 0. `stream` writes aligned runs past the cache (for frames written once).
void encodeRow(const float* s, uchar* d, int n, bool stream = false);
// The same, one pixel at a time through the general path (the reference for encodeRow).
void encodeRowScalar(const float* s, uchar* d, int n);

} // namespace mv::detail
