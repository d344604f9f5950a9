/*
 * Builds the simple view from patch parameters: a top row of five general patch settings, a matrix
 * of macro controls with a main and an alternate set in the same cells, a morph knob with a pill
 * label, and a switch between the two sets. Parameter coordinates travel as one packed integer,
 * which each factory unpacks and looks up in the editor's patch; any parameter it can't find
 * leaves a null slot that every later step skips. The editor's alternate flag decides which set is
 * visible and which accent colour the view's own look-and-feel uses. `resized` stores its
 * measurements in `layout`, and `paint` reuses them to place the row captions and icons.
 */
#include "editor/controls/OPESimpleViewComponent.h"

#include "OrvaneImages.h"
#include "editor/controls/OPEControlSupport.h"
#include "editor/controls/OPEParamFactory.h"
#include "editor/controls/OPEParamKnob.h"

#include <cmath>

namespace
{
constexpr uint8_t general = METAPATCH_SECTION_GENERAL;

// Section goes in the low byte, slot in bits 8–15 and param in bits 16–23; for example section 1,
// slot 2, param 3 packs to 0x030201, which the factories below split back apart with byte shifts.
constexpr uint32_t packCoords(uint8_t section, uint8_t slot, uint8_t param)
{
    return static_cast<uint32_t>(section) | (static_cast<uint32_t>(slot) << 8) | (static_cast<uint32_t>(param) << 16);
}

// Each entry is a parameter index in the general patch slot; position i pairs it with topLabels[i]
// and topControls[i].
constexpr std::array<uint8_t, OPESimpleViewComponent::topControlCount> topParams{0, 2, 3, 6, 7};
// Macro indices for the matrix cells, skipping 11, which is the morph knob. forEachControl,
// showPage and resized index altControls with these same positions j.
constexpr std::array<uint8_t, OPESimpleViewComponent::pageControlCount> mainParams{0, 1, 2,  3,  4,  5,  6,
                                                                                   7, 8, 9, 10, 12, 13, 14};
constexpr uint8_t morphParam = 11;

// One caption per matrix row, top to bottom, in the same order as the icons.
constexpr const char* rowCaptions[4] = {"EXCITE", "VIBRATE", "DIFFUSE", "GLOBAL"};

// createFromImageData gives null when it can't parse the data, so every use of an icon checks for
// null first.
std::unique_ptr<juce::Drawable> icon(const char* data, int size)
{
    return juce::Drawable::createFromImageData(data, static_cast<size_t>(size));
}
} // namespace

// Gives null when the patch has no such parameter. Otherwise the parameter's Latin-1 name serves
// as both the caption and the help title, and its description becomes the help text.
std::unique_ptr<OPELabelComponent> OPESimpleViewComponent::createParamLabel(OPEEditor& editor, uint32_t coords)
{
    const metapatch_param_coords_t c{static_cast<uint8_t>(coords), static_cast<uint8_t>(coords >> 8),
                                     static_cast<uint8_t>(coords >> 16)};
    const metapatch_param_t* param = opeFindParam(editor.getPatch(), c);
    if (param == nullptr)
        return nullptr;
    auto label = std::make_unique<OPELabelComponent>(editor);
    label->fontHeight = 0.0f;
    label->justification = juce::Justification::centred;
    label->text = label->helpTitle = opeFromLatin1(param->name);
    label->helpText = opeFromLatin1(param->description);
    return label;
}

// Also gives null for a parameter without a type, so such a parameter can get a label but no
// control.
std::unique_ptr<OPEParamComponent> OPESimpleViewComponent::createParamComponent(OPEEditor& editor, uint32_t coords)
{
    const metapatch_param_coords_t c{static_cast<uint8_t>(coords), static_cast<uint8_t>(coords >> 8),
                                     static_cast<uint8_t>(coords >> 16)};
    const metapatch_param_t* param = opeFindParam(editor.getPatch(), c);
    if (param == nullptr || param->type == nullptr)
        return nullptr;
    return opeCreateParamControl(editor, c, *param, OPEControlOwner::simpleView);
}

