#pragma once
// Recorded bytes with their format; archivable under the keys "AudioStreamBasicDescription"
// (the 40 format bytes) and "kTNAudioRecorderData" (the bytes).

#include "TNAudioControl/TNAudioTypes.h"

#include <QByteArray>
#include <QVariantMap>

class TNAudioRecorderData {
public:
    // A null format gives an all-zero one.
    TNAudioRecorderData(const QByteArray& data, const AudioStreamBasicDescription* format);

    // Reads an archived record's values; the format takes at most the first 40 bytes given.
    static TNAudioRecorderData initWithCoder(const QVariantMap& coder);
    void encodeWithCoder(QVariantMap& coder) const;

    const QByteArray& data() const { return m_data; }
    const AudioStreamBasicDescription* dataFormat() const { return &m_format; }

private:
    QByteArray m_data;
    AudioStreamBasicDescription m_format {};
};
