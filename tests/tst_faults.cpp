// Faults from the disk, the file system and the translation service, each driven
// through the window: every one must end in a clear message with nothing lost.

#include "fakeTranslateServer.h"
#include "mainwindow.h"
#include "subrip/subripReader.h"
#include "windowTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

using Mode = FakeTranslateServer::Mode;

// Two speakers in one entry: the line break itself travels to the service and back.
const QStringList kTexts
    = { QStringLiteral("Hello"), QStringLiteral("- Two\n- lines"), QStringLiteral("你好"), QStringLiteral("Last one") };

// The held entries in a form QCOMPARE can show.
QStringList entriesOf(const std::optional<SubtitleDocument> &document)
{
    if (!document)
        return { QStringLiteral("<no document>") };
    QStringList entries;
    for (const SubtitleItem &item : *document)
        entries.append(
            QStringLiteral("%1 %2-%3 [%4] [%5] %6")
                .arg(item.number)
                .arg(item.startTime)
                .arg(item.endTime)
                .arg(QString::fromUtf8(item.rawIndexLine), QString::fromUtf8(item.rawTimingLine), item.text));
    return entries;
}

// Everything the user could lose: both columns, the held entries, whether saving is allowed, the path.
struct Work {
    QStringList sources;
    QStringList translations;
    std::optional<SubtitleDocument> items;
    bool canBeSave = false;
    QString filePath;

    static Work of(const MainWindow &window)
    {
        return { column(window.tableWidget, 0), column(window.tableWidget, 1), window.sf.items, window.canBeSave,
            window.sf.filePath };
    }
};

#define COMPARE_WORK(actual, expected)                                                                                 \
    do {                                                                                                               \
        const Work &a_ = (actual);                                                                                     \
        const Work &e_ = (expected);                                                                                   \
        QCOMPARE(a_.sources, e_.sources);                                                                              \
        QCOMPARE(a_.translations, e_.translations);                                                                    \
        QCOMPARE(entriesOf(a_.items), entriesOf(e_.items));                                                            \
        QCOMPARE(a_.canBeSave, e_.canBeSave);                                                                          \
        QCOMPARE(a_.filePath, e_.filePath);                                                                            \
    } while (false)

// The file-size limit of this process, lowered for one scope: writes past it fail with EFBIG.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool isActive() const { return m_active; }

private:
    rlimit m_saved {};
    bool m_active = false;
};

// Opens the writing end of a FIFO once it has stood for a while with a reader waiting, then closes it: a reader
// that blocked on the FIFO gets an empty file instead of blocking the test for ever, and is counted. A reader that
// opens without blocking, finds a FIFO and closes it again is long gone by then, however busy the machine.
class FifoUnblocker
{
public:
    explicit FifoUnblocker(const QString &path)
        : m_path(QFile::encodeName(path))
        , m_thread([this] {
            using Clock = std::chrono::steady_clock;
            std::optional<Clock::time_point> fifoSince;
            while (!m_stop) {
                struct stat status;
                if (::stat(m_path.constData(), &status) == 0 && S_ISFIFO(status.st_mode)) {
                    if (!fifoSince)
                        fifoSince = Clock::now();
                    if (Clock::now() - *fifoSince >= std::chrono::seconds(2)) {
                        const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                        if (fd >= 0) {
                            ::close(fd);
                            ++opened;
                        }
                    }
                } else {
                    fifoSince.reset();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        })
    {
    }
    ~FifoUnblocker()
    {
        m_stop = true;
        m_thread.join();
    }
    std::atomic<int> opened { 0 };

private:
    QByteArray m_path;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// Collects what a client sent and hands out its complete requests.
struct HttpRequestReader {
    QByteArray buffer;
    // The next complete request, or false while it is incomplete.
    bool take(FakeTranslateServer::Request *request) { return takeHttpRequest(&buffer, request); }
};

QByteArray translationsFor(const FakeTranslateServer::Request &request)
{
    QByteArray json = "[";
    for (const QString &q : request.texts) {
        QByteArray text = q.toUtf8();
        text.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
        json += (json.size() > 1 ? ",[\"[tls] " : "[\"[tls] ") + text + "\",\"en\"]";
    }
    return json + "]";
}

// HTTPS on 127.0.0.1 with a certificate made for the test. It answers like the service once a
// request gets through the handshake, so a refusal can only come from the certificate check.
class TlsServer : public QTcpServer
{
public:
    QSslCertificate certificate;
    QSslKey key;
    int connections = 0;
    int requests = 0;

    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()); }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++connections;
        auto *socket = new QSslSocket(this);
        const auto reader = std::make_shared<HttpRequestReader>();
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, reader] {
            reader->buffer += socket->readAll();
            FakeTranslateServer::Request request;
            while (reader->take(&request)) {
                ++requests;
                const QByteArray json = translationsFor(request);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
                    + QByteArray::number(json.size()) + "\r\n\r\n" + json);
            }
        });
        socket->startServerEncryption();
    }
};

