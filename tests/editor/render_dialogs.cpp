// Renders each dialog of the window over its blurred overlay into PNG files,
// the dialog drawn onto the window's picture where it stands: an import
// alert, the about dialog (dark and light), the rename dialog, the file
// chooser (JUCE's own, as on a desktop without one; in the four looks) and the
// two file-drop hints. Usage: editor_dialogs_render <folder>
#include "editor/OrvaneProcessorEditor.h"
#include "processor/OrvaneProcessor.h"
#include "support/x11_atoms.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// The window with every other window of the program on the desktop drawn over it.
void render(OrvaneProcessorEditor& editor, const juce::File& file)
{
    juce::Image image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
    {
        juce::Graphics g(image);
        juce::Desktop& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            juce::Component* c = desktop.getComponent(i);
            if (c == &editor || !c->isVisible())
                continue;
            const juce::Image front = c->createComponentSnapshot(c->getLocalBounds(), true, 1.0f);
            const juce::Point<int> at = editor.getLocalPoint(nullptr, c->getScreenPosition());
            g.drawImageAt(front, at.x, at.y);
        }
    }
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
    std::cout << file.getFullPathName() << "\n";
}

// A desktop whose clipboard is the program's own (renders touch nothing of the user's).
class RenderPlatform : public OPEPlatform
{
public:
    void copyTextToClipboard(const juce::String& text) override { clipboard = text; }
    juce::String getTextFromClipboard() override { return clipboard; }
    juce::String clipboard;
};

void closeTopDialog()
{
    if (juce::Component* modal = juce::Component::getCurrentlyModalComponent())
        modal->exitModalState(0);
    pump(100);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: editor_dialogs_render <folder>\n";
        return 2;
    }
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    folder.createDirectory();
    const juce::File home = juce::File::createTempFile("orvane-dialogs-render");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    internWindowManagerAtoms();
    int failures = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        RenderPlatform platform;
        auto owner = std::make_unique<OrvaneProcessor>("/nonexistent/libMTS.so");
        OrvaneProcessor& processor = *owner;
        juce::PropertiesFile& settings = *processor.settings.getUserSettings();
        settings.setValue("UseSoftwareRenderer", true);
        settings.setValue("DidFirstRun", true);
        processor.selectPatch(12);

        // The chooser in every look; the about dialog also in light; the rest in dark.
        for (const int appearance : { 2, 1, 3, 4 })
        {
            settings.setValue("Appearance", appearance);
            const char* looks[] = { "auto", "light", "dark", "hc-light", "hc-dark" };
            const juce::String look = looks[appearance];
            OrvaneProcessorEditor editor(processor, OrvaneProcessorEditor::Wrapper::standalone);
            editor.setPlatform(platform);
            editor.addToDesktop(0);
            editor.setVisible(true);
            pump(400);

            // Each dialog opened, drawn, and closed again (the check: it was there to draw).
            const auto shot = [&](const juce::String& name, const std::function<void()>& openIt) {
                openIt();
                pump(300);
                if (juce::Component::getCurrentlyModalComponent() == nullptr)
                {
                    std::cerr << name << ": no dialog opened\n";
                    ++failures;
                }
                render(editor, folder.getChildFile("dialog-" + name + "-" + look + ".png"));
                closeTopDialog();
            };
            shot("chooser", [&] { editor.importToCurrentPatch(); });
            if (appearance <= 2)
                shot("about", [&] { editor.showAboutDialog(); });
            if (appearance != 2)
                continue;
            shot("import-failed", [&] {
                editor.showModalAboveOverlay("Import failed", "This file is not a valid bank file.");
            });
            shot("rename", [&] { editor.renameCurrentPatch(); });

            // The drag hints: the window's (a bank file) and the patch view's (a patch file).
            editor.fileDragEnter({ "/tmp/some.orvanevesk-bank" }, 600, 300);
            pump(100);
            render(editor, folder.getChildFile("drop-bank-" + look + ".png"));
            editor.fileDragExit({ "/tmp/some.orvanevesk-bank" });
            auto* view = dynamic_cast<juce::FileDragAndDropTarget*>(&editor.getViewContainer());
            view->fileDragEnter({ "/tmp/some.orvanevesk-patch" }, 300, 300);
            pump(100);
            render(editor, folder.getChildFile("drop-patch-" + look + ".png"));
            view->fileDragExit({ "/tmp/some.orvanevesk-patch" });
            pump(100);
        }
    }
    home.deleteRecursively();
    return failures == 0 ? 0 : 1;
}
