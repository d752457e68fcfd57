/*
 * Cuts the rows into at most four bands; the caller works the first, pool threads the others.
 */
#include "rowbands.h"

#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>

namespace RowBands {

void run(int rows, const std::function<void(int from, int to)>& body)
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool; // lives as long as the process, so no frame waits for its end
        p->setMaxThreadCount(3);
        p->setExpiryTimeout(-1);
        return p;
    }();
    constexpr int rowsPerBand = 192;
    // 500 rows give 2 bands, 0 to 249 and 250 to 499.
    const int bands = std::clamp(rows / rowsPerBand, 1, pool->maxThreadCount() + 1);
    if (bands == 1) {
        if (rows > 0)
            body(0, rows);
        return;
    }
    QSemaphore done;
    for (int i = 1; i < bands; ++i) {
        pool->start([&, i] {
            body(rows * i / bands, rows * (i + 1) / bands);
            done.release();
        });
    }
    body(0, rows / bands);
    // Returning sooner would leave pool tasks with dangling references to body and done.
    done.acquire(bands - 1);
}

} // namespace RowBands
