/*
 * Defines the logging category lcCloudStore, under the name "tavio.cloudstore".
 */
#include "cloudstorelog.h"

Q_LOGGING_CATEGORY(lcCloudStore, "tavio.cloudstore")
