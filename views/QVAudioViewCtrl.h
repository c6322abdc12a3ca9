#pragma once
// The audio panel: the volume and mute of the selected slides' sound, and the fades of the first
// selected slide with the start, duration and level of the selected fades. Adding asks the
// delegate for a fade ending at the cursor with the volume of the new-fade slider; a refused add
// shows its error line.

#include "views/QVAttributeViewCtrl.h"

#include <QStringList>
#include <memory>

class QVAudioViewCtrl;
class QVEffectListController;
class QVSlide;

namespace Ui {
class QVAudioViewCtrl;
}

class QVAudioViewCtrlDelegate {
public:
    virtual ~QVAudioViewCtrlDelegate() = default;
    // Adds a fade ending at the cursor to the panel's first slide, reaching volume: 0 added; 1 a
    // fade lies at the cursor or there is no room; 2 the cursor is outside the slide; 3 the slide
    // has no sound.
    virtual int audioViewCtrl(QVAudioViewCtrl* panel, double volume) = 0;
    virtual void audioViewCtrlRemoveSelectedAudioFades(QVAudioViewCtrl* panel) = 0;
    // The user chose other fades in the panel's list.
    virtual void audioViewCtrlSelectedAudioFadesChanged(QVAudioViewCtrl*, const QStringList&) { }
};

class QVAudioViewCtrl : public QVAttributeViewCtrl {
    Q_OBJECT

public:
    explicit QVAudioViewCtrl(QWidget* parent = nullptr);
    ~QVAudioViewCtrl() override;

    QList<std::shared_ptr<QVSlide>> slides() const { return m_slides; }
    void setSlides(const QList<std::shared_ptr<QVSlide>>& slides);
    // The first of slides(); null without one.
    std::shared_ptr<QVSlide> firstSlide() const { return m_slides.isEmpty() ? nullptr : m_slides.first(); }
    QVAudioViewCtrlDelegate* delegate() const { return m_delegate; }
    void setDelegate(QVAudioViewCtrlDelegate* delegate) { m_delegate = delegate; }
    QVEffectListController* audioFadesControllers() const { return m_fadesController; }
    // The volume a new fade gets (the new-fade slider, 0 to 2).
    double fadeVolume() const;
    void setFadeVolume(double volume);

    // Actions.
    void addFade();
    void removeFades();
    void setSelectedFadesWithIdentifiers(const QStringList& identifiers);
    QStringList selectedFadeIdentifiers() const;

    static QString errorTextForCode(int code);

private:
    void fadeSelectionChanged(bool byUser);

    std::unique_ptr<Ui::QVAudioViewCtrl> ui;
    QList<std::shared_ptr<QVSlide>> m_slides;
    QVEffectListController* m_fadesController = nullptr;
    QVAudioViewCtrlDelegate* m_delegate = nullptr;
    QList<QVBinding*> m_soundBindings;
    QList<QVBinding*> m_fadeBindings;
    bool m_selectingByCode = false;
};
