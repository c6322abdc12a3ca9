#include "media/QVExportControl.h"

#include "TNCodec3/TNAudioFrame2.h"
#include "TNCodec3/TNCodec3.h"
#include "TNCodec3/TNMuxerContext.h"
#include "TNCodec3/TNMuxerTask.h"
#include "TNCodec3/TNVideoFrame2.h"
#include "TNCodec3/TNYUV420Picture.h"
#include "media/QVExportOptions.h"
#include "media/QVSampleData.h"
#include "media/QVSampleDescription.h"
#include "model/QVBaseFunction.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProgressSheet.h"
#include "platform/foundation/SavePanel.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <future>
#include <limits>
#include <utility>

namespace {

// Runs on the main queue: at once on the main thread, queued from any other.
void onMain(std::function<void()> work)
{
    if (mv::DispatchQueue::isMainThread())
        work();
    else
        mv::DispatchQueue::main().async(std::move(work));
}

int32_t clampToInt32(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

} // namespace

QVExportControl::QVExportControl(Private) { }

QVExportControl::~QVExportControl() = default;

std::shared_ptr<QVExportControl> QVExportControl::initWithProject(std::shared_ptr<QVExportSource> project)
{
    if (!project)
        return nullptr;
    auto control = std::make_shared<QVExportControl>(Private {});
    control->m_project = std::move(project);
    return control;
}

// --- Starting an export ----------------------------------------------------------------------

void QVExportControl::saveToLocalFile()
{
    QVExportOptions& options = QVExportOptions::shareExportOptions();
    mv::SavePanelRequest request;
    request.nameFieldStringValue = m_project->title();
    request.allowedFileTypes = { options.currentFmtExt() };
    request.accessoryView = options.view();
    mv::beginSavePanel(request, [self = shared_from_this()](int result, const QString& chosen) {
        if (result != mv::SavePanelOK || chosen.isEmpty())
            return;
        // The panel may hand back a name without the extension of the container chosen last.
        QString path = chosen;
        const QString ext = QVExportOptions::shareExportOptions().currentFmtExt();
        if (QFileInfo(path).suffix().compare(ext, Qt::CaseInsensitive) != 0)
            path += QChar('.') + ext;
        mv::progressSheet().setIsCancelled(false);
        self->saveToLocalFileWithURL(path, nullptr);
    });
}

namespace {
QVSharingSheet* g_sharingSheet = nullptr;
}

void QVExportControl::setSharingSheet(QVSharingSheet* sheet)
{
    g_sharingSheet = sheet;
}

void QVExportControl::sharingVideo()
{
    if (!g_sharingSheet) {
        mv::logError(QStringLiteral("No sharing sheet installed"));
        return;
    }
    g_sharingSheet->beginSheetWithExportControl(shared_from_this());
}

bool QVExportControl::saveToLocalFileWithURL(
    const QString& path, std::shared_ptr<QVExportControlDelegate> delegate)
{
    m_isCancelled.store(false);
    m_useInternalDelegate.store(!delegate);
    QVExportOptions& options = QVExportOptions::shareExportOptions();
    m_sampleDescription = QVSampleDescription::initWithSampleRate(uint64_t(options.sampleRate()), 2, 1);

    auto refuse = [&](int32_t code) {
        mv::logError(QStringLiteral("Export to %1 not started: %2").arg(path, reasonForResult(code)));
        if (delegate)
            delegate->endExport(code, this);
        else
            mv::runAlert({ QStringLiteral("Failed to export movie."), reasonForResult(code), {} });
        return false;
    };

    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    if (path.isEmpty() || target.fileName().isEmpty() || !QFileInfo(folder).isDir() || target.isDir())
        return refuse(TNMuxerResultOpenOutputFailed);
    // Written beside the target so the final rename stays on one volume.
    const QString tempPath = folder + QStringLiteral("/.") + target.fileName() + QChar('.')
        + QVBaseFunction::stringFromUUID() + QStringLiteral(".part");
    auto task = configureTaskForExportToFile(tempPath, options.formatType());
    if (!task || !m_sampleDescription)
        return refuse(TNMuxerResultInvalidSettings);

    const int64_t estimate = estimateFilesize(*task->muxerContext());
    const int64_t freeBytes = QVBaseFunction::freespaceOfFilesystemAtPath(folder);
    if (estimate >= freeBytes) {
        QVBaseFunction::notifyLackOfSpace(estimate);
        return false;
    }
    m_tempPath = tempPath;

    // The sheet is up before the first picture is composed, so no edit runs during the export.
    if (delegate) {
        delegate->startExport(this);
    } else {
        mv::progressSheet().setIsCancelled(false);
        startTaskWithMessage(QStringLiteral("Exporting, please wait..."));
    }

    task->startMuxerWithBlock(
        [self = shared_from_this(), delegate, path, tempPath](TNMuxerTaskAction action, double value) {
            switch (action) {
            case TNMuxerTaskActionStart:
                break; // reported before the task started
            case TNMuxerTaskActionProgress:
                onMain([self, delegate, value] {
                    if (delegate)
                        delegate->exportAtProgress(double(float(value)), self.get());
                    else
                        self->updateTaskProgress(double(float(value)));
                });
                break;
            case TNMuxerTaskActionComplete:
                self->complete(int32_t(value), path, tempPath, delegate);
                break;
            }
        });
    return true;
}

// Muxer thread: puts the finished file in place or removes what was written, then reports.
void QVExportControl::complete(int32_t code, const QString& path, const QString& tempPath,
    const std::shared_ptr<QVExportControlDelegate>& delegate)
{
    dropPictureAhead(); // the muxer may stop asking before the end (a failure)
    if (code == 0 && cancelled())
        code = ResultCancelled; // the streams ended early: what was written is not the movie
    if (code == 0) {
        if (std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(path).constData()) != 0) {
            mv::logError(QStringLiteral("Cannot move %1 to %2").arg(tempPath, path));
            code = ResultRenameFailed;
        }
    }
    if (code != 0)
        QFile::remove(tempPath);
    else
        mv::logInfo(QStringLiteral("Exported %1").arg(path));
    mv::DispatchQueue::main().async([self = shared_from_this(), delegate, code, path] {
        self->m_tempPath.clear();
        if (delegate)
            delegate->endExport(code, self.get());
        else
            self->endTask(code, path);
    });
}

