#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("🚀 Pemrox %s: the window is not built yet.\n", PEMROX_VERSION);
    return 0;
}
