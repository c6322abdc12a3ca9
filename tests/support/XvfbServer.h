#pragma once
// A private X server for the screen-capture tests: Xvfb on a display number it picks itself
// (-displayfd), with no access control and no TCP. It dies with the test program, whatever ends
// it. Tests paint known colours on its root window through a connection of their own.

#include "tests/support/ChildProcess.h"

#include <QRect>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QElapsedTimer>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace test_support {

class XvfbServer {
public:
    // Null when Xvfb is not installed or does not come up; extraArguments go to Xvfb
    // ("-extension", "MIT-SHM" turns shared memory off).
    static std::unique_ptr<XvfbServer> start(QSize size = QSize(320, 240), int depth = 24,
        const QStringList& extraArguments = {})
    {
        if (!installed())
            return nullptr;
        int fds[2];
        if (pipe(fds) != 0)
            return nullptr;
        std::vector<QByteArray> args { "Xvfb", "-displayfd", QByteArray::number(fds[1]), "-screen", "0",
            QStringLiteral("%1x%2x%3").arg(size.width()).arg(size.height()).arg(depth).toLatin1(), "-nolisten",
            "tcp", "-ac", "-noreset" };
        for (const QString& a : extraArguments)
            args.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(1);
            ::close(fds[0]);
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            return nullptr;
        }
        auto server = std::unique_ptr<XvfbServer>(new XvfbServer(pid));
        // Xvfb writes the display number and a newline once it listens.
        QByteArray number;
        QElapsedTimer timer;
        timer.start();
        while (!number.endsWith('\n') && timer.elapsed() < 15000) {
            pollfd p { fds[0], POLLIN, 0 };
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (::read(fds[0], &c, 1) != 1)
                break;
            number.append(c);
        }
        ::close(fds[0]);
        if (!number.endsWith('\n'))
            return nullptr;
        server->m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        server->m_connection = xcb_connect(server->m_display.toLatin1().constData(), nullptr);
        if (!server->m_connection || xcb_connection_has_error(server->m_connection))
            return nullptr;
        return server;
    }

    static bool installed()
    {
        const QByteArray path = qgetenv("PATH");
        for (const QByteArray& dir : path.split(':'))
            if (!dir.isEmpty() && access((dir + "/Xvfb").constData(), X_OK) == 0)
                return true;
        return false;
    }

    ~XvfbServer()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        stopChild(m_pid);
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    QString displayName() const { return m_display; }

    // Paints a rectangle of the root window (top-left origin) and waits until the server did it.
    void fill(const QRect& rect, QRgb colour)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_gcontext_t gc = xcb_generate_id(m_connection);
        const uint32_t pixel = pixelOf(screen, colour);
        xcb_create_gc(m_connection, gc, screen->root, XCB_GC_FOREGROUND, &pixel);
        const xcb_rectangle_t r { int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()),
            uint16_t(rect.height()) };
        xcb_poly_fill_rectangle(m_connection, screen->root, gc, 1, &r);
        xcb_free_gc(m_connection, gc);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    // Makes a window of this connection own the named selection (as a compositing manager owns
    // _NET_WM_CM_S0).
    void ownSelection(const QByteArray& name)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()), nullptr);
        if (atom)
            xcb_set_selection_owner(m_connection, window, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    // The root visual's pixel value of a colour (each channel cut to the visual's bits).
    static uint32_t pixelOf(const xcb_screen_t* screen, QRgb colour)
    {
        for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths))
            for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == screen->root_visual) {
                    const auto put = [](uint32_t mask, int value) {
                        const int shift = __builtin_ctz(mask);
                        const int bits = __builtin_popcount(mask);
                        return (uint32_t(value) >> (8 - bits)) << shift & mask;
                    };
                    return put(v.data->red_mask, qRed(colour)) | put(v.data->green_mask, qGreen(colour))
                        | put(v.data->blue_mask, qBlue(colour));
                }
        return colour & 0xFFFFFFu;
    }

    explicit XvfbServer(pid_t pid)
        : m_pid(pid)
    {
    }
    pid_t m_pid = -1;
    QString m_display;
    xcb_connection_t* m_connection = nullptr;
};

} // namespace test_support