std::shared_ptr<TNMuxerTask> QVExportControl::configureTaskForExportToFile(const QString& path, int32_t type)
{
    auto context = TNMuxerContext::initWithFilename(path, type);
    if (!context)
        return nullptr;
    if (!m_sampleDescription)
        m_sampleDescription = QVSampleDescription::initWithSampleRate(48000, 2, 1);
    const QSizeF size = m_project->resolution();
    context->setFrameRate(m_project->frameRate());
    context->setWidth(clampToInt32(int64_t(size.width())));
    context->setHeight(clampToInt32(int64_t(size.height())));
    context->setVideoCodecID(m_project->videoCodecID());
    // AVC "veryfast" keeps the asked bit rate at a fraction of "medium"'s time.
    if (context->videoCodecID() != TNVideoCodecHEVC)
        context->setVideoPreset(QStringLiteral("veryfast"));
    const int64_t pixels = int64_t(context->width()) * context->height();
    context->setVideoBitrate(clampToInt32(
        context->videoCodecID() == TNVideoCodecHEVC ? int64_t(double(pixels) * 1.5) : pixels * 2));
    context->setAudioCodecID(m_project->audioCodecID());
    context->setSampleFormat(m_sampleDescription->format());
    context->setNumberOfChannels(int(m_sampleDescription->numberOfChannel()));
    context->setSamplerate(int(m_sampleDescription->samplerate()));
    context->setAudioBitrate(160000);
    if (type == TNContainerFormatMP3)
        context->setAudioCodecID(TNAudioCodecMP3);
    else if (type == TNContainerFormatWAV)
        context->setAudioCodecID(TNAudioCodecPCM);

    auto task = TNMuxerTask::initWithMuxerContext(context);
    task->setDataSource(shared_from_this());
    m_context = context;
    dropPictureAhead();
    m_currentTs = 0;
    m_frameIndex = 0;
    m_indexOfSamples = 0;
    m_totalSamples = QVBaseFunction::indexOfSamplesWithTimestamp(
        m_project->length(), int64_t(m_sampleDescription->samplerate()));
    return task;
}

