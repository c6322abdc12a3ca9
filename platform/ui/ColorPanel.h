#pragma once
// The one shared colour panel: a non-modal tool window whose picks go to one explicit target at a
// time (a colour well of a panel, or the application's text-colour command), never to whoever
// happens to have the focus. A new target takes the panel from the old one, which is told. Main
// thread only.

#include <QColor>
#include <QPointer>
#include <QWidget>

class QColorDialog;

namespace mv {

class ColorPanel;

class ColorPanelTarget {
public:
    // A target that goes away gives the panel up.
    virtual ~ColorPanelTarget();
    // The user picked panel.color().
    virtual void changeColor(ColorPanel& panel) = 0;
    // The press, drag or key that made the last picks has ended: the next pick is a new gesture.
    virtual void colorPanelGestureEnded(ColorPanel&) { }
    // Another target took the panel, or the target was cleared.
    virtual void colorPanelTargetResigned(ColorPanel&) { }
};

class ColorPanel : public QWidget {
    Q_OBJECT

public:
    static ColorPanel& sharedColorPanel();
    // The shared panel when it has been made; null otherwise (never makes it).
    static ColorPanel* existingColorPanel();
    ~ColorPanel() override;

    QColor color() const { return m_color; }
    // Shows the colour without telling the target.
    void setColor(const QColor& color);

    ColorPanelTarget* target() const { return m_target; }
    // Null clears the target; the old target is told either way.
    void setTarget(ColorPanelTarget* target);
    // Shows the panel and raises it.
    void orderFront();
    // True while a press, drag or key in the panel is going on.
    bool isInteracting() const { return m_interacting; }

    // One whole pick as the user makes it (press, colour, release); for tests and scripted use.
    void pickColor(const QColor& color);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ColorPanel();
    void userChangedColor(const QColor& color);
    void endGesture();
    void watchChildren();

    QColorDialog* m_dialog = nullptr;
    QColor m_color = Qt::white;
    ColorPanelTarget* m_target = nullptr;
    bool m_settingColor = false;
    bool m_interacting = false;
};

} // namespace mv
