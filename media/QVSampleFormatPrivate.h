#pragma once
// What the sample types ask of the codec layer about format codes.

#include "media/QVSampleDescription.h"

#include <cstdint>

namespace qvsample {

// Bytes of one sample of one channel; 0 for an unknown code.
int bytesForSampleFormat(QVSampleFormat format);
// The interleaved code of the same sample type; a packed code maps to itself, unknown to -1.
QVSampleFormat packedSampleFormat(QVSampleFormat format);
uint64_t defaultChannelLayoutByChannel(uint64_t numberOfChannel);

} // namespace qvsample
