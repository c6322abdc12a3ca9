#pragma once
// The audio framework's value types and constants: stream format records with the same field
// layout as the desktop audio layer's, property addresses and the device-record keys.

#include <cstdint>

// A stream format: 40 bytes, a sample rate then eight unsigned 32-bit fields.
struct AudioStreamBasicDescription {
    double mSampleRate;
    uint32_t mFormatID;
    uint32_t mFormatFlags;
    uint32_t mBytesPerPacket;
    uint32_t mFramesPerPacket;
    uint32_t mBytesPerFrame;
    uint32_t mChannelsPerFrame;
    uint32_t mBitsPerChannel;
    uint32_t mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

// A range of sample rates (Hz).
struct AudioValueRange {
    double mMinimum;
    double mMaximum;
};
static_assert(sizeof(AudioValueRange) == 16);

// A format with the sample rates it is offered at.
struct AudioStreamRangedDescription {
    AudioStreamBasicDescription mFormat;
    AudioValueRange mSampleRateRange;
};
static_assert(sizeof(AudioStreamRangedDescription) == 56);

// Names one property of an audio object.
struct AudioObjectPropertyAddress {
    uint32_t mSelector;
    uint32_t mScope;
    uint32_t mElement;
};

constexpr uint32_t TNFourCC(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8
        | uint32_t(uint8_t(c[3]));
}

constexpr uint32_t kAudioFormatLinearPCM = TNFourCC("lpcm");
constexpr uint32_t kAudioFormatFlagIsFloat = 1u << 0;
constexpr uint32_t kAudioFormatFlagIsBigEndian = 1u << 1;
constexpr uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
constexpr uint32_t kAudioFormatFlagIsPacked = 1u << 3;
constexpr uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;

// The object that owns the device list.
constexpr uint32_t kAudioObjectSystemObject = 1;
constexpr uint32_t kAudioObjectUnknown = 0;

constexpr uint32_t kAudioObjectPropertyScopeGlobal = TNFourCC("glob");
constexpr uint32_t kAudioObjectPropertyScopeInput = TNFourCC("inpt");
constexpr uint32_t kAudioObjectPropertyScopeOutput = TNFourCC("outp");
constexpr uint32_t kAudioObjectPropertyElementMain = 0;

constexpr uint32_t kAudioHardwarePropertyDevices = TNFourCC("dev#");
constexpr uint32_t kAudioHardwarePropertyDefaultInputDevice = TNFourCC("dIn ");
constexpr uint32_t kAudioHardwarePropertyDefaultOutputDevice = TNFourCC("dOut");
constexpr uint32_t kAudioObjectPropertyName = TNFourCC("lnam");
constexpr uint32_t kAudioDevicePropertyDeviceUID = TNFourCC("uid ");
constexpr uint32_t kAudioDevicePropertyStreamConfiguration = TNFourCC("slay");
constexpr uint32_t kAudioDevicePropertyAvailableNominalSampleRates = TNFourCC("nsr#");
constexpr uint32_t kAudioDevicePropertyStreams = TNFourCC("stm#");
constexpr uint32_t kAudioStreamPropertyAvailableVirtualFormats = TNFourCC("sfma");
constexpr uint32_t kAudioStreamPropertyAvailablePhysicalFormats = TNFourCC("pfta");
constexpr uint32_t kAudioStreamPropertyVirtualFormat = TNFourCC("sfmt");
constexpr uint32_t kAudioStreamPropertyPhysicalFormat = TNFourCC("pft ");

// Keys of an input-device record.
inline constexpr const char* kTNAudioDeviceID = "id";
inline constexpr const char* kTNAudioDeviceName = "name";
inline constexpr const char* kTNAudioDeviceInputChannel = "ich";

// The packet total of a player fed by its delegate or by a file that does not give one.
constexpr uint32_t TNUnknownTotalPacketToPlay = 0xFFFFFFFF;