OPESimpleViewComponent::OPESimpleViewComponent(OPEEditor& editorToUse)
    : ownLookAndFeel(OPELookAndFeel::create(0)),
      icons{icon(OrvaneImages::matrixexcite_svg, OrvaneImages::matrixexcite_svgSize),
            icon(OrvaneImages::matrixvibrate_svg, OrvaneImages::matrixvibrate_svgSize),
            icon(OrvaneImages::matrixdiffuse_svg, OrvaneImages::matrixdiffuse_svgSize),
            icon(OrvaneImages::matrixglobal_svg, OrvaneImages::matrixglobal_svgSize)},
      editor(editorToUse), pageSwitch(editorToUse)
{
    // Any factory may give null; only the components that exist are added.
    const auto show = [this](juce::Component* c) {
        if (c != nullptr)
            addAndMakeVisible(*c);
    };
    for (size_t i = 0; i < topParams.size(); ++i)
    {
        const uint32_t c = packCoords(general, METAPATCH_GENERAL_PATCH, topParams[i]);
        topLabels[i] = createParamLabel(editor, c);
        show(topLabels[i].get());
        topControls[i] = createParamComponent(editor, c);
        show(topControls[i].get());
    }
    for (size_t j = 0; j < mainParams.size(); ++j)
    {
        const uint32_t c = packCoords(general, METAPATCH_GENERAL_MACROS, mainParams[j]);
        matrixLabels[j] = createParamLabel(editor, c);
        show(matrixLabels[j].get());
        mainControls[j] = createParamComponent(editor, c);
        show(mainControls[j].get());
    }
    // The alternate controls have no labels of their own, because matrixLabels sit below both
    // sets.
    for (size_t j = 0; j < altControls.size(); ++j)
    {
        altControls[j] = createParamComponent(editor, packCoords(general, METAPATCH_GENERAL_MACROS2,
                                                                 static_cast<uint8_t>(j)));
        if (altControls[j] != nullptr)
            altControls[j]->setLookAndFeel(ownLookAndFeel.get());
        show(altControls[j].get());
    }
    const uint32_t morph = packCoords(general, METAPATCH_GENERAL_MACROS, morphParam);
    morphLabel = createParamLabel(editor, morph);
    if (morphLabel != nullptr)
    {
        morphLabel->pill = true;
        morphLabel->setLookAndFeel(ownLookAndFeel.get());
    }
    show(morphLabel.get());
    morphControl = createParamComponent(editor, morph);
    // Only a knob takes the morph style; any other control kind is shown unchanged.
    if (auto* knob = dynamic_cast<OPEParamKnob*>(morphControl.get()))
        knob->morphStyle = true;
    show(morphControl.get());

    pageSwitch.contentKind = OPEToolbarButton::textContent;
    pageSwitch.label = "ALT MTX";
    pageSwitch.lightStyle = true;
    pageSwitch.fontSize = 0.0f;
    pageSwitch.setHelpText("Main/Alt. Matrix",
                           "Alternate between the main (Morph = 0%) and the alternate (Morph = 100%) version of the "
                           "matrix");
    pageSwitch.setLookAndFeel(ownLookAndFeel.get());
    // Flips the editor's flag first, because showPage reads the new state back from the editor.
    pageSwitch.onClick = [this] {
        editor.setSimpleMatrixAlternate(!editor.isSimpleMatrixAlternate());
        showPage();
    };
    addAndMakeVisible(pageSwitch);
    setOpaque(true);
    showPage(); // one page from the start; the editor shows it again in its appearance
}

OPESimpleViewComponent::~OPESimpleViewComponent()
{
    // The components that use the view's own look-and-feel let go of it before it goes.
    pageSwitch.setLookAndFeel(nullptr);
    if (morphLabel != nullptr)
        morphLabel->setLookAndFeel(nullptr);
    for (auto& control : altControls)
        if (control != nullptr)
            control->setLookAndFeel(nullptr);
}

// Visits hidden alternate or main controls too, so the set that is off screen stays current for
// when the page switches. Labels are never visited.
template <class F>
void OPESimpleViewComponent::forEachControl(F&& f)
{
    for (auto& control : topControls)
        if (control != nullptr)
            f(*control);
    for (size_t j = 0; j < mainControls.size(); ++j)
    {
        if (mainControls[j] != nullptr)
            f(*mainControls[j]);
        if (altControls[j] != nullptr)
            f(*altControls[j]);
    }
    if (morphControl != nullptr)
        f(*morphControl);
}

void OPESimpleViewComponent::showPage()
{
    const bool alternate = editor.isSimpleMatrixAlternate();
    // The low 32 bits of `appearance` hold the look and the high 32 hold the accent. For example,
    // 0x0000000200000005 gives look 5 and accent 2, which the alternate page maps through
    // alternateAccent[2]. An accent outside that table is kept as it is.
    const auto look = static_cast<uint32_t>(appearance & 0xFFFFFFFFu);
    auto accent = static_cast<uint32_t>(appearance >> 32);
    if (alternate && accent < alternateAccent.size())
        accent = alternateAccent[accent];
    ownLookAndFeel->setAppearance(opeMakeAppearance(look, accent));
    // Sends the change so that lookAndFeelChanged recolours the icons in the new colours.
    sendLookAndFeelChange();
    if (pageSwitch.toggled != alternate)
    {
        pageSwitch.toggled = alternate;
        pageSwitch.repaint();
    }
    for (size_t j = 0; j < mainControls.size(); ++j)
    {
        if (mainControls[j] != nullptr)
            mainControls[j]->setVisible(!alternate);
        if (altControls[j] != nullptr)
            altControls[j]->setVisible(alternate);
    }
}

