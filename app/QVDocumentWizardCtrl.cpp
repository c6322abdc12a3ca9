/*
 * Runs the start-up wizard as a window-modal sheet. Its left side is a list that the wizard itself
 * feeds from the recent-documents manager, and its right side borrows the shared settings view.
 * Each button, a double click on a recent item, or cancelDocumentWizard() funnels into end().
 * end() maps a private code to an Outcome, calls the handler once and clears the running flag.
 * Selecting an item stores the choice in the manager and refreshes the Open Recent button.
 */
#include "app/QVDocumentWizardCtrl.h"

#include "app/QVDocumentSettingsViewCtrl.h"
#include "app/QVRecentDocumentsMgr.h"
#include "app/SharedInstancePrivate.h"
#include "platform/ui/Sheet.h"
#include "ui_QVDocumentWizardCtrl.h"

#include <QApplication>

namespace {
// Private result codes; kNewCode also serves an outside cancel, which m_cancelWizard tells apart.
constexpr int kOpenRecentCode = -1001;
constexpr int kOpenAnotherCode = -1002;
constexpr int kNewCode = 0;

QVRecentDocumentsMgr& recent()
{
    return QVRecentDocumentsMgr::shareRecentDocumentsMgr();
}
} // namespace

QVDocumentWizardCtrl* QVDocumentWizardCtrl::shareDocumentWizardCtrl()
{
    static QPointer<QVDocumentWizardCtrl> shared;
    return sharedInstance(shared, [] { return new QVDocumentWizardCtrl; });
}

QVDocumentWizardCtrl::QVDocumentWizardCtrl()
    : ui(std::make_unique<Ui::QVDocumentWizardCtrl>())
{
    ui->setupUi(this);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // The list lives inside the wizard: it must not own it.
    ui->listView->setDataSource(std::shared_ptr<QVListViewDataSource>(this, [](QVListViewDataSource*) {}));
    connect(
        ui->openRecentButton, &QPushButton::clicked, this, &QVDocumentWizardCtrl::openRecentDocumentAction);
    connect(
        ui->openAnotherButton, &QPushButton::clicked, this, &QVDocumentWizardCtrl::openAnotherDocumentAction);
    connect(ui->newButton, &QPushButton::clicked, this, &QVDocumentWizardCtrl::newDocumentAction);
    // The button's enabled state follows each setCanOpenRecent() call, whatever argument that call
    // was given.
    connect(this, &QVDocumentWizardCtrl::canOpenRecentChanged, ui->openRecentButton, &QWidget::setEnabled);
}

QVDocumentWizardCtrl::~QVDocumentWizardCtrl() = default;

QVListView* QVDocumentWizardCtrl::listView() const
{
    return ui->listView;
}

QRectF QVDocumentWizardCtrl::rectForNewDocumentView() const
{
    const QRectF list = ui->listView->geometry();
    const QRectF content = ui->contentArea->rect();
    // Example: a list at (0, 0), 200 wide and 400 tall, in a 600-wide content area gives (201, 0,
    // 399, 400).
    return { list.x() + list.width() + 1, list.y(), content.width() - list.width() - 1, list.height() };
}

bool QVDocumentWizardCtrl::canOpenRecent() const
{
    const uint64_t current = recent().currentRecentDocument();
    // Both checks are needed: the stored index may be the not-found marker or point past the end
    // of the current list.
    return current != QVListView::notFound() && current < recent().numberOfRecentDocuments();
}

void QVDocumentWizardCtrl::setCanOpenRecent(bool)
{
    emit canOpenRecentChanged(canOpenRecent());
}

void QVDocumentWizardCtrl::beginSheetForModalWindow(QWidget* window, std::function<void(int)> handler)
{
    QVDocumentSettingsViewCtrl::shareDocumentSettingViewCtrl()->moveIntoHost(ui->settingsHost);
    m_modalWindow = window;
    m_handler = std::move(handler);
    m_cancelWizard = false;
    m_isWizarding = true;
    // Refreshes the Open Recent button for the stored selection before the sheet appears.
    setCanOpenRecent(true);
    ui->listView->update();
    ui->newButton->setFocus();
    mv::beginSheetModalForWindow(this, window);
}

void QVDocumentWizardCtrl::cancelDocumentWizard()
{
    if (!m_isWizarding)
        return;
    m_cancelWizard = true;
    end(kNewCode);
}

void QVDocumentWizardCtrl::openRecentDocumentAction()
{
    // Also reached by a double click: nothing to open without a chosen project.
    if (canOpenRecent())
        end(kOpenRecentCode);
}

void QVDocumentWizardCtrl::openAnotherDocumentAction()
{
    end(kOpenAnotherCode);
}

void QVDocumentWizardCtrl::newDocumentAction()
{
    QVDocumentSettingsViewCtrl::shareDocumentSettingViewCtrl()->commitEditing();
    end(kNewCode);
}

void QVDocumentWizardCtrl::end(int code)
{
    // A call after the wizard has finished, such as a late click, does nothing.
    if (!m_isWizarding)
        return;
    hide();
    setResult(code);
    auto handler = std::move(m_handler);
    m_handler = nullptr;
    // An unknown code leaves -1, and the handler is then not called.
    int outcome = -1;
    if (code == kOpenRecentCode)
        outcome = OpenRecent;
    else if (code == kOpenAnotherCode)
        outcome = OpenAnother;
    else if (code == kNewCode)
        outcome = m_cancelWizard ? Cancelled : NewDocument;
    if (handler && outcome >= 0)
        handler(outcome);
    // Cleared only after the handler runs, so isDocumentWizarding() is still true inside it.
    m_isWizarding = false;
}

uint64_t QVDocumentWizardCtrl::listViewNumberOfItems(QVListView&)
{
    return recent().numberOfRecentDocuments();
}

uint64_t QVDocumentWizardCtrl::listViewIndexOfSelectedItem(QVListView&)
{
    return recent().currentRecentDocument();
}

QString QVDocumentWizardCtrl::listViewTitleOfItemAtIndex(QVListView&, uint64_t index)
{
    return recent().titleOfRecentDocumentAtIndex(index);
}

QString QVDocumentWizardCtrl::listViewDescriptionOfItemAtIndex(QVListView&, uint64_t index)
{
    // The item's description is its local file path.
    return recent().urlOfRecentDocumentAtIndex(index).toLocalFile();
}

QImage QVDocumentWizardCtrl::listViewIconOfItemAtIndex(QVListView&, uint64_t index)
{
    return recent().imageOfRecentDocumentAtIndex(index);
}

QString QVDocumentWizardCtrl::listViewDescriptionOfNoneItemsExist(QVListView&)
{
    return QStringLiteral("No Recent Documents");
}

void QVDocumentWizardCtrl::listViewSelectItemAtIndex(QVListView&, uint64_t index)
{
    recent().setCurrentRecentDocument(index);
    // The argument is ignored; this only makes the button re-read canOpenRecent() for the new
    // index.
    setCanOpenRecent(true);
}

void QVDocumentWizardCtrl::listViewDoubleClickSelectedItem(QVListView&)
{
    openRecentDocumentAction();
}
