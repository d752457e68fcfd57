/*
 * Checks how a saved creation gets its title, identity and date, and how it is written to JSON and
 * read back. A helper gives one fixed creation, which tests change in a single place before they
 * encode or decode it. Reading is lenient, as a damaged element is dropped, the others stay and
 * the result is marked incomplete. Writing is strict, as one creation that cannot be written means
 * no list at all.
 */
#include "lookjson.h"
#include "referencetime.h"
#include "savedcreation.h"
#include "savedcreationjson.h"

#include <QSet>
#include <QTest>

using nlohmann::json;

namespace {

// The id, title and date are fixed, so two calls give equal creations and results can be compared
// with a fresh one.
SavedCreation sample()
{
    SavedCreation c;
    c.id = QUuid::fromString(QStringLiteral("6f1c2a9e-0b4d-4c1e-9a7f-3d2b1c0e5f6a"));
    c.title = QStringLiteral("Hello");
    c.look.text = QStringLiteral("  Hello ");
    c.createdAt = 788918400.123456789; // sub-millisecond digits must survive a round trip
    return c;
}

// Needs a creation that can be encoded, since the result is dereferenced unchecked. The trip
// through text gives the values a reader of the stored bytes would see, but nlohmann::json sorts
// its members, so the written order is lost.
json elementJson(const SavedCreation& c)
{
    return json::parse(SavedCreationJson::encode(c)->dump());
}

QByteArray arrayBytes(const json& array)
{
    return QByteArray::fromStdString(array.dump());
}

} // namespace

