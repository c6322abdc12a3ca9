/*
 * Builds the video attribute panel from its form and binds each control to a key on the image
 * attribute objects given to setImageAttributes. Most keys get a slider and a text field sharing
 * that key, with limits either fixed or read from other keys of the object. Shadow controls are
 * enabled only while shadowValidate is true, and color controls only while useColorControls is
 * true. The bindings are made once here and pointed at new objects whenever the attributes change.
 */
#include "views/QVVideoViewCtrl.h"

#include "model/QVImageAttribute.h"
#include "ui_QVVideoViewCtrl.h"
#include "views/QVFlipView.h"

namespace {
bool hasShadow(const mv::Observable& object)
{
    return object.valueForKey(QStringLiteral("shadowValidate")).toBool();
}

bool usesColorControls(const mv::Observable& object)
{
    return object.valueForKey(QStringLiteral("useColorControls")).toBool();
}
} // namespace

QVVideoViewCtrl::QVVideoViewCtrl(QWidget* parent)
    : QVAttributeViewCtrl(parent)
    , ui(std::make_unique<Ui::QVVideoViewCtrl>())
{
    ui->setupUi(this);
    ui->flipView->setMinHeight(650);
    adoptControls();

    // A slider and its field share a key; the field shows the number at the slider's scale.
    auto pair = [this](QWidget* slider, QWidget* field, const QString& key, QVBinding::Options options,
                    std::optional<double> sliderLow = {}, std::optional<double> sliderHigh = {}) {
        QVBinding::Options sliderOptions = options;
        if (sliderLow)
            sliderOptions.minimum = sliderLow;
        if (sliderHigh)
            sliderOptions.maximum = sliderHigh;
        m_bindings << bind(slider, key, sliderOptions) << bind(field, key, options);
    };
    // Fixed bounds, scale and decimal places, plus optional key names whose values on the object
    // supply the bounds.
    auto limits = [](std::optional<double> low, std::optional<double> high, double scale = 1, int decimals = 0,
                      const QString& lowKey = {}, const QString& highKey = {}) {
        auto options = QVBinding::Options::limits(low, high, scale, decimals);
        options.minimumKey = lowKey;
        options.maximumKey = highKey;
        return options;
    };

    // Offsets have no fixed bounds; both come from the object's minOffset and maxOffset keys.
    pair(ui->xSlider, ui->xField, "x", limits({}, {}, 1, 1, "minOffsetX", "maxOffsetX"));
    pair(ui->ySlider, ui->yField, "y", limits({}, {}, 1, 1, "minOffsetY", "maxOffsetY"));
    // Size and crop values start at 0, with the upper bound read from the object.
    pair(ui->widthSlider, ui->widthField, "width", limits(0, {}, 1, 1, {}, "maxStretchWidth"));
    pair(ui->heightSlider, ui->heightField, "height", limits(0, {}, 1, 1, {}, "maxStretchHeight"));
    pair(ui->cropLeftSlider, ui->cropLeftField, "cropLeft", limits(0, {}, 1, 1, {}, "maxCropLeft"));
    pair(ui->cropRightSlider, ui->cropRightField, "cropRight", limits(0, {}, 1, 1, {}, "maxCropRight"));
    pair(ui->cropTopSlider, ui->cropTopField, "cropTop", limits(0, {}, 1, 1, {}, "maxCropTop"));
    pair(ui->cropBottomSlider, ui->cropBottomField, "cropBottom", limits(0, {}, 1, 1, {}, "maxCropBottom"));
    // Opacity is bounded 0 to 1 and given a scale of 100.
    pair(ui->opacitySlider, ui->opacityField, "opacity", limits(0, 1, 100));
    pair(ui->rotateDegreeSlider, ui->rotateDegreeField, "rotateDegree", limits(-360, 360, 1, 1), -180, 180);

    m_bindings << bind(ui->shadowValidateButton, "shadowValidate");
    QVBinding::Options shadow;
    shadow.enabledWhen = hasShadow;
    shadow.enabledKeys = { "shadowValidate" };
    // The toggle itself stays enabled; only the controls it governs receive the condition.
    auto withShadow = [&](QVBinding::Options options) {
        options.enabledWhen = shadow.enabledWhen;
        options.enabledKeys = shadow.enabledKeys;
        return options;
    };
    pair(ui->shadowOffsetXSlider, ui->shadowOffsetXField, "shadowOffsetX", withShadow(limits(-1000, 1000)), -100, 100);
    pair(ui->shadowOffsetYSlider, ui->shadowOffsetYField, "shadowOffsetY", withShadow(limits(-1000, 1000)), -100, 100);
    pair(ui->blurRadiusSlider, ui->blurRadiusField, "blurRadius", withShadow(limits(0, 500, 1, 1)), 0, 100);
    m_bindings << bind(ui->shadowColorWell, "shadowColor", shadow);

    m_bindings << bind(ui->useColorControlsButton, "useColorControls");
    auto withColors = [](QVBinding::Options options) {
        options.enabledWhen = usesColorControls;
        options.enabledKeys = { "useColorControls" };
        return options;
    };
    pair(ui->brightnessSlider, ui->brightnessField, "brightness", withColors(limits(-1, 1, 100)));
    pair(ui->contrastSlider, ui->contrastField, "contrast", withColors(limits(0.25, 4, 100)));
    pair(ui->saturationSlider, ui->saturationField, "saturation", withColors(limits(0, 2, 100)));
}

QVVideoViewCtrl::~QVVideoViewCtrl() = default;

void QVVideoViewCtrl::setImageAttributes(const QList<std::shared_ptr<QVImageAttribute>>& attributes)
{
    m_imageAttributes = attributes;
    // All bindings switch to the new objects together.
    setBoundObjects(m_bindings, QVBinding::objectsOf(attributes));
}

QVFlipView* QVVideoViewCtrl::flipView() const
{
    return ui->flipView;
}

QWidget* QVVideoViewCtrl::headerArea() const
{
    return ui->headerArea;
}
