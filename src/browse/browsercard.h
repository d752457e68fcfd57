#pragma once

#include "signlook.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

//! What one card of the template browser shows: a built-in template or a gallery entry.
struct BrowserCard
{
    Q_GADGET
    QML_VALUE_TYPE(browserCard)
    Q_PROPERTY(bool isValid READ isValid)
    Q_PROPERTY(bool fromGallery MEMBER fromGallery)
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString badge MEMBER badge)
    Q_PROPERTY(QString useLabel MEMBER useLabel)
    Q_PROPERTY(SignLook look MEMBER look)
    Q_PROPERTY(QString accessibleDescription READ accessibleDescription)

public:
    bool fromGallery = false;
    QString key; //!< the template id, or the gallery entry's record name; empty for no card
    QString title; //!< the template's title, or the entry's text
    QString badge; //!< "#N", or empty when the card shows no badge
    QString useLabel; //!< "1 use", "N uses", or empty
    SignLook look;

    [[nodiscard]] bool isValid() const { return !key.isEmpty(); }
    //! What assistive technology reads after the title: the rank badge and the use label, as shown.
    [[nodiscard]] QString accessibleDescription() const
    {
        if (badge.isEmpty() || useLabel.isEmpty())
            return badge + useLabel;
        return badge + QStringLiteral(", ") + useLabel;
    }

    friend bool operator==(const BrowserCard&, const BrowserCard&) = default;
};

Q_DECLARE_METATYPE(BrowserCard)
