/*
 * Keeps a sound's gain and mute flag and exposes both to key-value panels. Each setter stores its
 * value inside a ChangeScope for its key. Both values are archived; decoding reads both keys
 * before storing anything, so a failed read leaves the defaults in place. initWithCoder and
 * subclasses run decodeAttributeKeys on a fresh object.
 */
#include "model/QVAudioAttribute.h"

#include "model/QVDecodedValuesPrivate.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <cmath>

std::shared_ptr<QVAudioAttribute> QVAudioAttribute::init()
{
    return std::shared_ptr<QVAudioAttribute>(new QVAudioAttribute());
}

void QVAudioAttribute::setVolume(double volume)
{
    ChangeScope change(*this, QStringLiteral("volume"));
    m_volume = volume;
}

void QVAudioAttribute::setMuteAudio(bool mute)
{
    ChangeScope change(*this, QStringLiteral("muteAudio"));
    m_mute = mute;
}

QVariant QVAudioAttribute::valueForKey(const QString& key) const
{
    if (key == QLatin1String("volume"))
        return volume();
    if (key == QLatin1String("muteAudio"))
        return muteAudio();
    return Observable::valueForKey(key);
}

bool QVAudioAttribute::setValueForKey(const QString& key, const QVariant& value)
{
    // Keys other than these two go to the base class untouched. A nil value for either counts as
    // handled.
    const bool isVolume = key == QLatin1String("volume");
    if (!isVolume && key != QLatin1String("muteAudio"))
        return Observable::setValueForKey(key, value);
    // A panel sends nil when its field is cleared.
    if (isNil(value)) {
        setNilValueForKey(key);
        return true;
    }
    if (isVolume) {
        bool ok = false;
        const double volume = value.toDouble(&ok);
        if (!ok)
            return false;
        setVolume(volume);
    } else {
        if (!value.canConvert<bool>())
            return false;
        setMuteAudio(value.toBool());
    }
    return true;
}

std::shared_ptr<QVAudioAttribute> QVAudioAttribute::copyWithZone() const
{
    // The fields are copied directly rather than through the setters, so building the copy opens
    // no ChangeScope.
    auto copy = init();
    copy->m_volume = m_volume;
    copy->m_mute = m_mute;
    return copy;
}

QString QVAudioAttribute::archiveClassName() const
{
    return QStringLiteral("QVAudioAttribute");
}

void QVAudioAttribute::encodeWithCoder(mv::KeyedArchiver& coder) const
{
    coder.encodeFloat(float(m_volume), QStringLiteral("_volume"));
    coder.encodeBool(m_mute, QStringLiteral("_mute"));
}

bool QVAudioAttribute::decodeAttributeKeys(mv::KeyedUnarchiver& coder)
{
    // A gain that is not a number would turn every sample into noise or silence at random.
    const double volume = qvdecode::finiteFloat(coder, QStringLiteral("_volume"), 1.0);
    const bool mute = coder.decodeBool(QStringLiteral("_mute"));
    // This single check comes after both reads, so nothing is stored unless every read succeeded.
    if (coder.failed())
        return false;
    m_volume = volume;
    m_mute = mute;
    return true;
}

std::shared_ptr<QVAudioAttribute> QVAudioAttribute::initWithCoder(mv::KeyedUnarchiver& coder)
{
    auto attribute = init();
    // On a failed decode the new object is dropped and null is returned.
    return attribute->decodeAttributeKeys(coder) ? attribute : nullptr;
}

bool QVAudioAttribute::registerArchiveClass()
{
    return mv::registerArchiveClass<QVAudioAttribute>(
        { QStringLiteral("QVAudioAttribute"), QStringLiteral("NSObject") });
}