int64_t QVExportControl::estimateFilesize(const TNMuxerContext& context) const
{
    const int64_t seconds = m_project->length() / QVBaseFunction::unitsPerSecond();
    // Sound-only containers hold no pictures, so no video bit rate.
    const int64_t video = context.format() == TNContainerFormatMP4 ? context.videoBitrate() : 0;
    const int64_t rate = video + int64_t(context.audioBitrate()) + 1000000;
    return seconds * rate / 8;
}

// --- Data source (muxer thread) --------------------------------------------------------------

bool QVExportControl::cancelled() const
{
    return m_useInternalDelegate.load() ? mv::progressSheet().isCancelled() : m_isCancelled.load();
}

namespace {

// Picture n's time: n frames of exactly 1/rate seconds, rounded down to the microsecond. Adding
// the truncated step instead falls behind (a third of a microsecond a frame at 30 fps) and asks
// for a movie clip's pictures before they start.
int64_t frameTimestamp(const QVExportSource& project, int64_t index)
{
    const double rate = project.frameRate();
    if (!std::isfinite(rate) || rate <= 0)
        return index * project.unitsPerFrame();
    const long double t = std::floor(static_cast<long double>(index) * 1e6L / static_cast<long double>(rate));
    return t >= static_cast<long double>(std::numeric_limits<int64_t>::max())
        ? std::numeric_limits<int64_t>::max()
        : int64_t(t);
}

// The picture at the time drawn into `picture`'s bitmap, reused when it has the size; transparent
// where nothing shows (a gap on every track, no background), so the picture stream runs to the
// end with the sound. At an even size (the encoder's) it is also converted for the encoder, tile by
// tile on the render threads while each tile is still in the cache.
QVExportControl::Picture drawPicture(const QVExportSource& project, const mv::ImageContext& context,
    int64_t timestamp, const QSizeF& size, QVExportControl::Picture picture,
    const std::shared_future<void>& after = {}, std::promise<void>* asked = nullptr)
{
    // Pictures composed at once still ask the project in time order: each waits for the one
    // before to have its image, then renders alongside it.
    if (after.valid())
        after.wait();
    mv::ImageRef image;
    try {
        image = project.compositeImageAtTimestamp(timestamp);
    } catch (...) {
        if (asked)
            asked->set_value();
        throw;
    }
    if (asked)
        asked->set_value();
    QImage& bitmap = picture.bitmap;
    if (bitmap.isNull() || QSizeF(bitmap.size()) != QSizeF(int(size.width()), int(size.height())))
        bitmap = QVExportControl::createBitmapContextWithSize(size);
    if (bitmap.isNull()) {
        picture.yuv.reset();
        return picture;
    }
    const QSize pixels = bitmap.size();
    if ((pixels.width() | pixels.height()) & 1)
        picture.yuv.reset(); // the muxer crops and converts odd sizes itself
    else if (!picture.yuv || picture.yuv->size() != pixels || picture.yuv.use_count() > 1)
        picture.yuv = TNYUV420Picture::initWithSize(pixels); // never over planes an encoder still holds
    uchar* bits = bitmap.bits();
    const qsizetype bytesPerRow = bitmap.bytesPerLine();
    TNYUV420Picture* yuv = picture.yuv.get();
    std::atomic<bool> tilesMissed { false }; // a tile of odd bounds (an odd tile size)
    std::function<void(const QRect&)> tileDone;
    if (yuv)
        tileDone = [yuv, bits, bytesPerRow, &tilesMissed](const QRect& r) {
            if (!yuv->convertFromBGRA(bits, bytesPerRow, r))
                tilesMissed = true;
        };
    if (!image
        || !context.render(
            image, QRectF(QPointF(0, 0), QSizeF(pixels)), 1.0, bits, bytesPerRow, pixels, tileDone)) {
        bitmap.fill(Qt::transparent);
        tilesMissed = true;
    }
    if (yuv && tilesMissed)
        yuv->convertFromBGRA(bitmap.constBits(), bytesPerRow, QRect(QPoint(0, 0), pixels));
    return picture;
}

} // namespace

void QVExportControl::dropPictureAhead()
{
    for (auto& ahead : m_ahead)
        ahead.wait();
    m_ahead.clear();
    m_lastAsked = {};
}

