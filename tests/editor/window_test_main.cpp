// The window's tests run on a private virtual display (tools/xvfb-run.sh) with
// a temporary HOME, so the settings store never touches the user's own.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <string>

void internWindowManagerAtoms();

int main(int argc, char** argv)
{
    const juce::File home = juce::File::createTempFile("orvane-window-tests");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    internWindowManagerAtoms();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
