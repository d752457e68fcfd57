/*
 * Defines lcPlay, a Qt logging category that can be filtered by name.
 */
#include "playlog.h"

Q_LOGGING_CATEGORY(lcPlay, "tavio.play")
