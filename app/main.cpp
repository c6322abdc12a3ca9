#include "platform/ui/MessageBoxAlertPresenter.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Mirovantel");
    QApplication::setOrganizationDomain("quembrix.com");
    QApplication::setDesktopFileName("com.quembrix.mirovantel");

    QMainWindow window;
    window.setWindowTitle("Mirovantel");
    window.resize(1280, 800);

    mv::MessageBoxAlertPresenter alerts(&window);
    mv::setAlertPresenter(&alerts);

    window.show();
    const int result = QApplication::exec();
    mv::setAlertPresenter(nullptr);
    return result;
}
