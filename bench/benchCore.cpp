// Where a round trip's time goes, in process: reading bytes, parsing, replacing texts, serialising.
//
//   bench_core [benchmark flags] <file.srt>...

#include "subrip/subripReader.h"
#include "subrip/subripWriter.h"

#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

namespace
{

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void parse(benchmark::State &state, const QString &path)
{
    const QByteArray bytes = bytesOf(path);
    for (auto _ : state) {
        SubripReadResult read = parseSubrip(bytes);
        benchmark::DoNotOptimize(read.document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void replaceTexts(benchmark::State &state, const QString &path)
{
    const SubtitleDocument source = *parseSubrip(bytesOf(path)).document;
    const QString prefix = QStringLiteral("[tl] ");
    for (auto _ : state) {
        SubtitleDocument document = source;
        for (SubtitleItem &item : document)
            item.text = prefix + item.text;
        benchmark::DoNotOptimize(document.entries.data());
    }
}

void write(benchmark::State &state, const QString &path)
{
    const QByteArray bytes = bytesOf(path);
    SubtitleDocument document = *parseSubrip(bytes).document;
    for (SubtitleItem &item : document)
        item.text = QStringLiteral("[tl] ") + item.text;
    for (auto _ : state) {
        const QByteArray out = writeSubrip(document);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        const std::string name = QFileInfo(path).fileName().toStdString();
        benchmark::RegisterBenchmark(("parse/" + name).c_str(), parse, path)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("replaceTexts/" + name).c_str(), replaceTexts, path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("write/" + name).c_str(), write, path)->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
