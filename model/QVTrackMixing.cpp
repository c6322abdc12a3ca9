// The sound of a track and of the project for a range of sample frames. Two sounds are not simply
// added: where both samples have the same sign the sum is reduced by their product scaled to the
// format's full range, so two loud sounds approach the limit instead of passing it.

#include "media/QVSampleData.h"
#include "media/QVSampleDescription.h"
#include "model/QVProject.h"
#include "model/QVSlide.h"
#include "model/QVTrack.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// A piece is usable when its bytes hold the frames its range claims.
bool usable(const std::shared_ptr<QVSampleData>& piece, int64_t frameBytes)
{
    // Rejects a missing piece, an empty or negative range, and a range placed at NSNotFound.
    if (!piece || piece->range().length <= 0 || piece->range().location == NSNotFound)
        return false;
    // The bytes may hold more than the range claims but not fewer: with 4-byte frames, a 100-frame
    // range needs at least 400 bytes.
    return piece->range().length <= qint64(piece->data().size()) / frameBytes;
}

// Typed pointer to the given frame of a buffer whose frames are frameBytes long; callers keep the
// frame inside the buffer.
template <class T> T* samplesAt(QByteArray& bytes, int64_t frame, int64_t frameBytes)
{
    return reinterpret_cast<T*>(bytes.data() + frame * frameBytes);
}

template <class T> const T* samplesAt(const QByteArray& bytes, int64_t frame, int64_t frameBytes)
{
    return reinterpret_cast<const T*>(bytes.constData() + frame * frameBytes);
}
} // namespace

// --- Mixers ----------------------------------------------------------------------------------

void QVTrack::mixFloatSamples(float* d, const float* s, int64_t count, int64_t channels)
{
    // count is in frames of channels interleaved samples, so the loop covers count * channels
    // values.
    const int64_t n = count * channels;
    for (int64_t i = 0; i < n; ++i) {
        const float a = d[i];
        const float b = s[i];
        // Only strictly same-sign pairs are softened; a zero or opposite-sign pair is summed as
        // is, and that sum cannot exceed the larger magnitude.
        if (a * b > 0) {
            // Worked: 0.6 and 0.5 give 1.1 - 0.3 = 0.8; -0.6 and -0.5 give -0.8; 1 and 1 give
            // exactly 1.
            const float v = a > 0 ? a + b - a * b : a + b + a * b;
            d[i] = std::clamp(v, -1.0f, 1.0f);
        } else {
            d[i] = a + b;
        }
    }
}

// Same curve as mixFloatSamples, in double precision.
void QVTrack::mixDoubleSamples(double* d, const double* s, int64_t count, int64_t channels)
{
    const int64_t n = count * channels;
    for (int64_t i = 0; i < n; ++i) {
        const double a = d[i];
        const double b = s[i];
        if (a * b > 0) {
            const double v = a > 0 ? a + b - a * b : a + b + a * b;
            d[i] = std::clamp(v, -1.0, 1.0);
        } else {
            d[i] = a + b;
        }
    }
}

void QVTrack::mixS16Samples(int16_t* d, const int16_t* s, int64_t count, int64_t channels)
{
    const int64_t n = count * channels;
    for (int64_t i = 0; i < n; ++i) {
        const int32_t a = d[i];
        const int32_t b = s[i];
        // Widened to 32 bits so the product, at most 32768 * 32768, cannot overflow.
        const int32_t product = a * b;
        int32_t v = a + b;
        if (product > 0)
            v = a > 0 ? v - product / 32767 : v + product / 32768;
        d[i] = int16_t(std::clamp(v, -32768, 32767));
    }
}

void QVTrack::mixS32Samples(int32_t* d, const int32_t* s, int64_t count, int64_t channels)
{
    const int64_t n = count * channels;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t a = d[i];
        const int64_t b = s[i];
        // The product of two 32-bit samples stays below 2^63, so 64 bits suffice.
        const int64_t product = a * b;
        int64_t v = a + b;
        if (product > 0)
            v = a > 0 ? v - product / 2147483647ll : v + product / 2147483648ll;
        d[i] = int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    }
}

