// Wavelark's entry point: builds the application and its main window.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wavelark"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Wavelark v 2.01"));
    window.setFixedSize(411, 96);
    window.setStyleSheet(QStringLiteral("background: black; color: lime;"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Wavelark v 2.01"), &window));
    window.show();
    return app.exec();
}
