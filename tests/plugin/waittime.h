// Upper bounds of the plugin tests' waits. Under an emulator everything runs
// several times slower, so a cross build sets LUMBRA_TEST_TIME_FACTOR and the
// bounds grow by it; what the tests expect stays the same.
#pragma once

#include <QtCore/QtGlobal>

inline int waitBoundMs(int ms)
{
    bool ok = false;
    const int factor = qEnvironmentVariableIntValue("LUMBRA_TEST_TIME_FACTOR", &ok);
    return ok && factor > 1 ? ms * factor : ms;
}
