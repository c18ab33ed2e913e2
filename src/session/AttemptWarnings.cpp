/*
 * Keeps one atomic flag per warning, so each warning reaches a view once, across threads.
 */
#include "AttemptWarnings.h"

#include <atomic>

#include "UpdateView.h"

namespace
{

constexpr int WARNING_COUNT = 4;
std::atomic<bool> said[WARNING_COUNT] = {};

} // namespace

void warnOnce(UpdateView& view, AttemptWarning warning)
{
    if (!said[static_cast<int>(warning)].exchange(true))
        view.warn(warning);
}
