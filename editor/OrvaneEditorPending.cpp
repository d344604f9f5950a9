// Entry points of the window's commands that the menus already call but that
// are not built yet. Each does nothing: the command is shown and invoked, and
// changes nothing.
#include "editor/OrvaneProcessorEditor.h"

void OrvaneProcessorEditor::importTuning(unsigned long) {}
