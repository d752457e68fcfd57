#pragma once

#include "remotepairing.h"
#include "remoteserver.h"

#include <QHash>
#include <QHostAddress>
#include <QImage>
#include <QObject>
#include <QTimer>
#include <QVariantList>

#include <nlohmann/json.hpp>

class KeyValueStore;
class SignSettings;

//! Where and how the remote control listens.
struct RemoteConfig
{
    //! Empty: the machine's local network addresses at the time it is turned on.
    QList<QHostAddress> addresses;
    quint16 port = 47810;
    RemotePairing::Clock clock;
};

//! The remote control: a paired phone's page changes the sign through the same rules as the editor. Lives on
//! the main thread; the server hands it every request and message. A device token can change the sign and
//! nothing else: no files, no settings, no account.
class RemoteControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool pairing READ pairing NOTIFY pairingChanged)
    Q_PROPERTY(QString pairingUrl READ pairingUrl NOTIFY pairingChanged)
    Q_PROPERTY(QString pageUrl READ pageUrl NOTIFY pairingChanged)
    Q_PROPERTY(QString shortCode READ shortCode NOTIFY pairingChanged)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(QString lastChangeFrom READ lastChangeFrom NOTIFY lastChangeFromChanged)
    Q_PROPERTY(QString error READ error NOTIFY enabledChanged)
    Q_PROPERTY(QString securityNote READ securityNote CONSTANT)

public:
    static constexpr QLatin1StringView devicesKey { "tavio.remote.devices" };
    static constexpr int maxDeviceNameLength = 40;
    static constexpr int framesPerSecond = 3;

    RemoteControl(KeyValueStore& store, SignSettings& settings, RemoteConfig config, QObject* parent = nullptr);
    ~RemoteControl() override;

    [[nodiscard]] bool enabled() const { return m_server.isRunning(); }
    //! Turning on listens and opens a pairing window; turning off closes the port and every connection.
    void setEnabled(bool enabled);
    [[nodiscard]] bool pairing() const { return m_pairing.isOpen(); }
    [[nodiscard]] QString pairingUrl() const;
    [[nodiscard]] QString pageUrl() const;
    [[nodiscard]] QString shortCode() const { return m_pairing.shortCode(); }
    [[nodiscard]] QVariantList devices() const;
    [[nodiscard]] QString lastChangeFrom() const { return m_lastChangeFrom; }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] QString securityNote() const;
    [[nodiscard]] quint16 port() const { return m_server.port(); }
    //! The pairing link as a QR code, one pixel per module with a four-module margin; null while not pairing.
    [[nodiscard]] QImage qrCode() const;

    //! A new pairing window (fresh codes) while turned on.
    Q_INVOKABLE void startPairing();
    //! Forgets the device and closes its connections at once.
    Q_INVOKABLE void removeDevice(const QString& id);

    //! The machine's addresses a phone on the same network can reach: private IPv4 and unique-local IPv6.
    [[nodiscard]] static QList<QHostAddress> localNetworkAddresses();

Q_SIGNALS:
    void enabledChanged();
    void pairingChanged();
    void devicesChanged();
    void lastChangeFromChanged();

private:
    struct Device
    {
        QString id;
        QString name;
        QByteArray tokenHash;
        double pairedAt = 0;
    };

    RemoteReply handleRequest(const RemoteRequest& request);
    void handleMessage(quint64 socket, const QByteArray& message);
    RemoteReply pair(const QByteArray& body);
    //! The device whose token this is; none for a missing or unknown token.
    [[nodiscard]] const Device* deviceFor(const QString& token) const;
    //! Applies one command; an error message when it was refused, nothing then changed.
    std::optional<QString> apply(const Device& device, const nlohmann::json& command, QString& notice);
    [[nodiscard]] nlohmann::json state() const;
    [[nodiscard]] nlohmann::json catalogue() const;
    void broadcastState();
    void sendFrame();
    void loadDevices();
    void storeDevices();
    void updateFrameTimer();

    KeyValueStore& m_store;
    SignSettings& m_settings;
    RemoteConfig m_config;
    RemotePairing m_pairing;
    RemoteServer m_server;
    QList<Device> m_devices;
    QHash<quint64, QString> m_socketDevice; // socket -> device id, once a message proved its token
    QString m_host; // address:port shown in the links
    QString m_lastChangeFrom;
    QString m_error;
    QTimer m_frameTimer;
    QTimer m_lastChangeTimer;
    QTimer m_pairingExpiry;
};
