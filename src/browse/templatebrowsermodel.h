#pragma once

#include "browsercard.h"
#include "galleryfeed.h"
#include "signsettings.h"
#include "templateranking.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <array>

//! The Templates tab as rows of a list: titles, captions, section headers and rows of two cards, so that a
//! list view makes only the rows in view. Follows the ranking and the gallery feed as they change.
class TemplateBrowserModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SignSettings* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(TemplateRanking* ranking READ ranking WRITE setRanking NOTIFY rankingChanged)
    Q_PROPERTY(GalleryFeed* gallery READ gallery WRITE setGallery NOTIFY galleryChanged)
    //! Cards per row, 1 to `maxColumns`: two on phones, more on wide windows.
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    //! Typed search: only templates and gallery entries whose title or category contains every word.
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)

public:
    enum class RowKind { pageTitle, blockTitle, caption, sectionHeader, cards };
    Q_ENUM(RowKind)

    enum Role { KindRole = Qt::UserRole + 1, TextRole, FirstRole, SecondRole, CardsRole };

    static constexpr int maxColumns = 6;
    static constexpr int mostUsedLimit = 8;

    explicit TemplateBrowserModel(QObject* parent = nullptr);

    [[nodiscard]] SignSettings* settings() const { return m_settings; }
    void setSettings(SignSettings* settings);
    [[nodiscard]] TemplateRanking* ranking() const { return m_ranking; }
    void setRanking(TemplateRanking* ranking);
    [[nodiscard]] GalleryFeed* gallery() const { return m_gallery; }
    void setGallery(GalleryFeed* gallery);
    [[nodiscard]] int columns() const { return m_columns; }
    void setColumns(int columns);
    [[nodiscard]] QString filter() const { return m_filter; }
    void setFilter(const QString& filter);

    //! Whether `filter` keeps an entry of this title and category: every word of it, ignoring case and accents,
    //! appears in one of them.
    [[nodiscard]] static bool matches(const QString& filter, const QString& title, const QString& category);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    //! Applies the template, or takes the gallery entry, shown in `column` of `row`; anything else does nothing.
    Q_INVOKABLE void choose(int row, int column);

    //! The gallery card's use label: "1 use", otherwise the count followed by " uses", 0 included.
    [[nodiscard]] static QString galleryUseLabel(qint64 useCount);

Q_SIGNALS:
    void settingsChanged();
    void rankingChanged();
    void galleryChanged();
    void columnsChanged();
    void filterChanged();

private:
    struct Row
    {
        RowKind kind = RowKind::caption;
        QString text;
        std::array<BrowserCard, maxColumns> cards;
        std::array<int, maxColumns> galleryPositions = noPositions();
        friend bool operator==(const Row&, const Row&) = default;
    };

    static constexpr std::array<int, maxColumns> noPositions()
    {
        std::array<int, maxColumns> none {};
        none.fill(-1);
        return none;
    }
    [[nodiscard]] QList<Row> buildRows() const;
    //! Replaces the rows, telling views only about the rows between the unchanged head and tail.
    void rebuild();

    QPointer<SignSettings> m_settings;
    QPointer<TemplateRanking> m_ranking;
    QPointer<GalleryFeed> m_gallery;
    QMetaObject::Connection m_localRanks;
    QMetaObject::Connection m_cloudRanks;
    QMetaObject::Connection m_galleryItems;
    QList<Row> m_rows;
    int m_columns = 2;
    QString m_filter;
};