// Answers every request with a 200 head and then a body that never completes: either a byte at a
// time (trickle) or as fast as the client takes it (flood). Counts what it sent before the client left.
class SlowServer : public QObject
{
public:
    enum Kind { Trickle, Flood };
    explicit SlowServer(Kind kind)
        : m_kind(kind)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    static constexpr int kTrickleBytes = 200; // one every kTrickleIntervalMs: 10 s, 20 times the time-out
    static constexpr int kTrickleIntervalMs = 50;
    static constexpr qint64 kFloodBytes = qint64(256) * 1024 * 1024;

    int requests = 0;
    qint64 bodyBytesAtHangUp = -1; // for the most recent request; -1 while the client stays
    bool ranOut = false; // the server sent everything it had before the client gave up

private:
    void serve(QTcpSocket *socket)
    {
        const auto reader = std::make_shared<HttpRequestReader>();
        const auto sent = std::make_shared<qint64>(0);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, sent] {
            if (bodyBytesAtHangUp < 0)
                bodyBytesAtHangUp = *sent;
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, reader, sent] {
            reader->buffer += socket->readAll();
            FakeTranslateServer::Request request;
            if (!reader->take(&request))
                return;
            ++requests;
            bodyBytesAtHangUp = -1;
            if (m_kind == Trickle) {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
                auto *timer = new QTimer(socket);
                connect(timer, &QTimer::timeout, socket, [this, socket, sent, timer] {
                    if (*sent >= kTrickleBytes) {
                        timer->stop();
                        ranOut = true;
                        socket->disconnectFromHost();
                        return;
                    }
                    socket->write(*sent == 0 ? "[" : " ");
                    ++*sent;
                });
                timer->start(kTrickleIntervalMs);
            } else {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n[");
                const QByteArray block(64 * 1024, ' ');
                const auto feed = [this, socket, sent, block] {
                    if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > block.size())
                        return;
                    if (*sent >= kFloodBytes) {
                        ranOut = true;
                        socket->disconnectFromHost();
                        return;
                    }
                    socket->write(block);
                    *sent += block.size();
                };
                connect(socket, &QTcpSocket::bytesWritten, socket, feed);
                feed();
            }
        });
    }

    Kind m_kind;
    QTcpServer m_server;
};

bool makeCertificate(const QString &dir, const QString &subjectAltName, QSslCertificate *certificate, QSslKey *key)
{
    const QString keyPath = dir + QLatin1String("/key.pem");
    const QString certPath = dir + QLatin1String("/cert.pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath, QStringLiteral("-days"),
            QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Quendral test"),
            QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + subjectAltName });
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        qWarning("openssl: %s", openssl.readAllStandardError().constData());
        return false;
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certPath);
    *key = QSslKey(readAll(keyPath), QSsl::Ec);
    if (certificates.size() != 1 || key->isNull())
        return false;
    *certificate = certificates.first();
    return true;
}

// The work once a Translate that stopped early has shown what came back: the first `rowsBack` rows translated, the
// others empty. Nothing came back: the work as it was.
Work afterPartialTranslation(Work work, int rowsBack)
{
    if (rowsBack == 0)
        return work;
    for (int row = 0; row < work.translations.size(); ++row) {
        work.translations[row] = row < rowsBack ? QStringLiteral("[en] ") + kTexts.at(row) : QString();
    }
    work.canBeSave = true;
    return work;
}

enum class SourceChange { Deleted, ReplacedBySubtitles, Grown, ReplacedByDirectory, ReplacedByFifo, Binary };
enum class CancelMoment { WhileWaiting, AfterAnswer, DuringPause };

} // namespace

Q_DECLARE_METATYPE(SourceChange)
Q_DECLARE_METATYPE(CancelMoment)

class TestFaults : public QObject, private WindowFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void diskRefusesWrite_data();
    void diskRefusesWrite();
    void outputNameLeadsToSource_data();
    void outputNameLeadsToSource();
    void sourceChangedBeforeTranslate_data();
    void sourceChangedBeforeTranslate();
    void sourceChangedBeforeSave_data();
    void sourceChangedBeforeSave();
    void oddFileIsRefused_data();
    void oddFileIsRefused();

    void serviceFaultKeepsWork_data();
    void serviceFaultKeepsWork();
    void certificateIsChecked_data();
    void certificateIsChecked();
    void slowOrEndlessReplyEnds_data();
    void slowOrEndlessReplyEnds();
    void cancelAtAnyMoment_data();
    void cancelAtAnyMoment();