void OPESimpleViewComponent::updateFeedback(const synth_dsp_monitor_block_t& monitor)
{
    forEachControl([&monitor](OPEParamComponent& c) { c.updateFeedback(monitor); });
}

void OPESimpleViewComponent::clearFeedback()
{
    forEachControl([](OPEParamComponent& c) { c.clearFeedback(); });
}

void OPESimpleViewComponent::patchChanged(const metapatch_change_map_t& changes)
{
    forEachControl([&changes](OPEParamComponent& c) { c.refreshFromChangeMap(changes); });
}

// Icons are recoloured by swapping the previous iconColour for the new one, so iconColour must
// always hold the colour currently in the drawables. The new colour is the value colour at 60% of
// its alpha; for example, 255 becomes 153.
void OPESimpleViewComponent::lookAndFeelChanged()
{
    const juce::Colour value = findColour(OPELookAndFeel::valueColourId);
    const int alpha = juce::jmin(255, juce::roundToInt(value.getAlpha() * 0.6f));
    const juce::Colour colour = value.withAlpha(static_cast<uint8_t>(alpha));
    for (auto& drawable : icons)
        if (drawable != nullptr)
            drawable->replaceColour(iconColour, colour);
    iconColour = colour;
    repaint();
}

// The box is at least 700×260 and is centred, so ox and oy go negative in a smaller component. For
// example, w=1000 and h=400 give bw=700, bh=340, ox=150, oy=30, pad=16, fw=105, fh=34, lh=18,
// th=52, lw=210, g=6, mh=264, cw=122, ch=66, ml=16 and kh=44.
void OPESimpleViewComponent::resized()
{
    Layout& l = layout;
    const int w = getWidth(), h = getHeight();
    l.bw = juce::jmax(static_cast<int>(w * 0.6), 700);
    l.bh = juce::jmax(static_cast<int>(h * 0.85), 260);
    l.ox = (w - l.bw) / 2;
    l.oy = (h - l.bh) / 2;
    l.pad = juce::jmax(static_cast<int>(l.bw * 0.02), 16);
    l.fw = juce::jmax(static_cast<int>(l.bw * 0.15), 96);
    l.fh = juce::jmax(static_cast<int>(l.bh * 0.1), 32);
    l.lh = juce::jmax(static_cast<int>(l.fh * 0.3), 18);
    l.th = l.fh + l.lh;
    l.lw = static_cast<int>(l.bw * 0.3);
    l.g = juce::jmax(static_cast<int>(l.pad * 0.4), 4);
    l.mh = l.bh - l.th - 4 * l.g;
    l.cw = (l.bw - l.lw) / 4;
    l.ch = l.mh / 4;
    l.ml = juce::jmax(l.mh / 16, 16);
    l.kh = l.mh / 4 - l.g - l.ml;

    // Each top parameter gets an fw-wide column. The control is inset by pad on both sides, and
    // its label sits just below it.
    for (int i = 0; i < topControlCount; ++i)
    {
        if (topLabels[static_cast<size_t>(i)] != nullptr)
            topLabels[static_cast<size_t>(i)]->setBounds(l.ox + l.fw * i, l.oy + l.fh, l.fw, l.lh);
        if (topControls[static_cast<size_t>(i)] != nullptr)
            topControls[static_cast<size_t>(i)]->setBounds(l.ox + l.fw * i + l.pad, l.oy,
                                                           juce::jmax(l.fw - 2 * l.pad, 0), l.fh);
    }
    // Right-aligned in the top band at three quarters of the field height.
    pageSwitch.setBounds(l.ox + l.bw - juce::jmin(l.bw, l.fw), l.oy, l.fw, static_cast<int>(l.fh * 0.75));

    // The matrix starts right of the label column and below the top band plus two gaps of d, each
    // clamped to the height left. With the numbers above, t=52, r=288 and d=9, so y0 = 30+52+9+9+6
    // = 106.
    l.x0 = l.ox + juce::jmin(l.bw, l.lw);
    const int t = juce::jmin(l.bh, l.th);
    const int r = l.bh - t;
    const int d = static_cast<int>(l.g * 1.5);
    l.y0 = l.oy + t + juce::jmin(r, d) + juce::jmin(r - juce::jmin(r, d), d) + l.g;

    const int controlHeight = juce::jmax(l.kh, 0);
    // gridCells holds a column and a row per matrix index. Main and alternate controls share the
    // same bounds because only one of them is visible, and the label goes under the knob at y+kh.
    for (size_t j = 0; j < gridCells.size(); ++j)
    {
        const int x = l.x0 + l.cw * gridCells[j][0], y = l.y0 + l.ch * gridCells[j][1];
        if (matrixLabels[j] != nullptr)
            matrixLabels[j]->setBounds(x, y + l.kh, l.cw, l.ml);
        if (mainControls[j] != nullptr)
            mainControls[j]->setBounds(x, y, l.cw, controlHeight);
        if (altControls[j] != nullptr)
            altControls[j]->setBounds(x, y, l.cw, controlHeight);
    }
    // The morph knob takes column 0 of row 3 at no more than a row's height. Its label fills what
    // is left of that row, up to ml.
    const int morphHeight = juce::jmax(juce::jmin(l.ch, l.kh), 0);
    if (morphControl != nullptr)
        morphControl->setBounds(l.x0, l.y0 + 3 * l.ch, l.cw, morphHeight);
    if (morphLabel != nullptr)
        morphLabel->setBounds(l.x0, l.y0 + 3 * l.ch + morphHeight, l.cw,
                              juce::jmax(juce::jmin(l.ch - morphHeight, l.ml), 0));
}

