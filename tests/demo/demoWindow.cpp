// The real window wired to the loopback fake service, for screenshots of a
// translated film or season: demoWindow FILE.srt|FOLDER [LANGUAGE] [--quota N] [--menu OBJECTNAME]; with a quota the
// fake refuses every request after the first N, as a blocked service does, so that a Translate fails part-way; the
// menu named opens once the film is translated.
#include "fakeTranslateServer.h"
#include "mainwindow.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        fprintf(stderr, "usage: demoWindow FILE.srt|FOLDER [LANGUAGE] [--quota N]\n");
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
    const int quota = args.indexOf(QStringLiteral("--quota"));
    if (quota > 0 && quota + 1 < args.size()) {
        fake.setQuota(args.at(quota + 1).toInt());
        window.translateOptions.blockBackoffMs = 0;
        window.translateOptions.blockWaitLimitMs = 0;
    }
    window.show();
    const int menuAt = args.indexOf(QStringLiteral("--menu"));
    if (menuAt > 0 && menuAt + 1 < args.size()) {
        const QString menuName = args.at(menuAt + 1);
        QTimer::singleShot(3000, &window, [&window, menuName] {
            if (auto *menu = window.menuBar()->findChild<QMenu *>(menuName))
                window.menuBar()->setActiveAction(menu->menuAction());
        });
    }
    QTimer::singleShot(300, &window, [&] {
        window.openChosenFiles({ args.at(1) });
        if (args.size() > 2 && !args.at(2).startsWith(QLatin1String("--"))) {
            window.comboBoxDeSt->setCurrentText(args.at(2));
            window.on_pushButtonTranslate_clicked();
        }
    });
    return app.exec();
}