private:
    // Lists film.srt, translates it into English and edits one translation by hand.
    void translateAndEdit();
    void forgetTranslations();
    QString path(const QString &name) const { return dir->filePath(name); }
};

void TestFaults::initTestCase()
{
    // Past RLIMIT_FSIZE the kernel sends SIGXFSZ, which would end the process; the write must fail instead.
    std::signal(SIGXFSZ, SIG_IGN);
}

void TestFaults::init()
{
    setUp(kTexts);
}

void TestFaults::cleanup()
{
    tearDown();
}

void TestFaults::translateAndEdit()
{
    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    translateAndWait(*window);
    QCOMPARE(statusText(*window), QStringLiteral("Translated 4 strings..."));
    window->tableWidget->item(1, 1)->setText(QStringLiteral("Edited\nby hand"));
}

// The translations kept from translateAndEdit() would answer the next Translate without a request; the faults
// below are those of a Translate that has every text to send.
void TestFaults::forgetTranslations()
{
    window->translationMemory = TranslationMemory();
}

void TestFaults::diskRefusesWrite_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("allowedBytes"); // by the file-size limit
    QTest::addColumn<bool>("isBilingual");
    QTest::addColumn<QString>("cause"); // saveError: %1 the output's path, %2 its folder

    QTest::newRow("disk full, no byte fits") << "full" << 0 << false << "%1: File too large";
    QTest::newRow("disk full, cut part-way") << "full" << 60 << false << "%1: File too large";
    QTest::newRow("disk full, bilingual, cut part-way") << "full" << 100 << true << "%1: File too large";
    QTest::newRow("folder read-only") << "readOnly" << 0 << false << "%2: cannot create a file: Permission denied";
    QTest::newRow("output name taken by a directory") << "directory" << 0 << false << "%1: is a directory";
}

void TestFaults::diskRefusesWrite()
{
    QFETCH(QString, fault);
    QFETCH(int, allowedBytes);
    QFETCH(bool, isBilingual);
    QFETCH(QString, cause);

    translateAndEdit();
    const auto save = [&] {
        if (isBilingual)
            window->on_pushButtonSaveFile2_clicked();
        else
            window->on_pushButtonSaveFile_clicked();
    };
    save();
    const QString output = path(isBilingual ? QStringLiteral("film-en-Bilingual.srt") : QStringLiteral("film-en.srt"));
    QCOMPARE(statusText(*window), savedMessage(output));
    const QByteArray earlier = readAll(output);
    QVERIFY(earlier.size() > allowedBytes);

    window->tableWidget->item(0, 1)->setText(QStringLiteral("A newer edit"));
    const Work before = Work::of(*window);
    if (fault == QLatin1String("directory"))
        QVERIFY(QFile::remove(output) && QDir().mkdir(output));
    const QStringList files = QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    const QFileDevice::Permissions folderPermissions = QFile::permissions(dir->path());
    {
        std::optional<FileSizeLimit> limit;
        std::optional<AsOrdinaryUser> ordinary;
        if (fault == QLatin1String("full")) {
            limit.emplace(rlim_t(allowedBytes));
            QVERIFY(limit->isActive());
        } else if (fault == QLatin1String("readOnly")) {
            // Root writes into any folder: the save runs as an ordinary user would.
            QVERIFY(QFile::setPermissions(dir->path(),
                QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther));
            ordinary.emplace();
            QVERIFY(ordinary->isActive());
        }
        save();
    }
    QVERIFY(QFile::setPermissions(dir->path(), folderPermissions));

    QCOMPARE(
        window->sf.saveError, cause.replace(QLatin1String("%1"), output).replace(QLatin1String("%2"), dir->path()));
    QCOMPARE(statusText(*window), saveFailedMessage(window->sf.saveError));
    // No partial or temporary file is left behind.
    QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), files);
    if (fault == QLatin1String("directory")) {
        QVERIFY(QDir(output).isEmpty());
        QVERIFY(QDir().rmdir(output));
    } else {
        QCOMPARE(readAll(output), earlier);
    }
    COMPARE_WORK(Work::of(*window), before);
    QCOMPARE(readAll(filmPath), subrip(kTexts));

    // Once the fault is gone, the same work saves; a file this window wrote there is replaced without a question.
    save();
    QCOMPARE(statusText(*window), savedMessage(output));
    QCOMPARE(asked, QStringList());
    QCOMPARE(window->sf.saveError, QString());
    QVERIFY(readAll(output).contains("A newer edit"));
}

