// Files written where only the current user can reach them: a folder of mode
// 0700 owned by the user, and files replaced through a temporary file renamed
// into place. The folder is opened once (never through a symbolic link) and
// every later step works on that open folder, so nobody can swap the folder or
// plant a link under the file's name between the checks and the write.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Writes `size` bytes as the file `fileName` in `folder`:
//  - the folder is made (mode 0700) when missing; it must then be a real
//    folder, not a symbolic link, owned by the user; a wider mode is narrowed
//    to 0700;
//  - an existing file of that name that the user may not write is left alone;
//  - the bytes go to a fresh temporary file in the folder, which is then
//    renamed over `fileName` (a link of that name is replaced, not followed).
// `fileName` is a plain name (no "/", not "." or ".."). Returns the written
// file, or juce::File() when any step failed (nothing is left behind then).
juce::File opeWritePrivateFile(const juce::File& folder, const juce::String& fileName, const void* data,
                               size_t size);
