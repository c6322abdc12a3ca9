#pragma once
// The start-up wizard: the recent projects on the left, the shared new-project settings on the
// right, and three ways out (open the chosen recent project, open another file, a new project).
// It only reports the choice; the caller opens or makes the project. One shared instance, a
// window-modal sheet. Main thread.

#include "views/QVListView.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

namespace Ui {
class QVDocumentWizardCtrl;
}

class QVDocumentWizardCtrl : public QDialog, public QVListViewDataSource {
    Q_OBJECT

public:
    // What the completion handler gets.
    enum Outcome { OpenRecent = 0, OpenAnother = 1, NewDocument = 2, Cancelled = 3 };

    static QVDocumentWizardCtrl* shareDocumentWizardCtrl();
    ~QVDocumentWizardCtrl() override;

    void beginSheetForModalWindow(QWidget* window, std::function<void(int)> handler);
    // Ends a running wizard with Cancelled; nothing when none is up.
    void cancelDocumentWizard();
    bool isDocumentWizarding() const { return m_isWizarding; }
    QWidget* modalWindow() const { return m_modalWindow; }

    void openRecentDocumentAction();
    void openAnotherDocumentAction();
    void newDocumentAction();
    // No way out but the three choices (and a cancel from outside).
    void reject() override { }

    // Where the settings view goes: right of the list, one point apart, as tall as the list.
    QRectF rectForNewDocumentView() const;
    QVListView* listView() const;
    // A recent project is chosen.
    bool canOpenRecent() const;
    // Stores nothing: tells the controls that canOpenRecent() may have changed.
    void setCanOpenRecent(bool);

    uint64_t listViewNumberOfItems(QVListView& listView) override;
    uint64_t listViewIndexOfSelectedItem(QVListView& listView) override;
    QString listViewTitleOfItemAtIndex(QVListView& listView, uint64_t index) override;
    QString listViewDescriptionOfItemAtIndex(QVListView& listView, uint64_t index) override;
    QImage listViewIconOfItemAtIndex(QVListView& listView, uint64_t index) override;
    QString listViewDescriptionOfNoneItemsExist(QVListView& listView) override;
    void listViewSelectItemAtIndex(QVListView& listView, uint64_t index) override;
    void listViewDoubleClickSelectedItem(QVListView& listView) override;

signals:
    void canOpenRecentChanged(bool canOpenRecent);

private:
    QVDocumentWizardCtrl();
    void end(int code);

    std::unique_ptr<Ui::QVDocumentWizardCtrl> ui;
    QPointer<QWidget> m_modalWindow;
    std::function<void(int)> m_handler;
    bool m_cancelWizard = false;
    bool m_isWizarding = false;
};
