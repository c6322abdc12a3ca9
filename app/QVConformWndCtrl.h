#pragma once
// The shared confirmation sheet: a question with up to three answers (continue, stop, cancel),
// window-modal on the window it is begun on. Main thread.

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <functional>
#include <memory>

namespace Ui {
class QVConformWndCtrl;
}

class QVConformWndCtrl : public QDialog {
    Q_OBJECT

public:
    // Answers handed to the completion handler.
    enum Outcome { Continue = 0, Stop = 1, Cancel = 2 };

    explicit QVConformWndCtrl(QWidget* parent = nullptr);
    ~QVConformWndCtrl() override;
    static QVConformWndCtrl* shareConformWndCtrl();

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QString informativeText() const { return m_informativeText; }
    void setInformativeText(const QString& text);
    QImage iconImage() const { return m_iconImage; }
    void setIconImage(const QImage& image);
    bool canCancel() const { return m_canCancel; }
    void setCanCancel(bool canCancel);

    // Begins the sheet on the window (application-modal without one); the handler gets the outcome
    // once the sheet has ended.
    void beginSheetForModalWindow(QWidget* window, std::function<void(int)> handler);
    bool isShowing() const { return m_handler != nullptr; }

    void continueAction();
    void stopAction();
    void cancelAction();

    // Escape and the close box: cancel where cancel is offered, otherwise nothing.
    void reject() override;

private:
    void end(int response);

    std::unique_ptr<Ui::QVConformWndCtrl> ui;
    QString m_title;
    QString m_informativeText;
    QImage m_iconImage;
    bool m_canCancel = true;
    QPointer<QWidget> m_window;
    std::function<void(int)> m_handler;
};
