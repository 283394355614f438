#ifndef QZORBELBUILDINFO_H
#define QZORBELBUILDINFO_H

// Build time and source commit of the plugin, fixed when it is built.
const char* qzorbelBuildInfo();

#endif  // QZORBELBUILDINFO_H
