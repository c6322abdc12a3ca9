#pragma once
// Pictures into the encoder's pixel format: 32-bit BGRA (QImage's RGB32 and ARGB32 layouts) to
// 8-bit YUV 4:2:0, BT.709, limited range (Y 16-235, Cb and Cr 16-240), as the streams are tagged.
// Alpha is not read: premultiplied colour stands as laid over black. Each chroma sample is the
// mean of its 2 × 2 block of pixels (centred siting). Private to TNCodec3 (and its tests).

#include <cstddef>
#include <cstdint>

namespace tn {

struct YUV420Planes {
    uint8_t* y = nullptr;
    uint8_t* cb = nullptr;
    uint8_t* cr = nullptr;
    ptrdiff_t yStride = 0, cbStride = 0, crStride = 0; // bytes
};

// Converts the top-left width × height pixels of `bgra` (rows `stride` bytes apart). Both sizes
// must be even and positive; otherwise answers false and writes nothing. `threads` above 1 splits
// the rows into strips converted at once on the global dispatch queue and the calling thread;
// the call returns when all are done.
bool convertBGRAToYUV420(
    const uint8_t* bgra, ptrdiff_t stride, int width, int height, const YUV420Planes& out, int threads = 1);

} // namespace tn
