#pragma once

#include <QMenu>
#include <QString>
#include <QStringList>

#include <functional>

// File > Open Recent: the files listed lately, newest first, read from wherever they are kept each time the menu
// opens. A file no longer there is dropped from the list, and said so.
class RecentFilesMenu : public QMenu
{
    Q_OBJECT
public:
    static constexpr int kMostFiles = 10;

    explicit RecentFilesMenu(QWidget *parent = nullptr);

    // Where the list is kept; unset, the menu holds nothing.
    std::function<QStringList()> read;
    std::function<void(const QString &path)> forget;

    // Fills the menu from read(), dropping the files that are gone. Done as it opens.
    void refresh();

signals:
    void fileChosen(const QString &path);
    // Files dropped from the list because they are gone, fit for a status bar.
    void filesDropped(const QString &message);
};
