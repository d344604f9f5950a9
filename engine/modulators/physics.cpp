/*
 * Steps simple mechanics once per block in three modulators: one thrown ball, a pool of eight
 * balls whose impacts form a falling impulse, and a damped mass on a spring that follows a value
 * source. Parameter bytes are mapped to simulation constants through small tables read by linear
 * interpolation. Both ball kinds share throw_ball and ball_step: a trigger throws, each block
 * applies gravity and bounces at the ground, and a ball that ends two blocks in a row on the
 * ground is marked stopped. The spring-damper decodes its two coefficients only when its key bytes
 * change.
 */
#include "engine/modulators/physics.h"

#include "engine/dsp/dsp_tables.h"

namespace
{

// Tables of the simulation, read at a fractional position with linear
// interpolation; their last entry is repeated so the top position reads it.
constexpr float time_steps[8] = {0.0001f, 0.001f, 0.005f, 0.01f, 0.025f, 0.05f, 0.1f, 0.1f};
constexpr float restitutions[8] = {0.0f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.99f, 0.99f};
constexpr float dampings[8] = {0.0f, 0.0001f, 0.001f, 0.005f, 0.01f, 0.025f, 0.1f, 0.15f};
constexpr float stiffnesses[9] = {0.00001f, 0.0001f, 0.0005f, 0.001f, 0.0025f, 0.005f, 0.01f, 0.02f, 0.02f};

float read(const float* table, float x)
{
    // int(x) truncates, so x must lie in 0 up to the table size less 2 for table[i + 1] to exist;
    // for example, x = 2.5 in restitutions gives 0.6 + (0.7 - 0.6) * 0.5 = 0.65.
    const int i = int(x);
    return table[i] + (table[i + 1] - table[i]) * (x - float(i));
}

// Time step and restitution: positions 0..6 over the byte's unit value.
float time_step(uint8_t byte, const synth_dsp_modulation_slots_t* slots)
{
    return read(time_steps, 6.0f * synth_dsp_param_unit(byte, slots));
}

float restitution(uint8_t byte, const synth_dsp_modulation_slots_t* slots)
{
    return read(restitutions, 6.0f * synth_dsp_param_unit(byte, slots));
}

// Throw speed of a force byte: value x 0.011015625 (1.399 at 127).
float throw_velocity(uint8_t byte, const synth_dsp_modulation_slots_t* slots)
{
    return synth_dsp_param_value(byte, slots) * 0.011015625f;
}

// A throw at `velocity`, from `height` when it is above 0, else from where the ball is.
void throw_ball(synth_dsp_ball_t& b, float velocity, float height)
{
    b.velocity = velocity;
    if (height > 0.0f)
        b.height = height;
    b.on_ground = 0;
    b.stopped = 0;
}

// One block of the ball's flight; true when it hits the ground.
bool ball_step(synth_dsp_ball_t& b, float dt, float r)
{
    // Gravity is 1, so velocity drops by dt, and the height then moves by the new velocity; from
    // height 0.5 at rest with dt 0.1, velocity becomes -0.1 and height 0.49.
    b.velocity -= dt;
    b.height += b.velocity * dt;
    // A ball within 0.001 of the ground counts as landed.
    if (b.height >= 0.001f)
    {
        b.on_ground = 0;
        return false;
    }
    b.height = 0.0f;
    // The bounce reverses the speed scaled by restitution; with r = 0 the velocity is 0, so the
    // next block lands again and, being on_ground already, the ball stops.
    b.velocity = -b.velocity * r;
    if (b.on_ground)
        b.stopped = 1;
    b.on_ground = 1;
    return true;
}

} // namespace

