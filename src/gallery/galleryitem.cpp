/*
 * Compares and hashes gallery items over the same six fields; hashing a field that is not compared
 * could give equal items different hashes.
 */
#include "galleryitem.h"

#include <QHashFunctions>

bool operator==(const GalleryItem& a, const GalleryItem& b)
{
    return a.id == b.id && a.text == b.text && a.authorRecordName == b.authorRecordName && a.look == b.look
        && a.createdAt == b.createdAt && a.useCount == b.useCount;
}

size_t qHash(const GalleryItem& item, size_t seed)
{
    return qHashMulti(seed, item.id, item.text, item.authorRecordName, item.look, item.createdAt, item.useCount);
}