void QVTrack::mixU8Samples(uint8_t* d, const uint8_t* s, int64_t count, int64_t channels)
{
    const int64_t n = count * channels;
    for (int64_t i = 0; i < n; ++i) {
        // Unsigned 8-bit samples centre on 128; shifting them to -128..127 lets the signed rule
        // apply before 128 is added back.
        const int32_t a = int32_t(d[i]) - 128;
        const int32_t b = int32_t(s[i]) - 128;
        const int32_t product = a * b;
        int32_t v = a + b;
        if (product > 0)
            v = a > 0 ? v - product / 127 : v + product / 128;
        d[i] = uint8_t(std::clamp(v, -128, 127) + 128);
    }
}

// --- Pieces ----------------------------------------------------------------------------------

std::shared_ptr<QVSampleData> QVTrack::mixSampleData(const std::shared_ptr<QVSampleData>& a,
    const std::shared_ptr<QVSampleData>& b, const QVSampleDescription& description)
{
    // Each frame takes bytesPerSample() bytes here; a non-positive size would also divide by zero
    // in usable().
    const int64_t frameBytes = int64_t(description.bytesPerSample());
    if (frameBytes <= 0)
        return nullptr;
    const bool aUsable = usable(a, frameBytes);
    const bool bUsable = usable(b, frameBytes);
    // An unusable side is dropped rather than failing the mix: the other piece comes back
    // unchanged, or null when neither is usable.
    if (!aUsable)
        return bUsable ? b : nullptr;
    if (!bUsable)
        return a;

    const QVRange ra = a->range();
    const QVRange rb = b->range();
    const QVRange shared = QVIntersectionRange(rb, ra);
    if (shared.length > 0) {
        // When both start at the same frame, b counts as earlier.
        const auto& earlier = ra.location < rb.location ? a : b;
        const auto& later = ra.location < rb.location ? b : a;
        const int64_t earlierBytes = earlier->range().length * frameBytes;
        const int64_t laterBytes = later->range().length * frameBytes;
        const int64_t k = shared.length * frameBytes;
        // The output is the earlier piece plus the later piece's frames past the overlap, and the
        // overlap is mixed in place over the earlier bytes. Worked: a {0,100} and b {60,100}
        // overlap at {60,40}; out holds 160 frames, and frames 60..99 are mixed.
        QByteArray out = earlier->data().left(earlierBytes);
        if (laterBytes > k)
            out.append(later->data().constData() + k, laterBytes - k);
        // Offset of the overlap in the earlier piece; the later piece starts at the overlap, so it
        // is read from frame 0.
        const int64_t at = shared.location - earlier->range().location;
        const int64_t channels = int64_t(description.numberOfChannel());
        // Each format code picks the mixer for its sample type; any other code is logged and the
        // pair yields null.
        switch (description.format()) {
        case 4:
            mixDoubleSamples(samplesAt<double>(out, at, frameBytes),
                samplesAt<double>(later->data(), 0, frameBytes), shared.length, channels);
            break;
        case 3:
            mixFloatSamples(samplesAt<float>(out, at, frameBytes),
                samplesAt<float>(later->data(), 0, frameBytes), shared.length, channels);
            break;
        case 1:
            mixS16Samples(samplesAt<int16_t>(out, at, frameBytes),
                samplesAt<int16_t>(later->data(), 0, frameBytes), shared.length, channels);
            break;
        case 2:
            mixS32Samples(samplesAt<int32_t>(out, at, frameBytes),
                samplesAt<int32_t>(later->data(), 0, frameBytes), shared.length, channels);
            break;
        case 0:
            mixU8Samples(samplesAt<uint8_t>(out, at, frameBytes),
                samplesAt<uint8_t>(later->data(), 0, frameBytes), shared.length, channels);
            break;
        default:
            mv::logError(QStringLiteral("Can't support such sample format(%1)").arg(description.format()));
            return nullptr;
        }
        const int64_t frames = int64_t(out.size()) / frameBytes;
        return std::make_shared<QVSampleData>(std::move(out), QVRange { earlier->range().location, frames });
    }

    // Disjoint pieces are put in order: b goes first only when it ends at or before a's start.
    const bool bFirst = QVMaxRange(rb) <= ra.location;
    const auto& first = bFirst ? b : a;
    const auto& second = bFirst ? a : b;
    QByteArray out = first->data().left(first->range().length * frameBytes);
    // The frames between the two pieces are filled with silence. Worked: a {0,10} and b {15,5} get
    // silence at {10,5}, 20 frames in all.
    const int64_t gap = second->range().location - QVMaxRange(first->range());
    if (gap > 0) {
        const auto silence
            = QVSampleData::silentSampleDataWithDescription(description, { QVMaxRange(first->range()), gap });
        if (!silence)
            return nullptr;
        out.append(silence->data());
    }
    out.append(second->data().left(second->range().length * frameBytes));
    return std::make_shared<QVSampleData>(std::move(out), QVUnionRange(ra, rb));
}

