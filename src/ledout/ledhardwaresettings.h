#pragma once

#include "ledlayout.h"

#include <QByteArray>
#include <QString>

#include <optional>

//! The LED hardware a user drives while a sign plays, as kept under "tavio.ledOutput".
//! Stored form, one JSON object: {"enabled": bool, "url": string, "width": int, "height": int,
//! "start": "top-left" | "top-right" | "bottom-left" | "bottom-right", "serpentine": bool, "rotation": 0|90|180|270,
//! "colorOrder": string, "gamma": number, "brightness": number}; every member optional, defaults as below.
struct LedHardwareSettings
{
    static constexpr const char* key = "tavio.ledOutput";

    bool enabled = false;
    QString url = QStringLiteral("ddp://192.168.4.1");
    LedLayout layout;

    [[nodiscard]] QByteArray toJson() const;
    //! Nothing when the bytes are not such an object or a member has the wrong type.
    [[nodiscard]] static std::optional<LedHardwareSettings> fromJson(const QByteArray& json);
    //! What is wrong with the destination or the layout, or nothing.
    [[nodiscard]] std::optional<QString> problem() const;

    bool operator==(const LedHardwareSettings&) const = default;
};
