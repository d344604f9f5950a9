/*
 * Edits a numeric parameter: it shows the value, or "Infinite" at zero for types of style 1, in a
 * framed field. Pressing the arrows at the right end steps the value with an accelerating repeat,
 * vertical drags move it, and a double-click or the context menu opens a text field. Each press or
 * drag that changes the value is wrapped in one editor gesture between setting grouping and
 * endGrouping, so its steps group together. The text field lives in textEditor while shown.
 * Closing moves it to closedTextEditor and frees it on a later message, because closing can start
 * inside the field's own focus callback.
 */
#include "editor/controls/OPEParamSpinner.h"

#include "editor/controls/OPELookAndFeel.h"

#include <cmath>
#include <algorithm>
#include <limits>

// --- text field -----------------------------------------------------------------------------------

OPEParamSpinner::FocusAwareTextEditor::FocusAwareTextEditor() : juce::TextEditor({}, 0) {}

OPEParamSpinner::FocusAwareTextEditor::~FocusAwareTextEditor()
{
    // Removes the desktop-wide listener only if parentHierarchyChanged registered it.
    if (listening)
        juce::Desktop::getInstance().removeGlobalMouseListener(&outsidePresses);
}

void OPEParamSpinner::FocusAwareTextEditor::parentHierarchyChanged()
{
    juce::TextEditor::parentHierarchyChanged();
    // A field with a parent watches every mouse press on the desktop. The flag keeps the listener
    // registered at most once and removes it when the field is taken out.
    const bool shouldListen = getParentComponent() != nullptr;
    if (shouldListen == listening)
        return;
    listening = shouldListen;
    if (listening)
        juce::Desktop::getInstance().addGlobalMouseListener(&outsidePresses);
    else
        juce::Desktop::getInstance().removeGlobalMouseListener(&outsidePresses);
}

void OPEParamSpinner::FocusAwareTextEditor::closeIfOutside(juce::Point<int> screenPosition)
{
    // A press outside the field's screen bounds is treated as a loss of focus, which leads to
    // onFocusLost and so closes the field.
    if (!getScreenBounds().contains(screenPosition))
        focusLost(juce::Component::focusChangedDirectly);
}

void OPEParamSpinner::FocusAwareTextEditor::OutsidePressListener::mouseDown(const juce::MouseEvent& e)
{
    field.closeIfOutside(e.getScreenPosition());
}

void OPEParamSpinner::FocusAwareTextEditor::mouseDown(const juce::MouseEvent& e)
{
    // A press inside: no context menu of the text editor, everything else as usual.
    if (e.mods.isPopupMenu())
        return;
    juce::TextEditor::mouseDown(e);
}

// --- spinner --------------------------------------------------------------------------------------

OPEParamSpinner::OPEParamSpinner(OPEEditor& editorToUse, metapatch_param_coords_t coordsToUse,
                                 const metapatch_param_t& paramToUse)
    : OPEParamComponent(editorToUse, coordsToUse, paramToUse)
{
    if (const metapatch_type_t* t = type())
    {
        minimum = t->min;
        maximum = t->max;
        // Types of style 1 show "Infinite" for zero.
        infiniteAtZero = t->style == 1;
    }
    updateValueArea();
    updateText();
}

OPEParamSpinner::~OPEParamSpinner()
{
    stopTimer();
    // Detaches the close callback so a field losing focus during teardown cannot call back into
    // the spinner.
    if (textEditor != nullptr)
        textEditor->onFocusLost = nullptr;
    // A gesture still open at destruction is ended.
    endGrouping();
}

void OPEParamSpinner::endGrouping()
{
    if (!grouping)
        return;
    grouping = false;
    editor.setGestureInProgress(false);
}