void TestFaults::outputNameLeadsToSource_data()
{
    QTest::addColumn<QString>("planted"); // at the output's name before the save
    QTest::addColumn<bool>("saves");

    QTest::newRow("symbolic link to the source") << "symbolic" << false;
    // The save replaces the name; the source's data, which the link shares, stays as it was.
    QTest::newRow("hard link to the source") << "hard" << true;
    // Output names are predictable and archives restore links: nothing is written through one.
    QTest::newRow("symbolic link to a file outside the folder") << "outside" << false;
    QTest::newRow("dangling symbolic link") << "dangling" << false;
}

void TestFaults::outputNameLeadsToSource()
{
    QFETCH(QString, planted);
    QFETCH(bool, saves);

    translateAndEdit();
    QTemporaryDir outside;
    const QString elsewhere = outside.filePath(QStringLiteral(".bashrc"));
    QVERIFY(writeFile(elsewhere, "PS1='$ '\n"));
    const QString output = path(QStringLiteral("film-en.srt"));
    const QByteArray source = readAll(filmPath);
    if (planted == QLatin1String("symbolic"))
        QVERIFY(QFile::link(filmPath, output));
    else if (planted == QLatin1String("hard"))
        QCOMPARE(::link(QFile::encodeName(filmPath).constData(), QFile::encodeName(output).constData()), 0);
    else if (planted == QLatin1String("outside"))
        QVERIFY(QFile::link(elsewhere, output));
    else
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("created")), output));
    const QString linkTarget = QFileInfo(output).symLinkTarget();
    const Work before = Work::of(*window);
    // A file at the name that this window did not write is replaced only when the person agrees.
    confirmAnswers = { true };

    window->on_pushButtonSaveFile_clicked();

    // The source and anything outside the folder are never written, whatever stands at the output's name.
    QCOMPARE(readAll(filmPath), source);
    QVERIFY(QFileInfo(filmPath).isFile() && !QFileInfo(filmPath).isSymLink());
    QCOMPARE(readAll(elsewhere), QByteArray("PS1='$ '\n"));
    QVERIFY(!QFileInfo::exists(outside.filePath(QStringLiteral("created"))));
    COMPARE_WORK(Work::of(*window), before);
    if (saves) {
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked.first().startsWith(QStringLiteral("film-en.srt already exists")), qPrintable(asked.first()));
        QCOMPARE(statusText(*window), savedMessage(output));
        QVERIFY(!QFileInfo(output).isSymLink());
        QVERIFY(readAll(output).contains("Edited\r\nby hand"));
    } else {
        // A link is refused whatever the answer: it is not asked about.
        QCOMPARE(asked, QStringList());
        QCOMPARE(window->sf.saveError, output + QStringLiteral(": is a symbolic link"));
        QCOMPARE(statusText(*window), saveFailedMessage(window->sf.saveError));
        QVERIFY(QFileInfo(output).isSymLink());
        QCOMPARE(QFileInfo(output).symLinkTarget(), linkTarget);
    }
}

