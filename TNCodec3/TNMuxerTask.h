#pragma once
// Encodes what its data source hands over into the file of its muxer context, on a thread of its
// own. Reports start, progress (percent, at most once per whole percent) and completion (a
// TNMuxerResult code) to the block, on that thread. A failed task removes its partial file.

#include <functional>
#include <memory>

class TNMuxerContext;
class TNMuxerTaskDataSource;

enum TNMuxerTaskAction {
    TNMuxerTaskActionStart = 0,
    TNMuxerTaskActionProgress = 1, // value: percent 0..100
    TNMuxerTaskActionComplete = 2, // value: TNMuxerResult code, 0 for success
};

using TNMuxerTaskBlock = std::function<void(TNMuxerTaskAction action, double value)>;

class TNMuxerTask : public std::enable_shared_from_this<TNMuxerTask> {
public:
    ~TNMuxerTask();

    // Nil without a context.
    static std::shared_ptr<TNMuxerTask> initWithMuxerContext(std::shared_ptr<TNMuxerContext> context);

    std::shared_ptr<TNMuxerContext> muxerContext() const;
    // Held until the task completes, then let go.
    void setDataSource(std::shared_ptr<TNMuxerTaskDataSource> dataSource);
    std::shared_ptr<TNMuxerTaskDataSource> dataSource() const;

    // Starts the task's thread and returns at once. A task runs once; a second start completes at
    // once with TNMuxerResultAlreadyStarted.
    void startMuxerWithBlock(TNMuxerTaskBlock block);
    // Blocks until the task has completed (or returns at once when it never started). Not for the
    // main thread, nor from the block or the data source (the task's own thread).
    void waitUntilDone();

    struct Private;

private:
    explicit TNMuxerTask(std::shared_ptr<TNMuxerContext> context);
    std::unique_ptr<Private> d;
};
