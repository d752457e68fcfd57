/*
 * Drives a TemplateRanking owned by C++ through a small inline QML document and checks that both
 * sides see the same lists, uses, cloud ranks and labels. initTestCase builds a store, the ranking
 * on top of it, an engine and the QML object; the slots then call that object's functions by name
 * and compare what comes back. They share one ranking and run in declaration order, so the state
 * one leaves is where the next starts: listsReachQml expects no used template, and
 * usesAndCloudRanksFromQml records the first use.
 */
#include "keyvaluestore.h"
#include "qmlcall.h"
#include "qmlinstances.h"
#include "templateranking.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Static QML modules register their types only when these are called.
void qml_register_types_Tavio_Model();
void qml_register_types_Tavio_Templates();

// What the template browser binds to: the program's ranking as a QML singleton.
class TestTemplateRankingQml : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    // Declared in order of dependence. Members are destroyed in reverse, so the ranking goes
    // before the store it was built on.
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<TemplateRanking> m_ranking;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_screen;

    QVariant call(const char* function, const QVariant& argument = {})
    {
        return callQml(m_screen.get(), function, argument);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_store = std::make_unique<KeyValueStore>(m_data.filePath(QStringLiteral("defaults.sqlite")));
        m_ranking = std::make_unique<TemplateRanking>(*m_store);
        qml_register_types_Tavio_Model();
        // Registration has to come before the component is compiled, or its import of
        // Tavio.Templates would not resolve.
        qml_register_types_Tavio_Templates();
        m_engine = std::make_unique<QQmlEngine>();
        // Runs before the QML object is created, so the singleton name in the document resolves to
        // this very ranking.
        QmlInstances::provide(*m_engine, *m_ranking);
        QQmlComponent component(m_engine.get());
        component.setData(R"(
            import QtQml
            import Tavio.Templates
            QtObject {
                property int cloudChanges: 0
                property var ranking: TemplateRanking
                property Connections watch: Connections {
                    target: TemplateRanking
                    function onCloudRanksChanged() { cloudChanges += 1 }
                }
                function section(category) {
                    var list = TemplateRanking.sortedTemplatesIn(category)
                    var ids = []
                    for (var i = 0; i < list.length; ++i)
                        ids.push(list[i].id)
                    return ids.join(" ")
                }
                function everyTemplate() { return TemplateRanking.sortedTemplatesIn(undefined).length }
                function top() { return TemplateRanking.topTemplates(8).length }
                function use(id) { TemplateRanking.recordLocalUse(id); return TemplateRanking.score(id) }
                function label(score) { return TemplateRanking.useLabel(score) + "|" + TemplateRanking.rankLabel(2, score) }
                function setCloud(ranks) { TemplateRanking.cloudRanks = ranks; return TemplateRanking.score("orbit") }
            }
        )",
            QUrl(QStringLiteral("qrc:/test/Ranking.qml")));
        // create() returns null when the document does not compile, and errorString() then says
        // why.
        m_screen.reset(component.create());
        QVERIFY2(m_screen, qPrintable(component.errorString()));
    }

    void singletonIsTheProgramsRanking() { QCOMPARE(m_screen->property("ranking").value<QObject*>(), m_ranking.get()); }

    void listsReachQml()
    {
        QCOMPARE(call("section", QStringLiteral("Galaxy")).toString(), QStringLiteral("starwars comet orbit moonwalk"));
        // An undefined category stands for all templates, not for an empty section.
        QCOMPARE(call("everyTemplate").toInt(), 92);
        QCOMPARE(call("top").toInt(), 0);
    }

    void usesAndCloudRanksFromQml()
    {
        // use() returns the score after recording, so the first use of comet gives 1 and lifts it
        // above starwars, which has none.
        QCOMPARE(call("use", QStringLiteral("comet")).toLongLong(), 1);
        QCOMPARE(call("section", QStringLiteral("Galaxy")).toString(), QStringLiteral("comet starwars orbit moonwalk"));
        QCOMPARE(call("top").toInt(), 1);

        // orbit has no local use, so its cloud rank of 3 becomes its score and beats comet's 1.
        QCOMPARE(call("setCloud", QVariantMap { { QStringLiteral("orbit"), 3 } }).toLongLong(), 3);
        QCOMPARE(m_screen->property("cloudChanges").toInt(), 1);
        QCOMPARE(m_ranking->cloudRanks().value(QStringLiteral("orbit")), 3);
        QCOMPARE(call("section", QStringLiteral("Galaxy")).toString(), QStringLiteral("orbit comet starwars moonwalk"));
    }

    void labels()
    {
        // A score of 0 leaves both labels empty, so only the separator that label() adds remains.
        QCOMPARE(call("label", 0).toString(), QStringLiteral("|"));
        QCOMPARE(call("label", 1).toString(), QStringLiteral("1 use|#2"));
        QCOMPARE(call("label", 7).toString(), QStringLiteral("7 uses|#2"));
    }

    void cleanupTestCase()
    {
        // The object has to go before the engine that runs its code.
        m_screen.reset();
        m_engine.reset();
    }
};

QTEST_GUILESS_MAIN(TestTemplateRankingQml)
#include "tst_templaterankingqml.moc"
