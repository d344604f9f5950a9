// The standalone program's audio/MIDI settings dialog, opened from the editor.
#pragma once

#include <functional>

// Opens the settings dialog of the standalone program's window and calls
// `onClosed` when it closes. Returns false, calling nothing, when this is not
// the standalone program or its window cannot be found.
bool opeShowStandaloneSettings(std::function<void()> onClosed);
