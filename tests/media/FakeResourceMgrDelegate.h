#pragma once
// A resource-library delegate that records what an import reports, the way the application
// controller would receive it, and can cancel like the progress sheet's button.

#include "media/QVResourceMgr.h"
#include "platform/foundation/Dispatch.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class FakeResourceMgrDelegate : public QVResourceMgrDelegate {
public:
    // Main thread only, like the calls themselves.
    int starts = 0;
    int completions = 0;
    std::vector<std::pair<QString, double>> progress;
    QStringList success;
    QStringList failures;
    bool allOnMainThread = true;
    bool progressAfterCompletion = false;
    // When a progress report names this file, the library's cancel flag is set (as the application
    // controller copies the progress sheet's flag).
    QString cancelOnFile;

    void startImportResource(QVResourceMgr&) override
    {
        noteThread();
        ++starts;
    }
    void processResourceWithProgress(const QString& fileName, double percent, QVResourceMgr& library) override
    {
        noteThread();
        if (completions == starts)
            progressAfterCompletion = true;
        progress.emplace_back(fileName, percent);
        if (!cancelOnFile.isEmpty() && fileName == cancelOnFile)
            library.setIsCancelled(true);
    }
    void completeImportWithSuccessResources(
        const QStringList& successResources, const QStringList& failurePathfiles, QVResourceMgr&) override
    {
        noteThread();
        ++completions;
        success = successResources;
        failures = failurePathfiles;
    }

private:
    void noteThread() { allOnMainThread = allOnMainThread && mv::DispatchQueue::isMainThread(); }
};
