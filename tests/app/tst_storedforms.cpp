/*
 * Puts stored bytes into a new store file, starts the application state on it, and checks that the
 * look, the lock hint and the member profile read back with the same meaning. The bytes go in
 * through a plain KeyValueStore, which is closed before the launch opens the file. The display
 * name is then changed to see what survives when the profile is written again.
 */
#include "lookjson.h"
#include "memberprofilejson.h"
#include "membersession.h"
#include "testlaunch.h"

#include "recordingsigninprovider.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Bytes as the first releases wrote them; renames in the code must not change what they read as.
const QByteArray releasedLook = QByteArray(
    R"({"text":"Stored sign","font":"systemBold","sizePercent":100.0,"textColor":{"red":1.0,"green":0.84,)"
    R"("blue":0.04,"opacity":1.0},"textPalette":"solid","bold":true,"outline":false,"shadow":false,)"
    R"("direction":"rightToLeft","flipVertical":false,"mirror":false,"mode":"led",)"
    R"("backgroundColor":{"red":0.0,"green":0.0,"blue":0.0,"opacity":1.0},"backgroundBrightness":1.0,)"
    R"("backgroundStyle":"none","backgroundMotion":"none","frame":"none","overlay":"none",)"
    R"("pixelShape":"circle","speed":0.35,"finishEvent":"none","stopAfterLoop":false,"lockingEnabled":true,)"
    R"("glowing":false,"blinking":false,"sunlight":false,"scroll":true})");
const QByteArray releasedProfile
    = QByteArray(R"({"userID":"https://id.example.org#248289761001","displayName":"Ada","provider":"apple",)"
                 R"("createdAt":788918400.25,"lastSignInAt":788922000.5})");

} // namespace

class TestStoredForms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void releasedDataReadsAsBefore()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        {
            KeyValueStore store(dir.path() + QStringLiteral("/defaults.sqlite"));
            // A write that failed unnoticed here would only show up later, as a wrong look or a
            // missing member.
            QVERIFY(store.setBytes(QLatin1String(SignDocument::lookKey), releasedLook));
            QVERIFY(store.setBytes(QLatin1String(MemberSession::defaultsKey), releasedProfile));
            QVERIFY(store.setBoolean(QLatin1String(SignSettings::lockHintKey), true));
        }
        Launch app(dir.path(), false);
        RecordingSignInProvider provider;
        // No sign-in takes place, so the membership checked below rests on the stored profile
        // alone.
        MemberSession session(*app.store, provider);

        QCOMPARE(app.document->look().text, QStringLiteral("Stored sign"));
        // Compares bytes, not just looks, which also pins the order of the keys and number forms
        // such as 100.0.
        QCOMPARE(*LookJson::encodeBytes(app.document->look()), releasedLook);
        QVERIFY(app.settings->hasSeenLockHint());
        QVERIFY(session.isMember());
        QCOMPARE(session.profile()->displayName, QStringLiteral("Ada"));

        // Writing the profile again keeps the raw provider string of the stored form.
        session.updateDisplayName(QStringLiteral("Countess"));
        const QByteArray rewritten = app.store->bytes(QLatin1String(MemberSession::defaultsKey)).value_or(QByteArray());
        // The search text has no space after the colon, so it relies on compact JSON as well.
        QVERIFY2(rewritten.contains(R"("provider":"apple")"), rewritten.constData());
        QCOMPARE(app.store->bytes(QLatin1String(SignDocument::lookKey)), std::optional<QByteArray>(releasedLook));
    }
};

QTEST_GUILESS_MAIN(TestStoredForms)
#include "tst_storedforms.moc"
