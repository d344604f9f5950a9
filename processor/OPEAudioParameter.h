// The host parameters: 34 bytes of the current patch that a host can automate.
//
// An OPEAudioParameter owns no value: it is a view of one byte of the
// processor's current patch, converted to and from the host's 0..1 range by
// the rules of the byte's value type. Conversions are single precision and
// truncate toward zero, so a value read and set again by the host can land one
// step lower (bytes 9, 13, 18, 26, 36, 52, 72 and 104 of a 7-bit parameter).
//
// Threads: every operation may run on any thread. The byte is read and written
// through the owning processor (OrvaneHostParameterOwner), which keeps it in
// step with the processor's other writers without ever making the caller wait
// on the audio thread: setValue writes the byte at once when the state is free
// and otherwise leaves it for the next holder of the state guard. A write made
// at once calls the processor's change callback, which tells the editor on the
// message thread; a write left waiting is announced when it lands.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch.h"

#include <cstdint>
#include <functional>

constexpr int ORVANE_HOST_PARAMETER_COUNT = 34;

// The host parameter table: row i becomes host parameter i. Each row is the
// module coordinates in 16 bits (section in the low byte, slot in the high
// byte) followed by the parameter index.
extern const uint8_t exposedParameterCoords[ORVANE_HOST_PARAMETER_COUNT][3];

// The parameter coordinates of row i (0..33).
metapatch_param_coords_t orvaneExposedParameter(int row) noexcept;

// The row whose coordinates equal `coords` (first match), or -1.
int orvaneFindExposedParameter(metapatch_param_coords_t coords) noexcept;

// What a host parameter needs of the processor that owns it. Every operation
// may be called on any thread.
class OrvaneHostParameterOwner
{
public:
    enum class Write
    {
        unchanged, // the byte (or the value waiting for it) already holds the value
        written,   // the byte holds the value now
        waiting,   // the value waits for the next holder of the state guard
    };

    // The byte of host parameter `row` as the host should see it (a value still
    // waiting counts). Never waits.
    virtual uint8_t readHostParameterByte(int row) noexcept = 0;
    // Writes the byte of host parameter `row`. Never waits.
    virtual Write writeHostParameterByte(int row, uint8_t value) noexcept = 0;
    // A consistent copy of the current patch image, for the value formatters.
    // Waits for the state guard (microseconds).
    virtual void copyCurrentPatch(metapatch_t& image) noexcept = 0;

protected:
    ~OrvaneHostParameterOwner() = default;
};

class OPEAudioParameter : public juce::AudioProcessorParameter
{
public:
    using ChangeCallback = std::function<void(metapatch_param_coords_t)>;

    // A view of the byte at `coords` inside `record`, read and written through
    // `owner` (row `row` of the host parameter table) when one is given, else
    // directly. Throws std::runtime_error("Invalid param type") when the
    // descriptor has no value type.
    OPEAudioParameter(const metapatch_param_t& descriptor, metapatch_param_coords_t coords,
                      metapatch_record_t& record, const ChangeCallback* changeCallback,
                      OrvaneHostParameterOwner* owner = nullptr, int row = -1);
    ~OPEAudioParameter() override = default;

    // Builds the parameter of row `row` of exposedParameterCoords, or returns
    // null when the catalogue has no parameter there (the row is then skipped).
    static OPEAudioParameter* createForRow(int row, metapatch_record_t& record, const ChangeCallback* changeCallback,
                                           OrvaneHostParameterOwner* owner = nullptr);

    float getValue() const override;
    void setValue(float newValue) override;
    float getDefaultValue() const override;
    juce::String getName(int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText(float normalisedValue, int maximumStringLength) const override;
    float getValueForText(const juce::String& text) const override;

    const juce::String& getParameterIdentifier() const noexcept { return identifier; }
    metapatch_param_coords_t getCoordinates() const noexcept { return coordinates; }
    const metapatch_type_t& getValueType() const noexcept { return *valueType; }

    // The normalised value of byte v for this parameter's value type.
    float normalise(uint8_t v) const noexcept;
    // The byte a normalised value sets (clamped and truncated).
    uint8_t byteForValue(float value) const noexcept;

private:
    uint8_t readByte() const noexcept;

    juce::String identifier;
    juce::String name;
    juce::String shortName;
    const metapatch_type_t* valueType;
    const metapatch_param_t* descriptor;
    const metapatch_t* patch;
    uint8_t* valueByte;
    const ChangeCallback* callback;
    OrvaneHostParameterOwner* owner;
    int row;
    metapatch_param_coords_t coordinates;
    int nameLength;
    int shortNameLength;
    int numSteps;
    bool discrete;
    bool boolean;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OPEAudioParameter)
};
