/*
 * Reports this build's system as Windows, for Win32 builds.
 */
#include "SystemKind.h"

UsageSystem thisSystem()
{
    return UsageSystem::windows;
}
