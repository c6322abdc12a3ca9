// Project settings, Save Frame, and the start-up wizard that launch shows when no project is open.

#include "app/AppDelegate.h"
#include "app/QVDocumentSettings.h"
#include "app/QVDocumentSettingsViewCtrl.h"
#include "app/QVDocumentWizardCtrl.h"
#include "app/QVMainWindow.h"
#include "app/QVRecentDocumentsMgr.h"
#include "app/QVUndoRedoContext.h"
#include "media/QVExportControl.h"
#include "media/QVFormatManager.h"
#include "media/QVSlideSource.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SavePanel.h"
#include "platform/imaging/ImageContext.h"
#include "views/QVSaveFrameOptions.h"

#include <QFileInfo>
#include <QPushButton>
#include <QUrl>

// --- Project settings ------------------------------------------------------------------------------

void AppDelegate::documentSettings()
{
    // Playback stops before the sheet opens, and with no project open nothing is shown.
    stopPlayer();
    if (!m_project)
        return;
    QVDocumentSettingsViewCtrl* view = QVDocumentSettingsViewCtrl::shareDocumentSettingViewCtrl();
    view->setBackgroundColor(m_project->backgroundColor());
    view->setWidth(m_project->width());
    view->setHeight(m_project->height());
    // Update without a change must leave the project's codecs alone.
    view->setCodecIDs(m_project->videoCodecID(), m_project->audioCodecID());
    QPointer<AppDelegate> self(this);
    // QPointer lets the completion see whether the AppDelegate was destroyed while the sheet was
    // up. Nothing happens on cancel or when the project is gone.
    QVDocumentSettings::shareDocumentSettings()->beginSheetForModalWindow(m_window, [self](bool update) {
        if (!self || !update || !self->m_project)
            return;
        QVProject& project = *self->m_project;
        auto context = std::make_shared<QVUndoRedoContext>();
        // These values are read before updateDocumentSettings and again after it, so the undo step
        // holds both sides. For example, 1280×720 becoming 1920×1080 stores both sizes.
        context->sizeOld = project.resolution();
        context->colorOld = project.backgroundColor();
        context->videoCodecIDOld = project.videoCodecID();
        context->audioCodecIDOld = project.audioCodecID();
        self->updateDocumentSettings();
        context->sizeNew = project.resolution();
        context->colorNew = project.backgroundColor();
        context->videoCodecIDNew = project.videoCodecID();
        context->audioCodecIDNew = project.audioCodecID();
        // The codecs are part of the step: a change of codec alone can be undone too.
        if (context->sizeNew != context->sizeOld || context->colorNew != context->colorOld
            || context->videoCodecIDNew != context->videoCodecIDOld
            || context->audioCodecIDNew != context->audioCodecIDOld) {
            self->pushCommandType(QVCommandTypeUpdateProjectProperties, context);
            // Only a real change is pushed and marks the document as needing a save. A confirmed
            // sheet with identical values leaves the undo stack alone.
            project.setNeedSaved(true);
        }
        // The reload is sent after every confirmed sheet, whether or not anything changed.
        emit self->projectReloaded();
        // The player hook is optional and is called only when set. It reloads at the cursor so the
        // preview shows the new settings at the same time.
        if (self->seams.reloadPlayerNewSettingsAtTimestamp)
            self->seams.reloadPlayerNewSettingsAtTimestamp(project.timestampOfCursor());
    });
}

// --- Save Frame ------------------------------------------------------------------------------------

bool AppDelegate::writeFrame(const QVProject& project, const QString& path, const QString& type)
{
    // The composition lock is held through the draw and the file write, so the frame and the
    // resolution stay consistent while the bitmap is filled.
    std::lock_guard lock(project.compositionLock());
    const mv::ImageRef frame = project.currentFrame();
    if (!frame) {
        mv::logError(QStringLiteral("Failed to get current frame."));
        return false;
    }
    // The bitmap is sized to the project resolution. A null bitmap yields no drawing context and
    // fails like a missing frame, with an error logged and false returned.
    QImage bitmap = QVExportControl::createBitmapContextWithSize(project.resolution());
    const auto context = bitmap.isNull() ? nullptr : mv::ImageContext::withBitmap(&bitmap);
    if (!context) {
        mv::logError(QStringLiteral("Failed to create CIContext."));
        return false;
    }
    const QRectF extent = frame->extent();
    // The frame's own extent is both the source and the destination, so the image is drawn
    // unscaled at its own coordinates.
    context->drawImage(frame, extent, extent);
    if (!QVSlideSource::saveCGImageWithTypePropertiesToFile(bitmap, type, {}, QUrl::fromLocalFile(path))) {
        mv::logError(QStringLiteral("Failed to write the frame to %1.").arg(path));
        return false;
    }
    return true;
}

