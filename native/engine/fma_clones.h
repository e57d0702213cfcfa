// OSKELO_FMA_CLONES: a function built twice, with fused multiply-add and without, of which the
// loader picks the one the processor runs.
//
// NOTE: under ThreadSanitizer the function is built once, without. The loader runs the picking
// code (an ifunc resolver, instrumented like the rest) before the sanitizer's runtime is up, and
// the program crashes before main. The numbers do not change: the clones compute the same
// operations, only fused or not.
#pragma once

//
// Clang will not clone a function whose call it has already seen; its builds (the fuzz targets)
// take the one version too.
#if defined(__SANITIZE_THREAD__) || defined(__clang__)
#define OSKELO_FMA_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OSKELO_FMA_CLONES
#endif
#endif

#ifndef OSKELO_FMA_CLONES
#define OSKELO_FMA_CLONES __attribute__((target_clones("fma", "default")))
#endif
