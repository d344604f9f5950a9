// The AVX2 lane forms (synth_dsp_lanes_avx2 of engine/dsp/lanes.h), for the
// file that defines a kind's lanes: there
//
//     SYNTH_DSP_LANE_FORMS(Kind, Obj, Ctx)
//
// builds every lane form the target has: the kind's lanes<V> for the scalar,
// SSE and pair-of-SSE types, and its AVX2 form. The form and every function it calls are
// inlined into this one function (flatten), so none of them is compiled for
// AVX2 on its own; a call that cannot be inlined (a library function, a call
// through a pointer) goes to the function as the baseline target builds it.
#pragma once

#include "engine/dsp/lanes.h"

#if SYNTH_DSP_LANES_AVX2
template <class Kind, class Obj, class Ctx>
[[gnu::target("avx2"), gnu::flatten]] void synth_dsp_lanes_avx2(Obj* const* objects, const Ctx* const* contexts,
                                                                int count)
{
    synth_dsp_lanes_by_count<Kind, synth_dsp_f4, synth_dsp_f8_avx, Obj, Ctx>(objects, contexts, count);
}
#endif

// The lane forms of one kind (see the top of this file).
#define SYNTH_DSP_LANE_FORMS(Kind, Obj, Ctx)                                                                          \
    template void Kind::lanes<synth_dsp_f4_scalar>(Obj* const*, const Ctx* const*, int);                              \
    SYNTH_DSP_LANE_FORMS_SSE_(Kind, Obj, Ctx)                                                                         \
    SYNTH_DSP_LANE_FORMS_AVX2_(Kind, Obj, Ctx)

// The lane forms of a kind whose form is no faster built for AVX2 (it runs
// vectors of its own or scalar code whatever the lane type): the scalar, SSE
// and pair-of-SSE forms only; the kind names no AVX2 width.
#define SYNTH_DSP_BASELINE_LANE_FORMS(Kind, Obj, Ctx)                                                                 \
    template void Kind::lanes<synth_dsp_f4_scalar>(Obj* const*, const Ctx* const*, int);                              \
    SYNTH_DSP_LANE_FORMS_SSE_(Kind, Obj, Ctx)

#if defined(__SSE2__)
#define SYNTH_DSP_LANE_FORMS_SSE_(Kind, Obj, Ctx)                                                                     \
    template void Kind::lanes<synth_dsp_f4_sse>(Obj* const*, const Ctx* const*, int);                                 \
    template void Kind::lanes<synth_dsp_f8>(Obj* const*, const Ctx* const*, int);
#else
#define SYNTH_DSP_LANE_FORMS_SSE_(Kind, Obj, Ctx)
#endif

#if SYNTH_DSP_LANES_AVX2
#define SYNTH_DSP_LANE_FORMS_AVX2_(Kind, Obj, Ctx)                                                                    \
    template void synth_dsp_lanes_avx2<Kind>(Obj* const*, const Ctx* const*, int);
#else
#define SYNTH_DSP_LANE_FORMS_AVX2_(Kind, Obj, Ctx)
#endif
