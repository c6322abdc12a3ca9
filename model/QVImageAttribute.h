#pragma once
// Where and how a slide's picture sits in the project frame: destination frame, crop of the
// source, source pixel size, drop shadow, colour controls, opacity and rotation. Also publishes
// derived values (position, size, crop margins and their limits) for the panels to bind to.
// Coordinates are project pixels (frame) and source pixels (srcRect), y up.

#include "platform/foundation/Coding.h"
#include "platform/foundation/Observable.h"
#include "platform/imaging/Shadow.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class QVImageAttribute;
class QVSlideMotion;

// What an image attribute or motion needs of the slide that owns it. The slide implements it;
// attributes keep only a weak link to it.
class QVImageAttributeContainer {
public:
    virtual ~QVImageAttributeContainer() = default;
    virtual QString identifier() const = 0;
    // Start and length on the timeline, microseconds.
    virtual int64_t timestamp() const = 0;
    virtual int64_t duration() const = 0;
    virtual std::shared_ptr<QVImageAttribute> imageAttributes() const = 0;
    // Canvas size of the slide's project; the zero size when the slide has no project.
    virtual QSizeF projectResolution() const = 0;
    // Neighbours of a motion in the slide's motion list; null for the first (last) motion and for
    // a motion that is not in the list.
    virtual std::shared_ptr<QVSlideMotion> motionBeforeMotion(const QVSlideMotion* motion) const = 0;
    virtual std::shared_ptr<QVSlideMotion> motionAfterMotion(const QVSlideMotion* motion) const = 0;
};

namespace mv {
class KeyedArchiver;
class KeyedUnarchiver;
}

