/*
 * Keeps the still-image type chosen for frame saving and turns it into a type identifier and file
 * extension for the save panel. The pop-up holds the format descriptions from QVFormatManager. A
 * choice stores the description text in m_currentType, then narrows the panel's allowed extension.
 * An empty m_currentType counts as PNG in both currentType and uttype.
 */
#include "views/QVSaveFrameOptions.h"

#include "media/QVFormatManager.h"
#include "platform/imaging/ImageIO.h"
#include "platform/ui/FileDialogSavePanelPresenter.h"
#include "ui_QVSaveFrameOptions.h"

#include <QCoreApplication>
#include <QPointer>

QVSaveFrameOptions* QVSaveFrameOptions::shareSaveFrameOptions()
{
    // A QPointer reads null after the quit-time deleteLater, so a later call builds a fresh view
    // instead of returning a dangling one.
    static QPointer<QVSaveFrameOptions> shared;
    if (!shared) {
        shared = new QVSaveFrameOptions;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, shared.data(), &QObject::deleteLater);
    }
    return shared;
}

QVSaveFrameOptions::QVSaveFrameOptions()
    : ui(std::make_unique<Ui::QVSaveFrameOptions>())
{
    ui->setupUi(this);
    ui->typePopUp->addItems(supportPhotoTypes());
    ui->typePopUp->setCurrentIndex(0);
    // activated fires only on a user choice, not on setCurrentIndex, so setCurrentType does not
    // touch the panel's allowed types.
    connect(ui->typePopUp, &QComboBox::activated, this, [this](int index) {
        m_currentType = ui->typePopUp->itemText(index);
        outTypeChanged();
    });
}

QVSaveFrameOptions::~QVSaveFrameOptions() = default;

QStringList QVSaveFrameOptions::supportPhotoTypes()
{
    QStringList list;
    for (const char* type : { mv::kUTTypePNG, mv::kUTTypeJPEG, mv::kUTTypeJPEG2000, mv::kUTTypeBMP,
             mv::kUTTypeGIF, mv::kUTTypeTIFF })
        list << QVFormatManager::descriptionFromUTType(QString::fromLatin1(type));
    return list;
}

QString QVSaveFrameOptions::currentType() const
{
    return m_currentType.isEmpty()
        ? QVFormatManager::descriptionFromUTType(QString::fromLatin1(mv::kUTTypePNG))
        : m_currentType;
}

void QVSaveFrameOptions::setCurrentType(const QString& description)
{
    m_currentType = description;
    // Looks up currentType() rather than the argument, so an empty description selects the PNG
    // item. A text the pop-up lacks is still stored, but the selection stays put.
    const int index = ui->typePopUp->findText(currentType());
    if (index >= 0)
        ui->typePopUp->setCurrentIndex(index);
}

QString QVSaveFrameOptions::uttype() const
{
    if (m_currentType.isEmpty())
        return QString::fromLatin1(mv::kUTTypePNG);
    return QVFormatManager::descriptionToUTType(m_currentType);
}

void QVSaveFrameOptions::outTypeChanged()
{
    mv::setAllowedFileTypes(this, { QVFormatManager::extensionFromUTType(uttype()) });
}
