/*
 * Checks the Templates tab's model: its flat list of rows, the labels on its cards, the search and
 * the effect of choosing a card. Uses reach the model through the ranking, and community entries
 * through a gallery feed that has to be fetched first. Most tests change one of these inputs, fold
 * the rows into sections with sections() and compare keys, badges or use labels. Each sections()
 * result is a snapshot, so it is taken again after every change.
 */
#include "browserlaunch.h"
#include "galleryfeed.h"
#include "templatebrowsermodel.h"
#include "templatecatalog.h"

#include <QAbstractItemModelTester>
#include <QTest>

namespace {

// One heading with its cards, whatever number of rows the model spreads them over.
struct Section
{
    QString header;
    QList<BrowserCard> cards;
};

// The tab as a reader sees it: each header with the cards below it, left to right and top to bottom.
QList<Section> sections(const TemplateBrowserModel& model)
{
    QList<Section> out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex at = model.index(row);
        const auto kind = at.data(TemplateBrowserModel::KindRole).value<TemplateBrowserModel::RowKind>();
        // Both kinds of heading open a section. The page title and its caption are neither, so
        // they fall through and are left out.
        if (kind == TemplateBrowserModel::RowKind::sectionHeader || kind == TemplateBrowserModel::RowKind::blockTitle) {
            out.append(Section { at.data(TemplateBrowserModel::TextRole).toString(), {} });
        } else if (kind == TemplateBrowserModel::RowKind::cards) {
            for (const QVariant& each : at.data(TemplateBrowserModel::CardsRole).toList()) {
                const auto card = each.value<BrowserCard>();
                // A cards row has one entry per column. When a section runs out of cards, the rest
                // of its last row holds invalid cards, which are not counted. A heading must have
                // come before, since the card joins the last section.
                if (card.isValid())
                    out.last().cards.append(card);
            }
        }
    }
    return out;
}

// Returns a pointer into the list passed in, or null when no section has that header. It is valid
// only as long as that list: a temporary list serves within a single expression, but a pointer
// that is kept needs a named list.
const Section* find(const QList<Section>& all, const QString& header)
{
    for (const Section& s : all)
        if (s.header == header)
            return &s;
    return nullptr;
}

// The helpers from here on pull one field out of each card in display order, so a whole section
// can be compared with a literal list.
QStringList keys(const Section& section)
{
    QStringList out;
    for (const BrowserCard& c : section.cards)
        out.append(c.key);
    return out;
}

QStringList badges(const Section& section)
{
    QStringList out;
    for (const BrowserCard& c : section.cards)
        out.append(c.badge);
    return out;
}

QStringList useLabels(const Section& section)
{
    QStringList out;
    for (const BrowserCard& c : section.cards)
        out.append(c.useLabel);
    return out;
}

// Unlike the other helpers this calls a method of the card, which joins the badge and the use
// label, as in "#1, 3 uses", and gives an empty string when both are empty.
QStringList descriptions(const Section& section)
{
    QStringList out;
    for (const BrowserCard& c : section.cards)
        out.append(c.accessibleDescription());
    return out;
}

} // namespace

