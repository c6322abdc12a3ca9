/*
 * Builds the motion panel on top of the video panel, with the generated header holding the motion
 * table, the timing fields and the add and remove buttons. An effect list controller fills the
 * table from the slide's motions, one row per motion showing its start, duration and pacing name.
 * Its selection drives the rest: selectionChanged hands the selected motions to the inherited
 * image controls and points the three timing bindings at them. m_selectingByCode wraps selections
 * made by setSlide and setSelectedMotionsWithIdentifiers, so only the user's selections reach the
 * delegate. The delegate does the adding and removing; the panel only shows the add result.
 */
#include "views/QVMotionViewCtrl.h"

#include "model/QVSlideMotion.h"
#include "ui_QVMotionViewCtrl.h"
#include "views/QVEffectListController.h"
#include "views/QVFlipView.h"
#include "views/QVTimeFunctionValueTransformer.h"

#include <QLocale>

QVMotionViewCtrl::QVMotionViewCtrl(QWidget* parent)
    : QVVideoViewCtrl(parent)
    , motionUi(std::make_unique<Ui::QVMotionViewCtrl>())
{
    // The generated form is set up into a new widget that is placed in the inherited header area's
    // layout.
    auto* header = new QWidget(headerArea());
    motionUi->setupUi(header);
    headerArea()->layout()->addWidget(header);
    flipView()->setMinHeight(800);
    adoptControls();
    // Hidden at the start; addMotion passes it to showAddResult along with each result.
    motionUi->errorLabel->hide();

    // The rows are rebuilt from the slide by the lambda. Each row carries its motion and the
    // motion's identifier, so selections can be read and set by identifier. The three column keys
    // name the motion values shown in each row.
    m_motionController = new QVEffectListController(motionUi->motionTable, QStringLiteral("motions"),
        { QStringLiteral("timestamp"), QStringLiteral("duration"), QStringLiteral("timeFunction") },
        [](const QVSlide& slide) {
            QList<QVEffectListController::Item> items;
            for (const auto& motion : slide.motions())
                items.append({ motion, motion->identifier(),
                    { QVEffectListController::secondsText(motion->timestamp()), QVEffectListController::secondsText(motion->duration()),
                        QVSlideMotion::nameFromTimeFunction(motion->timeFunction()) } });
            return items;
        });
    // Every table selection change goes through selectionChanged. It counts as the user's only
    // when no selection made by code is under way.
    connect(m_motionController, &QVEffectListController::selectionChanged, this,
        [this] { selectionChanged(!m_selectingByCode); });

    // One transformer serves both the combo's item texts and its binding, so the names shown match
    // the values written. Values 0 to 3 are added in order, so item i is function value i.
    const auto pacing = std::make_shared<QVTimeFunctionValueTransformer>();
    for (int function = 0; function <= 3; ++function)
        motionUi->timeFunctionCombo->addItem(pacing->transformedValue(function).toString());
    const auto inSeconds = QVBinding::Options::limits({}, {}, 1e-6, 2);
    // The timing bindings are kept in one list so that selectionChanged can rebind all three to
    // the selected motions at once.
    m_timingBindings << bind(motionUi->timestampField, QStringLiteral("timestamp"), inSeconds);
    m_timingBindings << bind(motionUi->durationField, QStringLiteral("duration"), inSeconds);
    QVBinding::Options pacingOptions;
    pacingOptions.transformer = pacing;
    m_timingBindings << bind(motionUi->timeFunctionCombo, QStringLiteral("timeFunction"), pacingOptions);

    connect(motionUi->addMotionButton, &QPushButton::clicked, this, &QVMotionViewCtrl::addMotion);
    connect(motionUi->removeMotionsButton, &QPushButton::clicked, this, &QVMotionViewCtrl::removeMotions);
    // Starts with nothing selected and the remove button off. Passing false keeps the delegate out
    // of this first call.
    selectionChanged(false);
}

QVMotionViewCtrl::~QVMotionViewCtrl() = default;

std::shared_ptr<QVSlide> QVMotionViewCtrl::slide() const
{
    return m_motionController->slide();
}

void QVMotionViewCtrl::setSlide(const std::shared_ptr<QVSlide>& slide)
{
    // The flag keeps the selection reset caused by a new slide from reaching the delegate as a
    // user choice.
    m_selectingByCode = true;
    m_motionController->setSlide(slide);
    m_selectingByCode = false;
    // Adding needs a slide, so the button follows whether one is set.
    motionUi->addMotionButton->setEnabled(slide != nullptr);
}

void QVMotionViewCtrl::setSelectedMotionsWithIdentifiers(const QStringList& identifiers)
{
    const auto current = slide();
    m_selectingByCode = true;
    // Without a slide the selection is cleared with an empty index set.
    m_motionController->setSelectionIndexes(current ? current->indexesOfMotionWithIdentifiers(identifiers) : QVIndexSet());
    m_selectingByCode = false;
}

QStringList QVMotionViewCtrl::selectedMotionIdentifiers() const
{
    return m_motionController->selectedIdentifiers();
}

void QVMotionViewCtrl::selectionChanged(bool byUser)
{
    // Only the selected objects that really are motions are kept. The image controls and the
    // timing bindings both receive this same list.
    QList<std::shared_ptr<QVImageAttribute>> motions;
    for (const auto& object : m_motionController->selectedObjects())
        if (auto motion = std::dynamic_pointer_cast<QVSlideMotion>(object))
            motions.append(motion);
    setImageAttributes(motions);
    setBoundObjects(m_timingBindings, QVBinding::objectsOf(motions));
    motionUi->removeMotionsButton->setEnabled(!motions.isEmpty());
    // The delegate hears only about changes the user made, and it gets identifiers rather than row
    // indexes.
    if (byUser && m_delegate)
        m_delegate->motionViewCtrlSelectedMotionsChanged(this, selectedMotionIdentifiers());
}

// Maps the delegate's add result to the error line: 0 gives an empty string, 1 to 3 give a fixed
// message each, and any other code gives a generic warning.
QString QVMotionViewCtrl::errorTextForCode(int code)
{
    switch (code) {
    case 0:
        return {};
    case 1:
        return QStringLiteral(
            "Error! Failed to add motion effect, because some motion allready exist at current timestamp.");
    case 2:
        return QStringLiteral("Error! The cursor of timeline out of the selected slide time range.");
    case 3:
        return QStringLiteral(
            "Error! Failed to add motion effect, because the selected slide has no video stream exist.");
    default:
        return QStringLiteral("Warning: unknown error");
    }
}

void QVMotionViewCtrl::addMotion()
{
    // Without a delegate nothing is added and the error line is left as it was.
    if (!m_delegate)
        return;
    const int code = m_delegate->motionViewCtrlAddMotion(this);
    showAddResult(code, errorTextForCode(code), motionUi->errorLabel);
}

void QVMotionViewCtrl::removeMotions()
{
    // The delegate removes whatever it holds as selected; the panel changes neither the slide nor
    // the table itself.
    if (m_delegate)
        m_delegate->motionViewCtrlRemoveSelectedMotions(this);
}
