#pragma once
// Writes the project to a movie or sound file through the codec layer's muxer task: settings from
// the project and the shared export options, a size check against the free space of the target
// volume, then the project's pictures one frame duration apart and its mix in 2400-frame blocks.
//
// The file is written to a temporary file in the target's folder and renamed over the target
// only when the export succeeded; a failed or cancelled export leaves no file and any file it
// would have replaced untouched.
//
// Threads: the export starts on the main thread; the muxer calls the data-source operations on
// its own thread; progress, the end report and every alert run on the main queue.

#include "TNCodec3/TNMuxerTaskDataSource.h"
#include "media/QVExportSource.h"
#include "platform/imaging/ImageContext.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <vector>

class QVExportControl;
class QVSampleDescription;
class TNYUV420Picture;
class TNMuxerContext;
class TNMuxerTask;

// Told on the main thread by an export that has one.
class QVExportControlDelegate {
public:
    virtual ~QVExportControlDelegate() = default;
    virtual void startExport(QVExportControl* control) = 0;
    virtual void exportAtProgress(double percent, QVExportControl* control) = 0;
    // 0 success; a TNMuxerResult code; QVExportControl::ResultCancelled; ResultRenameFailed.
    virtual void endExport(int32_t code, QVExportControl* control) = 0;
};

// The sharing sheet below the widget layer: the application installs it (views/QVSharingWndCtrl).
class QVSharingSheet {
public:
    virtual ~QVSharingSheet() = default;
    // Begins the sheet on the application's main window with the control; returns at once.
    virtual void beginSheetWithExportControl(std::shared_ptr<QVExportControl> control) = 0;
};

class QVExportControl : public TNMuxerTaskDataSource, public std::enable_shared_from_this<QVExportControl> {
    struct Private { };

public:
    // End codes beyond the muxer's own.
    static constexpr int32_t ResultCancelled = -1; // the user cancelled; nothing was written
    static constexpr int32_t ResultRenameFailed = -2; // the finished file could not take the target's place
    // Sound block size in sample frames.
    static constexpr int64_t SamplesPerBlock = 2400;
    // Pictures composed ahead of the one the muxer takes.
    static constexpr size_t PicturesAhead = 2;

    explicit QVExportControl(Private);
    ~QVExportControl() override;

    // Nil without a project.
    static std::shared_ptr<QVExportControl> initWithProject(std::shared_ptr<QVExportSource> project);
    std::shared_ptr<QVExportSource> project() const { return m_project; }

    // Main thread: asks for the file in the save panel, then exports with the progress sheet.
    void saveToLocalFile();
    // Main thread: begins the installed sharing sheet with this control (logs when none is).
    void sharingVideo();
    // Installs the process-wide sharing sheet (not owned); nullptr removes it.
    static void setSharingSheet(QVSharingSheet* sheet);
    // Main thread: configures and starts one export to the path; the progress sheet shows it when
    // no delegate is given (the delegate is held until the export ends). Answers NO when the
    // export did not start (lack of space, unusable settings); an alert said why.
    bool saveToLocalFileWithURL(const QString& path, std::shared_ptr<QVExportControlDelegate> delegate);
    // A muxer task writing `path` in the container, with this control as its data source;
    // restarts the picture time and the sound frame at 0. Nil without a path.
    std::shared_ptr<TNMuxerTask> configureTaskForExportToFile(const QString& path, int32_t type);
    // Expected bytes: whole seconds × (video bit rate, for a container with pictures, + audio bit
    // rate + 1,000,000) ÷ 8, in 64 bits.
    int64_t estimateFilesize(const TNMuxerContext& context) const;

    std::shared_ptr<TNVideoFrame2> TNMuxerTaskGetVideoFrame(TNMuxerTask* task) override;
    std::shared_ptr<TNAudioFrame2> TNMuxerTaskGetAudioFrame(TNMuxerTask* task) override;
    int64_t TNMuxerTaskLength(TNMuxerTask* task) override;

    // Progress steps of an export without a delegate (main thread).
    void startTaskWithMessage(const QString& message);
    void updateTaskProgress(double percent);
    void endTask(int32_t code, const QString& path);
    void updateTaskMessage(const QString& message);

    // A bitmap of the size (truncated), premultiplied BGRA, cleared to transparent; null when it
    // cannot be allocated.
    static QImage createBitmapContextWithSize(const QSizeF& size);
    // The Caches folder joined with a fresh identifier, no extension.
    static QString cacheOutputFilename();
    // The alert text of an end code.
    static QString reasonForResult(int32_t code);

    // One composed picture: the bitmap, and the same converted for the encoder (null when the size
    // is odd).
    struct Picture {
        QImage bitmap;
        std::shared_ptr<TNYUV420Picture> yuv;
    };

    // Set by the sharing sheet's cancel button; read by the requests of an export with a delegate.
    bool isCancelled() const { return m_isCancelled.load(); }
    void setIsCancelled(bool cancelled) { m_isCancelled.store(cancelled); }
    // The temporary file of the running export (empty when none).
    QString temporaryPath() const { return m_tempPath; }

private:
    bool cancelled() const;
    // Waits for the pictures composed ahead, if any, and throws them away.
    void dropPictureAhead();
    // A free picture's buffers to compose into (empty when none).
    Picture takeSparePicture();
    void complete(int32_t code, const QString& path, const QString& tempPath,
        const std::shared_ptr<QVExportControlDelegate>& delegate);

    std::shared_ptr<QVExportSource> m_project;
    std::atomic<bool> m_isCancelled { false };
    std::atomic<bool> m_useInternalDelegate { false };
    std::shared_ptr<QVSampleDescription> m_sampleDescription;
    std::shared_ptr<TNMuxerContext> m_context;
    int64_t m_currentTs = 0; // muxer thread
    int64_t m_frameIndex = 0; // muxer thread: the picture at m_currentTs
    int64_t m_indexOfSamples = 0; // muxer thread
    int64_t m_totalSamples = 0;
    Picture m_picture; // the one handed to the muxer last (muxer thread)
    std::vector<Picture> m_spare; // buffers free for the next pictures (muxer thread)
    std::shared_future<void> m_lastAsked; // set when the last picture ahead has its image
    QSizeF m_bmpSize;
    mv::ImageContext m_imageContext;
    QString m_tempPath;
    // The next pictures, in order, each composed on a worker while the encoder takes the current
    // one (muxer thread). Last member: it is destroyed, waiting for the workers, before what they
    // read.
    struct PictureAhead {
        int64_t timestamp = 0;
        QSizeF size;
        Picture picture; // a null bitmap when it could not be allocated
    };
    std::deque<std::future<PictureAhead>> m_ahead;
};
