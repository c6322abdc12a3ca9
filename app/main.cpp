#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Mirovantel");
    QApplication::setOrganizationDomain("quembrix.com");

    QMainWindow window;
    window.setWindowTitle("Mirovantel");
    window.resize(1280, 800);
    window.show();
    return QApplication::exec();
}