// What happens to film.srt on disk after it was listed.
static bool changeSource(const QString &filmPath, SourceChange change)
{
    switch (change) {
    case SourceChange::Deleted:
        return QFile::remove(filmPath);
    case SourceChange::ReplacedBySubtitles:
        return writeFile(filmPath, subrip({ QStringLiteral("Other"), QStringLiteral("film") }));
    case SourceChange::Grown:
        return writeFile(filmPath, subrip(kTexts + QStringList { QStringLiteral("Added later") }));
    case SourceChange::ReplacedByDirectory:
        return QFile::remove(filmPath) && QDir().mkdir(filmPath);
    case SourceChange::ReplacedByFifo:
        return QFile::remove(filmPath) && ::mkfifo(QFile::encodeName(filmPath).constData(), 0600) == 0;
    case SourceChange::Binary:
        return writeFile(filmPath, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    }
    return false;
}

void TestFaults::sourceChangedBeforeTranslate_data()
{
    QTest::addColumn<SourceChange>("change");
    QTest::addColumn<bool>("entriesDropped"); // by a change of language, so Translate reads the file again
    QTest::addColumn<bool>("translates");

    // Entries still held: Translate works from them and never looks at the file.
    QTest::newRow("deleted, entries held") << SourceChange::Deleted << false << true;
    QTest::newRow("grown, entries held") << SourceChange::Grown << false << true;
    QTest::newRow("replaced by a FIFO, entries held") << SourceChange::ReplacedByFifo << false << true;
    // Entries dropped: the file is read again, and what cannot be read stops Translate before any request.
    QTest::newRow("deleted, entries dropped") << SourceChange::Deleted << true << false;
    QTest::newRow("replaced by a directory, entries dropped") << SourceChange::ReplacedByDirectory << true << false;
    QTest::newRow("replaced by a FIFO, entries dropped") << SourceChange::ReplacedByFifo << true << false;
    QTest::newRow("replaced by binary, entries dropped") << SourceChange::Binary << true << false;
}

void TestFaults::sourceChangedBeforeTranslate()
{
    QFETCH(SourceChange, change);
    QFETCH(bool, entriesDropped);
    QFETCH(bool, translates);

    translateAndEdit();
    QVERIFY(changeSource(filmPath, change));
    FifoUnblocker unblocker(filmPath);
    if (entriesDropped) {
        window->comboBoxDeSt->setCurrentText(QStringLiteral("fr"));
        QVERIFY(!window->sf.items.has_value());
    }
    const Work before = Work::of(*window);
    const int requests = fake->requestCount();

    translateEveryRowAgain();
    QCOMPARE(unblocker.opened.load(), 0);

    if (translates) {
        QCOMPARE(statusText(*window), QStringLiteral("Translated 4 strings..."));
        QCOMPARE(fake->requests.last().texts, kTexts);
        QCOMPARE(column(window->tableWidget, 0), before.sources);
        QCOMPARE(entriesOf(window->sf.items), entriesOf(before.items));
    } else {
        QCOMPARE(statusText(*window), QStringLiteral("没有载入字幕文件,无法获取翻译的内容..."));
        QCOMPARE(fake->requestCount(), requests);
        COMPARE_WORK(Work::of(*window), before);
    }
}

void TestFaults::sourceChangedBeforeSave_data()
{
    QTest::addColumn<SourceChange>("change");

    QTest::newRow("deleted") << SourceChange::Deleted;
    QTest::newRow("replaced by other subtitles") << SourceChange::ReplacedBySubtitles;
    QTest::newRow("grown") << SourceChange::Grown;
    QTest::newRow("replaced by a directory") << SourceChange::ReplacedByDirectory;
    QTest::newRow("replaced by a FIFO") << SourceChange::ReplacedByFifo;
}

void TestFaults::sourceChangedBeforeSave()
{
    QFETCH(SourceChange, change);

    translateAndEdit();
    QVERIFY(changeSource(filmPath, change));
    FifoUnblocker unblocker(filmPath);
    const QFileInfo changed(filmPath);
    const QByteArray changedBytes = changed.isFile() ? readAll(filmPath) : QByteArray();
    const Work before = Work::of(*window);

    window->on_pushButtonSaveFile_clicked();

    // The entries as listed are saved, with the table's translations; the changed source is left alone.
    QCOMPARE(statusText(*window), savedMessage(path(QStringLiteral("film-en.srt"))));
    const QByteArray expected = "1\r\n00:00:00,000 --> 00:00:00,900\r\n[en] Hello\r\n\r\n"
                                "2\r\n00:00:01,000 --> 00:00:01,900\r\nEdited\r\nby hand\r\n\r\n"
                                "3\r\n00:00:02,000 --> 00:00:02,900\r\n[en] \xE4\xBD\xA0\xE5\xA5\xBD\r\n\r\n"
                                "4\r\n00:00:03,000 --> 00:00:03,900\r\n[en] Last one\r\n\r\n";
    QCOMPARE(readAll(path(QStringLiteral("film-en.srt"))), expected);
    QCOMPARE(QFileInfo(filmPath).exists(), changed.exists());
    QCOMPARE(QFileInfo(filmPath).isDir(), changed.isDir());
    if (changed.isFile())
        QCOMPARE(readAll(filmPath), changedBytes);
    QCOMPARE(unblocker.opened.load(), 0);
    COMPARE_WORK(Work::of(*window), before);
}

void TestFaults::oddFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("cause"); // part of the status message

    QTest::newRow("directory") << "directory"
                               << "not a regular file";
    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file";
    QTest::newRow("endless device") << "device"
                                    << "not a regular file";
    QTest::newRow("read error") << "readError"
                                << "Input/output error";
    QTest::newRow("past the size bound, sparse") << "huge"
                                                 << "too large";
    QTest::newRow("binary") << "binary"
                            << "invalid UTF-8";
    QTest::newRow("UTF-16") << "utf16"
                            << "UTF-16";
    QTest::newRow("NUL inside a text") << "nul"
                                       << "NUL";
    QTest::newRow("permission denied") << "unreadable"
                                       << "odd.srt: Permission denied";
}

