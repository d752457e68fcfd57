/*
 * Builds saved creations, derives their titles from a sign's text and gives their fields in the
 * forms QML reads. Both title methods cut through leadingCharacters, which counts grapheme
 * clusters. Equality and hash cover the same five fields and must change together.
 */
#include "savedcreation.h"

#include "referencetime.h"

#include <QTextBoundaryFinder>

SavedCreation SavedCreation::make(const SignLook& look, const QString& title, std::optional<QString> cloudRecordName)
{
    return { QUuid::createUuid(), title, look, ReferenceTime::now(), std::move(cloudRecordName) };
}

QString SavedCreation::leadingCharacters(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        // No boundary is left, so the text has fewer than `count` clusters and is returned whole.
        if (next < 0)
            return text;
        end = next;
    }
    // `end` is in UTF-16 units, so an e with a combining accent counts once but takes two.
    return text.left(end);
}

QString SavedCreation::titleForSaving(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Untitled");
    // Trimmed before the cut, so leading spaces use up none of the 40 characters.
    return leadingCharacters(trimmed, titleLimit);
}

QString SavedCreation::titleForPublishing(const QString& text)
{
    return leadingCharacters(text, titleLimit);
}

QString SavedCreation::idText() const
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QDateTime SavedCreation::createdAtDateTime() const
{
    return ReferenceTime::dateTime(createdAt);
}

QVariant SavedCreation::cloudRecordNameVariant() const
{
    return cloudRecordName ? QVariant(*cloudRecordName) : QVariant();
}

bool operator==(const SavedCreation& a, const SavedCreation& b)
{
    return a.id == b.id && a.title == b.title && a.look == b.look && a.createdAt == b.createdAt
        && a.cloudRecordName == b.cloudRecordName;
}

size_t qHash(const SavedCreation& creation, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, creation.id);
    seed = combine(seed, creation.title);
    seed = combine(seed, qHash(creation.look));
    seed = combine(seed, qHashDouble(creation.createdAt, 0));
    // Hashing the presence too sets a missing name apart from an empty one.
    seed = combine(seed, creation.cloudRecordName.has_value());
    if (creation.cloudRecordName)
        seed = combine(seed, *creation.cloudRecordName);
    return seed;
}
