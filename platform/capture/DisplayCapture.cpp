/*
 * Reads pixels of the X root window on a connection the capturer owns and converts them to
 * Format_RGB32 images. open connects, finds the requested screen, reads its pixel format and
 * visual masks, and rejects layouts it cannot convert. It enables MIT-SHM when the extension
 * answers a version query. captureRect clamps the rectangle, takes the mutex and tries the shared
 * segment first. Any refusal there logs a warning, drops the segment and switches to plain
 * GetImage for good. Both paths hand Z-pixmap bytes to convert, which copies the common 32-bit
 * layout row by row.
 */
#include "platform/capture/DisplayCapture.h"

#include "platform/foundation/Log.h"

#include <QByteArray>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace mv {

namespace {

// Frees what xcb allocates for a reply or an error.
struct FreeDeleter {
    // xcb allocates its replies and errors with malloc, so std::free releases them.
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using XcbPtr = std::unique_ptr<T, FreeDeleter>;

// One colour channel of a pixel value: where it sits and how wide it is.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    // shift is the position of the lowest set bit and bits is the number of set bits, so a mask of
    // 0xF800 gives shift 11 and bits 5; a zero mask gives 0 for both.
    explicit Channel(uint32_t m = 0)
        : mask(m)
        , shift(m ? std::countr_zero(m) : 0)
        , bits(std::popcount(m))
    {
    }
    // Scales the channel to 8 bits: a wider channel drops its low bits, and a narrower one is
    // widened below.
    uint32_t to8(uint32_t pixel) const
    {
        if (bits == 0)
            return 0;
        const uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8)
            return v >> (bits - 8);
        // Widen by repeating the top bits, so full scale stays full scale.
        uint32_t out = 0;
        for (int filled = 0; filled < 8; filled += bits)
            out = (out << bits) | v;
        // The loop packs ceil(8/bits) copies of v, and the shift keeps the top 8 bits: with 5
        // bits, v 31 gives 1023 >> 2 = 255 and v 16 gives 528 >> 2 = 132.
        return (out >> (((8 + bits - 1) / bits) * bits - 8)) & 0xFF;
    }
};

} // namespace

// Holds the connection, the screen's pixel layout as read by open, and the shared-memory segment
// state, which captures use under mutex.
struct DisplayCapture::Private {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    QSize size;
    int bitsPerPixel = 0;
    int scanlinePad = 32;
    bool lsbFirst = true;
    Channel red, green, blue;

    std::mutex mutex; // one capture at a time, should a caller share the capturer
    bool sharedMemory = false;
    xcb_shm_seg_t segment = 0;
    int shmId = -1;
    void* shmAddress = nullptr;
    size_t shmSize = 0;

    ~Private()
    {
        releaseSegment();
        if (connection)
            xcb_disconnect(connection);
    }

    // Rows round up to whole pads: a width of 3 at 16 bits a pixel with a 32-bit pad is 48 bits,
    // rounded up to 64, which makes 8 bytes.
    int strideFor(int width) const
    {
        const int bits = width * bitsPerPixel;
        return ((bits + scanlinePad - 1) / scanlinePad) * scanlinePad / 8;
    }

    void releaseSegment()
    {
        if (shmAddress) {
            // The server is told to detach only while it can still be reached; the local mapping
            // is removed either way.
            if (segment && connection && !xcb_connection_has_error(connection)) {
                xcb_shm_detach(connection, segment);
                xcb_flush(connection);
            }
            shmdt(shmAddress);
        }
        shmAddress = nullptr;
        shmSize = 0;
        segment = 0;
        shmId = -1;
    }

    void dropSharedMemory(const QString& why)
    {
        logWarning(QStringLiteral("Screen capture falls back to plain GetImage: %1").arg(why));
        releaseSegment();
        sharedMemory = false;
    }

