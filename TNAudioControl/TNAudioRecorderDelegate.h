#pragma once
// What the recorder hands its delegate.

#include "TNAudioControl/TNAudioTypes.h"

#include <cstdint>

class TNAudioRecorder;

class TNAudioRecorderDelegate {
public:
    virtual ~TNAudioRecorderDelegate() = default;
    // On the recorder's thread, once for every filled buffer (and for the tail at stop). The bytes
    // belong to the recorder and are valid only during the call.
    virtual void TNAudioRecorderDataRecord(TNAudioRecorder* recorder, const void* data, uint32_t size,
        const AudioStreamBasicDescription* dataFormat)
        = 0;
};
