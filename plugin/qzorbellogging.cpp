/*
 * Gives each logging category declared in the header its single definition.
 */
#include "qzorbellogging.h"

Q_LOGGING_CATEGORY(lcZorbelPlugin, "zorbel.plugin")
Q_LOGGING_CATEGORY(lcZorbelService, "zorbel.service")
Q_LOGGING_CATEGORY(lcZorbelControl, "zorbel.control")
Q_LOGGING_CATEGORY(lcZorbelProvider, "zorbel.provider")
