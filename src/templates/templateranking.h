#pragma once

#include "partlyread.h"
#include "signtemplate.h"
#include "unreadablebackup.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class KeyValueStore;
class QJSEngine;
class QQmlEngine;

//! Orders the built-in templates by use: the larger of the cloud count and this device's count.
//! Lives on the main thread.
class TemplateRanking : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantMap cloudRanks READ cloudRanksMap WRITE setCloudRanksMap NOTIFY cloudRanksChanged)
    Q_PROPERTY(QVariantMap localRanks READ localRanksMap NOTIFY localRanksChanged)
    Q_PROPERTY(QString localKey READ localKey CONSTANT)

public:
    using Counts = QHash<QString, qint64>;

    //! Loads the local counts from `store`, which must outlive the ranking.
    explicit TemplateRanking(KeyValueStore& store, QObject* parent = nullptr);

    //! QML's access to the program's ranking: the one provided on `qmlEngine` (`QmlInstances`), owned by C++;
    //! null (and a warning) when the engine was given none.
    static TemplateRanking* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    [[nodiscard]] static QString localKey() { return QStringLiteral("tavio.template.localUses"); }

    [[nodiscard]] const Counts& cloudRanks() const { return m_cloudRanks; }
    //! Replaces the cloud counts whole; only the gallery session calls this.
    void setCloudRanks(const Counts& ranks);
    [[nodiscard]] const Counts& localRanks() const { return m_localRanks; }

    //! Counts one application of the template on this device and stores every local count.
    Q_INVOKABLE void recordLocalUse(const QString& templateID);
    //! max(cloud, local); a missing count is 0. The two are never added.
    [[nodiscard]] Q_INVOKABLE qint64 score(const QString& templateID) const;

    //! The templates of `category` (all when absent) in ranking order.
    [[nodiscard]] QList<SignTemplate> sortedTemplates(const std::optional<QString>& category = std::nullopt) const;
    //! `sortedTemplates` for QML: undefined or null means every template.
    [[nodiscard]] Q_INVOKABLE QList<SignTemplate> sortedTemplatesIn(const QVariant& category) const;
    //! The first `limit` templates in ranking order, without those never used.
    [[nodiscard]] Q_INVOKABLE QList<SignTemplate> topTemplates(int limit) const;

    //! "" below 1, "1 use", otherwise "N uses".
    [[nodiscard]] Q_INVOKABLE static QString useLabel(qint64 score);
    //! "#N" for the 1-based `position` when the score is at least 1, otherwise "".
    [[nodiscard]] Q_INVOKABLE static QString rankLabel(int position, qint64 score);
    //! The category names in browser order.
    [[nodiscard]] Q_INVOKABLE QStringList categories() const;

    [[nodiscard]] QVariantMap cloudRanksMap() const;
    void setCloudRanksMap(const QVariantMap& ranks);
    [[nodiscard]] QVariantMap localRanksMap() const;

    //! The stored form's counts that read as 64-bit integers; not complete when the bytes are not a JSON object
    //! or any member was left out.
    [[nodiscard]] static PartlyRead<Counts> decodeCounts(QByteArrayView bytes);
    //! The stored form of `counts`; nothing when it cannot be encoded.
    [[nodiscard]] static std::optional<QByteArray> encodeCounts(const Counts& counts);

Q_SIGNALS:
    void cloudRanksChanged();
    void localRanksChanged();

private:
    [[nodiscard]] QList<SignTemplate> ranked(QList<SignTemplate> templates) const;

    KeyValueStore& m_store;
    Counts m_cloudRanks;
    Counts m_localRanks;
    UnreadableBackup m_unreadableLocal { localKey() };
};
