#pragma once
// Volume and mute flag of a slide's sound. Archived under the class name "QVAudioAttribute"
// ("_volume" as a single-precision real, "_mute"). Observable keys "volume" and "muteAudio" for the
// panels to bind to. Changed on the main thread while the preview is paused; read by the mixing
// threads.

#include "platform/foundation/Coding.h"
#include "platform/foundation/Observable.h"

#include <memory>

namespace mv {
class KeyedArchiver;
class KeyedUnarchiver;
} // namespace mv

class QVAudioAttribute : public mv::Coding, public mv::Observable {
public:
    // Volume 1.0, not muted.
    static std::shared_ptr<QVAudioAttribute> init();
    ~QVAudioAttribute() override = default;

    QVAudioAttribute(const QVAudioAttribute&) = delete;
    QVAudioAttribute& operator=(const QVAudioAttribute&) = delete;

    // Gain applied to the sound; 1.0 leaves it unchanged. Stored as given.
    virtual double volume() const { return m_volume; }
    virtual void setVolume(double volume);
    // For a slide: no sound at all. For a fade: silence is the level held after it.
    virtual bool muteAudio() const { return m_mute; }
    virtual void setMuteAudio(bool mute);

    // A new object of the receiver's own class with the same values.
    virtual std::shared_ptr<QVAudioAttribute> copyWithZone() const;

    // The level this holder contributes: 0 when muted, else the volume.
    double level() const { return muteAudio() ? 0.0 : volume(); }

    // "volume" (double) and "muteAudio" (bool). A nil value for either is ignored.
    QVariant valueForKey(const QString& key) const override;
    bool setValueForKey(const QString& key, const QVariant& value) override;

    QString archiveClassName() const override;
    void encodeWithCoder(mv::KeyedArchiver& coder) const override;
    // Null when a value has the wrong type or the volume is not a finite number.
    static std::shared_ptr<QVAudioAttribute> initWithCoder(mv::KeyedUnarchiver& coder);
    // Puts "QVAudioAttribute" on the archive allow-list; call before reading archives.
    static bool registerArchiveClass();

protected:
    QVAudioAttribute() = default;
    // Reads "_volume" and "_mute" into this object; false on a fault.
    bool decodeAttributeKeys(mv::KeyedUnarchiver& coder);

private:
    double m_volume = 1.0;
    bool m_mute = false;
};
