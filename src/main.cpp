#include "mainwindow.h"
#include "translation/translationStore.h"
#include "ui/appIcon.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Sharp on high-resolution screens; must be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

    QApplication app(argc, argv);
    setApplicationIdentity();

    MainWindow window;
    window.translationStorePath = TranslationStore::defaultPath();
    window.show();
    return app.exec();
}
