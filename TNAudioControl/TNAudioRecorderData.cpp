/*
 * Keeps a copy of recorded bytes with their format and archives both through the keyed archiver.
 * registerArchiveClass must run before initWithCoder can decode this class. encodeWithCoder writes
 * the format as its raw 40 bytes and the data as an object, and initWithCoder reads both back
 * under the same keys.
 */
#include "TNAudioControl/TNAudioRecorderData.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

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

void TNAudioRecorderData::registerArchiveClass()
{
    mv::registerArchiveClass<TNAudioRecorderData>(
        { QStringLiteral("TNAudioRecorderData"), QStringLiteral("NSObject") });
}

std::shared_ptr<TNAudioRecorderData> TNAudioRecorderData::initWithCoder(mv::KeyedUnarchiver& coder)
{
    const QByteArray formatBytes = coder.decodeBytes(kFormatKey);
    const QByteArray data = coder.decodeData(kDataKey);
    // A decode error recorded by the coder gives null, and no object is built.
    if (coder.failed())
        return nullptr;
    AudioStreamBasicDescription format {};
    // The format starts all-zero and takes at most 40 stored bytes. A shorter record leaves its
    // later fields at 0, and a longer one is cut to 40 bytes.
    std::memcpy(
        &format, formatBytes.constData(), std::min<size_t>(size_t(formatBytes.size()), sizeof format));
    return std::make_shared<TNAudioRecorderData>(data, &format);
}

void TNAudioRecorderData::encodeWithCoder(mv::KeyedArchiver& coder) const
{
    coder.encodeBytes(QByteArray(reinterpret_cast<const char*>(&m_format), sizeof m_format), kFormatKey);
    coder.encodeObject(QVariant(m_data), kDataKey);
}
