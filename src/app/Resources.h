#pragma once

// The window's stored pictures (resources/resources.qrc): the logo ":/q7n4/logo.jpg"
// and the window icon ":/q7n4/icon.png" (32 x 32, 16 colours).

// Makes the pictures available; the resource data lives in a static library, where
// nothing would otherwise pull it into the program.
void ensureResources();
