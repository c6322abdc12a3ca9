#include "TNAudioControl/TNAudioRecorderData.h"

#include <algorithm>
#include <cstring>

namespace {
const QString kFormatKey = QStringLiteral("AudioStreamBasicDescription");
const QString kDataKey = QStringLiteral("kTNAudioRecorderData");
} // namespace

TNAudioRecorderData::TNAudioRecorderData(const QByteArray& data, const AudioStreamBasicDescription* format)
    : m_data(data)
{
    if (format)
        m_format = *format;
}

TNAudioRecorderData TNAudioRecorderData::initWithCoder(const QVariantMap& coder)
{
    const QByteArray formatBytes = coder.value(kFormatKey).toByteArray();
    AudioStreamBasicDescription format {};
    std::memcpy(&format, formatBytes.constData(), std::min<size_t>(size_t(formatBytes.size()), sizeof format));
    return TNAudioRecorderData(coder.value(kDataKey).toByteArray(), &format);
}

void TNAudioRecorderData::encodeWithCoder(QVariantMap& coder) const
{
    coder.insert(kFormatKey, QByteArray(reinterpret_cast<const char*>(&m_format), sizeof m_format));
    coder.insert(kDataKey, m_data);
}
