#include "translation/targetLanguage.h"

#include <QtTest>

class TestTargetLanguage : public QObject
{
    Q_OBJECT
private slots:
    void forLocale_data();
    void forLocale();
    void codes();
};

void TestTargetLanguage::forLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");

    QTest::newRow("Chinese, mainland") << "zh_CN"
                                       << "zh-CN";
    QTest::newRow("Chinese, Taiwan still gets the default") << "zh_TW"
                                                            << "zh-CN";
    QTest::newRow("Chinese, Hong Kong") << "zh_HK"
                                        << "zh-CN";
    QTest::newRow("English, US") << "en_US"
                                 << "en";
    QTest::newRow("English, UK") << "en_GB"
                                 << "en";
    QTest::newRow("French") << "fr_FR"
                            << "fr";
    QTest::newRow("French, Canada") << "fr_CA"
                                    << "fr";
    QTest::newRow("Spanish") << "es_MX"
                             << "es";
    QTest::newRow("Russian") << "ru_RU"
                             << "ru";
    QTest::newRow("German is not offered") << "de_DE"
                                           << "zh-CN";
    QTest::newRow("Portuguese is not offered") << "pt_BR"
                                               << "zh-CN";
    QTest::newRow("C locale") << "C"
                              << "zh-CN";
}

// The start value of the target language for the system's locale.
void TestTargetLanguage::forLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, language);

    QCOMPARE(targetLanguageForLocale(QLocale(locale)), language);
}

// Index i of the selector is code i; index 0 stands for the default.
void TestTargetLanguage::codes()
{
    QCOMPARE(targetLanguageCodes(),
        QStringList({ QStringLiteral("zh-CN"), QStringLiteral("zh-CN"), QStringLiteral("zh-TW"), QStringLiteral("en"),
            QStringLiteral("es"), QStringLiteral("ru"), QStringLiteral("fr") }));
}

QTEST_GUILESS_MAIN(TestTargetLanguage)
#include "tst_targetLanguage.moc"
