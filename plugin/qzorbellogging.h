#ifndef QZORBELLOGGING_H
#define QZORBELLOGGING_H

// The plugin's logging categories. Their debug lines are on by default; an
// application turns them off with QT_LOGGING_RULES (for example
// "zorbel.*.debug=false") or QLoggingCategory::setFilterRules.

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcZorbelPlugin)    // "zorbel.plugin"
Q_DECLARE_LOGGING_CATEGORY(lcZorbelService)   // "zorbel.service"
Q_DECLARE_LOGGING_CATEGORY(lcZorbelControl)   // "zorbel.control"
Q_DECLARE_LOGGING_CATEGORY(lcZorbelProvider)  // "zorbel.provider"

#endif  // QZORBELLOGGING_H
