#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// The target languages offered, in the order of the window's selector: index i of the selector is code i, and
// index 0 ("Select Target Language") stands for the default, zh-CN.
const QStringList &targetLanguageCodes();

// The start value of the target language for a system locale: the locale's own language when it is offered, zh-CN
// otherwise and for Chinese of any region.
QString targetLanguageForLocale(const QLocale &locale);
