/*
 * Carries values both ways between one widget and one key of a list of observable objects.
 * connectControl wires the widget's user signal, chosen by widget kind, into writeValue.
 * observeObjects subscribes to the key, the limit keys and the enabled keys, so model
 * announcements reach refresh. writeValue clamps and converts the value, then writes it between
 * the editor's will and did calls with m_writing set, so the echoes it causes are ignored and one
 * refresh follows at the end. refresh sets m_refreshing while it pushes values into the widget, so
 * writeValue returns at once for any signal the widget emits in response.
 */
#include "views/QVBinding.h"

#include "views/QVColorWell.h"
#include "views/QVTextField.h"
#include "views/QVValueTransformer.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QThread>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

bool isIntegral(QMetaType type)
{
    return QVValueTransformer::isIntegerType(type);
}

bool isNumeric(QMetaType type)
{
    return QVValueTransformer::isNumberType(type);
}

// Decides both the mixed state and whether a write changed anything. Two invalid values count as
// equal. Two integer types compare exactly as 64-bit numbers; any other pair of numbers compares
// within a relative tolerance, so 1.0 and 1.0000000005 (difference 5e-10, at most 1e-9) match.
// Colours compare by their 64-bit RGBA value, whatever colour spec each one holds.
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    if (isNumeric(a.metaType()) && isNumeric(b.metaType())) {
        if (isIntegral(a.metaType()) && isIntegral(b.metaType()))
            return a.toLongLong() == b.toLongLong();
        const double x = a.toDouble();
        const double y = b.toDouble();
        return std::abs(x - y) <= 1e-9 * std::max({ 1.0, std::abs(x), std::abs(y) });
    }
    if (a.metaType() == QMetaType::fromType<QColor>() && b.metaType() == QMetaType::fromType<QColor>())
        return a.value<QColor>().rgba64() == b.value<QColor>().rgba64();
    return a == b;
}

// Numbers as a person reads them: no trailing zeros.
QString formatNumber(double value, int decimals)
{
    // Example: 2.50 with two decimals, in a locale using '.', prints "2.50" and is trimmed to
    // "2.5"; 3.00 becomes "3". Trimming runs only when a decimal point is present, so "100" keeps
    // its zeros.
    QString text = QLocale().toString(value, 'f', decimals);
    const QChar point = QLocale().decimalPoint().front();
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(1);
    }
    // A small negative such as -0.001 with two decimals prints "-0.00", which trims to "-0"; it is
    // shown as "0".
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

} // namespace

// Returns null for a null control. Otherwise the binding is a child of the control and refreshes
// at once; with no objects yet, that refresh disables the control.
QVBinding* QVBinding::bind(QWidget* control, const QString& key, QVBindingEditor* editor, Options options)
{
    if (!control)
        return nullptr;
    auto* binding = new QVBinding(control, key, editor, std::move(options));
    binding->refresh();
    return binding;
}

QVBinding::QVBinding(QWidget* control, const QString& key, QVBindingEditor* editor, Options options)
    : QObject(control)
    , m_control(control)
    , m_key(key)
    , m_editor(editor)
    , m_options(std::move(options))
{
    // A zero, negative or NaN scale falls back to 1, because values are divided by the scale.
    if (!(m_options.scale > 0))
        m_options.scale = 1;
    connectControl();
}

QVBinding::~QVBinding() = default;

// The order of the casts matters. QVColorWell and QCheckBox are QAbstractButtons, and QVTextField
// is tested before QLineEdit, so each widget takes its most specific branch and gets exactly one
// connection.
void QVBinding::connectControl()
{
    QWidget* control = m_control;
    if (auto* well = qobject_cast<QVColorWell*>(control)) {
        connect(well, &QVColorWell::colorChanged, this, [this](const QColor& color) { writeValue(color); });
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
        // Slider steps are turned back into model units: with scale 100, step 150 writes 1.5.
        connect(slider, &QAbstractSlider::valueChanged, this,
            [this](int steps) { writeValue(double(steps) / m_options.scale); });
    } else if (auto* field = qobject_cast<QVTextField*>(control)) {
        connect(field, &QVTextField::textCommitted, this, [this](const QString& text) {
            const QVariant value = valueOfText(text);
            if (value.isValid()) {
                writeValue(value);
            } else {
                // Not a number: the field goes back to the model's value.
                QApplication::beep();
                refresh();
            }
        });
    } else if (auto* line = qobject_cast<QLineEdit*>(control)) {
        connect(line, &QLineEdit::editingFinished, this, [this, line] {
            // editingFinished also fires when focus leaves an untouched field. The modified flag,
            // which setText in refresh clears, keeps that from writing the shown text back.
            if (!line->isModified())
                return;
            const QVariant value = valueOfText(line->text());
            if (value.isValid()) {
                writeValue(value);
            } else {
                QApplication::beep();
                refresh();
            }
        });
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        connect(combo, &QComboBox::activated, this, [this, combo](int index) {
            if (index < 0)
                return;
            // With a transformer, the item's text is turned back into a model value; otherwise the
            // item's data is written as it is.
            writeValue(m_options.transformer ? m_options.transformer->reverseTransformedValue(combo->itemText(index))
                                             : combo->itemData(index));
        });
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            // A check box writes true only when it ends fully checked, so a tristate box that
            // lands on partial writes false.
            auto* box = qobject_cast<QCheckBox*>(button);
            writeValue(box ? box->checkState() == Qt::Checked : button->isChecked());
        });
    }
}

