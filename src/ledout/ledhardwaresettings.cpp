/*
 * Turns the LED hardware settings into one JSON object and back, and checks them before use.
 * Reading starts from the defaults, so an absent member keeps its default. It judges only the
 * JSON's shape and the corner name; ranges are left to problem(), which the caller has to ask for
 * separately.
 */
#include "ledhardwaresettings.h"

#include "ledoutput.h"

#include <nlohmann/json.hpp>

QByteArray LedHardwareSettings::toJson() const
{
    nlohmann::ordered_json json;
    json["enabled"] = enabled;
    json["url"] = url.toStdString();
    json["width"] = layout.size.width();
    json["height"] = layout.size.height();
    json["start"] = LedLayout::cornerName(layout.start).toStdString();
    json["serpentine"] = layout.serpentine;
    json["rotation"] = layout.rotation;
    json["colorOrder"] = layout.colorOrder.toStdString();
    json["gamma"] = layout.gamma;
    json["brightness"] = layout.brightness;
    const std::string text = json.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::optional<LedHardwareSettings> LedHardwareSettings::fromJson(const QByteArray& bytes)
{
    // Bounded depth and no exceptions: stored bytes may be anything.
    const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    LedHardwareSettings s;
    try {
        // Leaves `into` alone when the member is absent. A member of the wrong type, null
        // included, throws and ends in the catch below.
        const auto read = [&](const char* name, auto& into) {
            if (const auto found = json.find(name); found != json.end())
                found->get_to(into);
        };
        read("enabled", s.enabled);
        // QString, QSize and the corner go through plain locals preloaded with the defaults, since
        // get_to fills types the JSON library knows.
        std::string url = s.url.toStdString();
        read("url", url);
        s.url = QString::fromStdString(url);
        int width = s.layout.size.width(), height = s.layout.size.height();
        read("width", width);
        read("height", height);
        s.layout.size = QSize(width, height);
        std::string start = LedLayout::cornerName(s.layout.start).toStdString();
        read("start", start);
        const auto corner = LedLayout::cornerFromName(QString::fromStdString(start));
        if (!corner)
            return std::nullopt;
        s.layout.start = *corner;
        read("serpentine", s.layout.serpentine);
        read("rotation", s.layout.rotation);
        std::string order = s.layout.colorOrder.toStdString();
        read("colorOrder", order);
        s.layout.colorOrder = QString::fromStdString(order);
        read("gamma", s.layout.gamma);
        read("brightness", s.layout.brightness);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return s;
}

// The URL is judged first, so when both are bad only its error is returned. Whether the matrix
// fits the protocol's universes is not asked here; LedOutput::start does that.
std::optional<QString> LedHardwareSettings::problem() const
{
    const auto destination = LedDestination::fromUrl(url);
    if (!destination)
        return destination.error();
    return layout.problem();
}
