// Entry points of the window's file, clipboard, dialog and settings commands
// that the menus, keys and toolbar already call. Until each is built, it does
// nothing: the command is registered, shown and invoked, and changes nothing.
#include "editor/OrvaneProcessorEditor.h"

void OrvaneProcessorEditor::importBank() {}

void OrvaneProcessorEditor::exportBank() {}

void OrvaneProcessorEditor::importToCurrentPatch() {}

void OrvaneProcessorEditor::exportCurrentPatch() {}

void OrvaneProcessorEditor::renameCurrentPatch() {}

void OrvaneProcessorEditor::copyPatchToClipboard() {}

void OrvaneProcessorEditor::pastePatchFromClipboard() {}

void OrvaneProcessorEditor::saveCurrentPatch() {}

void OrvaneProcessorEditor::showAboutDialog() {}

void OrvaneProcessorEditor::importTuning(unsigned long) {}

void OrvaneProcessorEditor::setScaleFactor(float) {}

void OrvaneProcessorEditor::setFeedbackSpeed(int) {}

void OrvaneProcessorEditor::setAppearance(int) {}

void OrvaneProcessorEditor::toggleSoftwareRendering() {}

void OrvaneProcessorEditor::toggleFeedbackFreezeWhenInactive() {}