void QVBinding::setObjects(const Objects& objects)
{
    m_objects = objects;
    observeObjects();
    refresh();
}

void QVBinding::observeObjects()
{
    // The old subscriptions are dropped before new ones are made. Every object observes every key
    // in the list, and each announcement simply leads to a full reread.
    m_tokens.clear();
    QStringList keys { m_key };
    if (!m_options.minimumKey.isEmpty())
        keys.append(m_options.minimumKey);
    if (!m_options.maximumKey.isEmpty())
        keys.append(m_options.maximumKey);
    keys += m_options.enabledKeys;
    for (const auto& object : m_objects)
        for (const QString& key : keys)
            m_tokens.push_back(object->observe(
                key, [this](mv::Observable&, const QString&, const mv::KeyChange&, const QString&) { modelChanged(); }));
}

void QVBinding::modelChanged()
{
    // Writes refresh once they are done.
    if (m_writing)
        return;
    // An announcement from another thread becomes a queued call on this object's thread, because
    // widgets may only be touched there.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
        return;
    }
    refresh();
}

QVariant QVBinding::commonValue(bool* mixed) const
{
    if (mixed)
        *mixed = false;
    if (m_objects.isEmpty())
        return {};
    // Each later object is compared with the first only, and the first mismatch ends the scan.
    const QVariant first = m_objects.first()->valueForKey(m_key);
    for (qsizetype i = 1; i < m_objects.size(); ++i) {
        if (!sameValue(first, m_objects[i]->valueForKey(m_key))) {
            if (mixed)
                *mixed = true;
            return {};
        }
    }
    return first;
}

// Only a well in a panel pick or a slider held down counts as continuing; any other write ends its
// change.
bool QVBinding::isContinuing() const
{
    if (auto* well = qobject_cast<QVColorWell*>(m_control.data()))
        return well->isPicking();
    if (auto* slider = qobject_cast<QAbstractSlider*>(m_control.data()))
        return slider->isSliderDown();
    return false;
}

QString QVBinding::textOfValue(const QVariant& value) const
{
    if (!value.isValid())
        return {};
    // Example: 0.5 with scale 100 and 2 decimals shows as "50".
    if (isNumeric(value.metaType()))
        return formatNumber(value.toDouble() * m_options.scale, m_options.decimals);
    return value.toString();
}

QVariant QVBinding::valueOfText(const QString& text) const
{
    // When the key's last seen type is not numeric, the text itself is the value.
    if (!isNumeric(m_valueType))
        return text;
    bool ok = false;
    // The user's locale is tried first, then the C locale, so "1.5" is still read where the
    // decimal separator is a comma.
    double number = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        number = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(number))
        return {};
    // Example: "50" with scale 100 gives 0.5; for an integer key with scale 1, "2.6" rounds to 3.
    number /= m_options.scale;
    if (isIntegral(m_valueType))
        return QVariant::fromValue<qint64>(std::llround(number));
    return number;
}

std::optional<double> QVBinding::lowest() const
{
    // A missing or non-numeric limit value converts to 0, and that 0 then serves as the limit.
    if (!m_options.minimumKey.isEmpty() && !m_objects.isEmpty())
        return m_objects.first()->valueForKey(m_options.minimumKey).toDouble();
    return m_options.minimum;
}

std::optional<double> QVBinding::highest() const
{
    if (!m_options.maximumKey.isEmpty() && !m_objects.isEmpty())
        return m_objects.first()->valueForKey(m_options.maximumKey).toDouble();
    return m_options.maximum;
}

