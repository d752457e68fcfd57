/*
 * Serves the current pairing code as an image, asking the remote control anew on each request and
 * returning a null image while there is no code.
 */
#pragma once

#include "remotecontrol.h"

#include <QQuickImageProvider>

#include <algorithm>

//! "image://remote/qr/<n>": the pairing link's QR code, scaled by whole modules so it stays sharp.
class RemoteQrProvider : public QQuickImageProvider
{
public:
    explicit RemoteQrProvider(RemoteControl& remote)
        : QQuickImageProvider(QQuickImageProvider::Image)
        , m_remote(remote)
    { }

    QImage requestImage(const QString&, QSize* size, const QSize& requested) override
    {
        const QImage code = m_remote.qrCode();
        if (code.isNull())
            return {};
        const int wanted = std::max({ requested.width(), requested.height(), 256 });
        // Rounds down to whole modules: a 33-pixel code with 256 wanted gives 7, so 231 pixels. A
        // code wider than wanted keeps scale 1.
        const int scale = std::max(1, wanted / code.width());
        QImage image = code.scaled(code.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (size)
            *size = image.size();
        return image;
    }

private:
    RemoteControl& m_remote;
};
