#include "accounttext.h"
#include "memberprofile.h"
#include "memberprofilejson.h"
#include "personname.h"

#include <QTest>

// The profile record and its stored form, and the texts the account screen derives from it.
class TestMemberProfile : public QObject
{
    Q_OBJECT

    static MemberProfile sample()
    {
        MemberProfile profile;
        profile.userID = QStringLiteral("https://id.example.org#248289761001");
        profile.email = QStringLiteral("ada@example.org");
        profile.fullName = QStringLiteral("Ada Lovelace");
        profile.displayName = QStringLiteral("Ada");
        profile.createdAt = 788918400.25;
        profile.lastSignInAt = 788922000.5;
        return profile;
    }

private Q_SLOTS:
    void storedFormIsExact()
    {
        MemberProfile profile = sample();
        QCOMPARE(*MemberProfileJson::encodeBytes(profile),
            QByteArray(
                R"({"userID":"https://id.example.org#248289761001","email":"ada@example.org","fullName":"Ada Lovelace",)"
                R"("displayName":"Ada","provider":"apple","createdAt":788918400.25,"lastSignInAt":788922000.5})"));
        profile.email.reset();
        profile.fullName.reset();
        QCOMPARE(*MemberProfileJson::encodeBytes(profile),
            QByteArray(R"({"userID":"https://id.example.org#248289761001","displayName":"Ada","provider":"apple",)"
                       R"("createdAt":788918400.25,"lastSignInAt":788922000.5})"));
        profile.createdAt = qQNaN();
        QVERIFY(!MemberProfileJson::encodeBytes(profile));
    }

    void roundTrip()
    {
        for (const MemberProfile& profile : { sample(), [] {
                                                 MemberProfile bare = sample();
                                                 bare.email.reset();
                                                 bare.fullName = QString();
                                                 bare.provider = MemberProvider::guest;
                                                 bare.displayName = QStringLiteral("名前 \"quoted\" \\ ✓");
                                                 return bare;
                                             }() }) {
            const auto decoded = MemberProfileJson::decodeBytes(*MemberProfileJson::encodeBytes(profile));
            QVERIFY(decoded.hasValue());
            QCOMPARE(decoded.value(), profile);
            QCOMPARE(qHash(decoded.value()), qHash(profile));
        }
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        const QByteArray tail = R"("provider":"apple","createdAt":1,"lastSignInAt":2)";
        QTest::newRow("minimal") << R"({"userID":"u","displayName":"D",)" + tail + "}" << true;
        QTest::newRow("integer dates, extra keys") << QByteArray(
            R"({"userID":"u","displayName":"D","provider":"apple","createdAt":1,"lastSignInAt":2,"x":[]})")
                                                   << true;
        QTest::newRow("null optionals") << R"({"userID":"u","email":null,"fullName":null,"displayName":"D",)" + tail
                + "}" << true;
        QTest::newRow("guest decodes") << QByteArray(
            R"({"userID":"u","displayName":"D","provider":"guest","createdAt":1,"lastSignInAt":2})")
                                       << true;
        QTest::newRow("no userID") << R"({"displayName":"D",)" + tail + "}" << false;
        QTest::newRow("no displayName") << R"({"userID":"u",)" + tail + "}" << false;
        QTest::newRow("no provider") << QByteArray(R"({"userID":"u","displayName":"D","createdAt":1,"lastSignInAt":2})")
                                     << false;
        QTest::newRow("no createdAt") << QByteArray(
            R"({"userID":"u","displayName":"D","provider":"apple","lastSignInAt":2})")
                                      << false;
        QTest::newRow("no lastSignInAt") << QByteArray(
            R"({"userID":"u","displayName":"D","provider":"apple","createdAt":1})")
                                         << false;
        QTest::newRow("unknown provider")
            << QByteArray(R"({"userID":"u","displayName":"D","provider":"Apple","createdAt":1,"lastSignInAt":2})")
            << false;
        QTest::newRow("userID a number") << R"({"userID":7,"displayName":"D",)" + tail + "}" << false;
        QTest::newRow("email a number") << R"({"userID":"u","email":7,"displayName":"D",)" + tail + "}" << false;
        QTest::newRow("date a string") << QByteArray(
            R"({"userID":"u","displayName":"D","provider":"apple","createdAt":"1","lastSignInAt":2})")
                                       << false;
        QTest::newRow("array") << QByteArray("[]") << false;
        QTest::newRow("not JSON") << QByteArray("{\"userID\":") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void decoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QCOMPARE(MemberProfileJson::decodeBytes(json).hasValue(), decodes);
    }