    // A segment of at least bytes, attached to the server; false after falling back.
    bool ensureSegment(size_t bytes)
    {
        // A segment at least as large is reused; a larger request replaces it rather than growing
        // it.
        if (shmAddress && shmSize >= bytes)
            return true;
        releaseSegment();
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) {
            dropSharedMemory(QStringLiteral("shmget failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        void* address = shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            dropSharedMemory(QStringLiteral("shmat failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        const xcb_shm_seg_t seg = xcb_generate_id(connection);
        // The checked request waits for the server's answer, so a refusal shows up here rather
        // than on a later GetImage.
        XcbPtr<xcb_generic_error_t> error(
            xcb_request_check(connection, xcb_shm_attach_checked(connection, seg, uint32_t(id), 0)));
        // Marked for removal at once: the segment goes when both sides detach, even after a crash.
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            shmdt(address);
            dropSharedMemory(QStringLiteral("the server refused the segment (error %1)").arg(error->error_code));
            return false;
        }
        shmId = id;
        shmAddress = address;
        shmSize = bytes;
        segment = seg;
        return true;
    }

    QImage convert(const uint8_t* data, size_t length, QSize area) const
    {
        const int stride = strideFor(area.width());
        // Short data yields a null image instead of reading past the buffer.
        if (length < size_t(stride) * size_t(area.height()))
            return {};
        QImage image(area, QImage::Format_RGB32);
        if (image.isNull())
            return {};
        // common marks 32-bit, LSB-first pixels with masks 0xFF0000, 0xFF00 and 0xFF; those rows
        // are copied whole instead of being converted pixel by pixel.
        const bool common = bitsPerPixel == 32 && lsbFirst && red.mask == 0xFF0000 && green.mask == 0xFF00
            && blue.mask == 0xFF;
        const int bytesPerPixel = bitsPerPixel / 8;
        for (int y = 0; y < area.height(); ++y) {
            const uint8_t* row = data + size_t(y) * size_t(stride);
            auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
            if (common) {
                std::memcpy(out, row, size_t(area.width()) * 4);
                // The pad byte is undefined; RGB32 wants it opaque.
                for (int x = 0; x < area.width(); ++x)
                    out[x] |= 0xFF000000u;
                continue;
            }
            for (int x = 0; x < area.width(); ++x) {
                const uint8_t* p = row + size_t(x) * size_t(bytesPerPixel);
                uint32_t pixel = 0;
                // Assembles the pixel value in the server's byte order: at 16 bits LSB first, the
                // bytes 0x1F 0xF8 give 0xF81F.
                for (int b = 0; b < bytesPerPixel; ++b) {
                    const int shift = lsbFirst ? 8 * b : 8 * (bytesPerPixel - 1 - b);
                    pixel |= uint32_t(p[b]) << shift;
                }
                // Each channel goes through to8, so the 565 pixel 0xF81F yields red 255, green 0
                // and blue 255.
                out[x] = 0xFF000000u | red.to8(pixel) << 16 | green.to8(pixel) << 8 | blue.to8(pixel);
            }
        }
        return image;
    }

    QImage captureShared(const QRect& r)
    {
        // The segment is sized from this request's own stride, so a later, larger capture replaces
        // it.
        const size_t bytes = size_t(strideFor(r.width())) * size_t(r.height());
        if (!ensureSegment(bytes))
            return {};
        xcb_generic_error_t* raw = nullptr;
        // A plane mask of ~0 asks for all bits; the pixels land in the segment at offset 0, not in
        // the reply.
        XcbPtr<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(connection,
            xcb_shm_get_image(connection, root, int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()),
                uint16_t(r.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
            &raw));
        XcbPtr<xcb_generic_error_t> error(raw);
        if (!reply) {
            // Any error here turns shared memory off for later captures too.
            dropSharedMemory(QStringLiteral("ShmGetImage failed (error %1)").arg(error ? error->error_code : 0));
            return {};
        }
        return convert(static_cast<const uint8_t*>(shmAddress), std::min<size_t>(reply->size, shmSize), r.size());
    }

    QImage capturePlain(const QRect& r)
    {
        xcb_generic_error_t* raw = nullptr;
        XcbPtr<xcb_get_image_reply_t> reply(xcb_get_image_reply(connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(r.x()), int16_t(r.y()),
                uint16_t(r.width()), uint16_t(r.height()), ~0u),
            &raw));
        XcbPtr<xcb_generic_error_t> error(raw);
        if (!reply) {
            logError(QStringLiteral("Screen capture failed: GetImage answered error %1")
                         .arg(error ? error->error_code : 0));
            return {};
        }
        return convert(xcb_get_image_data(reply.get()), size_t(std::max(0, xcb_get_image_data_length(reply.get()))),
            r.size());
    }
};

DisplayCapture::DisplayCapture(std::unique_ptr<Private> p)
    : d(std::move(p))
{
}

DisplayCapture::~DisplayCapture() = default;

