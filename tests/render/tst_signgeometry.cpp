/*
 * Pins down what SignGeometry::shownText() makes of a look's text: a placeholder for none, a space
 * for each line break, and cuts by character, by code units in a character and by the window read.
 * Characters are counted as graphemes, so a letter with its marks is one, while the limits on size
 * are in UTF-16 code units.
 */
#include "signgeometry.h"

#include <QTest>
#include <QTextBoundaryFinder>

namespace {

int characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    // The finder starts at 0 and returns -1 past the end, so each positive position closes one
    // grapheme and an empty text counts 0.
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

SignLook lookWith(const QString& text)
{
    SignLook look = SignLook::defaultLook();
    look.text = text;
    return look;
}

} // namespace

class TestSignGeometry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shownText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addRow("empty is the placeholder") << QString() << QStringLiteral("Type something");
        QTest::addRow("plain text as it is") << QStringLiteral("Hello") << QStringLiteral("Hello");
        QTest::addRow("line feed") << QStringLiteral("a\nb") << QStringLiteral("a b");
        QTest::addRow("CR LF is one break") << QStringLiteral("a\r\nb") << QStringLiteral("a b");
        QTest::addRow("two breaks two spaces") << QStringLiteral("a\n\nb") << QStringLiteral("a  b");
        QTest::addRow("line separator") << QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") << QStringLiteral("a b");
        // A lone break is not empty text, so it becomes a space and not the placeholder.
        QTest::addRow("only a break") << QStringLiteral("\n") << QStringLiteral(" ");
        // One character of 101 code units: the cut keeps the letter and its first 31 marks.
        const QString accented = QStringLiteral("e") + QString(QChar(0x301)).repeated(100);
        QTest::addRow("a character keeps 32 units") << accented << accented.left(32);
        const QString emoji = QString::fromUtf8("\U0001F600").repeated(3);
        QTest::addRow("surrogate pairs whole") << emoji << emoji;
    }
    void shownText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(SignGeometry::shownText(lookWith(text)), shown);
    }

    // However long a text is, only its first 1,000 characters are shown, and finding them reads a bounded window.
    void longTextsAreCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addRow("a megabyte of Latin") << QStringLiteral("Next train at 7:15. ").repeated(50000);
        QTest::addRow("emoji") << QString::fromUtf8("\U0001F600").repeated(300000);
        // Each letter takes 21 units, so 1,000 of them need 21,000 and still fit in the window.
        QTest::addRow("combining marks on every letter") << (QStringLiteral("a") + QString(QChar(0x301)).repeated(20)).repeated(10000);
        QTest::addRow("breaks") << QStringLiteral("line\r\n").repeated(100000);
    }
    void longTextsAreCut()
    {
        QFETCH(QString, text);
        const QString shown = SignGeometry::shownText(lookWith(text));
        QCOMPARE(characterCount(shown), SignGeometry::maxShownCharacters);
        QVERIFY(shown.size() <= SignGeometry::maxShownCharacters * SignGeometry::maxUnitsPerCharacter);
        QVERIFY(!shown.contains(u'\n') && !shown.contains(u'\r'));
    }

    // Characters far longer than they are kept are found within the first 32,000 code units only.
    void theWindowIsBounded()
    {
        // Each character is 64 units long, so a window of 32,000 holds 500 of them and the result
        // falls short of the 1,000 allowed.
        const QString text = (QStringLiteral("a") + QString(QChar(0x301)).repeated(63)).repeated(10000);
        QCOMPARE(characterCount(SignGeometry::shownText(lookWith(text))),
            SignGeometry::maxShownCharacters * SignGeometry::maxUnitsPerCharacter / 64);
    }

    void fiveHundredThousandMarksOnOneLetter()
    {
        const QString text = QStringLiteral("a") + QString(QChar(0x301)).repeated(500000);
        // All 500,001 units form one character, so the answer is the letter with 31 marks.
        QCOMPARE(SignGeometry::shownText(lookWith(text)), text.left(SignGeometry::maxUnitsPerCharacter));
    }
};

QTEST_MAIN(TestSignGeometry)
#include "tst_signgeometry.moc"
