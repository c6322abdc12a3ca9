#pragma once
// The sound output the preview plays through: the audio framework's player, behind a small
// interface so the preview can run against another output (tests, a machine without sound).
// Main thread.

#include "TNAudioControl/TNAudioPlayerDelegate.h"
#include "TNAudioControl/TNAudioTypes.h"

#include <cstdint>
#include <memory>

class QVPlayerAudioOutput {
public:
    virtual ~QVPlayerAudioOutput() = default;
    // Stops an earlier play, then pulls buffers from the delegate in this format: three at once,
    // the rest from the event loop of the calling thread. False when no output could be made.
    virtual bool playWithDataFormat(const AudioStreamBasicDescription* format) = 0;
    // Stops at once, dropping what is queued; the delegate hears nothing more.
    virtual void stop() = 0;
    // Not owned.
    virtual void setDelegate(TNAudioPlayerDelegate* delegate) = 0;
    // Times the output ran out of sound since play started (any thread).
    virtual uint64_t underflowCount() const { return 0; }

    // The audio framework's player.
    static std::unique_ptr<QVPlayerAudioOutput> audioPlayer();
};
