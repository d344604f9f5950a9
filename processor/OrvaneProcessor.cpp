#include "OrvaneProcessor.h"

OrvaneProcessor::OrvaneProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
}

OrvaneProcessor::~OrvaneProcessor() = default;

void OrvaneProcessor::prepareToPlay(double, int) {}

void OrvaneProcessor::releaseResources() {}

void OrvaneProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    midi.clear();
}

const juce::String OrvaneProcessor::getName() const { return "Orvane V"; }
double OrvaneProcessor::getTailLengthSeconds() const { return 0.0; }
bool OrvaneProcessor::acceptsMidi() const { return true; }
bool OrvaneProcessor::producesMidi() const { return false; }
bool OrvaneProcessor::supportsMPE() const { return true; }
bool OrvaneProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* OrvaneProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}

bool OrvaneProcessor::hasEditor() const { return true; }

int OrvaneProcessor::getNumPrograms() { return 1; }
int OrvaneProcessor::getCurrentProgram() { return 0; }
void OrvaneProcessor::setCurrentProgram(int) {}
const juce::String OrvaneProcessor::getProgramName(int) { return {}; }
void OrvaneProcessor::changeProgramName(int, const juce::String&) {}

bool OrvaneProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

void OrvaneProcessor::getStateInformation(juce::MemoryBlock&) {}
void OrvaneProcessor::setStateInformation(const void*, int) {}

// Entry point JUCE's wrappers call to create the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvaneProcessor();
}
