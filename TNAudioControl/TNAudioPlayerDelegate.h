#pragma once
// What the player asks of and tells its delegate, always on the thread that started play.

#include "TNAudioControl/TNAudioTypes.h"

#include <cstdint>

class TNAudioPlayer;

class TNAudioPlayerDelegate {
public:
    virtual ~TNAudioPlayerDelegate() = default;
    // Optional: fills one buffer of the player's memory. On entry *fillPktCount is the buffer's
    // capacity in packets and *fillBytesCount is 0; on return they say what was written (counts
    // above the capacity are cut to it). 0 packets means the sound has ended. Answer false when
    // this delegate does not fill buffers; the default does not.
    virtual bool TNAudioPlayerFillBuffer(TNAudioPlayer* player, void* buffer, int64_t currentPkt,
        uint32_t* fillPktCount, uint32_t* fillBytesCount, const AudioStreamBasicDescription* format)
    {
        return false;
    }
    // After every buffer queued: the packet index after it and the total (TNUnknownTotalPacketToPlay
    // when there is none).
    virtual void TNAudioPlayerPlayPacketCount(TNAudioPlayer* player, int64_t playPacketCount,
        uint32_t totalPacketCount, const AudioStreamBasicDescription* format)
        = 0;
    // Once, when the source ran out and the player stopped itself; never after stop().
    virtual void TNAudioPlayerStopPlay(TNAudioPlayer* player) = 0;
};