// What the Templates tab lists, how it labels each card, and what a tap on a card does.
class TestTemplateBrowserModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<BrowserLaunch> m_app;
    std::unique_ptr<GalleryFeed> m_feed;
    std::unique_ptr<TemplateBrowserModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    // Records uses made on this device, one call per use; cloud counts are set separately with
    // setCloudRanks().
    void use(const QString& id, int times)
    {
        for (int i = 0; i < times; ++i)
            m_app->ranking->recordLocalUse(id);
    }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<BrowserLaunch>();
        // The feed starts without entries: until a test awaits fetch(), the gallery block is
        // absent from the model.
        m_feed = std::make_unique<GalleryFeed>();
        m_feed->setSettings(m_app->settings.get());
        m_model = std::make_unique<TemplateBrowserModel>();
        // Watches from before the model has any source, so the rows that each of the setters below
        // brings in are checked too.
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_model->setSettings(m_app->settings.get());
        m_model->setRanking(m_app->ranking);
        m_model->setGallery(m_feed.get());
    }
    void cleanup()
    {
        // Takes things down in the reverse order of init(): the model was given a plain pointer to
        // the feed, and both were given one to the settings owned by m_app.
        m_tester.reset();
        m_model.reset();
        m_feed.reset();
        m_app.reset();
    }

    void unusedCatalogShowsEveryCategoryWithoutBadges()
    {
        // Rows 0 and 1 are the page title and its caption, ahead of the first section.
        QCOMPARE(m_model->index(0).data(TemplateBrowserModel::TextRole).toString(), QStringLiteral("Pick your style"));
        QCOMPARE(m_model->index(1).data(TemplateBrowserModel::TextRole).toString(),
            QStringLiteral("Ranked by how many people use each template."));
        const QList<Section> all = sections(*m_model);
        QStringList headers;
        qsizetype cards = 0;
        for (const Section& s : all) {
            headers.append(s.header);
            cards += s.cards.size();
            // Builds a list of as many empty strings as the section has cards, so a single badge
            // on any of them fails the comparison.
            QCOMPARE(badges(s), QStringList(s.cards.size(), QString()));
            QCOMPARE(useLabels(s), QStringList(s.cards.size(), QString()));
        }
        // Equality with the plain category list also proves that there is no "Most used" section
        // while nothing has been used.
        QCOMPARE(headers, TemplateCatalog::categories());
        QCOMPARE(cards, TemplateCatalog::all().size());
        // Without uses the cards keep the catalogue's own order; later tests rely on it for cards
        // of equal rank.
        QCOMPARE(
            keys(*find(all, QStringLiteral("Galaxy"))), (QStringList { "starwars", "comet", "orbit", "moonwalk" }));
        QVERIFY(!find(all, QStringLiteral("Community Gallery")));
    }

    void mostUsedHoldsExactlyTheUsedOnesInOrder()
    {
        use(QStringLiteral("orbit"), 1);
        use(QStringLiteral("sale"), 3);
        // The cloud gives hello two uses and comet none. Zero is not a use, so comet must stay out
        // although it has an entry.
        m_app->ranking->setCloudRanks({ { QStringLiteral("hello"), 2 }, { QStringLiteral("comet"), 0 } });

        const QList<Section> all = sections(*m_model);
        QCOMPARE(all.first().header, QStringLiteral("Most used"));
        // Local and cloud counts share one order: sale with 3, hello with 2, orbit with 1.
        QCOMPARE(keys(all.first()), (QStringList { "sale", "hello", "orbit" }));
        QCOMPARE(badges(all.first()), (QStringList { "#1", "#2", "#3" }));
        // A single use takes the singular form.
        QCOMPARE(useLabels(all.first()), (QStringList { "3 uses", "2 uses", "1 use" }));
    }

    void badgesCountThePositionWithinEachSection()
    {
        // The counts all differ, so the order is fixed without a tie: 5, 4, 3, 1.
        use(QStringLiteral("sale"), 5);
        use(QStringLiteral("welcome"), 4);
        use(QStringLiteral("orbit"), 3);
        use(QStringLiteral("comet"), 1);

        const QList<Section> all = sections(*m_model);
        QCOMPARE(badges(*find(all, QStringLiteral("Most used"))), (QStringList { "#1", "#2", "#3", "#4" }));
        // orbit is third of the most used but first of its own section.
        const Section& galaxy = *find(all, QStringLiteral("Galaxy"));
        // The used ones move to the front by count; starwars and moonwalk, both unused, follow in
        // catalogue order without a badge.
        QCOMPARE(keys(galaxy), (QStringList { "orbit", "comet", "starwars", "moonwalk" }));
        QCOMPARE(badges(galaxy), (QStringList { "#1", "#2", "", "" }));
        QCOMPARE(useLabels(galaxy), (QStringList { "3 uses", "1 use", "", "" }));
        // Assistive technology reads what the card shows beside its title.
        QCOMPARE(descriptions(galaxy), (QStringList { "#1, 3 uses", "#2, 1 use", "", "" }));

        // Cloud counts of other users rank a template above this device's own uses of another.
        m_app->ranking->setCloudRanks({ { QStringLiteral("moonwalk"), 12 } });
        const QList<Section> after = sections(*m_model);
        const Section& regrouped = *find(after, QStringLiteral("Galaxy"));
        // The order is by 12, 3, 1 and 0 uses. The local counts of orbit and comet are still there
        // after the cloud ranks are set.
        QCOMPARE(keys(regrouped), (QStringList { "moonwalk", "orbit", "comet", "starwars" }));
        QCOMPARE(badges(regrouped), (QStringList { "#1", "#2", "#3", "" }));
        QCOMPARE(useLabels(regrouped).first(), QStringLiteral("12 uses"));
    }

    void galleryCardsAlwaysShowTheirPositionAndUses()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The entries are dated so that newest first would be the exact opposite of most used
        // first; the order checked below can therefore only come from the uses.
        m_app->addForeignCreation(QStringLiteral("nobody yet"), 0, now);
        m_app->addForeignCreation(QStringLiteral("once"), 1, now.addSecs(-60));
        m_app->addForeignCreation(QStringLiteral("popular"), 7, now.addSecs(-120));
        // Runs the event loop until the fetch has finished, so the rows can be read straight away.
        QCoro::waitFor(m_feed->fetch());

        const QList<Section> all = sections(*m_model);
        const Section* gallery = find(all, QStringLiteral("Community Gallery"));
        QVERIFY(gallery);
        // Compares addresses in the same list: the gallery is the last section, below all the
        // templates.
        QCOMPARE(gallery, &all.last());
        QStringList titles;
        for (const BrowserCard& c : gallery->cards) {
            QVERIFY(c.fromGallery);
            titles.append(c.title);
        }
        QCOMPARE(titles, (QStringList { "popular", "once", "nobody yet" }));
        // In the gallery even an entry with 0 uses has a badge and a label, while an unused
        // template has neither.
        QCOMPARE(badges(*gallery), (QStringList { "#1", "#2", "#3" }));
        QCOMPARE(useLabels(*gallery), (QStringList { "7 uses", "1 use", "0 uses" }));
        QCOMPARE(descriptions(*gallery), (QStringList { "#1, 7 uses", "#2, 1 use", "#3, 0 uses" }));
        // Three cards in two columns fill the last two rows, so the caption of the gallery is the
        // row just above them, at last - 2.
        const int last = m_model->rowCount() - 1;
        QCOMPARE(m_model->index(last - 2).data(TemplateBrowserModel::TextRole).toString(),
            QStringLiteral("Higher when more people pick it."));

        // A failed fetch hides the whole block, and the next good one brings it back.
        m_app->log->failQueries = 2;
        QCoro::waitFor(m_feed->fetch());
        QVERIFY(!find(sections(*m_model), QStringLiteral("Community Gallery")));
        // The last row is a cards row of the templates again, so the gallery's title and caption
        // went together with its cards.
        QCOMPARE(m_model->index(m_model->rowCount() - 1)
                     .data(TemplateBrowserModel::KindRole)
                     .value<TemplateBrowserModel::RowKind>(),
            TemplateBrowserModel::RowKind::cards);
        QCoro::waitFor(m_feed->fetch());
        QCOMPARE(find(sections(*m_model), QStringLiteral("Community Gallery"))->cards.size(), 3);
    }

    void choosingATemplateAppliesIt()
    {
        m_app->settings->setSelectedTab(RootTab::templates);
        // The first card of the Shop section, whatever its row.
        int row = 0;
        while (m_model->index(row).data(TemplateBrowserModel::TextRole).toString() != QStringLiteral("Shop"))
            ++row;
        // SecondRole is the card in column 1. It is copied before choosing, because the use adds a
        // "Most used" section above and moves the rows down.
        const auto card = m_model->index(row + 1).data(TemplateBrowserModel::SecondRole).value<BrowserCard>();
        m_model->choose(row + 1, 1);
        QCOMPARE(m_app->document->look(), TemplateCatalog::find(card.key)->look);
        QCOMPARE(m_app->settings->selectedTab(), RootTab::create);
        // The use counts on this device at once, without waiting for the cloud.
        QCOMPARE(m_app->ranking->score(card.key), 1);
        QCOMPARE(keys(*find(sections(*m_model), QStringLiteral("Most used"))), QStringList { card.key });
        // In the background the use is counted in the cloud and the ranks read back.
        QTRY_COMPARE(m_app->ranking->cloudRanks().value(card.key), 1);

        // Headers, titles and missing cards are not buttons.
        const SignLook before = m_app->document->look();
        // Row 0 is the page title.
        m_model->choose(0, 0);
        // Confirms the layout the next calls depend on: the "Most used" header is at row 2 and its
        // cards are at row 3.
        QCOMPARE(m_model->index(2).data(TemplateBrowserModel::TextRole).toString(), QStringLiteral("Most used"));
        m_model->choose(2, 0);
        m_model->choose(3, 1); // the one most used template has no neighbour
        // Columns count from 0, so 2 is one past the second card of a two-column row.
        m_model->choose(row + 1, 2);
        // rowCount() is one past the last row.
        m_model->choose(m_model->rowCount(), 0);
        // One comparison covers all five calls, since any card they applied would have replaced
        // the look.
        QCOMPARE(m_app->document->look(), before);
    }

    // Wide windows ask for more cards a row: the same cards in the same order and with the same badges, each row
    // full but a section's last, and a tap on the far column applies that column's template.
    void columnsKeepEveryCardInOrder_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("columns");
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("three") << 3 << 3;
        QTest::newRow("six") << 6 << 6;
        // Requests are held between 1 and maxColumns: 0 gives one column, and 40 gives the
        // maximum.
        QTest::newRow("none") << 0 << 1;
        QTest::newRow("too many") << 40 << TemplateBrowserModel::maxColumns;
    }
    void columnsKeepEveryCardInOrder()
    {
        QFETCH(int, asked);
        QFETCH(int, columns);
        // With two templates used there are badges and a "Most used" section, so the comparisons
        // below also cover ranking and not only plain order.
        use(QStringLiteral("orbit"), 2);
        use(QStringLiteral("sale"), 1);
        // Taken with the default number of columns, as the reference for the new layout.
        const QList<Section> two = sections(*m_model);
        m_model->setColumns(asked);
        QCOMPARE(m_model->columns(), columns);
        const QList<Section> now = sections(*m_model);
        QCOMPARE(now.size(), two.size());
        for (qsizetype i = 0; i < now.size(); ++i) {
            QCOMPARE(now[i].header, two[i].header);
            // sections() joins the rows of a section, so only the order of the cards counts here,
            // not where the rows break.
            QCOMPARE(keys(now[i]), keys(two[i]));
            QCOMPARE(badges(now[i]), badges(two[i]));
        }
        int row = 0;
        while (m_model->index(row).data(TemplateBrowserModel::TextRole).toString() != QStringLiteral("Galaxy"))
            ++row;
        const QVariantList first = m_model->index(row + 1).data(TemplateBrowserModel::CardsRole).toList();
        // The list always has one entry per column, even when there are fewer cards. With six
        // columns Galaxy's four cards are followed by two invalid ones.
        QCOMPARE(first.size(), columns);
        // The far column that still holds a card: index 0 for one column, 2 for three, and 3 for
        // six.
        const int last = std::min(columns, 4) - 1; // Galaxy holds four templates
        const auto card = first.at(last).value<BrowserCard>();
        QVERIFY(card.isValid());
        m_model->choose(row + 1, last);
        QCOMPARE(m_app->document->look(), TemplateCatalog::find(card.key)->look);
        // choose() counts the use in the cloud in the background, so this waits until it has come
        // back.
        QTRY_VERIFY(m_app->ranking->cloudRanks().contains(card.key));
    }

    void searchKeepsTheMatchingCards_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QStringList>("galaxy");
        QTest::newRow("title word") << "orbit" << QStringList { "Galaxy" } << QStringList { "orbit" };
        // Words are split at any run of spaces, compared without regard to case, and may stand in
        // any order.
        QTest::newRow("any case, any order") << "orBIT  INto" << QStringList { "Galaxy" } << QStringList { "orbit" };
        // One word is found in the category and the other in the title; together they narrow the
        // section to one card.
        QTest::newRow("category and title") << "galaxy moon" << QStringList { "Galaxy" } << QStringList { "moonwalk" };
        QTest::newRow("category") << "galaxy" << QStringList { "Galaxy" }
                                  << QStringList { "starwars", "comet", "orbit", "moonwalk" };
        // Sections without a match vanish along with their headers, so both lists are empty.
        QTest::newRow("nothing") << "zzzq" << QStringList {} << QStringList {};
    }
    void searchKeepsTheMatchingCards()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, headers);
        QFETCH(QStringList, galaxy);
        m_model->setFilter(filter);
        const QList<Section> shown = sections(*m_model);
        QStringList shownHeaders;
        for (const Section& section : shown)
            shownHeaders.append(section.header);
        QCOMPARE(shownHeaders, headers);
        // When nothing matches there is no Galaxy section to look into, and the comparison of
        // headers has already covered that case.
        if (const Section* section = find(shown, QStringLiteral("Galaxy")))
            QCOMPARE(keys(*section), galaxy);
        // The page title and caption stay whatever is typed.
        QCOMPARE(m_model->index(0).data(TemplateBrowserModel::TextRole).toString(), QStringLiteral("Pick your style"));

        // Clearing the filter must bring back every card, which shows that filtering only hides
        // cards.
        m_model->setFilter(QString());
        qsizetype cards = 0;
        for (const Section& section : sections(*m_model))
            cards += section.cards.size();
        QCOMPARE(cards, TemplateCatalog::all().size());
    }

    void searchWords_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("kept");
        QTest::newRow("empty keeps all") << ""
                                         << "Anything"
                                         << "" << true;
        // A filter of spaces holds no words, so it keeps everything just like an empty one.
        QTest::newRow("spaces keep all") << "   "
                                         << "Anything"
                                         << "" << true;
        // Accents are ignored on both sides: this row has one in the title, the next has one in
        // the filter.
        QTest::newRow("accent typed plain") << "cafe"
                                            << "Café ouvert"
                                            << "" << true;
        QTest::newRow("accent typed, plain title") << "CAFÉ"
                                                   << "cafe"
                                                   << "" << true;
        // Every word has to be found: "open" is in the title, but "sale" is nowhere, so the card
        // goes.
        QTest::newRow("one word of two missing") << "open sale"
                                                 << "Open late"
                                                 << "Shop" << false;
        QTest::newRow("words across title and category") << "late shop"
                                                         << "Open late"
                                                         << "Shop" << true;
        // Title and category are not run together: a word made of the end of one and the start of
        // the other finds nothing.
        QTest::newRow("no word across the seam") << "lateshop"
                                                 << "Open late"
                                                 << "Shop" << false;
        QTest::newRow("part of a word") << "ope"
                                        << "Open late"
                                        << "" << true;
    }
    void searchWords()
    {
        QFETCH(QString, filter);
        QFETCH(QString, title);
        QFETCH(QString, category);
        QFETCH(bool, kept);
        // Calls the matching rule directly as a static function, so titles and categories can be
        // tried that the catalogue need not contain.
        QCOMPARE(TemplateBrowserModel::matches(filter, title, category), kept);
    }

    void choosingAGalleryEntryTakesItAndCountsTheUse()
    {
        m_app->addForeignCreation(QStringLiteral("take me"), 0);
        QCoro::waitFor(m_feed->fetch());
        // The gallery comes last and holds a single entry, so its card is in the first column of
        // the last row.
        const int row = m_model->rowCount() - 1;
        const auto card = m_model->index(row).data(TemplateBrowserModel::FirstRole).value<BrowserCard>();
        QCOMPARE(card.useLabel, QStringLiteral("0 uses"));

        m_app->settings->setSelectedTab(RootTab::templates);
        // Remembered so that the check at the end can prove that choosing led to at least one more
        // query.
        const int queries = m_app->log->queries.loadRelaxed();
        m_model->choose(row, 0);
        // The look comes from the card itself; a gallery entry is not looked up in the template
        // catalogue.
        QCOMPARE(m_app->document->look(), card.look);
        QCOMPARE(m_app->settings->selectedTab(), RootTab::create);
        // The use is recorded, then the gallery read again shows it.
        QTRY_COMPARE(m_model->index(row).data(TemplateBrowserModel::FirstRole).value<BrowserCard>().useLabel,
            QStringLiteral("1 use"));
        QVERIFY(m_app->log->queries.loadRelaxed() > queries);
        // Success is silent: taking an entry leaves no status message behind.
        QVERIFY(!m_app->notices->statusMessage());
    }
};

QTEST_GUILESS_MAIN(TestTemplateBrowserModel)
#include "tst_templatebrowsermodel.moc"
