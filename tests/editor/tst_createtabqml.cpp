#include "customfontstore.h"
#include "lookjson.h"
#include "qmlinstances.h"
#include "testlaunch.h"

#include <QAccessible>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUuid>
#include <QtQuickTest>

#include <memory>

void qml_register_types_Tavio_Model();
void qml_register_types_Tavio_App();
void qml_register_types_Tavio_Controls();
void qml_register_types_Tavio_Render();
void qml_register_types_Tavio_Editor();

//! Stands in for the desktop's mail program, which cannot run here: Qt hands it every mailto: link opened.
class MailCatcher : public QObject
{
    Q_OBJECT

public:
    QStringList opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url.toString(QUrl::FullyEncoded)); }
};

//! The stores the Create tab's Qt Quick tests click against: a real key-value store in a temporary folder,
//! and what a relaunch would read back from it.
class TestStores : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SignSettings* settings READ settings NOTIFY settingsChanged)
    Q_PROPERTY(SignDocument* document READ document NOTIFY settingsChanged)
    Q_PROPERTY(Notices* notices READ notices NOTIFY settingsChanged)

public:
    TestStores()
        : m_fontDefaults(std::make_unique<KeyValueStore>(m_dir.filePath(QStringLiteral("defaults.sqlite"))))
        , m_fonts(std::make_unique<CustomFontStore>(*m_fontDefaults, m_dir.filePath(QStringLiteral("TavioFonts"))))
    {
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), m_mail.get(), "open");
        relaunch();
    }
    ~TestStores() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }

    [[nodiscard]] SignSettings* settings() const { return m_launch->settings.get(); }
    [[nodiscard]] SignDocument* document() const { return m_launch->document.get(); }
    [[nodiscard]] Notices* notices() const { return m_launch->notices.get(); }

    //! A fresh launch on a new folder, starting from no stored state. The font registry the engines are given
    //! keeps its own store in the folder above, open for the whole run.
    Q_INVOKABLE void restart()
    {
        m_launch.reset();
        relaunch();
    }
    //! The look as stored, decoded as a relaunch would.
    Q_INVOKABLE SignLook storedLook() const
    {
        const auto bytes = m_launch->store->bytes(QLatin1String(SignDocument::lookKey));
        if (!bytes)
            return {};
        const auto decoded = LookJson::decodeBytes(*bytes);
        return decoded.valueOr(SignLook {});
    }
    Q_INVOKABLE bool hasStoredPicture(const QString& key) const { return m_launch->store->contains(key); }
    Q_INVOKABLE int storedSavedCount() const
    {
        Launch relaunch(m_folder);
        return int(relaunch.document->saved().size());
    }
    //! Lists a font in the engines' registry, as an import would, and returns its id.
    Q_INVOKABLE QString addFont(const QString& displayName) const
    {
        ImportedWebFont font;
        font.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        font.displayName = displayName;
        font.postScriptName = displayName;
        font.fileName = font.id + QStringLiteral(".ttf");
        font.sourceURL = QStringLiteral("https://fonts.example/") + font.fileName;
        m_fonts->addImportedFont(font);
        return font.id;
    }
    //! What assistive technology reads of an item: its name and whether it is checkable and checked.
    Q_INVOKABLE QVariantMap accessible(QObject* item) const
    {
        QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        if (!face)
            return {};
        return { { QStringLiteral("name"), face->text(QAccessible::Name) },
            { QStringLiteral("checkable"), bool(face->state().checkable) },
            { QStringLiteral("checked"), bool(face->state().checked) } };
    }
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE void clearClipboard() const { QGuiApplication::clipboard()->clear(); }
    //! The clipboard's picture: its size, and whether it has more than one colour (a drawn sign, not a blank).
    Q_INVOKABLE QSize clipboardImageSize() const { return QGuiApplication::clipboard()->image().size(); }
    Q_INVOKABLE bool clipboardImageIsDrawn() const
    {
        const QImage image = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != image.pixel(0, 0))
                    return true;
            }
        }
        return false;
    }
    //! The mailto: links the app asked the desktop to open.
    Q_INVOKABLE QStringList openedMail() const { return m_mail->opened; }
    Q_INVOKABLE QUrl writePicture(const QString& name) const
    {
        const QString path = m_folder + u'/' + name;
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::blue);
        image.save(path, "PNG");
        return QUrl::fromLocalFile(path);
    }

    //! Hands `engine` the font registry, as the application hands its own.
    void provideTo(QQmlEngine& engine) { QmlInstances::provide(engine, *m_fonts); }

Q_SIGNALS:
    void settingsChanged();

private:
    void relaunch()
    {
        m_folder = m_dir.filePath(QStringLiteral("launch-%1").arg(++m_launches));
        QDir().mkpath(m_folder);
        m_launch = std::make_unique<Launch>(m_folder);
        Q_EMIT settingsChanged();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<KeyValueStore> m_fontDefaults;
    std::unique_ptr<CustomFontStore> m_fonts;
    QString m_folder;
    int m_launches = 0;
    std::unique_ptr<Launch> m_launch;
    std::unique_ptr<MailCatcher> m_mail = std::make_unique<MailCatcher>();
};

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        // As when a screen reader is running: controls then set up their accessible state.
        QAccessible::setActive(true);
        qml_register_types_Tavio_Model();
        qml_register_types_Tavio_App();
        qml_register_types_Tavio_Controls();
        qml_register_types_Tavio_Render();
        qml_register_types_Tavio_Editor();
        m_stores = std::make_unique<TestStores>();
        qmlRegisterSingletonInstance("Tavio.EditorTest", 1, 0, "TestStores", m_stores.get());
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        m_stores->provideTo(*engine);
    }
    void cleanupTestCase() { m_stores.reset(); }

private:
    std::unique_ptr<TestStores> m_stores;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_createtabqml, Setup)
#include "tst_createtabqml.moc"
