/*
 * Follows an imported font through to the pixels, in the LED mask and in the HD drawing. Before
 * each test a store is built in a temporary directory, a monospaced font is installed in it and
 * recorded under a fixed id. The tests then compare looks that name this id with looks that name
 * none: the two must differ while the font is there and match exactly once it is removed. The mask
 * cache is reset around each test so that a mask from an earlier one can't be reused.
 */
#include "customfontstore.h"
#include "fontfixtures.h"
#include "hdtext.h"
#include "keyvaluestore.h"
#include "pixelmask.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace FontFixtures;

// A look that names an imported font draws with it in both modes, and falls back once the font is gone.
class TestImportedFontDrawing : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KeyValueStore> m_defaults;
    // Built on m_defaults and declared after it, so it is destroyed first.
    std::unique_ptr<CustomFontStore> m_store;
    QString m_monoID;

    // Looks made here share the default look as a base, so two of them differ just in the
    // arguments passed.
    static SignLook look(const QString& text, RenderMode mode, std::optional<QString> customFontID)
    {
        SignLook l = SignLook::defaultLook();
        l.text = text;
        l.mode = mode;
        l.scroll = false;
        l.customFontID = std::move(customFontID);
        return l;
    }

    static QImage drawHD(const SignLook& l)
    {
        QImage image(640, 120, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels. Without the fill, comparing two drawings would count
        // noise.
        image.fill(Qt::black);
        QPainter p(&image);
        TextDrawing::drawHDText(p, 640, 120, 852000000.25, {}, l);
        return image;
    }

    // Reads b at a's coordinates, so b must be at least as large as a. Images from drawHD all
    // measure 640 by 120.
    static int differingPixels(const QImage& a, const QImage& b)
    {
        int n = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x)
                n += a.pixel(x, y) != b.pixel(x, y);
        }
        return n;
    }

    // Measures the text argument and ignores the look's own text, which is why callers can pass a
    // look that just says "x".
    static int maskWidth(const SignLook& l, const QString& text)
    {
        return buildPixelMask(l, text, ledRowCount(l, classifyScript(text))).width;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_defaults = std::make_unique<KeyValueStore>(m_dir->filePath(QStringLiteral("defaults.sqlite")));
        m_store = std::make_unique<CustomFontStore>(*m_defaults, m_dir->filePath(QStringLiteral("TavioFonts")));
        m_monoID = QStringLiteral("0D0D0D0D-0000-4000-8000-00000000000D");
        const QString path = *m_store->filePath(m_monoID + QStringLiteral(".ttf"));
        QVERIFY(QFile::copy(dejaVuSansMono(), path));
        // The file has to be in place before it is installed, and the install supplies the
        // PostScript name for the record added next.
        const auto installed = m_store->installFontFile(path);
        QVERIFY(installed.hasValue());
        QVERIFY(m_store->addImportedFont(
            { m_monoID, QStringLiteral("Mono"), installed.value(), m_monoID + QStringLiteral(".ttf"), {}, 0 }));
        MaskCache::reset();
    }

    void cleanup()
    {
        // Teardown runs in the reverse order of init: the store, then its defaults, then the
        // directory holding both.
        m_store.reset();
        m_defaults.reset();
        m_dir.reset();
        MaskCache::reset();
    }

    void ledMaskIsDrawnWithTheImportedFace()
    {
        // Equal advances for narrow and wide letters only come from the monospaced import.
        const SignLook custom = look(QStringLiteral("x"), RenderMode::led, m_monoID);
        QVERIFY(
            qAbs(maskWidth(custom, QStringLiteral("iiiiiiii")) - maskWidth(custom, QStringLiteral("WWWWWWWW"))) <= 1);
        const SignLook builtin = look(QStringLiteral("x"), RenderMode::led, std::nullopt);
        // The counter-check: over eight letters the built-in font differs by more than one column
        // per letter, so the near-equality above is due to the import.
        QVERIFY(maskWidth(builtin, QStringLiteral("WWWWWWWW")) - maskWidth(builtin, QStringLiteral("iiiiiiii")) > 8);
    }

    void ledMaskFallsBackOnceTheFontIsRemoved()
    {
        const QString text = QStringLiteral("Wiggly jumps");
        const SignLook custom = look(text, RenderMode::led, m_monoID);
        const SignLook builtin = look(text, RenderMode::led, std::nullopt);
        // One row count serves all four masks, so a difference in their bits can't come from a
        // different height.
        const int rows = ledRowCount(custom, classifyScript(text));
        // Without this difference beforehand, the equality after the removal would prove nothing.
        QVERIFY(buildPixelMask(custom, text, rows).bits != buildPixelMask(builtin, text, rows).bits);
        QVERIFY(m_store->removeFont(m_monoID));
        // The look still carries the removed id, and that id must now lead to the same mask as
        // having no id.
        const PixelMask after = buildPixelMask(custom, text, rows);
        const PixelMask fallback = buildPixelMask(builtin, text, rows);
        QCOMPARE(after.width, fallback.width);
        QVERIFY(after.bits == fallback.bits);
    }

    void hdTextIsDrawnWithTheImportedFaceUntilRemoved()
    {
        const SignLook custom = look(QStringLiteral("Wiggly jumps"), RenderMode::hd, m_monoID);
        const SignLook builtin = look(QStringLiteral("Wiggly jumps"), RenderMode::hd, std::nullopt);
        const QImage fallback = drawHD(builtin);
        QVERIFY2(differingPixels(drawHD(custom), fallback) > 500, "the imported face should change the drawing");
        QVERIFY(m_store->removeFont(m_monoID));
        // Zero means the same pixels throughout, so the removed face leaves no trace in spacing or
        // position either.
        QCOMPARE(differingPixels(drawHD(custom), fallback), 0);
    }
};

QTEST_MAIN(TestImportedFontDrawing)
#include "tst_importedfontdrawing.moc"