std::unique_ptr<DisplayCapture> DisplayCapture::open(const QString& displayName, bool allowSharedMemory)
{
    const QByteArray name = displayName.toLocal8Bit();
    int screenNumber = 0;
    auto d = std::make_unique<Private>();
    // An empty name lets xcb use $DISPLAY; screenNumber receives the screen that the name selects.
    d->connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (!d->connection || xcb_connection_has_error(d->connection)) {
        logError(QStringLiteral("Can't open the X display %1 for screen capture")
                     .arg(name.isEmpty() ? qEnvironmentVariable("DISPLAY") : displayName));
        return nullptr;
    }
    const xcb_setup_t* setup = xcb_get_setup(d->connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        logError(QStringLiteral("The X display has no screen %1").arg(screenNumber));
        return nullptr;
    }
    const xcb_screen_t* screen = screens.data;
    d->root = screen->root;
    d->size = QSize(screen->width_in_pixels, screen->height_in_pixels);
    d->lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;

    const xcb_format_t* formats = xcb_setup_pixmap_formats(setup);
    // The pixmap format whose depth matches the root depth supplies the bits per pixel and the row
    // padding; a later match overwrites an earlier one.
    for (int i = 0; i < xcb_setup_pixmap_formats_length(setup); ++i)
        if (formats[i].depth == screen->root_depth) {
            d->bitsPerPixel = formats[i].bits_per_pixel;
            d->scanlinePad = formats[i].scanline_pad;
        }
    // Masks are taken only from a TrueColor or DirectColor root visual; any other class leaves all
    // three masks zero, which the check below rejects.
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths))
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
            if (visuals.data->visual_id == screen->root_visual) {
                if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR
                    || visuals.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR) {
                    d->red = Channel(visuals.data->red_mask);
                    d->green = Channel(visuals.data->green_mask);
                    d->blue = Channel(visuals.data->blue_mask);
                }
            }
    // Only 16- and 32-bit pixels with three non-empty masks and a pad of whole bytes are accepted,
    // since strideFor and convert rely on that.
    if ((d->bitsPerPixel != 16 && d->bitsPerPixel != 32) || d->red.bits == 0 || d->green.bits == 0
        || d->blue.bits == 0 || d->scanlinePad <= 0 || d->scanlinePad % 8 != 0) {
        logError(QStringLiteral("Screen capture does not read a display of depth %1 with %2 bits a pixel")
                     .arg(screen->root_depth)
                     .arg(d->bitsPerPixel));
        return nullptr;
    }

    if (allowSharedMemory) {
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(d->connection, &xcb_shm_id);
        if (extension && extension->present) {
            // Shared memory counts as usable only when the extension is present and its version
            // query gets a reply.
            XcbPtr<xcb_shm_query_version_reply_t> version(
                xcb_shm_query_version_reply(d->connection, xcb_shm_query_version(d->connection), nullptr));
            d->sharedMemory = version != nullptr;
        }
    }
    return std::unique_ptr<DisplayCapture>(new DisplayCapture(std::move(d)));
}

QSize DisplayCapture::displaySize() const
{
    return d->size;
}

DisplayCapture::Path DisplayCapture::path() const
{
    std::lock_guard lock(d->mutex);
    return d->sharedMemory ? Path::SharedMemory : Path::Plain;
}

QRect DisplayCapture::clampToDisplay(const QRect& rect, QSize display)
{
    return rect.intersected(QRect(QPoint(0, 0), display));
}

QImage DisplayCapture::captureDisplay()
{
    return captureRect(QRect(QPoint(0, 0), d->size));
}

QImage DisplayCapture::captureRect(const QRect& rect)
{
    // Clamping happens before the lock, so an off-display request answers a null image without
    // touching the connection.
    const QRect r = clampToDisplay(rect, d->size);
    if (r.isEmpty())
        return {};
    std::lock_guard lock(d->mutex);
    // An xcb connection error is permanent, so every later capture fails here too.
    if (xcb_connection_has_error(d->connection)) {
        logError(QStringLiteral("Screen capture failed: the X connection is broken"));
        return {};
    }
    if (d->sharedMemory) {
        QImage image = d->captureShared(r);
        // A null image while sharedMemory is still true is a conversion failure and is answered as
        // is; once the segment has been dropped, the same request is retried through GetImage.
        if (!image.isNull() || d->sharedMemory)
            return image;
    }
    return d->capturePlain(r);
}

// Opens a short-lived connection of its own and disconnects it whatever the outcome.
bool compositingManagerRunning(const QString& displayName)
{
    const QByteArray name = displayName.toLocal8Bit();
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    bool running = false;
    if (connection && !xcb_connection_has_error(connection)) {
        // A compositing manager owns the selection _NET_WM_CM_S<screen>.
        const QByteArray atomName = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
        // only_if_exists is 1, so a missing atom answers NONE instead of being created, which
        // already means that nothing owns it.
        XcbPtr<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(connection,
            xcb_intern_atom(connection, 1, uint16_t(atomName.size()), atomName.constData()), nullptr));
        if (atom && atom->atom != XCB_ATOM_NONE) {
            XcbPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
                connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
            running = owner && owner->owner != XCB_WINDOW_NONE;
        }
    }
    if (connection)
        xcb_disconnect(connection);
    return running;
}

QString screenCaptureUnavailableReason()
{
    // Wayland is recognised either from XDG_SESSION_TYPE or from a set WAYLAND_DISPLAY, and it is
    // reported before the missing-DISPLAY case.
    if (qEnvironmentVariable("XDG_SESSION_TYPE").compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringLiteral("Screen capture is not available in a Wayland session. Sound can still be recorded.");
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("Screen capture is not available: there is no X display. Sound can still be recorded.");
    return {};
}

} // namespace mv
