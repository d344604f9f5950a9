// Creates the window manager's atoms on a bare virtual X server (x11_atoms.cpp).
#pragma once

void internWindowManagerAtoms();
