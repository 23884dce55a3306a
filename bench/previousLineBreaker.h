#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The line joiner and breaker as they were before ICU, unchanged, kept only as the benchmarks' baseline: its
// time grows with the square of a text's length and its memory with source lines x text length.
namespace PreviousBreaker
{

bool joinsLines(const QStringList &lines, bool linesCarryDifferentMarkup);
QString joinLines(const QStringList &lines);
QString breakLines(const QString &text, int maxLines, int limit, bool cjk);
int visibleLength(QStringView line);
bool isCjk(uint codePoint);

struct Prepared {
    QString text;
    int sourceLines = 1;
    bool joined = false;
};

Prepared prepare(const QString &body, bool linesCarryDifferentMarkup);
QString rebreak(const Prepared &prepared, const QString &translation, const QString &language);

} // namespace PreviousBreaker