QVExportControl::Picture QVExportControl::takeSparePicture()
{
    if (m_spare.empty())
        return {};
    Picture picture = std::move(m_spare.back());
    m_spare.pop_back();
    return picture;
}

std::shared_ptr<TNVideoFrame2> QVExportControl::TNMuxerTaskGetVideoFrame(TNMuxerTask*)
{
    if (cancelled()) {
        dropPictureAhead();
        return nullptr;
    }
    const int64_t length = m_project->length();
    if (m_currentTs > length) {
        dropPictureAhead();
        return nullptr;
    }
    const QSizeF size = m_project->resolution();
    // The buffers of the picture handed over last are free again: the encoder is done with them.
    if (!m_picture.bitmap.isNull())
        m_spare.push_back(std::move(m_picture));
    m_picture = {};
    if (!m_ahead.empty()) {
        PictureAhead ahead = m_ahead.front().get(); // rethrows what the composition threw
        m_ahead.pop_front();
        if (ahead.timestamp == m_currentTs && ahead.size == size) {
            m_picture = std::move(ahead.picture);
        } else { // the size changed: what was composed ahead is of no use
            if (!ahead.picture.bitmap.isNull())
                m_spare.push_back(std::move(ahead.picture));
            dropPictureAhead();
        }
    }
    if (m_picture.bitmap.isNull())
        m_picture = drawPicture(*m_project, m_imageContext, m_currentTs, size, takeSparePicture());
    m_bmpSize = size;
    if (m_picture.bitmap.isNull())
        return nullptr;

    auto frame = TNVideoFrame2::initWithCGImage(m_picture.bitmap);
    if (!frame)
        return nullptr;
    frame->setYuv420(m_picture.yuv);
    const int64_t step = m_project->unitsPerFrame();
    frame->setTimeStamp(QVBaseFunction::convertToTimebase(m_currentTs));
    frame->setDuration(QVBaseFunction::convertToTimebase(step));
    // A frame duration that is not positive would never reach the end: stop after this picture.
    ++m_frameIndex;
    m_currentTs = step > 0 ? frameTimestamp(*m_project, m_frameIndex) : std::numeric_limits<int64_t>::max();
    // Keep the next pictures composing while the encoder takes this one; none past the end or a
    // cancel. More than one in flight lets a slow picture overlap the next instead of stalling
    // the encoder.
    if (step > 0 && !cancelled()) {
        for (int64_t index = m_frameIndex + int64_t(m_ahead.size()), next = frameTimestamp(*m_project, index);
             m_ahead.size() < PicturesAhead && next <= length; next = frameTimestamp(*m_project, ++index)) {
            const mv::ImageContext* context = &m_imageContext;
            auto asked = std::make_shared<std::promise<void>>();
            std::shared_future<void> after = std::exchange(m_lastAsked, asked->get_future().share());
            m_ahead.push_back(std::async(std::launch::async,
                [project = m_project, context, timestamp = next, size, picture = takeSparePicture(),
                    after = std::move(after), asked]() mutable {
                    return PictureAhead { timestamp, size,
                        drawPicture(
                            *project, *context, timestamp, size, std::move(picture), after, asked.get()) };
                }));
        }
    }
    return frame;
}

std::shared_ptr<TNAudioFrame2> QVExportControl::TNMuxerTaskGetAudioFrame(TNMuxerTask*)
{
    if (cancelled() || !m_sampleDescription)
        return nullptr;
    const QVSampleDescription& desc = *m_sampleDescription;
    const int64_t bytesPerFrame = int64_t(desc.bytesPerSample());
    auto data = m_project->sampleDataWithDescription(desc, QVRange { m_indexOfSamples, SamplesPerBlock });
    if (!data || bytesPerFrame <= 0)
        return nullptr;
    int64_t frames = std::min<int64_t>(data->range().length, data->data().size() / bytesPerFrame);
    QByteArray bytes;
    if (frames <= 0) {
        // An empty block before the end is silence: advance instead of asking for it again.
        if (m_indexOfSamples >= m_totalSamples)
            return nullptr;
        frames = std::min<int64_t>(SamplesPerBlock, m_totalSamples - m_indexOfSamples);
        bytes = QByteArray(qsizetype(frames * bytesPerFrame), desc.format() == 0 ? char(0x7F) : char(0));
    } else {
        if (frames < SamplesPerBlock)
            mv::logInfo(QStringLiteral("Block"));
        bytes = data->data().left(qsizetype(frames * bytesPerFrame));
    }
    auto frame = TNAudioFrame2::initWithSampleFormat(
        desc.format(), int(desc.numberOfChannel()), int(desc.samplerate()), int(frames), bytes);
    if (!frame)
        return nullptr;
    frame->setTimeStamp(QVBaseFunction::convertToTimebase(
        QVBaseFunction::timestampOfSampleAtIndex(m_indexOfSamples, int64_t(desc.samplerate()))));
    m_indexOfSamples += frames;
    return frame;
}

