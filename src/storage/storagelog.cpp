/*
 * Defines the lcStorage logging category, whose messages can be filtered by the name
 * tavio.storage.
 */
#include "storagelog.h"

Q_LOGGING_CATEGORY(lcStorage, "tavio.storage")
