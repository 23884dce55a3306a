#pragma once

#include <QStringList>
#include <QWidget>

class QListWidget;
class QPushButton;

// The episodes of a season beside the table, each with its state in words; choosing one shows it. A refused
// episode whose encoding may be chosen offers Choose Encoding. Hidden while one film is listed.
class EpisodeList : public QWidget
{
    Q_OBJECT
public:
    explicit EpisodeList(QWidget *parent = nullptr);

    // One line per episode, `current` selected.
    void setEpisodes(const QStringList &lines, int current);
    void setLine(int index, const QString &line);
    void setCurrent(int index);
    // Whether the selected episode's encoding may be chosen.
    void setEncodingChoosable(bool choosable);
    int count() const;

signals:
    void episodeChosen(int index);
    void encodingRequested(int index);

private:
    QListWidget *m_list;
    QPushButton *m_encoding;
    bool m_setting = false;
};
