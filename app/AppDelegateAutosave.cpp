// Autosave and the recovery copy. Each running instance writes its own copy, named
// "autotempsave.miroVantel" (further instances "autotempsave-2.miroVantel", ...) in the caches
// folder and held by a lock file while the instance runs, so a launch offers only the copies of
// instances that are gone.

#include "app/AppDelegate.h"
#include "app/QVCommandMgr.h"
#include "model/QVBaseFunction.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString recoveryPathForSlot(int slot)
{
    const QString name = slot <= 1 ? QStringLiteral("autotempsave") : QStringLiteral("autotempsave-%1").arg(slot);
    return QDir(QVBaseFunction::pathForCache()).filePath(name + QLatin1Char('.') + QVProject::extension());
}

constexpr int kMaxSlots = 16;

} // namespace

int AppDelegate::autoSaveInterval()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("MIROVANTEL_AUTOSAVE_INTERVAL_MS", &ok);
    return ok && fromEnvironment > 0 ? fromEnvironment : 180 * 1000;
}

void AppDelegate::acquireRecoverySlot()
{
    if (m_recoveryLock)
        return;
    // Prefer a slot whose instance is gone and left a copy, so that copy is offered now.
    int firstFree = 0;
    for (int pass = 0; pass < 2 && !m_recoveryLock; ++pass) {
        for (int slot = 1; slot <= kMaxSlots; ++slot) {
            const QString path = recoveryPathForSlot(slot);
            if (pass == 0 && !QFile::exists(path))
                continue;
            if (pass == 1 && firstFree && slot != firstFree)
                continue;
            auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
            lock->setStaleLockTime(0); // only a lock whose process is gone is stale
            if (!lock->tryLock(0))
                continue;
            m_recoveryLock = std::move(lock);
            m_recoveryPath = path;
            break;
        }
    }
    if (!m_recoveryLock) {
        mv::logWarning(QStringLiteral("Every recovery slot is in use; this instance writes no recovery copy."));
        m_recoveryPath.clear();
    }
}

QString AppDelegate::autoTempSavePath() const
{
    return m_recoveryPath;
}

void AppDelegate::autoSaveConfigure()
{
    const_cast<AppDelegate*>(this)->acquireRecoverySlot();
    m_autoSaveTimer.start(autoSaveInterval());
}

void AppDelegate::autoSave()
{
    if (m_project && m_project->needSaved()) {
        const QString file = m_project->projectFile();
        if (!file.isEmpty() && !m_protectDocument) {
            m_project->setNeedSaved(false);
            if (m_project->save()) {
                noteProjectSaved();
            } else {
                // Still unsaved, so closing and quitting go on asking.
                m_project->setNeedSaved(true);
                mv::logError(QStringLiteral("Autosave could not write %1; the changes stay unsaved.").arg(file));
            }
        } else if (!autoTempSavePath().isEmpty()) {
            if (!m_project->saveToFile(autoTempSavePath()))
                mv::logError(QStringLiteral("Autosave could not write the recovery copy %1.").arg(autoTempSavePath()));
        }
    }
    m_autoSaveTimer.start(autoSaveInterval());
}

bool AppDelegate::restoreFromAutoSaveTempFile()
{
    const QString path = autoTempSavePath();
    if (path.isEmpty() || !QFile::exists(path))
        return false;
    mv::logInfo(QStringLiteral("Offering the recovery copy %1").arg(path));
    const int answer = mv::runAlert({ QStringLiteral("The application detected an unexpected exit, do you want to "
                                                     "restore from auto-save file."),
        QStringLiteral("Your works will be lost if you don't restore it."),
        { QStringLiteral("Restore"), QStringLiteral("Don't restore") } });
    if (answer != 0) {
        QFile::remove(path);
        return false;
    }
    auto project = QFileInfo(path).size() > 0 ? QVProject::initWithPath(path) : nullptr;
    if (!project) {
        // Never thrown away unread: moved aside where the user can still find it.
        const QString aside = path + QStringLiteral(".unreadable-")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmss"));
        QFile::rename(path, aside);
        mv::logError(QStringLiteral("The recovery copy could not be read; moved to %1").arg(aside));
        mv::runAlert({ QStringLiteral("The auto-save file could not be read."),
            QStringLiteral("It was kept as:\n\t%1").arg(aside), { QStringLiteral("OK") } });
        return false;
    }
    project->setProjectFile(QString());
    setProject(project);
    project->setNeedSaved(true);
    QVCommandMgr::shareCommandMgr().settleGesture();
    return true;
}
