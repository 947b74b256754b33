// The reference for start-up figures: a bare Qt window, shown at once.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(900, 600);
    window.show();
    return app.exec();
}
