#include "media/QVSampleFormatPrivate.h"

namespace qvsample {

// Interim table of the codec layer's codes (0..4 interleaved, 5..9 their planar forms) until its
// TNAudioFrame2 answers these.
int bytesForSampleFormat(QVSampleFormat format)
{
    switch (format) {
    case 0:
    case 5:
        return 1;
    case 1:
    case 6:
        return 2;
    case 2:
    case 7:
    case 3:
    case 8:
        return 4;
    case 4:
    case 9:
        return 8;
    default:
        return 0;
    }
}

QVSampleFormat packedSampleFormat(QVSampleFormat format)
{
    if (format >= 0 && format <= 4)
        return format;
    if (format >= 5 && format <= 9)
        return format - 5;
    return -1;
}

uint64_t defaultChannelLayoutByChannel(uint64_t numberOfChannel)
{
    switch (numberOfChannel) {
    case 0:
        return 0;
    case 1:
        return 0x4; // front centre
    case 2:
        return 0x3; // front left, front right
    default:
        return numberOfChannel >= 64 ? 0 : (uint64_t(1) << numberOfChannel) - 1;
    }
}

} // namespace qvsample