class TestSavedCreation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Saving trims, puts "Untitled" in place of a blank text and then cuts to forty characters.
    // Publishing does nothing but cut. Characters are counted as a reader sees them, not as UTF-16
    // units.
    void titles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("published");

        // 26 small and 24 capital letters, no two alike, so a cut in the wrong place shows.
        const QString fifty = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX");
        const QString emoji = QString(QStringLiteral("👍🏽"))
                                  .repeated(45); // thumbs up with a skin tone: one character, two scalars
        // Three emoji held together by two joiners: eight UTF-16 units that count as one
        // character.
        const QString family = QStringLiteral("👨‍👩‍👧");
        // A letter and its combining accent take two units, so forty characters are the first 80
        // units.
        const QString accented = QString(QStringLiteral("e\u0301")).repeated(41);

        QTest::newRow("trimmed for saving")
            << QStringLiteral("   Hello  ") << QStringLiteral("Hello") << QStringLiteral("   Hello  ");
        QTest::newRow("only white space")
            << QStringLiteral(" \n\t \r\n ") << QStringLiteral("Untitled") << QStringLiteral(" \n\t \r\n ");
        QTest::newRow("empty") << QString() << QStringLiteral("Untitled") << QString();
        QTest::newRow("fifty characters") << fifty << fifty.left(40) << fifty.left(40);
        QTest::newRow("emoji count once each") << emoji << QString(QStringLiteral("👍🏽")).repeated(40)
                                               << QString(QStringLiteral("👍🏽")).repeated(40);
        QTest::newRow("joined family is one") << family.repeated(41) << family.repeated(40) << family.repeated(40);
        QTest::newRow("combining marks stay on their letter") << accented << accented.left(80) << accented.left(80);
        // Saving removes the two spaces first and keeps forty letters. Publishing counts them,
        // which leaves room for 38.
        QTest::newRow("limit counted after trimming")
            << QStringLiteral("  ") + fifty << fifty.left(40) << QStringLiteral("  ") + fifty.left(38);
        QTest::newRow("exactly forty") << fifty.left(40) << fifty.left(40) << fifty.left(40);
    }
    void titles()
    {
        QFETCH(QString, text);
        QFETCH(QString, saved);
        QFETCH(QString, published);
        QCOMPARE(SavedCreation::titleForSaving(text), saved);
        QCOMPARE(SavedCreation::titleForPublishing(text), published);
    }

    void makeGivesFreshIdentityAndNow()
    {
        // Together with the later call to now(), this brackets the creation time from both sides.
        const double before = ReferenceTime::now();
        const SavedCreation a = SavedCreation::make(SignLook::defaultLook(), QStringLiteral("t"));
        const SavedCreation b = SavedCreation::make(SignLook::defaultLook(), QStringLiteral("t"));
        QVERIFY(!a.id.isNull());
        QVERIFY(a.id != b.id);
        QVERIFY(a != b); // same look and title, different ids
        QVERIFY(a.createdAt >= before && a.createdAt <= ReferenceTime::now());
        QVERIFY(!a.cloudRecordName);
        // The second a equals the first and adds nothing, so hashing and equality have to agree.
        QSet<SavedCreation> set { a, b, a };
        QCOMPARE(set.size(), 2);
    }

    void writtenForm()
    {
        SavedCreation c = sample();
        const json plain = elementJson(c);
        // Ids are written in capitals and without braces, although the sample was built from small
        // letters.
        QCOMPARE(QString::fromStdString(plain["id"].get<std::string>()),
            QStringLiteral("6F1C2A9E-0B4D-4C1E-9A7F-3D2B1C0E5F6A"));
        QVERIFY(plain["createdAt"].is_number_float());
        QVERIFY(!plain.contains("cloudRecordName"));
        // id, title, look and createdAt. An absent record name is left out, not written as null.
        QCOMPARE(plain.size(), std::size_t(4));
        // The order is checked in the raw text, because the parsed object above no longer has it.
        const std::string raw = SavedCreationJson::encode(c)->dump();
        QVERIFY(raw.find("\"id\"") < raw.find("\"title\""));
        QVERIFY(raw.find("\"title\"") < raw.find("\"look\""));
        QVERIFY(raw.find("\"look\"") < raw.find("\"createdAt\""));

        c.cloudRecordName = QStringLiteral("Creation-1");
        QCOMPARE(elementJson(c)["cloudRecordName"].get<std::string>(), std::string("Creation-1"));
    }

    void roundTrip()
    {
        SavedCreation published = sample();
        published.cloudRecordName = QStringLiteral("Creation-ABC");
        published.look.customFontID = QString();
        const QList<SavedCreation> list { published, sample(),
            SavedCreation::make(SignLook(), QStringLiteral("👍🏽")) };
        const auto bytes = SavedCreationJson::encodeList(list);
        QVERIFY(bytes);
        const auto decoded = SavedCreationJson::decodeList(*bytes);
        QVERIFY(decoded.complete);
        QCOMPARE(decoded.value, list);
        // Encoding what was decoded gives the same bytes, so neither the order nor the digits of
        // the date drift from one save to the next.
        QCOMPARE(SavedCreationJson::encodeList(decoded.value), bytes);

        // An empty list is a successful write, distinct from the empty optional of a failed one.
        QCOMPARE(SavedCreationJson::encodeList({}), std::optional<QByteArray>("[]"));
    }

    void readsEitherCaseAndIgnoresUnknownMembers()
    {
        json element = elementJson(sample());
        // Small and capital letters mixed. Ids are compared by value, so it still equals the
        // sample's.
        element["id"] = "6f1c2a9e-0b4d-4c1e-9a7f-3D2B1C0E5F6A";
        element["extra"] = json::array({ 1, 2 });
        element["cloudRecordName"] = nullptr; // null reads as absent
        element["createdAt"] = 12; // an integer is still a number
        const auto decoded = SavedCreationJson::decodeList(arrayBytes(json::array({ element })));
        QVERIFY(decoded.complete);
        const SavedCreation c = decoded.value.first();
        QCOMPARE(c.id, sample().id);
        QCOMPARE(c.createdAt, 12.0);
        QVERIFY(!c.cloudRecordName);
    }

    // The path begins with the element's index in the array. A damaged look is followed further
    // down, to the member that is missing inside it.
    void oneBadElementCostsOnlyItself_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QByteArray>("replacement"); // JSON text; empty removes the member
        QTest::addColumn<QString>("faultPath");

        QTest::newRow("no title") << "title" << QByteArray() << "[1].title";
        QTest::newRow("no id") << "id" << QByteArray() << "[1].id";
        QTest::newRow("no look") << "look" << QByteArray() << "[1].look";
        QTest::newRow("no createdAt") << "createdAt" << QByteArray() << "[1].createdAt";
        QTest::newRow("createdAt as string") << "createdAt" << QByteArray("\"788918400\"") << "[1].createdAt";
        QTest::newRow("id braced") << "id" << QByteArray("\"{6f1c2a9e-0b4d-4c1e-9a7f-3d2b1c0e5f6a}\"") << "[1].id";
        QTest::newRow("id without hyphens") << "id" << QByteArray("\"6f1c2a9e0b4d4c1e9a7f3d2b1c0e5f6a\"") << "[1].id";
        QTest::newRow("id not hexadecimal")
            << "id" << QByteArray("\"6g1c2a9e-0b4d-4c1e-9a7f-3d2b1c0e5f6a\"") << "[1].id";
        QTest::newRow("id a number") << "id" << QByteArray("7") << "[1].id";
        QTest::newRow("title null") << "title" << QByteArray("null") << "[1].title";
        QTest::newRow("look damaged") << "look" << QByteArray("{\"text\":\"x\"}") << "[1].look.font";
        QTest::newRow("look an array") << "look" << QByteArray("[]") << "[1].look";
        QTest::newRow("record name a number") << "cloudRecordName" << QByteArray("3") << "[1].cloudRecordName";
    }
    void oneBadElementCostsOnlyItself()
    {
        QFETCH(QString, member);
        QFETCH(QByteArray, replacement);
        QFETCH(QString, faultPath);

        json bad = elementJson(sample());
        const std::string key = member.toStdString();
        // An empty text is not valid JSON and would make parse() throw, so it serves as the sign
        // to remove the member.
        if (replacement.isEmpty())
            bad.erase(key);
        else
            bad[key] = json::parse(replacement.toStdString());
        SavedCreation last = sample();
        last.title = QStringLiteral("last");
        // The damaged element stands in the middle, so the last one shows that reading goes on
        // after it.
        const json array = json::array({ elementJson(sample()), bad, elementJson(last) });

        const auto decoded = SavedCreationJson::decodeList(arrayBytes(array));
        QVERIFY(!decoded.complete);
        QCOMPARE(decoded.value, (QList<SavedCreation> { sample(), last }));
        // decodeList tells only that something was lost, so the element is decoded once more by
        // itself to learn where.
        const auto element = SavedCreationJson::decode(bad, QStringLiteral("[1]"));
        QVERIFY(!element);
        QCOMPARE(element.error().member, faultPath);
    }

    void notAList_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("object") << QByteArray("{}");
        QTest::newRow("not JSON") << QByteArray("[{\"id\":");
        QTest::newRow("empty") << QByteArray();
        // This one is an array, but its only element is no creation, so the outcome is the same as
        // for the rows above.
        QTest::newRow("array of numbers") << QByteArray("[1]");
    }
    void notAList()
    {
        QFETCH(QByteArray, bytes);
        const auto decoded = SavedCreationJson::decodeList(bytes);
        QVERIFY(!decoded.complete);
        QVERIFY(decoded.value.isEmpty());
    }

    // JSON has no form for NaN or infinity. The valid sample beside the broken one does not help:
    // no bytes are returned, so a shortened list cannot pass for the full one.
    void unwritableCreationWritesNoList()
    {
        SavedCreation broken = sample();
        broken.look.speed = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(!SavedCreationJson::encodeList({ sample(), broken }));
        // Starts again from the sample, so that the date alone is what cannot be written.
        broken = sample();
        broken.createdAt = std::numeric_limits<double>::infinity();
        QVERIFY(!SavedCreationJson::encodeList({ broken }));
    }

    // Seconds count from the start of 2001 in UTC. 86400.5 is one day and half a second, hence 2
    // January at 00:00:00.500, and the way back gives the same number.
    void dateForDisplay()
    {
        SavedCreation c;
        c.createdAt = 0;
        QCOMPARE(c.createdAtDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
        c.createdAt = 86400.5;
        QCOMPARE(c.createdAtDateTime(), QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 500), Qt::UTC));
        QCOMPARE(ReferenceTime::seconds(c.createdAtDateTime()), 86400.5);
    }
};

QTEST_GUILESS_MAIN(TestSavedCreation)
#include "tst_savedcreation.moc"
