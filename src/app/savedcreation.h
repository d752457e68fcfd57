#pragma once

#include "signlook.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

//! A sign kept for later: a full copy of a look, its title, when it was made and the gallery record it became.
struct SavedCreation
{
    Q_GADGET
    QML_VALUE_TYPE(savedCreation)
    Q_PROPERTY(QString id READ idText)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(SignLook look MEMBER look)
    Q_PROPERTY(QDateTime createdAt READ createdAtDateTime)
    // Undefined in QML means not published.
    Q_PROPERTY(QVariant cloudRecordName READ cloudRecordNameVariant)

public:
    QUuid id;
    QString title;
    SignLook look;
    double createdAt = 0; //!< seconds since 2001-01-01T00:00:00Z, kept as stored so a round trip is exact
    std::optional<QString> cloudRecordName;

    //! Longest title, in user-perceived characters.
    static constexpr int titleLimit = 40;

    //! A new creation with a random id, made now.
    [[nodiscard]] static SavedCreation make(
        const SignLook& look, const QString& title, std::optional<QString> cloudRecordName = std::nullopt);

    //! The title "Save" gives: the text trimmed of white space and line breaks, cut to the limit, else "Untitled".
    [[nodiscard]] static QString titleForSaving(const QString& text);
    //! The title a publish gives: the untrimmed text cut to the limit; empty stays empty.
    [[nodiscard]] static QString titleForPublishing(const QString& text);
    //! The first `count` grapheme clusters of `text`.
    [[nodiscard]] static QString leadingCharacters(const QString& text, int count);

    //! 36 upper-case hexadecimal characters with hyphens, the written form.
    [[nodiscard]] QString idText() const;
    [[nodiscard]] QDateTime createdAtDateTime() const;
    [[nodiscard]] QVariant cloudRecordNameVariant() const;

    friend bool operator==(const SavedCreation& a, const SavedCreation& b);
    friend bool operator!=(const SavedCreation& a, const SavedCreation& b) { return !(a == b); }
};

size_t qHash(const SavedCreation& creation, size_t seed = 0);

Q_DECLARE_METATYPE(SavedCreation)
