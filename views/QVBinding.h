#pragma once
// Binds one control to one key of the selected model objects, in place of the platform's
// bindings: the control shows the objects' common value (or a mixed state, or is disabled with
// no object), a user change is written to every object, and the control follows what the model
// announces. Showing a value never writes it back and never reaches the editor.
//
// Controls: sliders (QAbstractSlider, value × scale steps), text fields (QLineEdit; numbers shown
// × scale, or text), check boxes (QAbstractButton, checkable), combo boxes (QComboBox: the item
// whose text the transformer makes of the value, else the item whose data is the value), colour
// wells (QVColorWell) and labels (QLabel, shown only). Main thread; the binding is a child of its
// control and ends with it.

#include "platform/foundation/Observable.h"
#include "platform/foundation/ObserverToken.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVValueTransformer;
class QWidget;

// The side that frames writes as undoable changes (the panels).
class QVBindingEditor {
public:
    virtual ~QVBindingEditor() = default;
    // Before the first write of a change.
    virtual void bindingWillWrite() = 0;
    // After a write that changed the model. continuing: the gesture goes on (a slider is held, a
    // pick in the colour panel is under way), so the next write belongs to the same change.
    virtual void bindingDidWrite(bool continuing) = 0;
};

class QVBinding : public QObject {
    Q_OBJECT

public:
    using Objects = QList<std::shared_ptr<mv::Observable>>;

    struct Options {
        // Slider steps per unit; for text fields, the shown number is value × scale.
        double scale = 1;
        int decimals = 2;
        // Combo boxes: model value to item text and back.
        std::shared_ptr<const QVValueTransformer> transformer;
        // Limits of a number: fixed, or read from the first object (the keys win). Writes are held
        // within them; a slider takes them as its range (else it keeps its own).
        std::optional<double> minimum;
        std::optional<double> maximum;
        QString minimumKey;
        QString maximumKey;
        // The control is enabled only when this holds for every object; it is asked again when
        // one of the keys it reads changes.
        std::function<bool(const mv::Observable&)> enabledWhen;
        QStringList enabledKeys;

        // A number held within fixed limits, shown at a scale with so many decimals.
        static Options limits(std::optional<double> minimum, std::optional<double> maximum, double scale = 1,
            int decimals = 2)
        {
            Options options;
            options.minimum = minimum;
            options.maximum = maximum;
            options.scale = scale;
            options.decimals = decimals;
            return options;
        }
    };

    static QVBinding* bind(QWidget* control, const QString& key, QVBindingEditor* editor, Options options);
    static QVBinding* bind(QWidget* control, const QString& key, QVBindingEditor* editor)
    {
        return bind(control, key, editor, Options());
    }
    template <class T> static Objects objectsOf(const QList<std::shared_ptr<T>>& list)
    {
        Objects objects;
        for (const auto& item : list)
            if (item)
                objects.append(item);
        return objects;
    }

    ~QVBinding() override;

    QWidget* control() const { return m_control; }
    QString key() const { return m_key; }
    const Objects& objects() const { return m_objects; }
    void setObjects(const Objects& objects);

    // The value every object has; invalid (with *mixed set) when they differ, invalid without
    // objects.
    QVariant commonValue(bool* mixed = nullptr) const;
    // Shows the objects' value (or the mixed state) and the enabled state. Writes nothing.
    void refresh();
    // A user change: written to every object between the editor's will and did, unless every
    // object has the value already (then nothing at all happens).
    void writeValue(const QVariant& value);
    bool isRefreshing() const { return m_refreshing; }

private:
    QVBinding(QWidget* control, const QString& key, QVBindingEditor* editor, Options options);
    void connectControl();
    void observeObjects();
    void modelChanged();
    bool isContinuing() const;
    std::optional<double> lowest() const;
    std::optional<double> highest() const;
    QVariant valueOfText(const QString& text) const;
    QString textOfValue(const QVariant& value) const;

    QPointer<QWidget> m_control;
    QString m_key;
    QVBindingEditor* m_editor;
    Options m_options;
    Objects m_objects;
    std::vector<mv::ObserverToken> m_tokens;
    bool m_refreshing = false;
    bool m_writing = false;
    QMetaType m_valueType; // of the key's values, as last seen
};