void TestFaults::oddFileIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, cause);

    translateAndEdit();
    const Work before = Work::of(*window);
    const QString odd = path(QStringLiteral("odd.srt"));
    if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(odd));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(odd).constData(), 0600), 0);
    } else if (kind == QLatin1String("device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), odd));
    } else if (kind == QLatin1String("readError")) {
        // Offset 0 of the process's own memory is never mapped: the first read fails with EIO.
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), odd));
    } else if (kind == QLatin1String("huge")) {
        QFile file(odd);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(subrip(kTexts)) > 0);
        QVERIFY(file.resize(kMaxSubripFileBytes + 1));
    } else if (kind == QLatin1String("binary")) {
        QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
        for (int i = 0; i < 4096; ++i)
            bytes.append(char((i * 7919) >> 3));
        QVERIFY(writeFile(odd, bytes));
    } else if (kind == QLatin1String("utf16")) {
        const QString text = QString::fromUtf8(subrip(kTexts));
        QVERIFY(writeFile(odd,
            QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2)));
    } else if (kind == QLatin1String("nul")) {
        QVERIFY(writeFile(odd, subrip({ QStringLiteral("before"), QString::fromUtf8("a\0b", 3) })));
    } else if (kind == QLatin1String("unreadable")) {
        QVERIFY(writeFile(odd, subrip(kTexts)));
        QVERIFY(QFile::setPermissions(odd, QFileDevice::WriteOwner));
        // Root's rights are given up below; the folder must still let an ordinary user reach the file.
        QVERIFY(QFile::setPermissions(dir->path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                | QFileDevice::ExeOther));
    }
    FifoUnblocker unblocker(odd);

    {
        // Root reads any file whatever its permissions: the file is opened as an ordinary user would.
        std::optional<AsOrdinaryUser> ordinary;
        if (kind == QLatin1String("unreadable")) {
            ordinary.emplace();
            QVERIFY(ordinary->isActive());
        }
        window->openChosenFile(odd);
    }

    const QString shown = statusText(*window);
    QVERIFY2(shown.startsWith(QStringLiteral("无法读取字幕文件: ")) && shown.contains(cause), qPrintable(shown));
    QCOMPARE(unblocker.opened.load(), 0);
    COMPARE_WORK(Work::of(*window), before);
    // The earlier file is still the one that saves.
    window->on_pushButtonSaveFile_clicked();
    QCOMPARE(statusText(*window), savedMessage(path(QStringLiteral("film-en.srt"))));
    QVERIFY(readAll(path(QStringLiteral("film-en.srt"))).contains("Edited\r\nby hand"));
}

// What the window shows when every address answered `answer`.
static QString blockedShown(const QString &answer)
{
    return QStringLiteral("翻译失败: the service blocked requests from this network (%1 from every address); try again "
                          "later")
        .arg(answer);
}

// What the window shows for each way the service fails.
static QString failureShown(Mode mode)
{
    switch (mode) {
    case Mode::Http429Html:
        return blockedShown(QStringLiteral("HTTP 429"));
    case Mode::Redirect302Sorry:
        return blockedShown(QStringLiteral("HTTP 302 to its sorry page"));
    case Mode::Http503:
        return blockedShown(QStringLiteral("HTTP 503"));
    case Mode::CaptchaPage200:
    case Mode::CaptchaPageWithBom200:
        return blockedShown(QStringLiteral("a page instead of translations"));
    case Mode::Http403:
        return blockedShown(QStringLiteral("HTTP 403"));
    case Mode::WrongCount:
    case Mode::TruncatedJson:
    case Mode::NullItems:
    case Mode::LegacyFlat:
    // Asked for no compression, the client leaves the gzip body as it came: bytes, not JSON.
    case Mode::GzipBomb:
        return QStringLiteral("翻译失败: the translation service sent an answer that could not be read");
    case Mode::Hang:
        return QStringLiteral("翻译失败: the translation service did not answer in time");
    case Mode::CloseMidBody:
        return QStringLiteral("翻译失败: cannot reach the translation service: Connection closed");
    case Mode::HugeBody:
        return QStringLiteral("翻译失败: the translation service sent an oversized answer");
    case Mode::Ok:
        break;
    }
    return QString();
}

