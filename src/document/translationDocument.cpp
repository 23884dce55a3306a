/*
 * Holds one listed subtitle file: its entries, an editable source per row and a Column of
 * translations with their language, review flags and the rows a person made. list and setColumn
 * pad or cut the texts to one per source row, so other code can index texts by source row. Every
 * change is signalled, and flagsChanged goes out only when flags were or become non-empty. Listing
 * and swapping emit aboutToList before anything changes, so listeners can keep the outgoing work.
 * The save block is lifted by list, setColumn and setLanguage.
 */
#include "document/translationDocument.h"

#include "serviceFile.h"
#include "translation/translationProtocol.h"

#include <utility>

TranslationDocument::TranslationDocument(QObject *parent)
    : QObject(parent)
{
}

void TranslationDocument::list(const QString &path, const SubtitleDocument &entries)
{
    emit aboutToList();
    m_path = path;
    m_entries = entries;
    m_sources.clear();
    m_sources.reserve(entries.size());
    for (const SubtitleItem &item : entries)
        m_sources.append(item.text);
    // Read before the reset, so that a listing signals flagsChanged only when flags had been
    // there.
    const bool hadFlags = !m_column.flags.isEmpty();
    m_column = Column();
    m_column.texts.reserve(entries.size());
    for (int row = 0; row < entries.size(); ++row)
        m_column.texts.append(QString());
    m_saveBlocked = false;
    m_written.clear();
    emit listed();
    if (hadFlags)
        emit flagsChanged();
}

void TranslationDocument::swapContent(TranslationDocument &other)
{
    emit aboutToList();
    const bool hadFlags = !m_column.flags.isEmpty();
    const bool wasModified = m_modified;
    std::swap(m_path, other.m_path);
    std::swap(m_entries, other.m_entries);
    std::swap(m_sources, other.m_sources);
    std::swap(m_column, other.m_column);
    std::swap(m_saveBlocked, other.m_saveBlocked);
    std::swap(m_modified, other.m_modified);
    std::swap(m_written, other.m_written);
    emit listed();
    if (hadFlags || !m_column.flags.isEmpty())
        emit flagsChanged();
    // The modified state travels with the content, so it is signalled only when the value swapped
    // in differs.
    if (wasModified != m_modified)
        emit modifiedChanged(m_modified);
}

QVector<qint64> TranslationDocument::durationsMs() const
{
    QVector<qint64> durations;
    durations.reserve(m_entries.size());
    for (const SubtitleItem &item : m_entries)
        durations.append(item.endTime - item.startTime);
    return durations;
}

void TranslationDocument::editSource(int row, const QString &text)
{
    // Unchanged text and out-of-range rows return early, so an edit that changes nothing sends no
    // signal.
    if (row < 0 || row >= m_sources.size() || m_sources.at(row) == text)
        return;
    m_sources[row] = text;
    emit sourceEdited(row);
}

void TranslationDocument::editTranslation(int row, const QString &text)
{
    if (row < 0 || row >= m_column.texts.size() || m_column.texts.at(row) == text)
        return;
    m_column.texts[row] = text;
    // Even clearing a row's text marks it, so whole() then leaves that empty row alone.
    m_column.handEdited.insert(row);
    emit translationEdited(row);
    // A row a person has looked at and changed needs no second look.
    if (m_column.flags.clear(row))
        emit flagsChanged();
}

void TranslationDocument::setHandEdited(int row, bool handEdited)
{
    // Only rows in range are marked, but any row may be unmarked.
    if (handEdited && row >= 0 && row < m_column.texts.size())
        m_column.handEdited.insert(row);
    else
        m_column.handEdited.remove(row);
}

void TranslationDocument::markFilledRowsHandEdited()
{
    for (int row = 0; row < m_column.texts.size(); ++row) {
        if (!m_column.texts.at(row).trimmed().isEmpty())
            m_column.handEdited.insert(row);
    }
}