// Observable by key; archived as "QVImageAttribute". Changed on the main thread only.
class QVImageAttribute : public mv::Observable,
                         public mv::Coding,
                         public std::enable_shared_from_this<QVImageAttribute> {
public:
    // Null for a size exactly equal to the zero size. Frame and srcRect become (0, 0, size).
    static std::shared_ptr<QVImageAttribute> initWithSize(
        QSizeF size, const std::shared_ptr<QVImageAttributeContainer>& container);
    // Always null: the zero size.
    static std::shared_ptr<QVImageAttribute> init();
    virtual ~QVImageAttribute();

    QVImageAttribute(const QVImageAttribute&) = delete;
    QVImageAttribute& operator=(const QVImageAttribute&) = delete;

    // --- Stored fields ---------------------------------------------------------------------
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame);
    // Read and written whole under a lock.
    QRectF srcRect() const;
    void setSrcRect(const QRectF& srcRect);
    QSizeF oriSize() const { return m_oriSize; }

    bool shadowValidate() const { return m_shadowValidate; }
    void setShadowValidate(bool value);
    double shadowOffsetX() const { return m_shadowOffsetX; }
    void setShadowOffsetX(double value);
    double shadowOffsetY() const { return m_shadowOffsetY; }
    void setShadowOffsetY(double value);
    double blurRadius() const { return m_blurRadius; }
    void setBlurRadius(double value);
    // An invalid colour stands for nil. Read and written whole under a lock.
    QColor shadowColor() const;
    void setShadowColor(const QColor& color);

    bool useColorControls() const { return m_useColorControls; }
    void setUseColorControls(bool value);
    double brightness() const { return m_brightness; }
    void setBrightness(double value);
    double contrast() const { return m_contrast; }
    void setContrast(double value);
    double saturation() const { return m_saturation; }
    void setSaturation(double value);
    double opacity() const { return m_opacity; }
    void setOpacity(double value);
    // Degrees, counter-clockwise.
    double rotateDegree() const { return m_rotateDegree; }
    void setRotateDegree(double value);

    // The owning slide (non-owning link). Setting a slide with another identifier adapts the
    // attribute to the oriSize of that slide's own image attribute.
    std::shared_ptr<QVImageAttributeContainer> container() const { return m_container.lock(); }
    void setContainer(const std::shared_ptr<QVImageAttributeContainer>& container);

    // --- Derived values ----------------------------------------------------------------------
    double x() const { return m_frame.x(); }
    void setX(double x);
    double y() const { return m_frame.y(); }
    void setY(double y);
    double width() const { return m_frame.width(); }
    // A negative value is stored as 0; likewise setHeight.
    void setWidth(double width);
    double height() const { return m_frame.height(); }
    void setHeight(double height);

    // Crop margins in source pixels. Cropping an edge moves only that edge of the frame, keeping
    // the picture's scale; at least minSupportSourceSize of the source stays.
    double cropLeft() const;
    void setCropLeft(double value);
    double cropRight() const;
    void setCropRight(double value);
    double cropTop() const;
    void setCropTop(double value);
    double cropBottom() const;
    void setCropBottom(double value);
    double maxCropLeft() const;
    double maxCropRight() const;
    double maxCropTop() const;
    double maxCropBottom() const;

    double maxStretchWidth() const { return 5.0 * m_oriSize.width(); }
    double maxStretchHeight() const { return 5.0 * m_oriSize.height(); }
    double minOffsetX() const { return -3.0 * m_oriSize.width(); }
    double maxOffsetX() const;
    double minOffsetY() const { return -3.0 * m_oriSize.height(); }
    double maxOffsetY() const;

    // srcRect differs (exactly) from (0, 0, oriSize).
    bool isCroped() const;

    // The drop shadow in force, or nothing when shadowValidate is off.
    std::optional<mv::Shadow> shadow() const;

    // "%dx%d" of oriSize, truncated.
    QString descriptionOfSize() const;
    // Stores nothing; only announces that descriptionOfSize changed.
    void setDescriptionOfSize(const QString& ignored = QString());

    // --- Operations --------------------------------------------------------------------------
    // Adapts to a new source size: the frame keeps its origin and scales with the source, the
    // crop margins keep their source pixels. The zero size changes nothing.
    void updateOrisize(QSizeF size);
    // Takes the other's values through the setters; oriSize and container stay. Null or self:
    // nothing.
    virtual void copyAttributeFromOther(const QVImageAttribute* other);
    // A new attribute of this class with the same oriSize, container and values.
    virtual std::shared_ptr<QVImageAttribute> copyWithZone() const;

    // --- Access by key (what the panels bind to) -----------------------------------------------
    // Invalid for an unknown key.
    QVariant valueForKey(const QString& key) const override;
    // Answers false for an unknown or read-only key or a value of the wrong type (then nothing
    // changes). A nil value goes to setNilValueForKey.
    bool setValueForKey(const QString& key, const QVariant& value) override;
    // Clearing a numeric or boolean value leaves it as it is.
    void setNilValueForKey(const QString& key) override;
    // The frame with its members and the crop margins with their limits change together.
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

    // --- Keyed archive ---------------------------------------------------------------------------
    QString archiveClassName() const override { return QStringLiteral("QVImageAttribute"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override;
    // Every key read, floats widened; a missing key gives 0, NO or nil; no container. Null when
    // the archive is not acceptable (a value of the wrong type).
    static std::shared_ptr<QVImageAttribute> initWithCoder(mv::KeyedUnarchiver& coder);
    // Puts the class (and the colour it stores) on the unarchiver's allow-list; idempotent.
    static bool registerArchiveClass();

protected:
    // An empty attribute (every field zero, no colour), as archives are read into.
    QVImageAttribute();
    // Fields of initWithSize.
    void initFields(QSizeF size, const std::shared_ptr<QVImageAttributeContainer>& container);

    // Reads the keys this class owns.
    void decodeFields(mv::KeyedUnarchiver& coder);

private:
    template <class T> void change(const char* key, T& field, const T& value);

    QRectF m_frame;
    QRectF m_srcRect;
    QSizeF m_oriSize;
    bool m_shadowValidate = false;
    double m_shadowOffsetX = 0;
    double m_shadowOffsetY = 0;
    double m_blurRadius = 0;
    QColor m_shadowColor;
    bool m_useColorControls = false;
    double m_brightness = 0;
    double m_contrast = 0;
    double m_saturation = 0;
    double m_opacity = 0;
    double m_rotateDegree = 0;
    std::weak_ptr<QVImageAttributeContainer> m_container;
    mutable std::mutex m_valueLock; // srcRect and shadowColor
};
