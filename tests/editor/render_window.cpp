// Renders the whole editor window into PNG files so its drawing can be looked
// at: the plug-in and the standalone program, each in the five appearance
// settings at 100% and 150%, with a note playing so the live displays move,
// and an alert over the blurred overlay. Usage: editor_window_render <folder>
#include "editor/OrvaneProcessorEditor.h"
#include "processor/OrvaneProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

void internWindowManagerAtoms(); // controls/render_x11_atoms.cpp

namespace
{
void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

void render(juce::Component& c, float scale, const juce::File& file)
{
    const juce::Image image = c.createComponentSnapshot(c.getLocalBounds(), true, scale);
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
    std::cout << file.getFullPathName() << "\n";
}

// A few host blocks with a chord and the mod wheel, so meters, scopes and levels move.
void play(OrvaneProcessor& p, int blocks)
{
    juce::AudioBuffer<float> buffer(2, 480);
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            for (int note : { 48, 55, 60, 64 })
                midi.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(100)), 0);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, (b * 5) % 128), 0);
        midi.addEvent(juce::MidiMessage::pitchWheel(1, 8192 + (b % 20) * 300 - 3000), 0);
        buffer.clear();
        p.processBlock(buffer, midi);
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: editor_window_render <folder>\n";
        return 2;
    }
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    folder.createDirectory();
    const juce::File home = juce::File::createTempFile("orvane-window-render");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    internWindowManagerAtoms();
    {
        juce::ScopedJuceInitialiser_GUI gui;
        const char* appearanceNames[] = { "auto", "light", "dark", "hc-light", "hc-dark" };
        for (auto wrapper : { OrvaneProcessorEditor::Wrapper::plugIn, OrvaneProcessorEditor::Wrapper::standalone })
        {
            const juce::String kind = wrapper == OrvaneProcessorEditor::Wrapper::plugIn ? "plugin" : "standalone";
            auto owner = std::make_unique<OrvaneProcessor>("/nonexistent/libMTS.so"); // too large for the stack
            OrvaneProcessor& processor = *owner;
            juce::PropertiesFile& settings = *processor.settings.getUserSettings();
            settings.setValue("UseSoftwareRenderer", true);
            settings.setValue("DidFirstRun", true);
            processor.prepareToPlay(48000.0, 480);
            processor.selectPatch(12);
            for (int appearance = 0; appearance < 5; ++appearance)
            {
                settings.setValue("Appearance", appearance);
                OrvaneProcessorEditor editor(processor, wrapper);
                editor.setMonitoredModule(appearance % 11);
                pump(300);
                for (int tick = 0; tick < 40; ++tick)
                {
                    play(processor, 2);
                    editor.feedbackTimerCallback();
                }
                pump(50);
                // Both patch views: the matrix view, then the editor view.
                for (const char* view : { "matrix", "editor" })
                {
                    if (juce::String(view) == "editor")
                    {
                        editor.viewButton.onClick();
                        editor.setSelection(metapatch_make_module_coords(3, 0)); // the first modulator
                        for (int tick = 0; tick < 20; ++tick)
                        {
                            play(processor, 2);
                            editor.feedbackTimerCallback();
                        }
                        pump(50);
                    }
                    for (float scale : { 1.0f, 1.5f })
                        render(editor, scale,
                               folder.getChildFile(kind + "-" + view + "-" + appearanceNames[appearance] + "-" +
                                                   juce::String(juce::roundToInt(scale * 100)) + ".png"));
                }
                editor.viewButton.onClick(); // back to the matrix view for the next window
            }

            // An alert over the overlay, the alert drawn onto the window's picture where it stands.
            settings.setValue("Appearance", 2);
            OrvaneProcessorEditor editor(processor, wrapper);
            editor.addToDesktop(0);
            editor.setVisible(true);
            pump(300);
            editor.showModalAboveOverlay("Import failed", "Unable to read the file.");
            pump(200);
            juce::Image image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
            if (auto* alert = juce::Component::getCurrentlyModalComponent())
            {
                const juce::Image front = alert->createComponentSnapshot(alert->getLocalBounds(), true, 1.0f);
                juce::Graphics g(image);
                const auto at = editor.getLocalPoint(nullptr, alert->getScreenPosition());
                g.drawImageAt(front, at.x, at.y);
                alert->exitModalState(1);
            }
            const juce::File file = folder.getChildFile(kind + "-alert-over-overlay.png");
            file.deleteFile();
            juce::FileOutputStream out(file);
            juce::PNGImageFormat().writeImageToStream(image, out);
            std::cout << file.getFullPathName() << "\n";
            pump(100);
        }
    }
    home.deleteRecursively();
    return 0;
}
