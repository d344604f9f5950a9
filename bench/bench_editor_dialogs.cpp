// What the window's dialogs and bank files cost, on a display (run under
// tools/xvfb-run.sh), software renderer:
// - opening a dialog: the overlay's snapshot, the dialog built and made modal,
//   and the first paint of both (the blur happens there), for the rename
//   dialog and the about dialog; closing it is outside the timing (the
//   window's own snapshot alone is the reference row);
// - a bank file imported through the window (read, decode, one undo step,
//   the bank replaced) and exported through it (the chooser answered at once,
//   the blob built and written), with the factory bank; the same bytes written
//   and read as a plain file are their reference rows (the file system's part).
#include "editor/OrvaneProcessorEditor.h"
#include "processor/OrvaneProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// Choosers answered at once with one file.
class ImmediatePlatform : public OPEPlatform
{
public:
    std::unique_ptr<juce::FileChooser> launchFileChooser(const OPEFileChooserRequest&, juce::Component&,
                                                         juce::FilePreviewComponent*,
                                                         std::function<void(const juce::Array<juce::File>&)> done) override
    {
        done({ answer });
        return nullptr;
    }
    void copyTextToClipboard(const juce::String&) override {}
    juce::File answer;
};

struct Window
{
    Window()
    {
        processor = std::make_unique<OrvaneProcessor>("/nonexistent/libMTS.so");
        juce::PropertiesFile& settings = *processor->settings.getUserSettings();
        settings.setValue("UseSoftwareRenderer", true);
        settings.setValue("DidFirstRun", true);
        settings.setValue("Appearance", 2);
        editor = std::make_unique<OrvaneProcessorEditor>(*processor, OrvaneProcessorEditor::Wrapper::standalone);
        editor->setPlatform(platform);
        editor->addToDesktop(0);
        editor->setVisible(true);
        pump(300);
    }
    ~Window()
    {
        editor.reset();
        processor.reset();
    }
    ImmediatePlatform platform;
    std::unique_ptr<OrvaneProcessor> processor;
    std::unique_ptr<OrvaneProcessorEditor> editor;
};

void openDialog(benchmark::State& state, const std::function<void(OrvaneProcessorEditor&)>& open)
{
    Window w;
    OrvaneProcessorEditor& editor = *w.editor;
    for (auto _ : state)
    {
        open(editor);
        while (juce::Component::getCurrentlyModalComponent() == nullptr)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1); // the alert is posted
        juce::Component* dialog = juce::Component::getCurrentlyModalComponent();
        // First paints: the window with its overlay (blurred here), then the dialog.
        benchmark::DoNotOptimize(editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f));
        benchmark::DoNotOptimize(dialog->createComponentSnapshot(dialog->getLocalBounds(), true, 1.0f));
        state.PauseTiming();
        dialog->exitModalState(0);
        pump(2);
        state.ResumeTiming();
    }
}

void BM_OpenRenameDialog(benchmark::State& state)
{
    openDialog(state, [](OrvaneProcessorEditor& e) { e.renameCurrentPatch(); });
}
BENCHMARK(BM_OpenRenameDialog)->Unit(benchmark::kMillisecond);

void BM_OpenAboutDialog(benchmark::State& state)
{
    openDialog(state, [](OrvaneProcessorEditor& e) { e.showAboutDialog(); });
}
BENCHMARK(BM_OpenAboutDialog)->Unit(benchmark::kMillisecond);

// Reference: the window's own snapshot and first paint alone, without a dialog.
void BM_WindowSnapshotOnly(benchmark::State& state)
{
    Window w;
    OrvaneProcessorEditor& editor = *w.editor;
    for (auto _ : state)
        benchmark::DoNotOptimize(editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f));
}
BENCHMARK(BM_WindowSnapshotOnly)->Unit(benchmark::kMillisecond);

juce::File bankFile()
{
    static const juce::File f = juce::File::createTempFile(".orvanevesk-bank");
    return f;
}

void BM_ExportBank(benchmark::State& state)
{
    Window w;
    w.platform.answer = bankFile();
    for (auto _ : state)
        w.editor->exportBank();
    state.counters["bytes"] = static_cast<double>(bankFile().getSize());
    bankFile().deleteFile();
}
BENCHMARK(BM_ExportBank)->Unit(benchmark::kMillisecond);

void BM_ImportBank(benchmark::State& state)
{
    Window w;
    w.platform.answer = bankFile();
    w.editor->exportBank();
    const juce::String path = bankFile().getFullPathName();
    for (auto _ : state)
        w.editor->importBankFile(path);
    pump(5);
    bankFile().deleteFile();
}
BENCHMARK(BM_ImportBank)->Unit(benchmark::kMillisecond);

// References: the exported bank's bytes written to the same file, and read back,
// with nothing decoded or built.
juce::MemoryBlock exportedBankBytes()
{
    Window w;
    w.platform.answer = bankFile();
    w.editor->exportBank();
    juce::MemoryBlock bytes;
    bankFile().loadFileAsData(bytes);
    return bytes;
}

void BM_ReferenceWriteBankBytes(benchmark::State& state)
{
    const juce::MemoryBlock bytes = exportedBankBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(bankFile().replaceWithData(bytes.getData(), bytes.getSize()));
    state.counters["bytes"] = static_cast<double>(bytes.getSize());
    bankFile().deleteFile();
}
BENCHMARK(BM_ReferenceWriteBankBytes)->Unit(benchmark::kMillisecond);

void BM_ReferenceReadBankBytes(benchmark::State& state)
{
    exportedBankBytes();
    for (auto _ : state)
    {
        juce::MemoryBlock bytes;
        benchmark::DoNotOptimize(bankFile().loadFileAsData(bytes));
    }
    bankFile().deleteFile();
}
BENCHMARK(BM_ReferenceReadBankBytes)->Unit(benchmark::kMillisecond);
} // namespace

