// Creates the window manager's atoms on a bare virtual X server, and reads a
// window's pixels back from the server (x11_atoms.cpp).
#pragma once

#include <cstdint>

void internWindowManagerAtoms();
bool shownPixelsOf(unsigned long window, int w, int h, uint32_t* rgb);