void synth_dsp_mod_bouncing_ball::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    // A height byte whose unit value is 0 makes throw_ball keep the current height.
    const bool thrown = synth_dsp_mod_trigger_on(ctx, p[3]);
    if (thrown)
        throw_ball(ball, throw_velocity(p[5], slots), synth_dsp_param_unit(p[4], slots));
    // A stopped ball is not stepped and outputs 0 until a throw.
    if (ball.stopped && !thrown)
    {
        ctx->output = 0.0f;
        return;
    }
    // The output is the height before this block's step, so it trails the simulation by one block.
    ctx->output = synth_dsp_clamp(ball.height, 0.0f, 1.0f);
    if (ball_step(ball, time_step(p[1], slots), restitution(p[2], slots)))
        synth_dsp_mod_fire_trigger(ctx, p[6]);
}

synth_dsp_mod_bouncing_balls::synth_dsp_mod_bouncing_balls()
{
    // Every ball starts stopped, so the loop in process skips it until it is thrown.
    for (synth_dsp_ball_t& b : balls)
        b = {0.0f, 0.0f, 0, 1};
}

void synth_dsp_mod_bouncing_balls::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    const float dt = time_step(p[1], slots);
    const float r = restitution(p[2], slots);
    if (synth_dsp_mod_trigger_on(ctx, p[3]))
    {
        throw_ball(balls[next_ball], throw_velocity(p[5], slots), synth_dsp_param_unit(p[4], slots));
        // Throws go round-robin, so the ninth throw re-throws ball 0 even if it is still in
        // flight.
        next_ball = (next_ball + 1) % ball_count;
    }
    // hit is the previous block's impact, so this trigger lags the impact by one block.
    if (hit)
        synth_dsp_mod_fire_trigger(ctx, p[7]);

    float sum = 0.0f;
    bool any_hit = false;
    for (synth_dsp_ball_t& b : balls)
        if (!b.stopped && ball_step(b, dt, r))
        {
            // After ball_step the velocity is the upward rebound speed, so the impulse strength
            // grows with the rebound.
            sum += b.velocity;
            any_hit = true;
        }
    if (any_hit)
        level = 0.0f;

    // The impulse: the last block's impacts, falling over the fall time.
    const float target = hit ? synth_dsp_clamp(impact_sum, 0.0f, 1.0f) : 0.0f;
    if (target >= level)
    {
        level = target;
    }
    else
    {
        last_coefficient = synth_dsp_amount_table_at(synth_dsp_pole_table, 127.0f * synth_dsp_param_unit(p[6], slots));
        level = target + synth_dsp_flush((level - target) * last_coefficient);
    }
    ctx->output = level;
    hit = any_hit ? 1 : 0;
    impact_sum = sum;
}

void synth_dsp_mod_spring_damper::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    const float in = synth_dsp_mod_source(ctx, p[1]);
    // Only a byte naming a value source counts as a change of source; any other byte leaves the
    // state as it is.
    if (p[1] < SYNTH_DSP_VALUE_SOURCES && p[1] != source)
    {
        // A new source: at rest where it stands.
        source = p[1];
        position = previous_position = previous_input = older_input = in;
    }
    static constexpr uint64_t key_mask = synth_dsp_mod_key_mask(2, {2, 3});
    if (synth_dsp_mod_decode_due(p, 2, key_mask, &decoded_key))
    {
        // Stiffness spans positions 0..7 of its nine entries, damping 0..6 of eight.
        stiffness = read(stiffnesses, 7.0f * synth_dsp_param_unit(p[3], slots));
        damping = read(dampings, 6.0f * synth_dsp_param_unit(p[2], slots));
    }
    const float k = stiffness;
    const float d = damping;
    const float x = position;
    // Velocity is the last move, scaled, plus the spring pull toward the previous block's input;
    // with x 0.5 and unmoved, input 1, k 0.01 and d 0, it is 0.005, so moved is 0.505.
    const float velocity = 0.99548f * (x - previous_position) + k * (previous_input - x);
    const float moved = x + (1.0f - d) * velocity;
    previous_position = synth_dsp_flush(x);
    position = synth_dsp_flush(moved);
    older_input = previous_input;
    previous_input = in;
    // Only the output is clamped; the stored position may leave 0..1.
    ctx->output = synth_dsp_clamp(moved, 0.0f, 1.0f);
}