int64_t QVExportControl::TNMuxerTaskLength(TNMuxerTask*)
{
    return QVBaseFunction::convertToTimebase(m_project->length());
}

// --- Progress without a delegate (main thread) -------------------------------------------------

void QVExportControl::startTaskWithMessage(const QString& message)
{
    mv::ProgressSheet& sheet = mv::progressSheet();
    sheet.setMessage(message);
    sheet.setPercent(0);
    sheet.beginSheet();
}

void QVExportControl::updateTaskProgress(double percent)
{
    mv::progressSheet().setPercent(percent);
}

void QVExportControl::updateTaskMessage(const QString& message)
{
    mv::ProgressSheet& sheet = mv::progressSheet();
    sheet.setMessage(message);
    sheet.setPercent(0);
}

void QVExportControl::endTask(int32_t code, const QString& path)
{
    mv::ProgressSheet& sheet = mv::progressSheet();
    sheet.endSheet();
    if (code == ResultCancelled || sheet.isCancelled())
        return;
    if (code == 0) {
        mv::DispatchQueue::main().async([path] {
            const int answer = mv::runAlert(
                { QStringLiteral("Succeed to export movie."), QStringLiteral("Do you want open in Finder?"),
                    { QStringLiteral("Go to Finder"), QStringLiteral("NO") } });
            if (answer == 0)
                QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
        });
        return;
    }
    // A failure is never closed silently.
    mv::DispatchQueue::main().async([code] {
        mv::runAlert({ QStringLiteral("Failed to export movie."), reasonForResult(code), {} });
    });
}

// --- Helpers ---------------------------------------------------------------------------------

QImage QVExportControl::createBitmapContextWithSize(const QSizeF& size)
{
    const double w = size.width(), h = size.height();
    if (!(w >= 1 && h >= 1 && w < 65536 && h < 65536))
        return {};
    QImage bitmap(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return {};
    bitmap.fill(Qt::transparent);
    return bitmap;
}

QString QVExportControl::cacheOutputFilename()
{
    return QDir(QVBaseFunction::pathForCache()).filePath(QVBaseFunction::stringFromUUID());
}

QString QVExportControl::reasonForResult(int32_t code)
{
    switch (code) {
    case 0:
        return QStringLiteral("The movie was exported.");
    case ResultCancelled:
        return QStringLiteral("The export was cancelled.");
    case ResultRenameFailed:
        return QStringLiteral("The exported file could not replace the chosen file.");
    case TNMuxerResultInvalidSettings:
        return QStringLiteral("The project's size, frame rate or sound settings cannot be encoded.");
    case TNMuxerResultUnsupportedFormat:
        return QStringLiteral("The chosen format cannot hold the project's codecs.");
    case TNMuxerResultEncoderUnavailable:
        return QStringLiteral("The encoder for the chosen format is not available.");
    case TNMuxerResultOpenOutputFailed:
        return QStringLiteral(
            "The file cannot be created there. Check that the folder exists and is writable.");
    case TNMuxerResultEncoderOpenFailed:
        return QStringLiteral("The encoder refused the project's settings.");
    case TNMuxerResultEncodeFailed:
    case TNMuxerResultBadFrame:
        return QStringLiteral("Encoding failed while exporting.");
    case TNMuxerResultWriteFailed:
        return QStringLiteral("Writing the file failed. The disk may be full.");
    default:
        return QStringLiteral("The export failed (code %1).").arg(code);
    }
}