void OPESimpleViewComponent::paint(juce::Graphics& g)
{
    const Layout& l = layout;
    const float h = static_cast<float>(getHeight());
    g.setGradientFill(juce::ColourGradient(findColour(OPELookAndFeel::accentColourId), 0.0f, 0.0f,
                                           findColour(OPELookAndFeel::accentLightColourId), 0.0f, h, false));
    g.fillAll();
    g.setColour(findColour(OPELookAndFeel::backgroundColourId));
    g.fillRoundedRectangle(static_cast<float>(l.ox - l.pad), static_cast<float>(l.oy - l.pad),
                           static_cast<float>(juce::jmax(l.bw + 2 * l.pad, 0)),
                           static_cast<float>(juce::jmax(l.bh + 2 * l.pad, 0)), 8.0f);

    // Caption size follows the row height; for example, ch=66 gives a font about 23 px high.
    juce::Font font(static_cast<float>(l.ch) * 0.35f, juce::Font::bold);
    font.setExtraKerningFactor(-0.05f);
    const float fontHeight = font.getHeight();
    // Captions are right-aligned in the label column, starting 5 px in. q reserves room for the
    // icon on their right. With m=210 and a font about 23 px high: s=15, q=39, the text is 161 px
    // wide and the icon sits at ox+186.
    const int m = juce::jmax(juce::jmin(l.bw, l.lw), 10);
    const int k = m - 10;
    const int s = juce::jmax(static_cast<int>(fontHeight) - 8, 0);
    const int q = juce::jmin(k, static_cast<int>(static_cast<float>(l.pad) + fontHeight));
    // e tracks the box height left below the top band, less 10 px. Each row takes min(e, ch), so
    // the captions stop at the box bottom; with the numbers above, y starts at oy+105 and e at
    // 246.
    int y = l.oy + l.pad + juce::jmin(l.bh, 2 * l.pad + l.th) + 5;
    int e = juce::jmax(l.bh - juce::jmin(l.bh, 2 * l.pad + l.th), 10) - 10;
    g.setFont(font);
    for (int i = 0; i < 4; ++i)
    {
        const int hr = juce::jmin(e, l.ch);
        if (icons[static_cast<size_t>(i)] != nullptr)
        {
            // Drawn at an opacity through a layer as large as the clip: clipped to the icon first.
            const juce::Rectangle<int> area(l.ox + m + l.pad - 1 - q, y + 4, s, s);
            juce::Graphics::ScopedSaveState state(g);
            if (g.reduceClipRegion(area))
                icons[static_cast<size_t>(i)]->drawWithin(g, area.toFloat(), juce::RectanglePlacement::centred, 0.75f);
        }
        g.setColour(iconColour);
        g.drawFittedText(rowCaptions[i], l.ox + 5, y, juce::jmax(k - q, 0), juce::jmax(hr, 0),
                         juce::Justification::topRight, 1);
        // Once e reaches zero, any later rows get zero-height areas.
        y += hr;
        e -= hr;
    }
}
