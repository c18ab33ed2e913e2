#pragma once

// Which system the program was built for, for the texts that speak of its own ports,
// tools and keys.

enum class UsageSystem { linux_like, windows };

UsageSystem thisSystem();
