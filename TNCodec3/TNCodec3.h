#pragma once
// Codec layer over FFmpeg: demuxing, decoding, resampling, encoding and muxing.
// No FFmpeg type appears in a public header of this library.

#include <cstdint>

// Codec time units per second: the unit of every codec time stamp, duration and stream length.
extern const int64_t TNTimebase;

// Sample format codes. 0..4 are the interleaved formats (QVSampleFormat); the planar ones carry
// their own codes. Sample bytes handed out by this library are always interleaved.
enum TNSampleFormat : int32_t {
    TNSampleFormatNone = -1,
    TNSampleFormatU8 = 0,
    TNSampleFormatS16 = 1,
    TNSampleFormatS32 = 2,
    TNSampleFormatFLT = 3,
    TNSampleFormatDBL = 4,
    TNSampleFormatU8P = 5,
    TNSampleFormatS16P = 6,
    TNSampleFormatS32P = 7,
    TNSampleFormatFLTP = 8,
    TNSampleFormatDBLP = 9,
};

// Container codes of TNMuxerContext.
enum TNContainerFormat : int32_t {
    TNContainerFormatMP4 = 1,
    TNContainerFormatMP3 = 100,
    TNContainerFormatM4A = 101,
    TNContainerFormatWAV = 102,
};

// Codec identifiers of TNMuxerContext.
enum TNCodecID : int32_t {
    TNVideoCodecAVC = 1, // H.264 through libx264
    TNVideoCodecHEVC = 2, // H.265 through libx265, tagged hvc1
    TNAudioCodecAAC = 100,
    TNAudioCodecMP3 = 101, // libmp3lame
    TNAudioCodecPCM = 105, // signed 16-bit little-endian
};

// Error set by TNDemuxerContext::initWithFilename for content it must not decode.
enum TNDemuxerError : int {
    TNDemuxerErrorNone = 0,
    TNDemuxerErrorProtected = 1, // encrypted (DRM) tracks
};

// Completion codes of TNMuxerTask (TNMuxerTaskActionComplete). 0 is success.
enum TNMuxerResult : int {
    TNMuxerResultSuccess = 0,
    TNMuxerResultInvalidSettings = 1, // size, frame rate, channels or sample rate unusable
    TNMuxerResultUnsupportedFormat = 2, // container or codec code unknown, or codec not allowed there
    TNMuxerResultEncoderUnavailable = 3, // this FFmpeg build lacks the encoder
    TNMuxerResultOpenOutputFailed = 4, // the output file cannot be created
    TNMuxerResultEncoderOpenFailed = 5, // the encoder refused the settings
    TNMuxerResultEncodeFailed = 6, // encoding or conversion failed mid-stream
    TNMuxerResultWriteFailed = 7, // writing the file failed (disk full, I/O error)
    TNMuxerResultBadFrame = 8, // the data source handed an unusable frame
    TNMuxerResultNoDataSource = 9,
    TNMuxerResultAlreadyStarted = 10,
};
