/*
 * Ranks the catalog's templates by how often they are used. Local counts are read from the store
 * on construction and written back after each recorded use; cloud counts are handed in from
 * outside and kept in memory only. A template's score is the larger of its two counts, and the
 * sorted lists and the top list are computed from it on each call. If the stored counts were
 * damaged, their original bytes must reach the backup before the key is overwritten.
 */
#include "templateranking.h"

#include "keyvaluestore.h"
#include "qmlinstances.h"
#include "templatecatalog.h"

#include <QQmlEngine>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>

namespace {

QVariantMap toVariantMap(const TemplateRanking::Counts& counts)
{
    QVariantMap map;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        map.insert(it.key(), QVariant::fromValue(it.value()));
    return map;
}

} // namespace

TemplateRanking::TemplateRanking(KeyValueStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    // Every count that reads is kept; a value that did not read whole is backed up before the next use is stored.
    if (const auto bytes = m_store.bytes(localKey())) {
        // Readable entries take effect even when others are damaged, so one bad entry does not
        // reset the rest.
        PartlyRead<Counts> read = decodeCounts(*bytes);
        m_localRanks = std::move(read.value);
        if (!read.complete)
            m_unreadableLocal.remember(*bytes);
    }
}

TemplateRanking* TemplateRanking::create(QQmlEngine* qmlEngine, QJSEngine*)
{
    // The ranking must have been registered for this engine beforehand; otherwise QML receives
    // nullptr.
    TemplateRanking* ranking = QmlInstances::find<TemplateRanking>(qmlEngine);
    if (!ranking)
        qWarning("TemplateRanking: this QML engine was given no ranking");
    return ranking;
}

void TemplateRanking::setCloudRanks(const Counts& ranks)
{
    // Skipping equal ranks avoids a change signal that would make bindings sort the catalog again
    // for nothing.
    if (m_cloudRanks == ranks)
        return;
    m_cloudRanks = ranks;
    Q_EMIT cloudRanksChanged();
}

void TemplateRanking::recordLocalUse(const QString& templateID)
{
    // operator[] inserts a zero for a template used for the first time, which then becomes 1.
    qint64& count = m_localRanks[templateID];
    // Incrementing the largest qint64 would be undefined behaviour, so the count stays there.
    if (count < std::numeric_limits<qint64>::max())
        ++count;
    Q_EMIT localRanksChanged();
    const auto bytes = encodeCounts(m_localRanks);
    // If encoding or the backup fails, nothing is written, the new count lives on in memory, and
    // the next use tries again.
    if (bytes && m_unreadableLocal.keepBeforeOverwrite(m_store))
        m_store.setBytes(localKey(), *bytes);
}

qint64 TemplateRanking::score(const QString& templateID) const
{
    // The larger count is taken, not the sum: cloud 5 and local 3 give 5. A missing id counts as
    // 0.
    return std::max(m_cloudRanks.value(templateID, 0), m_localRanks.value(templateID, 0));
}

QList<SignTemplate> TemplateRanking::sortedTemplates(const std::optional<QString>& category) const
{
    const QList<SignTemplate>& catalog = TemplateCatalog::all();
    if (!category)
        return ranked(catalog);
    QList<SignTemplate> chosen;
    std::copy_if(catalog.cbegin(), catalog.cend(), std::back_inserter(chosen),
        [&](const SignTemplate& t) { return t.category == *category; });
    return ranked(std::move(chosen));
}

QList<SignTemplate> TemplateRanking::sortedTemplatesIn(const QVariant& category) const
{
    // An undefined or null value from QML means no filter.
    if (!category.isValid() || category.isNull())
        return sortedTemplates();
    return sortedTemplates(category.toString());
}

QList<SignTemplate> TemplateRanking::topTemplates(int limit) const
{
    QList<SignTemplate> top = sortedTemplates();
    // A limit of -1 becomes 0, and one above the catalog size becomes that size. Cutting before
    // removing unused templates loses nothing, since the list is sorted by falling score.
    top.resize(std::clamp<qsizetype>(limit, 0, top.size()));
    top.removeIf([this](const SignTemplate& t) { return score(t.id) <= 0; });
    return top;
}

QList<SignTemplate> TemplateRanking::ranked(QList<SignTemplate> templates) const
{
    // Computed once per template, so the comparisons need no repeated lookups or conversions.
    struct Key
    {
        qint64 score;
        QList<uint> title; // code points, so that characters beyond the BMP order by value
    };
    QList<Key> keys;
    keys.reserve(templates.size());
    for (const SignTemplate& t : templates)
        keys.append(Key { score(t.id), t.title.toUcs4() });

    // Parentheses create one entry per template; braces would create a list holding just the size.
    QList<qsizetype> order(templates.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so catalog order decides between equal scores and identical titles.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (keys[a].score != keys[b].score)
            return keys[a].score > keys[b].score;
        return keys[a].title < keys[b].title;
    });

    QList<SignTemplate> result;
    result.reserve(templates.size());
    // Non-const access detaches templates from the shared catalog first, so the moves empty only
    // this private copy.
    for (qsizetype i : order)
        result.append(std::move(templates[i]));
    return result;
}

QString TemplateRanking::useLabel(qint64 score)
{
    if (score < 1)
        return {};
    if (score == 1)
        return QStringLiteral("1 use");
    return QString::number(score) + QStringLiteral(" uses");
}

QString TemplateRanking::rankLabel(int position, qint64 score)
{
    // Unused templates get no rank: position 3 with score 5 gives #3, with score 0 an empty label.
    if (score < 1)
        return {};
    return QLatin1Char('#') + QString::number(position);
}

QStringList TemplateRanking::categories() const
{
    return TemplateCatalog::categories();
}

QVariantMap TemplateRanking::cloudRanksMap() const
{
    return toVariantMap(m_cloudRanks);
}

void TemplateRanking::setCloudRanksMap(const QVariantMap& ranks)
{
    Counts counts;
    // A value that cannot be converted becomes 0, which scores the same as a missing id.
    for (auto it = ranks.cbegin(); it != ranks.cend(); ++it)
        counts.insert(it.key(), it.value().toLongLong());
    setCloudRanks(counts);
}

QVariantMap TemplateRanking::localRanksMap() const
{
    return toVariantMap(m_localRanks);
}

PartlyRead<TemplateRanking::Counts> TemplateRanking::decodeCounts(QByteArrayView bytes)
{
    PartlyRead<Counts> read;
    // The final false turns off exceptions; malformed input yields a discarded value, which is not
    // an object and fails the next test.
    const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object()) {
        read.complete = false;
        return read;
    }
    for (const auto& [key, value] : json.items()) {
        // Counts above the signed range are damage, not uses.
        const bool count = value.is_number_integer()
            && !(value.is_number_unsigned()
                && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()));
        // For {"hello":3,"sos":"x"} the result holds hello with 3 and is marked incomplete.
        if (count)
            read.value.insert(QString::fromStdString(key), value.get<qint64>());
        else
            read.complete = false;
    }
    return read;
}

std::optional<QByteArray> TemplateRanking::encodeCounts(const Counts& counts)
{
    nlohmann::json object = nlohmann::json::object();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        object[it.key().toStdString()] = it.value();
    // dump() throws on strings that are not valid UTF-8; the caller then gets nullopt and stores
    // nothing.
    try {
        const std::string text = object.dump();
        return QByteArray(text.data(), qsizetype(text.size()));
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}
