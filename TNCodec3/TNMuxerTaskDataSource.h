#pragma once
// What a TNMuxerTask pulls its pictures, sound and length from. Called on the task's own thread.

#include <cstdint>
#include <memory>

class TNAudioFrame2;
class TNMuxerTask;
class TNVideoFrame2;

class TNMuxerTaskDataSource {
public:
    virtual ~TNMuxerTaskDataSource() = default;
    // The next picture, time stamps rising (TNTimebase units); nil ends the picture stream.
    virtual std::shared_ptr<TNVideoFrame2> TNMuxerTaskGetVideoFrame(TNMuxerTask* task) = 0;
    // The next block of sound, taken as following the previous one; nil ends the sound stream.
    virtual std::shared_ptr<TNAudioFrame2> TNMuxerTaskGetAudioFrame(TNMuxerTask* task) = 0;
    // Optional: the length of what will be written, in TNTimebase units, for progress; 0 if unknown.
    virtual int64_t TNMuxerTaskLength(TNMuxerTask* task) { return 0; }
};
