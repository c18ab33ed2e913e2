/*
 * Reports this build's system as Linux-like, for POSIX builds.
 */
#include "SystemKind.h"

UsageSystem thisSystem()
{
    return UsageSystem::linux_like;
}
