#pragma once

// The program's stored pictures (resources/q7n4.rc).
#define IDI_PROGRAM 1 // the window's and the program's icon, 32 x 32, 16 colours
#define IDR_LOGO 2    // the logo, a baseline JPEG of 512 x 384
