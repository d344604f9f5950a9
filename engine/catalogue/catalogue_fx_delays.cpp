// Parameter lists of the delay-based effects: delays, ping-pong delays,
// reverb and granular processor.
//
// Row fields: id, name, short name, help, flag, display position, type, default.
// Display positions: four per row; row 0 holds the routing (type, bus or
// balance, send, dry/wet), then the time, feedback and tone controls.
#include "engine/catalogue/catalogue_fx.h"

namespace r = metapatch_fx_rows;

namespace
{
constexpr metapatch_fx_row_t delay_time = {"time", "Delay time", "TIME", "The time between the input and its echo",
                                           1, 4, &metapatch_type_delay_time, 64};
// Not offered for modulation: the byte is always read as a division.
constexpr metapatch_fx_row_t delay_time_sync = {"time", "Delay time", "TIME",
                                                "The note value of the time between the input and its echo", 0, 4,
                                                &metapatch_type_time_sync, 6};
constexpr metapatch_fx_row_t feedback = {"feedback", "Feedback", "FEEDBACK",
                                         "The amount of the echo fed back into the delay line", 1, 5,
                                         &metapatch_type_default, 64};
constexpr metapatch_fx_row_t damping = {"damping", "Damping", "DAMPING",
                                        "The amount of high frequencies removed from each echo", 1, 6,
                                        &metapatch_type_default, 64};

// The ping-pong delays use both buses, so byte 1 is their send.
constexpr metapatch_fx_row_t balance = {"balance", "Input balance", "BALANCE",
                                        "The buses sent into the delay: Main only (left), both (centre) or Aux only (right)",
                                        0, 1, &metapatch_type_bus_balance, 0};
} // namespace

constexpr metapatch_fx_params_for<metapatch_fx_kind::delay> metapatch_fx_params_delay =
    metapatch_fx_build<metapatch_fx_kind::delay>({
        r::type,
        r::bus(),
        r::send(),
        r::dry_wet(64),
        delay_time,
        feedback,
        damping,
    });

constexpr metapatch_fx_params_for<metapatch_fx_kind::delay_sync> metapatch_fx_params_delay_sync =
    metapatch_fx_build<metapatch_fx_kind::delay_sync>({
        r::type,
        r::bus(),
        r::send(),
        r::dry_wet(64),
        delay_time_sync,
        feedback,
        damping,
    });

constexpr metapatch_fx_params_for<metapatch_fx_kind::pingpong_delay> metapatch_fx_params_pingpong_delay =
    metapatch_fx_build<metapatch_fx_kind::pingpong_delay>({
        r::type,
        r::send(2),
        r::dry_wet(64),
        balance,
        delay_time,
        feedback,
        damping,
    });

constexpr metapatch_fx_params_for<metapatch_fx_kind::pingpong_delay_sync> metapatch_fx_params_pingpong_delay_sync =
    metapatch_fx_build<metapatch_fx_kind::pingpong_delay_sync>({
        r::type,
        r::send(2),
        r::dry_wet(64),
        balance,
        delay_time_sync,
        feedback,
        damping,
    });

// The texts of time, diffusion and damping are those of the patch's own reverb.
constexpr metapatch_fx_params_for<metapatch_fx_kind::reverb> metapatch_fx_params_reverb =
    metapatch_fx_build<metapatch_fx_kind::reverb>({
        r::type,
        r::bus(),
        r::send(),
        r::dry_wet(64),
        {"time", "Time", "TIME", "The amount of reverberation time", 1, 4, &metapatch_type_default, 38},
        {"diffusion", "Diffusion", "DIFF", "The density of the reverberation", 1, 5, &metapatch_type_default, 64},
        {"damping", "Damping", "DAMPING", "The amount of damping", 1, 6, &metapatch_type_default, 64},
    });

// Row 1: what the grains play; row 2: when they start and their envelope;
// row 3: the output texture.
constexpr metapatch_fx_params_for<metapatch_fx_kind::granular_processor> metapatch_fx_params_granular_processor =
    metapatch_fx_build<metapatch_fx_kind::granular_processor>({
        r::type,
        r::bus(),
        r::send(),
        r::dry_wet(64),
        {"position", "Position", "POSITION", "How far back in the recorded audio the grains start", 1, 6,
         &metapatch_type_default, 64},
        {"size", "Grain size", "SIZE", "The length of each grain", 1, 7, &metapatch_type_default, 64},
        {"density", "Grain density", "DENSITY", "How many grains overlap at once", 1, 8, &metapatch_type_default, 64},
        {"random", "Randomize grains", "RANDOM", "Start the grains at random times instead of at a regular rate", 0, 9,
         &metapatch_type_boolean, 0},
        {"shape", "Grain shape", "SHAPE", "The envelope of each grain: square, ramp up, ramp down or triangle", 1, 10,
         &metapatch_type_default, 13},
        {"diffusion", "Diffusion", "DIFF", "The amount of smearing applied to the grains", 1, 12,
         &metapatch_type_default, 0},
        {"reverse", "Reverse grains", "REVERSE", "Play the grains backwards", 0, 5, &metapatch_type_boolean, 0},
        {"pitch", "Pitch", "PITCH", "The transposition of the grains, up to an octave either way", 1, 4,
         &metapatch_type_pitch_octave, 64},
        {"feedback", "Feedback", "FEEDBACK", "The amount of the output recorded back into the buffer", 1, 13,
         &metapatch_type_default, 0},
    });
