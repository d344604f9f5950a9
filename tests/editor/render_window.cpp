// Renders the whole editor window into PNG files so its drawing can be looked
// at: the plug-in and the standalone program, each in the five appearance
// settings at 100% and 150%, with a note playing so the live displays move,
// an alert over the blurred overlay, and every menu of the menu bar and of the
// toolbar as it opens over the window. Usage: editor_window_render <folder>
#include "editor/OrvaneProcessorEditor.h"
#include "processor/OrvaneProcessor.h"
#include "support/x11_atoms.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>
#include <utility>
#include <vector>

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

void writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
    std::cout << file.getFullPathName() << "\n";
}

// The window with the menus open on it, drawn where they stand on the screen;
// the picture grows to take in a menu that reaches past the window.
juce::Image windowWithMenus(juce::Component& window)
{
    std::vector<juce::Component*> menus;
    juce::Rectangle<int> area = window.getScreenBounds();
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (juce::Component* c = juce::Desktop::getInstance().getComponent(i);
            c != &window && c->isVisible() && c->getParentComponent() == nullptr)
        {
            menus.push_back(c);
            area = area.getUnion(c->getScreenBounds());
        }
    juce::Image image(juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::grey);
    const auto draw = [&](juce::Component& c) {
        g.drawImageAt(c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f), c.getScreenX() - area.getX(),
                      c.getScreenY() - area.getY());
    };
    draw(window);
    for (juce::Component* menu : menus)
        draw(*menu);
    return image;
}

// Every menu of the menu bar and of the toolbar, opened as a click opens it.
void renderMenus(OrvaneProcessor& processor, OrvaneProcessorEditor::Wrapper wrapper, const juce::File& folder,
                 const juce::String& prefix)
{
    OrvaneProcessorEditor editor(processor, wrapper);
    editor.addToDesktop(0);
    editor.setVisible(true);
    pump(300);
    juce::MenuBarComponent& bar = editor.getMenuBar();
    const std::pair<const char*, std::function<void()>> menus[] = {
        { "menu-file", [&] { bar.showMenu(0); } },
        { "menu-edit", [&] { bar.showMenu(1); } },
        { "menu-view", [&] { bar.showMenu(2); } },
        { "menu-help", [&] { bar.showMenu(3); } },
        { "toolbar-mode", [&] { editor.modeButton.onClick(); } },
        { "toolbar-polyphony", [&] { editor.polyphonyButton.onClick(); } },
        { "toolbar-tempo", [&] { editor.tempoButton.onClick(); } },
        { "toolbar-monitor", [&] { editor.monitorButton.onClick(); } },
        { "toolbar-midi-mappings", [&] { editor.midiMappingsButton.onClick(); } },
        { "toolbar-tuning", [&] { editor.tuningButton.onClick(); } },
        { "value-source-control-b", [&] { editor.onRightClickFromObjectRepresentingValueSource(3); } },
    };
    for (const auto& [name, open] : menus)
    {
        open();
        pump(250);
        writePng(windowWithMenus(editor), folder.getChildFile(prefix + "-" + name + ".png"));
        juce::PopupMenu::dismissAllActiveMenus();
        pump(100);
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

            // An alert over the overlay, the alert drawn onto the window's picture where it stands. This
            // window leaves the desktop before the menus' pictures, which draw every window on it.
            {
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

            for (int appearance : { 1, 2 })
            {
                settings.setValue("Appearance", appearance);
                renderMenus(processor, wrapper, folder, kind + "-" + appearanceNames[appearance]);
            }
        }
    }
    home.deleteRecursively();
    return 0;
}
