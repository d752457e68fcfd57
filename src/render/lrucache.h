#pragma once

#include <QHash>

#include <algorithm>
#include <cstdint>
#include <list>
#include <utility>
#include <vector>

//! What a cache tells the budget it shares with other caches: its bytes, and when its least recently used entry
//! was last used, so that the oldest entry of all kinds goes first.
class BudgetedCache
{
public:
    virtual ~BudgetedCache() = default;
    [[nodiscard]] virtual qsizetype bytes() const = 0;
    [[nodiscard]] virtual qsizetype count() const = 0;
    //! The use stamp of the least recently used entry; false when empty.
    [[nodiscard]] virtual bool oldestUse(std::uint64_t& stamp) const = 0;
    virtual void evictOldest() = 0;
};

//! One byte budget over several caches: while their bytes together exceed it, the least recently used entry of
//! any of them is dropped. Not thread-safe; it lives in the FrameCaches that owns the caches.
class CacheBudget
{
public:
    explicit CacheBudget(qsizetype limit)
        : m_limit(limit)
    {
    }

    void attach(BudgetedCache* cache) { m_caches.push_back(cache); }
    [[nodiscard]] std::uint64_t nextUse() { return ++m_clock; }
    [[nodiscard]] qsizetype limit() const { return m_limit; }
    void setLimit(qsizetype limit)
    {
        m_limit = limit;
        enforce(nullptr);
    }

    //! Bytes of every cache, and of the scratch pictures counted with them.
    [[nodiscard]] qsizetype bytes() const
    {
        qsizetype total = m_extra;
        for (const BudgetedCache* cache : m_caches)
            total += cache->bytes();
        return total;
    }

    //! Bytes held outside any cache (scratch pictures), counted against the same limit.
    void setExtraBytes(qsizetype bytes) { m_extra = bytes; }

    //! Evicts least recently used entries until everything fits. The newest entry of `keep` (the one just made)
    //! always stays, however large, so that it is not built again on every frame.
    void enforce(const BudgetedCache* keep)
    {
        while (bytes() > m_limit) {
            BudgetedCache* oldest = nullptr;
            std::uint64_t oldestStamp = 0;
            for (BudgetedCache* cache : m_caches) {
                std::uint64_t stamp = 0;
                if (cache == keep && cache->count() <= 1)
                    continue;
                if (cache->oldestUse(stamp) && (!oldest || stamp < oldestStamp)) {
                    oldest = cache;
                    oldestStamp = stamp;
                }
            }
            if (!oldest)
                return;
            oldest->evictOldest();
        }
    }

private:
    qsizetype m_limit;
    qsizetype m_extra = 0;
    std::uint64_t m_clock = 0;
    std::vector<BudgetedCache*> m_caches;
};

//! A least-recently-used table of values, each with a cost in bytes, bounded by a number of entries and by the
//! budget it shares with the other caches of its owner (or by its own byte limit when it has no budget).
//! A hit moves the entry to the front without copying it; references stay valid until the entry is evicted.
template <typename Key, typename Value>
class LruCache : public BudgetedCache
{
public:
    LruCache(qsizetype maxEntries, CacheBudget* budget)
        : m_maxEntries(maxEntries)
        , m_budget(budget)
    {
        if (m_budget)
            m_budget->attach(this);
    }
    LruCache(const LruCache&) = delete;
    LruCache& operator=(const LruCache&) = delete;

    //! The value for `key`, now the most recently used; nullptr when absent.
    Value* find(const Key& key)
    {
        const auto it = m_index.constFind(key);
        if (it == m_index.cend())
            return nullptr;
        auto node = *it;
        node->stamp = stamp();
        if (node != m_entries.begin())
            m_entries.splice(m_entries.begin(), m_entries, node);
        return &node->value;
    }

    //! Stores `value` under `key` (replacing any value there) as the most recently used entry, then evicts what
    //! the entry count and the budget require, never this entry.
    Value& insert(const Key& key, Value value, qsizetype cost)
    {
        remove(key);
        m_entries.push_front(Entry {key, std::move(value), cost, stamp()});
        m_index.insert(key, m_entries.begin());
        m_bytes += cost;
        while (qsizetype(m_entries.size()) > std::max<qsizetype>(m_maxEntries, 1))
            evictOldest();
        if (m_budget)
            m_budget->enforce(this);
        return m_entries.front().value;
    }

    //! Changes the cost of `key`'s entry (a value repainted in place at another size).
    void setCost(const Key& key, qsizetype cost)
    {
        const auto it = m_index.constFind(key);
        if (it == m_index.cend())
            return;
        m_bytes += cost - (*it)->cost;
        (*it)->cost = cost;
        if (m_budget)
            m_budget->enforce(this);
    }

    void remove(const Key& key)
    {
        const auto it = m_index.constFind(key);
        if (it == m_index.cend())
            return;
        m_bytes -= (*it)->cost;
        m_entries.erase(*it);
        m_index.erase(it);
    }

    void clear()
    {
        m_entries.clear();
        m_index.clear();
        m_bytes = 0;
    }

    [[nodiscard]] qsizetype bytes() const override { return m_bytes; }
    [[nodiscard]] qsizetype count() const override { return qsizetype(m_entries.size()); }
    [[nodiscard]] qsizetype maxEntries() const { return m_maxEntries; }

    [[nodiscard]] bool oldestUse(std::uint64_t& stamp) const override
    {
        if (m_entries.empty())
            return false;
        stamp = m_entries.back().stamp;
        return true;
    }

    void evictOldest() override
    {
        if (m_entries.empty())
            return;
        m_bytes -= m_entries.back().cost;
        m_index.remove(m_entries.back().key);
        m_entries.pop_back();
    }

private:
    struct Entry {
        Key key;
        Value value;
        qsizetype cost;
        std::uint64_t stamp;
    };

    std::uint64_t stamp() { return m_budget ? m_budget->nextUse() : ++m_ownClock; }

    qsizetype m_maxEntries;
    CacheBudget* m_budget;
    std::uint64_t m_ownClock = 0;
    std::list<Entry> m_entries; // most recently used first
    QHash<Key, typename std::list<Entry>::iterator> m_index;
    qsizetype m_bytes = 0;
};
