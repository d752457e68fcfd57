/*
 * Runs the gallery's operations against a cloud database on a thread of the store's own. Each
 * public coroutine moves to that thread, awaits its "Here" counterpart and moves back to the
 * calling thread with the result. The database is created on first need by checkContainer(), and
 * operations that write first pass accountSteps() to learn who the user is, while gallery and rank
 * reads skip the account. Once the thread runs, the database, the look cache and the container
 * state are used from that side, so they carry no lock.
 */
#include "gallerystore.h"

#include "embeddedclouddatabase.h"
#include "galleryrecords.h"
#include "remoteclouddatabase.h"

#include <QHostAddress>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroThread>

#include <algorithm>

GalleryStore::GalleryStore(GalleryConfig config, DatabaseFactory factory)
    : m_config(std::move(config))
    , m_factory(factory ? std::move(factory) : DatabaseFactory(&GalleryStore::defaultDatabase))
{
    // A negative size becomes 0, and with 0 fetchGalleryHere() stores nothing in the cache.
    m_looks.setMaxCost(std::max(0, m_config.lookCacheSize));
    m_executor.setObjectName(QStringLiteral("tavio-gallery"));
    // The destructor posts its cleanup to this object, so it must live on the executor for that
    // cleanup to run there.
    m_context->moveToThread(&m_executor);
    m_executor.start();
}

GalleryStore::~GalleryStore()
{
    // The database may belong to the executor thread (its SQL connection does), so it ends there.
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] {
            // Operations still waiting on the database end now, with its error, while everything they use exists.
            if (m_database)
                m_database->close();
            // Destroyed before quit(), while the executor is still the current thread.
            m_database.reset();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // Blocks until the cleanup above has run and the event loop has ended. A thread cannot wait
    // for itself, so the store must not be destroyed on its own executor.
    m_executor.wait();
    // Deleted after the thread has finished, when no event can still be on its way into it.
    m_context.reset();
}

