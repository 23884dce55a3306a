// The real window wired to the loopback fake service, for screenshots of a
// translated film or season: demoWindow FILE.srt|FOLDER [LANGUAGE] [--edit]
#include "fakeTranslateServer.h"
#include "mainwindow.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        fprintf(stderr, "usage: demoWindow FILE.srt|FOLDER [LANGUAGE]\n");
        return 2;
    }
    FakeTranslateServer fake;
    if (!fake.listen())
        return 1;
    MainWindow window;
    window.translateHosts = QStringList({ fake.baseUrl() });
    // Nothing of a demo goes past the fake, not even after a failure.
    window.translateOptions.mirrorHost = fake.baseUrl();
    window.translateOptions.chunkPauseMs = 0;
    window.show();
    QTimer::singleShot(300, &window, [&] {
        window.openChosenFiles({ args.at(1) });
        if (args.size() > 2) {
            window.comboBoxDeSt->setCurrentText(args.at(2));
            window.on_pushButtonTranslate_clicked();
        }
    });
    return app.exec();
}
