/*
 * Sets up the annotation panel from its generated form. It fills a type combo with names for each
 * type from arrow to ellipse, and binds the form's controls to properties of the shapes given to
 * setAnnotationAttributes. The line width, corner radius and double-arrow controls are enabled by
 * each shape's own test. Add and remove only forward to the delegate, which does the drawing and
 * deleting.
 */
#include "views/QVAnnotationsViewCtrl.h"

#include "model/QVAnnotationAttribute.h"
#include "ui_QVAnnotationsViewCtrl.h"
#include "views/QVAnnotationTypeValueTransformer.h"
#include "views/QVFlipView.h"

namespace {
// The shape's own test, for controls that apply to some kinds only.
QVBinding::Options onlyWhere(bool (QVAnnotationAttribute::*test)() const, QVBinding::Options options = {})
{
    // Calls the test through the member pointer on each bound object; an object that isn't an
    // annotation attribute disables the control.
    options.enabledWhen = [test](const mv::Observable& object) {
        const auto* shape = dynamic_cast<const QVAnnotationAttribute*>(&object);
        return shape && (shape->*test)();
    };
    return options;
}
} // namespace

QVAnnotationsViewCtrl::QVAnnotationsViewCtrl(QWidget* parent)
    : QVAttributeViewCtrl(parent)
    , ui(std::make_unique<Ui::QVAnnotationsViewCtrl>())
{
    ui->setupUi(this);
    ui->flipView->setMinHeight(360);
    // Must follow setupUi so that findChildren sees the form's controls.
    adoptControls();

    const QVAnnotationTypeValueTransformer names;
    // The item data holds the type number, which the activated handler and findData both read.
    for (int type = QVAnnotationTypeArrow; type <= QVAnnotationTypeEllipse; ++type)
        ui->annotationTypeCombo->addItem(names.transformedValue(type).toString(), type);
    connect(ui->annotationTypeCombo, &QComboBox::activated, this,
        [this](int index) { setAnnotationType(ui->annotationTypeCombo->itemData(index).toInt()); });
    // Selects arrow in the combo. findData gives -1 for a type not in the list, and that clears
    // the combo's selection.
    setAnnotationType(QVAnnotationTypeArrow);

    const auto opacity = QVBinding::Options::limits(0, 1, 100, 0);
    const auto width = QVBinding::Options::limits(1, 200, 1, 1);
    const auto radius = QVBinding::Options::limits(0, 1000, 1, 1);
    // Each pair of slider and field on one key shares the same limits, so both show the same value
    // of the same shapes.
    m_bindings << bind(ui->colorWell, QStringLiteral("color"))
               << bind(ui->opacitySlider, QStringLiteral("opacity"), opacity)
               << bind(ui->opacityField, QStringLiteral("opacity"), opacity)
               << bind(ui->lineWidthSlider, QStringLiteral("lineWidth"), onlyWhere(&QVAnnotationAttribute::canAdjustLineWidth, width))
               << bind(ui->lineWidthField, QStringLiteral("lineWidth"), onlyWhere(&QVAnnotationAttribute::canAdjustLineWidth, width))
               << bind(ui->roundRadiusSlider, QStringLiteral("roundRadius"), onlyWhere(&QVAnnotationAttribute::canAdjustRoundRadius, radius))
               << bind(ui->roundRadiusField, QStringLiteral("roundRadius"), onlyWhere(&QVAnnotationAttribute::canAdjustRoundRadius, radius))
               << bind(ui->useDoubleArrowButton, QStringLiteral("useDoubleArrow"), onlyWhere(&QVAnnotationAttribute::canUseDoubleArrow));

    connect(ui->addAnnotationButton, &QPushButton::clicked, this, &QVAnnotationsViewCtrl::addAnnotation);
    connect(ui->removeAnnotationsButton, &QPushButton::clicked, this, &QVAnnotationsViewCtrl::removeAnnotations);
    // Starts with no shapes, which unbinds every control and disables Remove.
    setAnnotationAttributes({});
}

QVAnnotationsViewCtrl::~QVAnnotationsViewCtrl() = default;

void QVAnnotationsViewCtrl::setAnnotationType(int type)
{
    m_annotationType = type;
    ui->annotationTypeCombo->setCurrentIndex(ui->annotationTypeCombo->findData(type));
}

void QVAnnotationsViewCtrl::setAnnotationAttributes(const QList<std::shared_ptr<QVAnnotationAttribute>>& attributes)
{
    m_annotationAttributes = attributes;
    setBoundObjects(m_bindings, QVBinding::objectsOf(attributes));
    ui->removeAnnotationsButton->setEnabled(!attributes.isEmpty());
}

void QVAnnotationsViewCtrl::addAnnotation()
{
    if (m_delegate)
        m_delegate->annotationsViewCtrlAdd(this);
}

void QVAnnotationsViewCtrl::removeAnnotations()
{
    if (m_delegate)
        m_delegate->annotationsViewCtrlRemove(this);
}