int OPEParamSpinner::parseTypedValue(const juce::String& typed)
{
    // Reads optional leading whitespace, one sign and the digits that follow, ignoring anything
    // after them; no digits give 0. Example: "  -12abc" gives -12 and "99999999999" gives the int
    // maximum. The cap at int maximum + 1 lets "-2147483648" come out exact.
    auto p = typed.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    long long magnitude = 0;
    constexpr long long limit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    while (*p >= '0' && *p <= '9')
    {
        magnitude = std::min(limit, magnitude * 10 + (*p - '0'));
        ++p;
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    return static_cast<int>(std::clamp<long long>(signedValue, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

void OPEParamSpinner::updateText()
{
    text = infiniteAtZero && value == 0 ? juce::String("Infinite") : juce::String(value);
    repaint();
}

void OPEParamSpinner::setDisplayedValue(uint8_t newValue, uint8_t)
{
    // An unchanged value neither rebuilds the text nor repaints.
    if (newValue == value)
        return;
    value = newValue;
    updateText();
}

void OPEParamSpinner::updateValueArea()
{
    const int w = getWidth(), h = getHeight();
    // A 16-pixel field from x 10 to width - 10, centred vertically; height 30 gives y 7.
    const int y = (juce::jmax(h, 4) - 20) / 2 + 2;
    valueArea = {10.0f, static_cast<float>(y), static_cast<float>(w - 20), 16.0f};
}

void OPEParamSpinner::resized()
{
    updateValueArea();
}

void OPEParamSpinner::step(int direction)
{
    // At either end of the range the step does nothing and sends no value.
    const int next = juce::jlimit(minimum, maximum, value + direction);
    if (next == value)
        return;
    value = next;
    setValue(static_cast<uint8_t>(value));
    updateText();
}

void OPEParamSpinner::mouseDown(const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    if (e.mods.isPopupMenu())
    {
        mouseExit(e);
        juce::PopupMenu menu;
        menu.addItem(1, "Edit value...");
        menu.addItem(2, "Reset");
        showMenu<OPEParamSpinner>(*this, std::move(menu), contextMenuOptions(),
                                  [](OPEParamSpinner& spinner, int id) { spinner.handleMenuResult(id); });
        return;
    }
    if (!e.mods.isLeftButtonDown())
        return;
    // A new press first ends any earlier repeat or gesture state.
    stepDirection = 0;
    repeatTicks = 0;
    dragDirection = 0;
    endGrouping();

    const juce::Point<float> p = e.position;
    // The arrows take the rightmost 10 pixels of the field; the upper half steps up, the lower
    // half down. With the field at y 7 and 16 high, y 10 lies above the centre 15 and steps up.
    const float arrowWidth = juce::jmin(valueArea.getWidth(), 10.0f);
    const bool inArrows = p.x >= valueArea.getRight() - arrowWidth && p.x < valueArea.getRight() &&
                          p.y >= valueArea.getY() && p.y < valueArea.getBottom();
    if (inArrows)
    {
        const int direction = p.y < valueArea.getCentreY() ? 1 : -1;
        step(direction);
        grouping = true;
        editor.setGestureInProgress(true);
        stepDirection = direction;
        // The first repeat waits 400 ms; the gesture stays open until release.
        startTimer(400);
    }
    else if (e.getNumberOfClicks() >= 2)
    {
        openTextField();
        pressed = false;
        return;
    }
    // Every other left press, arrows included, anchors later drags at the current value.
    dragStartValue = value;
    pressed = true;
    repaint();
}

void OPEParamSpinner::timerCallback()
{
    // Ticks 0, 4 and 19 only change the interval. The first repeated step comes at 650 ms, ticks 1
    // to 3 step every 250 ms, ticks 5 to 18 every 100 ms and later ticks every 75 ms.
    const int tick = repeatTicks++;
    if (tick == 0)
        startTimer(250);
    else if (tick == 4)
        startTimer(100);
    else if (tick == 19)
        startTimer(75);
    else
    {
        step(stepDirection);
        // Moving the anchor lets a drag after a repeat continue from the repeated value.
        dragStartValue = value;
    }
}

void OPEParamSpinner::mouseDrag(const juce::MouseEvent& e)
{
    if (!isEnabled() || !e.mods.isLeftButtonDown())
        return;
    if (followPointer(e))
        repaint();
    // Both positions are clamped to ±100000 before subtracting, so dy is the vertical distance
    // from the press. Dragging up gives a negative dy and raises the value.
    const float dy = static_cast<float>(opeClampToInt(std::round(e.position.y), -100000, 100000) -
                                        opeClampToInt(std::round(e.mouseDownPosition.y), -100000, 100000));
    // Ranges under 10 move 0.1 per pixel, ten pixels per step; wider ranges cover the whole range
    // in 127 pixels, e.g. 0 to 254 moves 2 per pixel.
    const float k = maximum - minimum < 10 ? 0.1f : static_cast<float>(maximum - minimum) / 127.0f;
    const float target = static_cast<float>(dragStartValue) - dy * k;
    const int next = opeClampToInt(target, minimum, maximum);
    if (next != value)
    {
        // A drag that changes the value stops any arrow repeat and opens the gesture on its first
        // change.
        stopTimer();
        value = next;
        setValue(static_cast<uint8_t>(value));
        updateText();
        if (!grouping)
        {
            grouping = true;
            editor.setGestureInProgress(true);
        }
    }
    const float moved = dy * k;
    // Picks the lit arrow: up while the pointer is above the press point, down while it is below.
    dragDirection = moved < 0.0f ? 1 : (moved > 0.0f ? -1 : 0);
}

void OPEParamSpinner::mouseUp(const juce::MouseEvent& e)
{
    if (!isEnabled())
    {
        // A spinner disabled during its press still gives the undo grouping back.
        stopTimer();
        pressed = false;
        endGrouping();
        return;
    }
    // Only a left-button release ends the press, the repeat and the gesture.
    if (!e.mods.isLeftButtonDown())
        return;
    dragDirection = 0;
    stopTimer();
    endGrouping();
    pressed = false;
    repaint();
}

void OPEParamSpinner::handleMenuResult(int id)
{
    if (id == 1)
        openTextField();
    else if (id == 2)
        editor.applyEdit(METAPATCH_EDIT_RESET, editArgument(coords.param, 0));
}

void OPEParamSpinner::openTextField()
{
    // Needs a type, and opens at most one field at a time.
    if (type() == nullptr || editorShown)
        return;
    textEditor = std::make_unique<FocusAwareTextEditor>();
    FocusAwareTextEditor& field = *textEditor;
    field.onFocusLost = [this] { closeTextField(); };
    field.setText(juce::String(value), false);
    const juce::Rectangle<int> area = valueArea.toNearestInt();
    // The field overlaps the value area by 2 pixels on each side.
    field.setBounds(area.getX() - 2, area.getY() - 2, juce::jmax(0, area.getWidth() + 4),
                    juce::jmax(0, area.getHeight() + 4));
    field.setFont(juce::Font(11.0f, juce::Font::bold));
    field.setSelectAllWhenFocused(true);
    // Return and Escape are left unconsumed, so they reach the spinner's keyPressed.
    field.setEscapeAndReturnKeysConsumed(false);
    field.moveCaretToEnd();
    field.setVisible(true);
    addAndMakeVisible(field);
    editorShown = true;
    field.grabKeyboardFocus();
}

void OPEParamSpinner::closeTextField()
{
    editorShown = false;
    if (textEditor == nullptr)
        return;
    // The close callback is removed before the field leaves, so its loss of focus cannot re-enter
    // here.
    textEditor->onFocusLost = nullptr;
    if (textEditor->getParentComponent() == this)
        removeChildComponent(textEditor.get());
    // The field may be the caller of this method, so it is kept alive and freed on a later
    // message. The SafePointer skips that if the spinner is gone, and the spinner then frees it
    // with its own members.
    closedTextEditor = std::move(textEditor);
    juce::MessageManager::callAsync([spinner = juce::Component::SafePointer<OPEParamSpinner>(this)] {
        if (spinner != nullptr)
            spinner->closedTextEditor.reset();
    });
}

bool OPEParamSpinner::keyPressed(const juce::KeyPress& key)
{
    // Keys count only while the field is shown; any key that reaches the spinner then closes it.
    if (!editorShown)
        return false;
    if (key == juce::KeyPress::returnKey)
    {
        const int typed = parseTypedValue(textEditor != nullptr ? textEditor->getText() : juce::String());
        // A typed value is applied only inside the type's min..max and when it differs from the
        // current one; anything else is dropped, and the field still closes.
        if (type() != nullptr && typed >= type()->min && typed <= type()->max && typed != value)
        {
            value = typed;
            setValue(static_cast<uint8_t>(value));
            updateText();
        }
    }
    closeTextField();
    return true;
}

void OPEParamSpinner::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const juce::Colour bg = findColour(OPELookAndFeel::backgroundColourId);
    const juce::Colour accent = findColour(OPELookAndFeel::accentColourId);
    g.fillAll(bg);

    // Same frame scheme as the selector: faded value colour, accent when pressed, value fill when
    // hovered.
    juce::Colour frame = findColour(OPELookAndFeel::valueColourId).interpolatedWith(bg, 0.67f);
    if (pressed)
        frame = accent;
    else if (highlighted)
        frame = findColour(OPELookAndFeel::valueFillColourId);

    updateValueArea();
    if (pressed)
    {
        g.setColour(accent);
        g.fillRoundedRectangle(valueArea, 2.0f);
    }
    g.setColour(frame);
    g.drawRoundedRectangle(valueArea, 2.0f, 2.0f);

    juce::Font font(11.0f, juce::Font::bold);
    font.setExtraKerningFactor(-0.03f);
    g.setFont(font);
    g.setColour(findColour(pressed ? OPELookAndFeel::accentTextColourId : OPELookAndFeel::textColourId));
    // Text ends at width - 20, clear of the arrows at width - 19 to width - 13.
    g.drawText(text, 14, static_cast<int>(valueArea.getY()), w - 34, static_cast<int>(valueArea.getHeight()),
               juce::Justification::centredLeft, true);

    // The arrows appear only while hovered or pressed.
    if (!highlighted && !pressed)
        return;
    const float a = static_cast<float>(w - 20);
    const float b = valueArea.getY();
    const juce::Colour idle = findColour(pressed ? OPELookAndFeel::accentLightColourId : OPELookAndFeel::valueFillColourId);
    const juce::Colour lit = findColour(OPELookAndFeel::accentTextColourId);
    juce::Path up, down;
    up.addTriangle(a + 1.0f, b + 6.0f, a + 7.0f, b + 6.0f, a + 4.0f, b + 2.0f);
    down.addTriangle(a + 1.0f, b + 10.0f, a + 7.0f, b + 10.0f, a + 4.0f, b + 14.0f);
    // The arrow matching the drag direction is lit; at rest both use the idle colour.
    g.setColour(dragDirection == 1 ? lit : idle);
    g.fillPath(up);
    g.setColour(dragDirection == -1 ? lit : idle);
    g.fillPath(down);
}
