/*
 * Gives the single definition of the category that the header declares.
 */
#include "cloudlog.h"

Q_LOGGING_CATEGORY(cloudLog, "tavio.cloud")
