/*
 * Checks which side of a Result a plain value lands on when it converts to the value or the error
 * type, and how both sides are read or moved out. The slots share no state, so each can run alone.
 */
#include "result.h"

#include <QString>
#include <QTest>

#include <memory>
#include <optional>

class TestResult : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convertingValuesLandOnTheValueSide()
    {
        // A variant chose the alternative by conversion; the call sites that returned these rely on it.
        const Result<std::optional<int>, QString> none = std::nullopt;
        // The outer test asks whether the Result succeeded, the inner one whether the optional is
        // filled: nullopt is a success that carries nothing.
        QVERIFY(none);
        QVERIFY(!none->has_value());
        const Result<QString, int> text = "abc";
        QVERIFY(text);
        QCOMPARE(*text, QStringLiteral("abc"));
        const Result<QString, int> code = 7;
        QVERIFY(!code);
        QCOMPARE(code.error(), 7);
        const Result<int, QString> made;
        QVERIFY(made);
        QCOMPARE(*made, 0);
    }

    void valuesAndErrorsMoveOut()
    {
        const Result<QString, int> failed = 3;
        QCOMPARE(failed.valueOr(QStringLiteral("fallback")), QStringLiteral("fallback"));
        const Result<QString, int> kept = QStringLiteral("kept");
        QCOMPARE(kept.valueOr(QStringLiteral("fallback")), QStringLiteral("kept"));

        Result<std::unique_ptr<int>, QString> owned = std::make_unique<int>(5);
        const std::unique_ptr<int> value = *std::move(owned);
        QCOMPARE(*value, 5);
        Result<std::unique_ptr<int>, QString> none = QStringLiteral("none");
        // A unique_ptr cannot be copied, so the Result is passed as an rvalue and the fallback
        // nullptr comes back for the error.
        QVERIFY(std::move(none).valueOr(nullptr) == nullptr);
        Result<int, std::unique_ptr<QString>> refused = std::make_unique<QString>(QStringLiteral("why"));
        const std::unique_ptr<QString> reason = std::move(refused).error();
        QCOMPARE(*reason, QStringLiteral("why"));
    }
};

QTEST_GUILESS_MAIN(TestResult)
#include "tst_result.moc"
