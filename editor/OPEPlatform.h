// Where the editor meets the desktop: file choosers, the system clipboard, the
// web browser, the folder dragged-out patch files are written to, and the
// standalone program's audio/MIDI settings dialog. The window reaches these
// only through one OPEPlatform, so tests hand it one that answers without a
// desktop, and nothing a test does opens a browser or touches the user's
// clipboard.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// A web address the program opens: a string literal beginning "https://",
// checked when the program is compiled, so no text from a file, a patch or the
// user can ever reach the browser (or the shell JUCE starts it through).
class OPEWebAddress
{
public:
    template <size_t N>
    consteval OPEWebAddress(const char (&literal)[N]) : text(literal)
    {
        constexpr char scheme[] = "https://";
        if (N < sizeof scheme + 1)
            throw "a web address is an https address";
        for (size_t i = 0; i + 1 < sizeof scheme; ++i)
            if (literal[i] != scheme[i])
                throw "a web address is an https address";
        for (size_t i = 0; i + 1 < N; ++i)
            if (literal[i] <= ' ' || literal[i] == '"' || literal[i] == '\'' || literal[i] == '\\' ||
                literal[i] == '`' || literal[i] == '$' || static_cast<unsigned char>(literal[i]) >= 0x7F)
                throw "a web address holds no spaces, quotes or shell characters";
    }

    const char* get() const noexcept { return text; }

private:
    const char* text;
};

// The maker's pages.
namespace OPEWebAddresses
{
inline constexpr OPEWebAddress productPage { "https://www.brenvik-instruments.com/orvanev" };
inline constexpr OPEWebAddress userManual { "https://www.brenvik-instruments.com/orvanev/orvanev-manual.pdf" };
} // namespace OPEWebAddresses

// What a file chooser asks for.
struct OPEFileChooserRequest
{
    juce::String title;
    juce::File initialFile; // a file or folder to start from; none: the chooser's own choice
    juce::String patterns;  // "*.a;*.b"
    int flags = 0;          // juce::FileBrowserComponent flags
};

class OPEPlatform
{
public:
    virtual ~OPEPlatform() = default;

    // Opens a file chooser without waiting. `done` is called once, on the
    // message thread, with the chosen files (none when cancelled). The chooser
    // object returned (may be null) belongs to the caller until `done` has
    // run; deleting it earlier closes the chooser without calling `done`.
    virtual std::unique_ptr<juce::FileChooser> launchFileChooser(const OPEFileChooserRequest& request,
                                                                 juce::Component& parent,
                                                                 juce::FilePreviewComponent* preview,
                                                                 std::function<void(const juce::Array<juce::File>&)> done);

    virtual void copyTextToClipboard(const juce::String& text);
    virtual juce::String getTextFromClipboard();

    // Opens one of the program's own web pages in the desktop's browser.
    virtual void openWebPage(OPEWebAddress address);

    // The folder dragged-out patch files are written to: private to the user
    // (see opePrivateFolder). juce::File() when there is none to be had.
    virtual juce::File getDragOutFolder();

    // Opens the standalone program's audio/MIDI settings dialog and calls
    // `onClosed` when it closes. False, calling nothing, when there is no such
    // dialog (the plug-in, or the standalone window not found).
    virtual bool showStandaloneSettings(std::function<void()> onClosed);

    // The desktop itself.
    static OPEPlatform& desktop();
};

// The standalone program's settings dialog: set once by code that only the
// standalone program contains; empty everywhere else.
using OPEStandaloneSettingsOpener = bool (*)(std::function<void()> onClosed);
void opeSetStandaloneSettingsOpener(OPEStandaloneSettingsOpener opener) noexcept;