void TestFaults::serviceFaultKeepsWork_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("goodAnswersFirst"); // chunks answered normally before the fault
    QTest::addColumn<QString>("shown");

    const QMetaEnum modes = QMetaEnum::fromType<Mode>();
    for (int i = 0; i < modes.keyCount(); ++i) {
        const Mode mode = Mode(modes.value(i));
        // Flat strings, one per text, are a shape the service answers in, not a fault.
        if (mode == Mode::Ok || mode == Mode::LegacyFlat)
            continue;
        QTest::addRow("%s on the first chunk", modes.key(i)) << mode << 0 << failureShown(mode);
    }
    // The good chunk is kept for the next Translate, and the message says how far it got.
    const QString keptNote = QStringLiteral(" (2 of 4 texts translated and kept; press Translate again to finish)");
    QTest::newRow("429 after one good chunk") << Mode::Http429Html << 1 << failureShown(Mode::Http429Html) + keptNote;
    QTest::newRow("truncated JSON after one good chunk")
        << Mode::TruncatedJson << 1 << failureShown(Mode::TruncatedJson) + keptNote;
    QTest::newRow("hang after one good chunk") << Mode::Hang << 1 << failureShown(Mode::Hang) + keptNote;
}

void TestFaults::serviceFaultKeepsWork()
{
    QFETCH(Mode, mode);
    QFETCH(int, goodAnswersFirst);
    QFETCH(QString, shown);

    window->translateOptions.maxTextsPerChunk = 2;
    // Only a fake that hangs on purpose gets a short time-out; every other answer has all the time it needs.
    if (mode == Mode::Hang)
        window->translateOptions.transferTimeoutMs = 500;
    translateAndEdit();
    forgetTranslations();
    const Work before = Work::of(*window);
    fake->enqueue(Mode::Ok, goodAnswersFirst);
    fake->setDefaultMode(mode);

    translateEveryRowAgain();

    QCOMPARE(statusText(*window), shown);
    // What came back is shown, and one undo gives the work back as it was. Nothing back, nothing to undo.
    COMPARE_WORK(Work::of(*window), afterPartialTranslation(before, 2 * goodAnswersFirst));
    QVERIFY(!window->isTranslating());
    QCOMPARE(window->undoStack()->count(), goodAnswersFirst > 0 ? 3 : 2);
    window->undo();
    if (goodAnswersFirst > 0)
        COMPARE_WORK(Work::of(*window), before);
}

void TestFaults::certificateIsChecked_data()
{
    QTest::addColumn<bool>("trusted"); // the certificate is added to the trusted authorities
    QTest::addColumn<QString>("subjectAltName");
    QTest::addColumn<bool>("translates");

    QTest::newRow("self-signed, not trusted") << false << "IP:127.0.0.1" << false;
    QTest::newRow("trusted, but for another host") << true << "DNS:translate.example" << false;
    // The control: the same server works once its certificate is good, so the refusals come from the check.
    QTest::newRow("trusted and for this host") << true << "IP:127.0.0.1" << true;
}

void TestFaults::certificateIsChecked()
{
    QFETCH(bool, trusted);
    QFETCH(QString, subjectAltName);
    QFETCH(bool, translates);

    if (!QSslSocket::supportsSsl())
        QSKIP("Qt was built without TLS support");
    TlsServer server;
    QVERIFY(makeCertificate(dir->path(), subjectAltName, &server.certificate, &server.key));
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    const auto restore = qScopeGuard([&original] { QSslConfiguration::setDefaultConfiguration(original); });
    if (trusted) {
        QSslConfiguration configuration = original;
        configuration.addCaCertificate(server.certificate);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    translateAndEdit();
    forgetTranslations();
    const Work before = Work::of(*window);
    useTestService(*window, server.baseUrl());
    translateEveryRowAgain();

    QVERIFY(server.connections > 0);
    const QString shown = statusText(*window);
    if (translates) {
        QCOMPARE(shown, QStringLiteral("Translated 4 strings..."));
        QCOMPARE(window->tableWidget->item(0, 1)->text(), QStringLiteral("[tls] Hello"));
        QVERIFY(server.requests > 0);
    } else {
        QVERIFY2(shown.startsWith(QStringLiteral("翻译失败: ")), qPrintable(shown));
        QVERIFY2(shown.contains(QLatin1String("SSL"), Qt::CaseInsensitive)
                || shown.contains(QLatin1String("certificate"), Qt::CaseInsensitive),
            qPrintable(shown));
        // Not one request went through the refused connection.
        QCOMPARE(server.requests, 0);
        COMPARE_WORK(Work::of(*window), before);
    }
}

void TestFaults::slowOrEndlessReplyEnds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("cause");

    QTest::newRow("trickle of one byte at a time") << int(SlowServer::Trickle) << "in time";
    QTest::newRow("endless body") << int(SlowServer::Flood) << "oversized";
}