    void equalityCoversEveryField()
    {
        const MemberProfile base = sample();
        QList<MemberProfile> changed(7, base);
        changed[0].userID += u'x';
        changed[1].email.reset();
        changed[2].fullName = QStringLiteral("Ada L.");
        changed[3].displayName += u'x';
        changed[4].provider = MemberProvider::guest;
        changed[5].createdAt += 1;
        changed[6].lastSignInAt += 1;
        for (const MemberProfile& other : changed)
            QVERIFY(other != base);
        QCOMPARE(sample(), base);
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("three words") << QStringLiteral("ada king lovelace") << QStringLiteral("AK");
        QTest::newRow("one word") << QStringLiteral("grace") << QStringLiteral("G");
        QTest::newRow("spaces around") << QStringLiteral("  ada   lovelace ") << QStringLiteral("AL");
        QTest::newRow("only spaces") << QStringLiteral("   ") << QStringLiteral(" ");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("combining accent") << QStringLiteral("e\u0301mile zola") << QStringLiteral("E\u0301Z");
        QTest::newRow("emoji") << QStringLiteral("👩🏽‍💻 coder") << QStringLiteral("👩🏽‍💻C");
        QTest::newRow("sharp s") << QStringLiteral("ßa") << QStringLiteral("SS");
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE(AccountText::initials(name), initials);
    }

    void personNames_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("formatted");
        QTest::newRow("English") << "en_US"
                                 << "Ada"
                                 << "Lovelace"
                                 << ""
                                 << "Ada Lovelace";
        QTest::newRow("German") << "de_DE"
                                << "Ada"
                                << "Lovelace"
                                << "ignored"
                                << "Ada Lovelace";
        QTest::newRow("Hungarian") << "hu_HU"
                                   << "Ada"
                                   << "Lovelace"
                                   << ""
                                   << "Lovelace Ada";
        QTest::newRow("Japanese, kanji") << "ja_JP"
                                         << "太郎"
                                         << "山田"
                                         << ""
                                         << "山田太郎";
        QTest::newRow("Japanese, Latin") << "ja_JP"
                                         << "Taro"
                                         << "Yamada"
                                         << ""
                                         << "Yamada Taro";
        QTest::newRow("given only") << "en_US"
                                    << " Ada "
                                    << ""
                                    << ""
                                    << "Ada";
        QTest::newRow("family only") << "en_US"
                                     << ""
                                     << "Lovelace"
                                     << ""
                                     << "Lovelace";
        QTest::newRow("service name") << "en_US"
                                      << ""
                                      << ""
                                      << " Countess of Lovelace "
                                      << "Countess of Lovelace";
        QTest::newRow("blank parts") << "en_US"
                                     << "  "
                                     << "\n"
                                     << ""
                                     << "";
    }
    void personNames()
    {
        QFETCH(QString, locale);
        QFETCH(QString, given);
        QFETCH(QString, family);
        QFETCH(QString, name);
        QFETCH(QString, formatted);
        QCOMPARE(formatPersonName({ given, family, name }, QLocale(locale)), formatted);
    }

    void abbreviatedDates_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("English") << "en_US"
                                 << "Jan 2, 2025";
        QTest::newRow("German") << "de_DE"
                                << "02.01.2025";
        QTest::newRow("British") << "en_GB"
                                 << "2 Jan 2025";
        QTest::newRow("C") << "C"
                           << "Jan 2, 2025";
    }
    void abbreviatedDates()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        // Noon keeps the day the same in every time zone the machine may have.
        const QDateTime noon(QDate(2025, 1, 2), QTime(12, 0), Qt::LocalTime);
        QCOMPARE(AccountText::abbreviatedDate(noon, QLocale(locale)), text);
        QVERIFY(AccountText::abbreviatedDate(QDateTime(), QLocale(locale)).isEmpty());
    }
};

QTEST_MAIN(TestMemberProfile)
#include "tst_memberprofile.moc"