void QVBinding::writeValue(const QVariant& given)
{
    // Drops signals emitted while refresh sets the widget, nested writes, writes with no objects
    // and writes after the control is gone.
    if (m_refreshing || m_writing || m_objects.isEmpty() || !m_control)
        return;
    QVariant value = given;
    // Example: with limits 0 and 2, a value of 2.5 becomes 2. If the limits cross, the minimum
    // wins because it is applied last. A value already in range keeps its original variant type.
    if (isNumeric(value.metaType())) {
        const auto low = lowest();
        const auto high = highest();
        double number = value.toDouble();
        if (high && number > *high)
            number = *high;
        if (low && number < *low)
            number = *low;
        if (number != value.toDouble())
            value = number;
    }
    // An integer key always receives a rounded qint64, so writing 1.5 gives 2.
    if (isIntegral(m_valueType) && isNumeric(value.metaType()))
        value = QVariant::fromValue<qint64>(std::llround(value.toDouble()));

    // The values before the write are kept to tell whether anything changed. If every object
    // already holds the value, the editor is never called and the widget is only resynced, which
    // also pulls back a slider moved past a clamped limit.
    QList<QVariant> before;
    bool differs = false;
    for (const auto& object : m_objects) {
        before.append(object->valueForKey(m_key));
        differs = differs || !sameValue(before.last(), value);
    }
    if (!differs) {
        refresh();
        return;
    }
    m_writing = true;
    if (m_editor)
        m_editor->bindingWillWrite();
    bool changed = false;
    // Each object is read again after setting, so a model that rejects or adjusts the value is
    // noticed.
    for (qsizetype i = 0; i < m_objects.size(); ++i) {
        m_objects[i]->setValueForKey(m_key, value);
        changed = changed || !sameValue(before[i], m_objects[i]->valueForKey(m_key));
    }
    // A write the model refused or clamped to what it had changes nothing: no did-change, so the
    // open change is not recorded.
    if (changed && m_editor)
        m_editor->bindingDidWrite(isContinuing());
    // m_writing is cleared before the refresh, so the widget shows the final model value,
    // including any adjustment the model made.
    m_writing = false;
    refresh();
}

void QVBinding::refresh()
{
    // The flag set next also makes writeValue ignore the signals the widget emits while its value
    // is set below.
    if (!m_control || m_refreshing)
        return;
    m_refreshing = true;
    bool mixed = false;
    const QVariant value = commonValue(&mixed);
    const QVariant firstValue = m_objects.isEmpty() ? QVariant() : m_objects.first()->valueForKey(m_key);
    // The type comes from the first object's value, and valueOfText and writeValue use it to parse
    // and round the next user value. An invalid value leaves the previous type in place.
    if (firstValue.isValid())
        m_valueType = firstValue.metaType();

    // With no objects the control is disabled; otherwise enabledWhen must hold for each object.
    bool enabled = !m_objects.isEmpty();
    if (enabled && m_options.enabledWhen)
        for (const auto& object : m_objects)
            enabled = enabled && m_options.enabledWhen(*object);
    m_control->setEnabled(enabled);

    QWidget* control = m_control;
    if (auto* well = qobject_cast<QVColorWell*>(control)) {
        well->setColor(value.value<QColor>());
        well->setMixed(mixed);
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
        if (!m_objects.isEmpty()) {
            // Slider steps stay well inside int.
            auto steps = [this](double v) {
                // Half of INT_MAX keeps the step count and the slider's range arithmetic inside
                // int. A NaN or infinite value maps to step 0.
                const double bound = double(INT_MAX / 2);
                return std::isfinite(v) ? int(std::clamp(std::round(v * m_options.scale), -bound, bound)) : 0;
            };
            if (const auto low = lowest())
                slider->setMinimum(steps(*low));
            if (const auto high = highest())
                slider->setMaximum(std::max(slider->minimum(), steps(*high)));
            // A mixed slider shows the first object's value.
            slider->setValue(steps(firstValue.toDouble()));
        }
    } else if (auto* line = qobject_cast<QLineEdit*>(control)) {
        auto* field = qobject_cast<QVTextField*>(control);
        // Never overwrite what the user is typing.
        if (!(field && field->isEditing())) {
            line->setPlaceholderText(mixed ? tr("Multiple values") : QString());
            line->setText(mixed ? QString() : textOfValue(value));
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        int index = -1;
        // An invalid value, or one that matches no item, leaves the combo box with no current item
        // (index -1).
        if (value.isValid())
            index = m_options.transformer ? combo->findText(m_options.transformer->transformedValue(value).toString())
                                          : combo->findData(value);
        combo->setCurrentIndex(index);
    } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
        // The box is tristate only while mixed, so otherwise the user cannot click into the
        // partial state.
        box->setTristate(mixed);
        box->setCheckState(mixed ? Qt::PartiallyChecked : (value.toBool() ? Qt::Checked : Qt::Unchecked));
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setChecked(value.toBool());
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(mixed ? tr("Multiple values") : textOfValue(value));
    }
    m_refreshing = false;
}
