#pragma once

#include "lookjson.h"
#include "partlyread.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

//! An imported font: its file in the fonts folder, the name drawing asks for, and where it came from.
struct ImportedWebFont
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString displayName MEMBER displayName)
    Q_PROPERTY(QString postScriptName MEMBER postScriptName)
    Q_PROPERTY(QString fileName MEMBER fileName)
    Q_PROPERTY(QString sourceURL MEMBER sourceURL)
    Q_PROPERTY(QDateTime importedAt READ importedAtDateTime)

public:
    QString id; //!< 36-character upper-case UUID; what a look's customFontID holds
    QString displayName;
    QString postScriptName; //!< of the first face in the file
    QString fileName; //!< id + ".ttf", ".otf" or ".ttc"
    QString sourceURL;
    double importedAt = 0; //!< seconds since 2001-01-01T00:00:00Z, kept as stored so a round trip is exact

    [[nodiscard]] QDateTime importedAtDateTime() const;

    //! nullopt when importedAt is not finite (JSON has no NaN).
    [[nodiscard]] std::optional<nlohmann::ordered_json> toJson() const;
    [[nodiscard]] static Decoded<ImportedWebFont> fromJson(const nlohmann::json& object, const QString& path = {});

    //! The stored list: one JSON array in list order; nullopt when one record cannot be written.
    [[nodiscard]] static std::optional<QByteArray> encodeList(const QList<ImportedWebFont>& fonts);
    //! The records that decode, in stored order; one that lacks a member costs only itself.
    //! Not complete when the bytes are not a JSON array or any record was left out.
    [[nodiscard]] static PartlyRead<QList<ImportedWebFont>> decodeList(QByteArrayView bytes);

    bool operator==(const ImportedWebFont&) const = default;
};

size_t qHash(const ImportedWebFont& font, size_t seed = 0);

Q_DECLARE_METATYPE(ImportedWebFont)