void TranslationDocument::fillRows(const QVector<int> &rows, const QVector<QString> &texts)
{
    const int count = m_column.texts.size();
    const bool anyHandEdited = !m_column.handEdited.isEmpty();
    // Rows and texts pair by position and stop at the shorter one. For example, rows {4, 9} with
    // one text set only row 4.
    for (int k = 0; k < rows.size() && k < texts.size(); ++k) {
        const int row = rows.at(k);
        if (row >= 0 && row < count) {
            m_column.texts[row] = texts.at(k);
            if (anyHandEdited)
                m_column.handEdited.remove(row);
        }
    }
    // The signal carries every row passed, including any skipped as out of range; flags and
    // language are left to the caller.
    emit rowsFilled(rows);
}

void TranslationDocument::setColumn(const Column &column)
{
    const bool hadFlags = !m_column.flags.isEmpty();
    m_column = column;
    m_saveBlocked = false;
    // Always one text a row, whatever the column was made for.
    while (m_column.texts.size() < m_sources.size())
        m_column.texts.append(QString());
    if (m_column.texts.size() > m_sources.size())
        m_column.texts.erase(m_column.texts.begin() + m_sources.size(), m_column.texts.end());
    emit columnReplaced();
    if (hadFlags || !m_column.flags.isEmpty())
        emit flagsChanged();
}

void TranslationDocument::setFlags(const ReviewFlags &flags)
{
    // Nothing is signalled only when both sets of flags are empty; any other call signals, even
    // with equal flags.
    if (flags.isEmpty() && m_column.flags.isEmpty())
        return;
    m_column.flags = flags;
    emit flagsChanged();
}

void TranslationDocument::setLanguage(const QString &language)
{
    m_column.language = language;
    m_saveBlocked = false;
}

bool TranslationDocument::saveAllowed(const QString &targetLanguage) const
{
    // A column with no language yet is never saved.
    return !m_saveBlocked && !m_column.language.isEmpty() && m_column.language == targetLanguage;
}

bool TranslationDocument::differsFrom(const SubtitleDocument &readAgain) const
{
    return readAgain.entries != m_entries.entries || readAgain.size() != m_sources.size();
}

int TranslationDocument::rowsWithoutTranslation() const
{
    int count = 0;
    for (int row = 0; row < m_sources.size(); ++row) {
        // Indexing texts by source row relies on texts being at least as long as sources, which
        // list and setColumn keep.
        if (TranslationProtocol::needsTranslation(m_sources.at(row)) && m_column.texts.at(row).trimmed().isEmpty())
            ++count;
    }
    return count;
}

SubtitleDocument TranslationDocument::documentToSave(
    const SubtitleDocument &held, bool isBilingual, Untranslated untranslated) const
{
    if (isBilingual || rowsWithoutTranslation() == 0)
        return ServiceFile::documentToSave(held, m_column.texts, isBilingual);
    QStringList texts = m_column.texts;
    for (int row = 0; row < texts.size() && row < m_sources.size() && row < held.size(); ++row) {
        if (TranslationProtocol::needsTranslation(m_sources.at(row)) && texts.at(row).trimmed().isEmpty())
            texts[row] = untranslated == Untranslated::SourceText ? held.at(row).text : emptyCue();
    }
    return ServiceFile::documentToSave(held, texts, isBilingual);
}

void TranslationDocument::markWritten(const QString &path, const QByteArray &identity)
{
    m_written.insert(path, identity);
}

bool TranslationDocument::writtenHere(const QString &path, const QByteArray &identity) const
{
    const auto written = m_written.constFind(path);
    // An empty identity never matches, so a file whose identity could not be taken never counts as
    // written here.
    return written != m_written.cend() && !identity.isEmpty() && written.value() == identity;
}

void TranslationDocument::setModified(bool modified)
{
    if (m_modified == modified)
        return;
    m_modified = modified;
    emit modifiedChanged(modified);
}
