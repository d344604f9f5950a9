#!/usr/bin/env bash
# Fails when code under the given folders calls one of JUCE's synchronous modal
# loops: a plug-in's host owns the event loop, so every dialog, menu and file
# chooser of the editor is asynchronous.
#
#   tools/check-no-modal-loops.sh <folder>...
set -euo pipefail
pattern='runModalLoop|runModalLoopForComponent|showModalDialog|showMessageBox[[:space:]]*\(|browseForFileToOpen|browseForFileToSave|browseForDirectory|browseForMultipleFiles|\.show[[:space:]]*\([[:space:]]*\)|\.showAt[[:space:]]*\(|showOkCancelBox[[:space:]]*\([^)]*\)[[:space:]]*;|JUCE_MODAL_LOOPS_PERMITTED[[:space:]]*=?[[:space:]]*1'
found=$(grep -rnE --include='*.cpp' --include='*.h' "$pattern" "$@" || true)
if [ -n "$found" ]; then
    echo "synchronous modal loops in the editor:" >&2
    echo "$found" >&2
    exit 1
fi
echo "no synchronous modal loops in: $*"