// Folds the list left to right, mixing each piece into the running result; a one-piece list
// returns that piece as it came.
std::shared_ptr<QVSampleData> QVTrack::mixSampleDatas(
    const QList<std::shared_ptr<QVSampleData>>& datas, const QVSampleDescription& description)
{
    if (datas.isEmpty()) {
        mv::logError(QStringLiteral("no input sample data"));
        return nullptr;
    }
    std::shared_ptr<QVSampleData> mix = datas.first();
    for (qsizetype i = 1; i < datas.size(); ++i)
        mix = mixSampleData(mix, datas[i], description);
    return mix;
}

// --- Track and project -----------------------------------------------------------------------

std::shared_ptr<QVSampleData> QVTrack::samplesWithDescription(
    const std::shared_ptr<const QVSampleDescription>& description, QVRange range) const
{
    if (!description || muteAudio())
        return nullptr;
    QList<std::shared_ptr<QVSampleData>> pieces;
    // slides() hands out a snapshot, so the list is not locked while the slides decode.
    for (const auto& slide : slides()) {
        if (!slide->audioIsExist())
            continue;
        if (auto piece = slide->samplesWithDescription(description, range))
            pieces.append(std::move(piece));
    }
    if (pieces.isEmpty())
        return nullptr;
    if (pieces.size() == 1)
        return pieces.first();
    return mixSampleDatas(pieces, *description);
}

std::shared_ptr<QVSampleData> QVProject::sampleDataWithDescription(
    const std::shared_ptr<const QVSampleDescription>& description, QVRange range) const
{
    // A zero frame size or a negative range yields null; an empty range still goes on.
    if (!description || description->bytesPerSample() == 0 || range.length < 0)
        return nullptr;
    // A range starting at or past the project's sample count yields null, not silence.
    if (range.location >= numberOfSamplesWithDescription(*description))
        return nullptr;
    std::lock_guard lock(compositionLock());
    QList<std::shared_ptr<QVSampleData>> pieces;
    for (const auto& track : currentTracks())
        if (auto piece = track->samplesWithDescription(description, range))
            pieces.append(std::move(piece));
    // With no track sounding in the range, the caller still gets silence over all of it.
    if (pieces.isEmpty())
        return QVSampleData::silentSampleDataWithDescription(*description, range);
    auto mix = QVTrack::mixSampleDatas(pieces, *description);
    if (!mix)
        return nullptr;
    // A mix starting at or before the asked start is returned without trimming or padding.
    if (mix->range().location <= range.location)
        return mix;
    const int64_t frameBytes = int64_t(description->bytesPerSample());
    // Otherwise silence is put in front so the result starts at range.location. Worked: range
    // {100,50} and a mix at 120 get silence {100,20} first.
    const auto silence = QVSampleData::silentSampleDataWithDescription(
        *description, { range.location, mix->range().location - range.location });
    if (!silence)
        return nullptr;
    QByteArray bytes = silence->data();
    bytes.append(mix->data());
    const int64_t frames = int64_t(bytes.size()) / frameBytes;
    return std::make_shared<QVSampleData>(std::move(bytes), QVRange { range.location, frames });
}

// Rebuilds the description from its rate, channel count and format alone.
std::shared_ptr<QVSampleData> QVProject::sampleDataWithDescription(
    const QVSampleDescription& description, QVRange range) const
{
    // The slides' decode caches keep a description of their own.
    return sampleDataWithDescription(QVSampleDescription::initWithSampleRate(description.samplerate(),
                                         description.numberOfChannel(), description.format()),
        range);
}
