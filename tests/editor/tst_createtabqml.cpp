#include "lookjson.h"
#include "testlaunch.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <memory>

void qml_register_types_Tavio_Model();
void qml_register_types_Tavio_App();
void qml_register_types_Tavio_Render();
void qml_register_types_Tavio_Editor();

//! The stores the Create tab's Qt Quick tests click against: a real key-value store in a temporary folder,
//! and what a relaunch would read back from it.
class TestStores : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SignSettings* settings READ settings NOTIFY settingsChanged)

public:
    TestStores()
    {
        qputenv("TAVIO_DATA_DIR", m_dir.path().toLocal8Bit());
        relaunch();
    }

    [[nodiscard]] SignSettings* settings() const { return m_launch->settings.get(); }

    //! A fresh launch on the same folder, starting from no stored state.
    Q_INVOKABLE void restart()
    {
        m_launch.reset();
        QFile::remove(m_dir.filePath(QStringLiteral("defaults.sqlite")));
        relaunch();
    }
    //! The look as stored, decoded as a relaunch would.
    Q_INVOKABLE SignLook storedLook() const
    {
        const auto bytes = m_launch->store->bytes(QLatin1String(SignSettings::lookKey));
        if (!bytes)
            return {};
        const auto decoded = LookJson::decodeBytes(*bytes);
        return std::holds_alternative<SignLook>(decoded) ? std::get<SignLook>(decoded) : SignLook {};
    }
    Q_INVOKABLE bool hasStoredPicture(const QString& key) const { return m_launch->store->contains(key); }
    Q_INVOKABLE int storedSavedCount() const
    {
        Launch relaunch(m_dir.path());
        return int(relaunch.settings->saved().size());
    }
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE QUrl writePicture(const QString& name) const
    {
        const QString path = m_dir.filePath(name);
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::blue);
        image.save(path, "PNG");
        return QUrl::fromLocalFile(path);
    }

Q_SIGNALS:
    void settingsChanged();

private:
    void relaunch()
    {
        m_launch = std::make_unique<Launch>(m_dir.path());
        Q_EMIT settingsChanged();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<Launch> m_launch;
};

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        qml_register_types_Tavio_Model();
        qml_register_types_Tavio_App();
        qml_register_types_Tavio_Render();
        qml_register_types_Tavio_Editor();
        m_stores = std::make_unique<TestStores>();
        qmlRegisterSingletonInstance("Tavio.EditorTest", 1, 0, "TestStores", m_stores.get());
    }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }
    void cleanupTestCase() { m_stores.reset(); }

private:
    std::unique_ptr<TestStores> m_stores;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_createtabqml, Setup)
#include "tst_createtabqml.moc"
