/*
 * Checks the order of precedence in sceneGraphBackendFor: a value in the variable wins, then a
 * missing renderer or the name of a software rasterizer leads to software, and a hardware name
 * leaves the platform default. choice_data() fills the table and Qt Test runs choice() once for
 * each row, so a new case needs only a new row. Both inputs are plain values, so the result does
 * not depend on the graphics of the machine running it.
 */
#include "scenegraphbackend.h"

#include <QTest>

// Which scene graph backend a machine gets, from what its environment and OpenGL say.
class TestSceneGraphBackend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choice_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<std::optional<QString>>("renderer");
        QTest::addColumn<SceneGraphBackend>("expected");
        // Wraps the name so that the streamed type is exactly the column's; Qt Test rejects a row
        // whose types differ.
        const auto gl = [](const char* name) { return std::optional<QString>(QString::fromLatin1(name)); };
        QTest::newRow("llvmpipe") << QString() << gl("llvmpipe (LLVM 15.0.6, 256 bits)") << SceneGraphBackend::software;
        QTest::newRow("softpipe") << QString() << gl("softpipe") << SceneGraphBackend::software;
        QTest::newRow("swrast") << QString() << gl("Software Rasterizer (swrast)") << SceneGraphBackend::software;
        QTest::newRow("upper case") << QString() << gl("LLVMPIPE") << SceneGraphBackend::software;
        QTest::newRow("no OpenGL") << QString() << std::optional<QString>() << SceneGraphBackend::software;
        QTest::newRow("empty renderer") << QString() << gl("") << SceneGraphBackend::software;
        QTest::newRow("hardware") << QString() << gl("Mesa Intel(R) UHD Graphics 620 (KBL GT2)")
                                  << SceneGraphBackend::platformDefault;
        QTest::newRow("discrete") << QString() << gl("NVIDIA GeForce RTX 3060/PCIe/SSE2")
                                  << SceneGraphBackend::platformDefault;
        // The variable is paired with a renderer that would by itself lead elsewhere, which shows
        // that the renderer is then ignored.
        QTest::newRow("variable over llvmpipe")
            << QStringLiteral("opengl") << gl("llvmpipe") << SceneGraphBackend::environment;
        QTest::newRow("variable over hardware")
            << QStringLiteral("software") << gl("AMD Radeon") << SceneGraphBackend::environment;
    }
    void choice()
    {
        QFETCH(QString, variable);
        QFETCH(std::optional<QString>, renderer);
        QFETCH(SceneGraphBackend, expected);
        QCOMPARE(sceneGraphBackendFor(variable, renderer), expected);
    }
};

QTEST_MAIN(TestSceneGraphBackend)
#include "tst_scenegraphbackend.moc"
