// Build-time configuration of the interpreter core: sizes, switches and basic word types.
#pragma once
#include <stdint.h>
#include <stddef.h>
#include <stdbool.h>

static_assert(sizeof(void *) == 4, "the value word needs a 32-bit target (build with -m32)");

typedef int32_t zk_int_t;      // signed machine word
typedef uint32_t zk_uint_t;    // unsigned machine word
typedef float zk_float_t;      // floats are single precision everywhere
typedef long long zk_longint_impl_t;
typedef uint8_t byte;
typedef zk_uint_t zk_off_t;

#define ZK_BYTES_PER_WORD (4)
#define ZK_BITS_PER_WORD (32)

#ifndef ZARNIK_ALLOC_QSTR_CHUNK_INIT
#define ZARNIK_ALLOC_QSTR_CHUNK_INIT (128)
#endif
#ifndef ZARNIK_PYSTACK_ALIGN
#define ZARNIK_PYSTACK_ALIGN (8)
#endif
#ifndef ZARNIK_ALLOC_PARSE_RULE_INC
#define ZARNIK_ALLOC_PARSE_RULE_INC (16)
#endif
// Default starting heap and Python stack of one program run.
#ifndef ZARNIK_HEAP_START_SIZE
#define ZARNIK_HEAP_START_SIZE (8192)
#endif
#ifndef ZARNIK_PYSTACK_SIZE
#define ZARNIK_PYSTACK_SIZE (2048)
#endif

#define ZK_LIKELY(x) __builtin_expect(!!(x), 1)
#define ZK_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define ZK_NORETURN __attribute__((noreturn))
#define ZK_NOINLINE __attribute__((noinline))
#define ZK_ALWAYSINLINE __attribute__((always_inline))
#define ZK_FALLTHROUGH __attribute__((fallthrough));
#define ZK_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
#define ZK_STRINGIFY_HELPER(x) #x
#define ZK_STRINGIFY(x) ZK_STRINGIFY_HELPER(x)
