#pragma once
// How the resource library reports an import batch to its caller (the application controller).
// Every operation is optional and is called on the main thread.

#include <QString>
#include <QStringList>

class QVResourceMgr;

class QVResourceMgrDelegate {
public:
    virtual ~QVResourceMgrDelegate() = default;
    // Once per batch, before the first item; the batch waits until it returns.
    virtual void startImportResource(QVResourceMgr& resourceMgr) { }
    // After items and during decoding; `progress` is a percentage from 0 to 100. Queued: the batch
    // does not wait. The delegate copies its cancel state into resourceMgr.setIsCancelled here.
    virtual void processResourceWithProgress(
        const QString& fileName, double progress, QVResourceMgr& resourceMgr)
    {
    }
    // Once per batch, after every progress report of it; the batch waits until it returns.
    // `successResources` are resource identifiers, `failurePathfiles` the paths that failed.
    virtual void completeImportWithSuccessResources(
        const QStringList& successResources, const QStringList& failurePathfiles, QVResourceMgr& resourceMgr)
    {
    }
};
