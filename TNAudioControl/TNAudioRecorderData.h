#pragma once
// Recorded bytes with their format; archived under "AudioStreamBasicDescription" (the 40 format
// bytes, raw) and "kTNAudioRecorderData" (the bytes as a data object).

#include "TNAudioControl/TNAudioTypes.h"
#include "platform/foundation/Coding.h"

#include <QByteArray>
#include <memory>

namespace mv {
class KeyedUnarchiver;
}

class TNAudioRecorderData : public mv::Coding {
public:
    // A null format gives an all-zero one.
    TNAudioRecorderData(const QByteArray& data, const AudioStreamBasicDescription* format);

    // Puts the class on the unarchiver's allow-list; call once before reading archives of it.
    static void registerArchiveClass();
    // Null when the archive is not acceptable; the format takes at most the first 40 bytes stored.
    static std::shared_ptr<TNAudioRecorderData> initWithCoder(mv::KeyedUnarchiver& coder);
    QString archiveClassName() const override { return QStringLiteral("TNAudioRecorderData"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override;

    const QByteArray& data() const { return m_data; }
    const AudioStreamBasicDescription* dataFormat() const { return &m_format; }

private:
    QByteArray m_data;
    AudioStreamBasicDescription m_format {};
};
