#pragma once
// Opens a movie or sound file for its stream facts and decodes its sound and picture streams.
// Each stream reads the file on its own, so one can be decoded to its end without the other
// holding packets back. One thread at a time per object.

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class TNAudioFrame2;
class TNVideoFrame2;

class TNDemuxerContext {
public:
    ~TNDemuxerContext();

    // Lower-case extensions of sound and movie files this FFmpeg build can open.
    static QStringList supportAudioFormats();
    static QStringList supportVideoFormats();

    // Nil when the file cannot be opened or read; *error becomes TNDemuxerErrorProtected for
    // encrypted content and TNDemuxerErrorNone otherwise.
    static std::shared_ptr<TNDemuxerContext> initWithFilenameError(const QString& path, int* error);
    static std::shared_ptr<TNDemuxerContext> initWithFilename(const QString& path);

    bool audioStreamExist() const;
    bool videoStreamExist() const;
    // End of each stream from time 0 of the file, in TNTimebase units.
    int64_t audioStreamLength() const;
    int64_t videoStreamLength() const;
    // TNSampleFormat code of the decoded sound (64-bit integer sound is decoded to 64-bit float).
    int32_t audioSampleFormat() const;
    int numberOfChannel() const;
    int audioSampleRate() const;
    uint64_t audioChannelLayout() const;
    // Picture size as shown: sample aspect ratio and rotation applied.
    QSizeF videoDisplaySize() const;
    double frameRate() const;

    // Sound, sample-continuous from time 0: leading offsets and gaps come as silence, overlaps are
    // dropped. Nil at the end.
    std::shared_ptr<TNAudioFrame2> decodeNextAudioFrame();
    // Pictures at the display size and orientation with strictly rising time stamps. Nil at the end.
    std::shared_ptr<TNVideoFrame2> decodeNextVideoFrame();

    // How far decoding has read into the file: the furthest byte position of the stream readers
    // and the file's size, 0 when unknown. Progress for files whose length is not known.
    int64_t bytePosition() const;
    int64_t fileSize() const;

    struct Private;

private:
    explicit TNDemuxerContext(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};