void AppDelegate::saveFrame()
{
    stopPlayer();
    if (!m_project)
        return;
    QVSaveFrameOptions* options = QVSaveFrameOptions::shareSaveFrameOptions();
    // The suggested name and the allowed type come from the format chosen in the options view
    // before the panel opens.
    const QString extension = QVFormatManager::extensionFromUTType(options->uttype());
    mv::SavePanelRequest request;
    request.allowedFileTypes = { extension };
    request.nameFieldStringValue = m_project->title() + QLatin1Char('.') + extension;
    request.accessoryView = options;
    QPointer<AppDelegate> self(this);
    mv::beginSavePanel(request, [self](int result, const QString& chosen) {
        if (!self || result != mv::SavePanelOK || chosen.isEmpty() || !self->m_project)
            return;
        // The format is read again on confirmation, because the options view inside the panel can
        // change it after the name was suggested.
        const QString type = QVSaveFrameOptions::shareSaveFrameOptions()->uttype();
        const QString wanted = QVFormatManager::extensionFromUTType(type);
        QString path = chosen;
        // The extension is appended only when the suffix differs, ignoring case. With "png"
        // wanted, "shot.PNG" stays as it is and "shot.jpg" becomes "shot.jpg.png".
        if (QFileInfo(path).suffix().compare(wanted, Qt::CaseInsensitive) != 0)
            path += QLatin1Char('.') + wanted;
        // The project is captured by value, so the background job writes the frame of the project
        // that was open when the panel was confirmed.
        const auto project = self->m_project;
        mv::DispatchQueue::global(mv::QueuePriority::Background).async([self, project, path, type] {
            const bool written = writeFrame(*project, path, type);
            // The alert and the frameSaved callback run back on the main queue. frameSaved is told
            // about both success and failure, with the final path.
            mv::DispatchQueue::main().async([self, written, path] {
                if (!self)
                    return;
                if (!written)
                    mv::runAlert({ QStringLiteral("Failed to save the frame."),
                        QStringLiteral("The picture could not be written to:\n\t%1").arg(path),
                        { QStringLiteral("OK") } });
                if (self->frameSaved)
                    self->frameSaved(written, path);
            });
        });
    });
}

// --- Start-up wizard -----------------------------------------------------------------------------

void AppDelegate::beginDocumentWizard()
{
    QPointer<AppDelegate> self(this);
    QVDocumentWizardCtrl::shareDocumentWizardCtrl()->beginSheetForModalWindow(m_window, [self](int outcome) {
        if (self)
            self->documentWizardEnded(outcome);
    });
}

void AppDelegate::documentWizardEnded(int outcome)
{
    // Used by the paths that end with a project, this re-enables the window and the record button.
    const auto ready = [this] {
        setEnabled(true);
        recordBtn()->setEnabled(true);
    };
    switch (outcome) {
    case QVDocumentWizardCtrl::OpenRecent: {
        const QUrl url = QVRecentDocumentsMgr::shareRecentDocumentsMgr().currentRecentDocumentURL();
        // If the recent document cannot be opened, a new document with the current settings is
        // made instead, so the wizard never ends without a project.
        if (openDocumentWithPath(url.toLocalFile())) {
            reloadProjectData();
            QVDocumentController::sharedDocumentController().noteNewRecentDocumentURL(url);
        } else {
            newDocumentWithCurrentSettings();
        }
        ready();
        break;
    }
    case QVDocumentWizardCtrl::OpenAnother:
        // After the wizard has gone, so the panel is not a second sheet on it.
        queueOnMain([this, ready] {
            openAnotherDocumentWithCompleteHandler([this, ready](bool opened) {
                if (!opened)
                    newDocumentWithCurrentSettings();
                ready();
            });
        });
        break;
    case QVDocumentWizardCtrl::NewDocument:
        newDocumentWithCurrentSettings();
        ready();
        break;
    case QVDocumentWizardCtrl::Cancelled:
        // No project; recording comes back with the first project that is opened or made.
        disconnect(m_recordAfterCancelledWizard);
        // This fires on each reload until one has a project. It then enables recording and
        // disconnects itself.
        m_recordAfterCancelledWizard = connect(this, &AppDelegate::projectReloaded, this, [this] {
            if (!m_project)
                return;
            recordBtn()->setEnabled(true);
            disconnect(m_recordAfterCancelledWizard);
        });
        break;
    default:
        break;
    }
}
