/*
 * Holds one gallery entry as a plain value that the meta-object system can read but not write,
 * with equality and hashing for use as a key in Qt containers.
 */
#pragma once

#include "signlook.h"

#include <QDateTime>
#include <QObject>
#include <QString>

//! A published sign read from the gallery, identified by its record name.
struct GalleryItem
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QString authorRecordName MEMBER authorRecordName CONSTANT)
    Q_PROPERTY(SignLook look MEMBER look CONSTANT)
    Q_PROPERTY(QDateTime createdAt MEMBER createdAt CONSTANT)
    Q_PROPERTY(qint64 useCount MEMBER useCount CONSTANT)

public:
    QString id;
    QString text;
    QString authorRecordName;
    SignLook look;
    QDateTime createdAt;
    // Not negative when galleryItemWithoutLook() fills it: missing and negative counts become 0.
    qint64 useCount = 0;

    friend bool operator==(const GalleryItem& a, const GalleryItem& b);
};

size_t qHash(const GalleryItem& item, size_t seed = 0);
