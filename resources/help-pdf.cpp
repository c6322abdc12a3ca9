// Lays out the help text as the PDF document the Help command opens.

#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPdfWriter>
#include <QPainter>
#include <QTextDocument>

int main(int argc, char* argv[])
{
    // The GUI application object is needed here because QTextDocument lays out text with fonts.
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly))
        return 1;
    QPdfWriter writer(QString::fromLocal8Bit(argv[2]));
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch one device pixel is one point, so the page rectangle below comes out in
    // points.
    writer.setResolution(72);
    writer.setTitle(QStringLiteral("Mirovantel Help"));
    QTextDocument document;
    document.setHtml(QString::fromUtf8(source.readAll()));
    // The text pages take the writer's printable area, so print() breaks pages exactly where the
    // PDF does.
    document.setPageSize(writer.pageLayout().paintRectPixels(72).size());
    document.print(&writer);
    return 0;
}