// Chooses the database from the endpoint setting. A null result makes checkContainer() report the
// gallery as unavailable.
std::unique_ptr<CloudDatabase> GalleryStore::defaultDatabase(const GalleryConfig& config)
{
    if (config.isEmbedded()) {
        if (config.databasePath.isEmpty())
            return nullptr;
        // The factory runs on the store's executor, which is never the main thread: SQL can run right there.
        return std::make_unique<EmbeddedCloudDatabase>(config.databasePath);
    }
    // StrictMode refuses malformed text instead of repairing it, so a mistyped endpoint gives no
    // database.
    const QUrl url(config.endpoint, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return nullptr;
    // The device credential travels with every request: plain HTTP only where it cannot leave the machine.
    const bool loopback = QHostAddress(url.host()).isLoopback() || url.host() == QLatin1String("localhost");
    // The name localhost needs its own test because QHostAddress parses addresses only and does
    // not resolve names. Plain http to localhost or a loopback address passes; http to another
    // host, or a scheme such as ftp, is refused.
    if (url.scheme() != QLatin1String("https") && !(url.scheme() == QLatin1String("http") && loopback))
        return nullptr;
    return std::make_unique<RemoteCloudDatabase>(url);
}

// Each public operation hops onto the executor, runs there, and hops back so its caller resumes at home.

QCoro::Task<bool> GalleryStore::refreshStatus()
{
    // Read before the first hop, because afterwards currentThread() is the executor. The calling
    // thread needs a running event loop, or the hop back never resumes.
    QThread* caller = QThread::currentThread();
    co_await QCoro::moveToThread(&m_executor);
    // checkStatusHere() returns an error or nothing, so the negation gives true when the account
    // is usable.
    const bool result = !co_await checkStatusHere();
    co_await QCoro::moveToThread(caller);
    co_return result;
}

QCoro::Task<std::optional<GalleryError>> GalleryStore::checkStatus()
{
    QThread* caller = QThread::currentThread();
    co_await QCoro::moveToThread(&m_executor);
    auto result = co_await checkStatusHere();
    co_await QCoro::moveToThread(caller);
    co_return result;
}

// The look is taken by value because the coroutine outlives the call expression, and a reference
// could dangle after the first suspension.
QCoro::Task<GalleryResult<QString>> GalleryStore::publish(SignLook look)
{
    QThread* caller = QThread::currentThread();
    co_await QCoro::moveToThread(&m_executor);
    auto result = co_await publishHere(std::move(look));
    co_await QCoro::moveToThread(caller);
    co_return result;
}

QCoro::Task<GalleryResult<QList<GalleryItem>>> GalleryStore::fetchGallery()
{
    QThread* caller = QThread::currentThread();
    co_await QCoro::moveToThread(&m_executor);
    auto result = co_await fetchGalleryHere();
    co_await QCoro::moveToThread(caller);
    co_return result;
}

QCoro::Task<std::optional<GalleryError>> GalleryStore::recordUse(QString creationID, QString authorRecordName)
{
    QThread* caller = QThread::currentThread();
    co_await QCoro::moveToThread(&m_executor);
    auto result = co_await recordUseHere(std::move(creationID), std::move(authorRecordName));
    co_await QCoro::moveToThread(caller);
    co_return result;
}

// Reports nothing to the caller, not even a failure; awaiting it only tells that the attempt has
// ended.
QCoro::Task<void> GalleryStore::recordTemplateUse(QString templateID)
{
    QThread* caller = QThread::currentThread();
    co_await QCoro::moveToThread(&m_executor);
    co_await recordTemplateUseHere(std::move(templateID));
    co_await QCoro::moveToThread(caller);
}

QCoro::Task<QHash<QString, qint64>> GalleryStore::fetchTemplateRanks()
{
    QThread* caller = QThread::currentThread();
    co_await QCoro::moveToThread(&m_executor);
    auto result = co_await fetchTemplateRanksHere();
    co_await QCoro::moveToThread(caller);
    co_return result;
}

bool GalleryStore::checkContainer()
{
    if (m_containerChecked)
        return m_container.has_value();
    // Set before the attempt, so a failure is remembered too: later calls return false without
    // running the factory again, and a changed endpoint needs a new store.
    m_containerChecked = true;
    // The desktop has no provisioning profile: being entitled means being configured for a container.
    if (!m_config.isEntitled())
        return false;
    std::unique_ptr<CloudDatabase> database = m_factory(m_config);
    if (!database)
        return false;
    // Set together with the database and only on success, which lets the early return above answer
    // from m_container alone.
    m_container = m_config.containerIdentifier;
    m_database = std::move(database);
    return true;
}

// Yields the user's record name, or the first failure on the way: no database, a failed status
// call, an account that is not available, or a failed name lookup. After a success m_database is
// set, and callers rely on that without testing it again.
QCoro::Task<GalleryResult<QString>> GalleryStore::accountSteps()
{
    // Here the account is asked of the database, so even the status check needs one.
    if (!checkContainer() || !m_database)
        co_return GalleryError::galleryUnavailable();
    const CloudResult<CloudAccountStatus> status = co_await m_database->accountStatus();
    if (!status)
        co_return GalleryError::fromCloud(status.error());
    if (*status != CloudAccountStatus::available)
        co_return GalleryError::galleryUnavailable();
    const CloudResult<QString> user = co_await m_database->currentUserRecordName();
    if (!user)
        co_return GalleryError::fromCloud(user.error());
    co_return *user;
}

QCoro::Task<std::optional<GalleryError>> GalleryStore::checkStatusHere()
{
    const GalleryResult<QString> user = co_await accountSteps();
    if (!user)
        co_return user.error();
    co_return std::nullopt;
}

QCoro::Task<GalleryResult<QString>> GalleryStore::publishHere(SignLook look)
{
    const GalleryResult<QString> user = co_await accountSteps();
    if (!user)
        co_return user.error();
    std::optional<CloudRecord> record = GalleryRecords::creation(look, *user, QDateTime::currentDateTimeUtc());
    if (!record)
        co_return GalleryError::encodeFailed();
    // Copied out before the record is moved into save().
    const QString name = record->recordName();
    const CloudResult<CloudRecord> saved = co_await m_database->save(std::move(*record));
    if (!saved)
        co_return GalleryError::publishFailed(saved.error().description);
    co_return name;
}

QCoro::Task<GalleryResult<QList<GalleryItem>>> GalleryStore::fetchGalleryHere()
{
    // Reading asks for a database but no account, so a user who is not signed in can still see the
    // gallery.
    if (!checkContainer() || !m_database)
        co_return GalleryError::galleryUnavailable();
    auto answer = co_await m_database->query(GalleryRecords::galleryQuery());
    // The retry drops the useCount ordering. If it fails as well, the caller gets the second
    // error, not the first.
    if (!answer) {
        answer = co_await m_database->query(GalleryRecords::galleryFallbackQuery());
        if (!answer)
            co_return GalleryError::fromCloud(answer.error());
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Pending
    {
        GalleryItem item;
        QString payload;
        std::optional<SignLook> look;
        // Marks a look copied from the cache, so it is not inserted again below.
        bool known = false;
    };
    std::vector<Pending> pending;
    std::vector<Pending*> toDecode;
    for (const CloudRecordResult& entry : *answer) {
        // An entry that failed on its own is skipped, so one bad record does not cost the whole
        // page.
        if (!entry)
            continue;
        Pending p;
        std::optional<GalleryItem> item = GalleryRecords::galleryItemWithoutLook(*entry, now, p.payload);
        if (!item)
            continue;
        p.item = std::move(*item);
        // The payload text is the key, so a changed payload misses the cache and is decoded
        // afresh. The look is copied because later inserts may evict the cached object.
        if (const SignLook* known = m_looks.object(p.payload)) {
            p.look = *known;
            p.known = true;
        }
        pending.push_back(std::move(p));
    }
    // Pointers into the vector are taken only after it is complete; a push_back that reallocates
    // would leave them dangling.
    for (Pending& p : pending) {
        if (!p.look)
            toDecode.push_back(&p);
    }
    decodeLooks(toDecode);

    QList<GalleryItem> items;
    for (Pending& p : pending) {
        // Still empty after decoding means the payload is not a look, and the item is dropped from
        // the list.
        if (!p.look)
            continue;
        // Huge payloads are decoded each time rather than kept.
        if (!p.known && m_looks.maxCost() > 0 && p.payload.size() <= 16384)
            m_looks.insert(p.payload, new SignLook(*p.look));
        // Moved out last, since the cache insert above copies from it.
        p.item.look = std::move(*p.look);
        items.append(std::move(p.item));
    }
    // Needed after the fallback query, whose answer is ordered by date alone. Counts of 3, 5 and 5
    // come out as the two fives, newest first, then the 3; full ties keep the order of the answer.
    std::stable_sort(items.begin(), items.end(), [](const GalleryItem& a, const GalleryItem& b) {
        if (a.useCount != b.useCount)
            return a.useCount > b.useCount;
        return a.createdAt > b.createdAt;
    });
    co_return items;
}

template <typename Pending> void GalleryStore::decodeLooks(const std::vector<Pending*>& pending)
{
    // Decoding looks is most of a gallery read and is pure: a full page is spread over the pool in a few chunks.
    const int count = int(pending.size());
    // Asks for at least 8 looks per chunk. With 4 threads, 80 looks give min(4, 10) = 4 chunks,
    // while 15 looks give 1 and are decoded right here.
    const int chunks = std::min(QThread::idealThreadCount(), count / 8);
    // Chunk c takes the indexes c, c + step, c + 2 * step and so on: with 4 chunks, chunk 1
    // decodes 1, 5, 9. No index falls in two chunks, so the threads write to separate entries
    // without a lock.
    const auto decodeEvery = [&pending, count](int first, int step) {
        for (int i = first; i < count; i += step)
            pending[size_t(i)]->look = GalleryRecords::decodePayload(pending[size_t(i)]->payload);
    };
    if (chunks < 2) {
        decodeEvery(0, 1);
        return;
    }
    QList<QFuture<void>> futures;
    // Starts at 1 because this thread decodes chunk 0 itself.
    for (int c = 1; c < chunks; ++c)
        futures.append(QtConcurrent::run(decodeEvery, c, chunks));
    decodeEvery(0, chunks);
    // The tasks refer to the caller's vector, so all of them must end before this returns. The
    // executor is blocked meanwhile.
    for (QFuture<void>& f : futures)
        f.waitForFinished();
}

QCoro::Task<std::optional<GalleryError>> GalleryStore::recordUseHere(QString creationID, QString authorRecordName)
{
    const GalleryResult<QString> account = co_await accountSteps();
    if (!account)
        co_return account.error();
    const QString& viewer = *account;
    // Authors using their own creation add nothing to its count, and that is reported as success.
    if (viewer == authorRecordName)
        co_return std::nullopt;
    // Any fetch error means the use record is not there yet.
    const auto existing = co_await m_database->fetch(GalleryRecords::creationUseName(creationID, viewer));
    // This viewer's use is already recorded, so a repeat leaves the count alone.
    if (existing)
        co_return std::nullopt;
    const auto saved = co_await m_database->save(
        GalleryRecords::creationUse(creationID, authorRecordName, viewer, QDateTime::currentDateTimeUtc()));
    if (!saved)
        co_return GalleryError::fromCloud(saved.error());
    // Runs only once the use is saved. Its own outcome is not reported, so the caller can see
    // success although the count did not move.
    co_await raiseCreationUseCount(creationID);
    co_return std::nullopt;
}

QCoro::Task<void> GalleryStore::raiseCreationUseCount(QString creationID)
{
    if (!m_database)
        co_return;
    auto record = co_await m_database->fetch(creationID);
    // Only a creation has a count to raise; a use must never rewrite a record of another kind.
    if (!record || record->recordType() != GalleryRecords::creationType)
        co_return;
    // A stored 4 becomes 5, and a creation without a readable count gets 1.
    GalleryRecords::setUseCount(*record, GalleryRecords::raisedCount(GalleryRecords::useCount(*record)));
    // One read-modify-write: a save lost to another viewer loses this increment, never the record.
    (void)co_await m_database->save(std::move(*record));
}

// Follows the steps of recordUseHere() without the author test, since a template use names no
// author.
QCoro::Task<void> GalleryStore::recordTemplateUseHere(QString templateID)
{
    const GalleryResult<QString> account = co_await accountSteps();
    if (!account)
        co_return;
    const QString& viewer = *account;
    const auto existing = co_await m_database->fetch(GalleryRecords::templateUseName(templateID, viewer));
    if (existing)
        co_return;
    (void)co_await m_database->save(GalleryRecords::templateUse(templateID, viewer, QDateTime::currentDateTimeUtc()));
    co_await raiseTemplateRank(templateID);
}

QCoro::Task<void> GalleryStore::raiseTemplateRank(QString templateID)
{
    if (!m_database)
        co_return;
    if (auto record = co_await m_database->fetch(GalleryRecords::templateRankName(templateID))) {
        if (record->recordType() != GalleryRecords::templateRankType)
            co_return;
        GalleryRecords::setUseCount(*record, GalleryRecords::raisedCount(GalleryRecords::useCount(*record)));
        // Written again with each raise, so a rank without a readable templateID gains one;
        // fetchTemplateRanksHere() skips ranks that lack it.
        GalleryRecords::setTemplateID(*record, templateID);
        (void)co_await m_database->save(std::move(*record));
        co_return;
    }
    // A new record can only be created, never written over a rank that appeared meanwhile: the change tag guards it.
    (void)co_await m_database->save(GalleryRecords::templateRank(templateID, QDateTime::currentDateTimeUtc()));
}

// Prefers the stored ranks and counts single uses only when that query fails or gives no usable
// rank. The result is empty when there is no database or both queries fail.
QCoro::Task<QHash<QString, qint64>> GalleryStore::fetchTemplateRanksHere()
{
    QHash<QString, qint64> ranks;
    if (!checkContainer() || !m_database)
        co_return ranks;
    const auto answer = co_await m_database->query(GalleryRecords::templateRanksQuery());
    if (answer) {
        for (const CloudRecordResult& record : *answer) {
            if (!record)
                continue;
            if (const std::optional<QString> id = GalleryRecords::templateID(*record))
                ranks.insert(*id, GalleryRecords::useCount(*record).value_or(0));
        }
        if (!ranks.isEmpty())
            co_return ranks;
    }
    // This tally covers at most templateUsesLimit records, so beyond 500 uses the counts are
    // partial.
    const auto uses = co_await m_database->query(GalleryRecords::templateUsesQuery());
    if (!uses)
        co_return {};
    for (const CloudRecordResult& record : *uses) {
        if (!record)
            continue;
        // operator[] starts an unseen template at 0, so three use records for one template give 3.
        if (const std::optional<QString> id = GalleryRecords::templateID(*record))
            ranks[*id] += 1;
    }
    co_return ranks;
}
