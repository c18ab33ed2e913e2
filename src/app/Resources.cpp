#include "Resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initResourcesOnce()
{
    Q_INIT_RESOURCE(resources);
}

void ensureResources()
{
    static const bool initialised = (initResourcesOnce(), true);
    (void)initialised;
}
