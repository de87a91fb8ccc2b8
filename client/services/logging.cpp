/*
 * Defines the log categories; their quoted names appear in each line's prefix.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcWs, "WS")
Q_LOGGING_CATEGORY(lcQv, "QV")
Q_LOGGING_CATEGORY(lcSurface, "surface")