void TestFaults::slowOrEndlessReplyEnds()
{
    QFETCH(int, kind);
    QFETCH(QString, cause);

    SlowServer server { SlowServer::Kind(kind) };
    QVERIFY(server.listen());
    translateAndEdit();
    forgetTranslations();
    const Work before = Work::of(*window);
    useTestService(*window, server.baseUrl());
    window->translateOptions.transferTimeoutMs = 500;

    translateEveryRowAgain();

    const QString shown = statusText(*window);
    QVERIFY2(shown.startsWith(QStringLiteral("翻译失败: ")) && shown.contains(cause), qPrintable(shown));
    COMPARE_WORK(Work::of(*window), before);
    // The client hung up long before the server ran out of bytes: waiting and memory stay bounded.
    QVERIFY(server.requests > 0);
    QTRY_VERIFY_WITH_TIMEOUT(server.bodyBytesAtHangUp >= 0, kWorkTimeoutMs);
    QVERIFY(!server.ranOut);
    if (kind == SlowServer::Flood)
        QVERIFY2(server.bodyBytesAtHangUp < 32 * 1024 * 1024, qPrintable(QString::number(server.bodyBytesAtHangUp)));
}

void TestFaults::cancelAtAnyMoment_data()
{
    QTest::addColumn<int>("request"); // 1-based; one text per request
    QTest::addColumn<CancelMoment>("moment");

    for (int k = 1; k <= kTexts.size(); ++k) {
        QTest::addRow("while request %d waits", k) << k << CancelMoment::WhileWaiting;
        QTest::addRow("after answer %d", k) << k << CancelMoment::AfterAnswer;
        if (k < kTexts.size())
            QTest::addRow("in the pause after answer %d", k) << k << CancelMoment::DuringPause;
    }
}

void TestFaults::cancelAtAnyMoment()
{
    QFETCH(int, request);
    QFETCH(CancelMoment, moment);

    translateAndEdit();
    forgetTranslations();
    const Work before = Work::of(*window);
    const int requestsBefore = fake->requestCount();
    window->translateOptions.maxTextsPerChunk = 1;
    // Long enough that only Cancel can end these waits before the checks below.
    window->translateOptions.transferTimeoutMs = 30000;
    // Every chunk waits this long after the one before; forty times the delay of the Cancel below.
    window->translateOptions.chunkPauseMs = moment == CancelMoment::DuringPause ? 2000 : 0;
    if (moment == CancelMoment::WhileWaiting) {
        fake->enqueue(Mode::Ok, request - 1);
        fake->setDefaultMode(Mode::Hang);
    }

    // Presses the window's Cancel, as the user would: while request k waits for its answer,
    // just after answer k was taken in, or in the pause that follows it.
    const auto pressCancel = [this] {
        auto *cancel = window->findChild<QPushButton *>(QStringLiteral("pushButtonCancelTranslation"));
        QVERIFY(cancel);
        QVERIFY(cancel->isVisible());
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        cancel->click();
    };
    // The window's progress bar outlives the job: the watch on it goes with the job.
    QMetaObject::Connection watch;
    const QMetaObject::Connection trigger = connect(fake, &FakeTranslateServer::requestReceived, this, [&](int index) {
        const int k = index - requestsBefore + 1;
        if (moment == CancelMoment::WhileWaiting) {
            if (k == request)
                pressCancel();
            return;
        }
        auto *bar = window->findChild<QProgressBar *>();
        if (k != 1 || !bar)
            return;
        watch = connect(bar, &QProgressBar::valueChanged, bar, [&](int done) {
            if (done != request)
                return;
            if (moment == CancelMoment::AfterAnswer)
                pressCancel();
            else // lands inside the pause that follows
                QTimer::singleShot(50, window, pressCancel);
        });
    });

    translateEveryRowAgain();
    disconnect(trigger);
    disconnect(watch);

    QCOMPARE(statusText(*window), QStringLiteral("已取消翻译"));
    QCOMPARE(fake->requestCount() - requestsBefore, request);
    // What came back before the Cancel is shown, and one undo gives the work back as it was.
    const int rowsBack = moment == CancelMoment::WhileWaiting ? request - 1 : request;
    COMPARE_WORK(Work::of(*window), afterPartialTranslation(before, rowsBack));
    QVERIFY(!window->isTranslating());
    if (rowsBack > 0) {
        window->undo();
        COMPARE_WORK(Work::of(*window), before);
        window->redo();
    }

    // Nothing is stuck: the next Translate runs through.
    fake->setDefaultMode(Mode::Ok);
    window->translateOptions.chunkPauseMs = 0;
    translateEveryRowAgain();
    QCOMPARE(statusText(*window), QStringLiteral("Translated 4 strings..."));
    QCOMPARE(window->tableWidget->item(1, 1)->text(), QStringLiteral("[en] - Two\n- lines"));
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
