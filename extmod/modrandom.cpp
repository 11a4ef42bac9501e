// The random module: the small yasmarang generator, seeded lazily from the hardware
// random source. Its state is static, so it carries over between program runs.
#include "py/runtime.h"

// Port hooks: hardware random bytes (false if unavailable) and the millisecond tick.
bool zk_port_random_bytes(byte *buf, size_t n);
zk_uint_t zk_hal_ticks_ms(void);

// While the pad holds this value, the next draw seeds the generator first.
#define YASMARANG_UNSEEDED (0xEDA4BABAu)
// These starting values are repeated in random_seed and must match there.
static uint32_t yasmarang_pad = YASMARANG_UNSEEDED, yasmarang_n = 69, yasmarang_d = 233;
static uint8_t yasmarang_dat = 0;

static inline uint32_t rotl(uint32_t x, int k) {
    // k must lie between 1 and 31, since a shift by 32 is undefined for a 32-bit value; the
    // generator uses 2 and 3.
    return (x << k) | (x >> (32 - k));
}

static uint32_t yasmarang(void) {
    if (yasmarang_pad == YASMARANG_UNSEEDED) {
        byte b[4];
        if (zk_port_random_bytes(b, 4)) {
            // The first byte becomes the lowest. The cast on the last one keeps the shift from
            // reaching the sign bit of an int.
            yasmarang_pad = b[0] | (b[1] << 8) | (b[2] << 16) | ((uint32_t)b[3] << 24);
        } else {
            yasmarang_pad = zk_hal_ticks_ms();
        }
    }
    // The sums wrap modulo 2^32 by design of unsigned arithmetic. Each step reads values just
    // updated by the one before, so changing the order changes the sequence that a given seed
    // produces.
    uint32_t t = yasmarang_pad + yasmarang_dat + yasmarang_d * yasmarang_n;
    yasmarang_pad = rotl(t, 3);
    yasmarang_n = yasmarang_pad | 2;
    yasmarang_d ^= rotl(t, 2);
    yasmarang_dat = (uint8_t)(yasmarang_dat ^ (yasmarang_d >> 8) ^ yasmarang_pad ^ 1);
    return yasmarang_pad ^ (yasmarang_pad >> 18) ^ (yasmarang_d << 5) ^ ((uint32_t)yasmarang_dat << 1);
}

// A uniform value in [0, n) by masked rejection sampling.
static uint32_t yasmarang_randbelow(uint32_t n) {
    // n must be at least 1, because with 0 no draw would be accepted. The mask grows to the
    // smallest run of ones that covers n: for n = 10 it goes 1, 3, 7, 15. Draws of 10 to 15 are
    // then thrown away rather than folded back, which would favour small results. At least half of
    // the masked values are acceptable.
    uint32_t mask = 1;
    while ((n & mask) < n) {
        mask = (mask << 1) | 1;
    }
    uint32_t r;
    do {
        r = yasmarang() & mask;
    } while (r >= n);
    return r;
}

static zk_obj_t random_seed(zk_obj_t seed_in) {
    // Only the low 32 bits of the seed count. The whole state is reset along with it, so the same
    // seed restarts the same sequence.
    yasmarang_pad = (uint32_t)zk_obj_get_int_truncated(seed_in);
    yasmarang_n = 69;
    yasmarang_d = 233;
    yasmarang_dat = 0;
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(random_seed_obj, random_seed);

static zk_obj_t random_getrandbits(zk_obj_t num_in) {
    zk_int_t n = zk_obj_get_int(num_in);
    if (n > 32 || n < 0) {
        zk_raise_ValueError(NULL);
    }
    // Returns without a draw, so the generator state stays as it was.
    if (n == 0) {
        return ZK_OBJ_NEW_SMALL_INT(0);
    }
    // Shifting a 32-bit 1 by 32 is undefined, so the full width is a case of its own. For n = 5
    // the mask is 31.
    uint32_t mask = n == 32 ? 0xffffffffu : ((1u << n) - 1);
    return zk_obj_new_int_from_uint(yasmarang() & mask);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(random_getrandbits_obj, random_getrandbits);

static zk_obj_t random_randrange(size_t n_args, const zk_obj_t *args) {
    zk_int_t start = zk_obj_get_int(args[0]);
    if (n_args == 1) {
        // A single argument is the exclusive upper bound, with 0 as the lower one.
        if (start > 0) {
            return zk_obj_new_int(yasmarang_randbelow((uint32_t)start));
        }
        zk_raise_ValueError(ZK_ERROR_TEXT("stop not reachable from start"));
    }
    // spans and products in 64 bits: the bounds are 32-bit, their distance may not be
    long long stop = zk_obj_get_int(args[1]);
    if (n_args == 2) {
        if (start < stop) {
            return zk_obj_new_int_from_ll(start + (long long)yasmarang_randbelow((uint32_t)(stop - start)));
        }
        zk_raise_ValueError(ZK_ERROR_TEXT("stop not reachable from start"));
    }
    long long step = zk_obj_get_int(args[2]);
    long long n;
    if (step > 0) {
        // Rounds the division up to count the reachable values: 0 to 10 by 3 gives 12 / 3 = 4,
        // namely 0, 3, 6 and 9.
        n = (stop - start + step - 1) / step;
    } else if (step < 0) {
        // The mirrored form for descending ranges: 10 to 0 by -3 gives -12 / -3 = 4, namely 10, 7,
        // 4 and 1.
        n = (stop - start + step + 1) / step;
    } else {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q step cannot be zero"), ZK_QSTR_randrange);
    }
    // Reached when start equals stop or when the step leads away from stop.
    if (n <= 0) {
        zk_raise_ValueError(ZK_ERROR_TEXT("invalid step"));
    }
    return zk_obj_new_int_from_ll(start + step * (long long)yasmarang_randbelow((uint32_t)n));
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_randrange_obj, 1, 3, random_randrange);

static zk_obj_t random_randint(zk_obj_t a_in, zk_obj_t b_in) {
    zk_int_t a = zk_obj_get_int(a_in);
    zk_int_t b = zk_obj_get_int(b_in);
    // Both ends are included, unlike randrange: randint(1, 6) has a span of 6, and equal bounds
    // have a span of 1.
    if (a <= b) {
        uint32_t span = (uint32_t)((long long)b - a + 1);   // at most 2^32 - 1: the bounds exclude -2^31
        return zk_obj_new_int_from_ll(a + (long long)yasmarang_randbelow(span));
    }
    zk_raise_ValueError(NULL);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(random_randint_obj, random_randint);

static zk_obj_t random_choice(zk_obj_t seq) {
    zk_int_t len = zk_obj_get_int(zk_obj_len(seq));
    if (len > 0) {
        // The sentinel asks for a read of the item. Length and subscript go through the generic
        // object operations, so no particular sequence type is assumed.
        return zk_obj_subscr(seq, zk_obj_new_int((zk_int_t)yasmarang_randbelow((uint32_t)len)), ZK_OBJ_SENTINEL);
    }
    zk_raise_msg(&zk_type_IndexError, ZK_ERROR_TEXT("empty sequence"));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(random_choice_obj, random_choice);

static zk_float_t yasmarang_float(void) {
    union { zk_float_t f; uint32_t u; } u;
    // The exponent bits are fixed and 23 random bits fill the mantissa. Subtracting 1 gives
    // multiples of 2^-23 from 0 up to, but not including, 1. This relies on zk_float_t being a
    // 32-bit IEEE float.
    u.u = (0x7fu << 23) | (yasmarang() & 0x7fffff);   // [1, 2)
    return u.f - 1.0f;
}

static zk_obj_t random_random(void) {
    return zk_obj_new_float(yasmarang_float());
}
static ZK_DEFINE_CONST_FUN_OBJ_0(random_random_obj, random_random);

static zk_obj_t random_uniform(zk_obj_t a_in, zk_obj_t b_in) {
    zk_float_t a = zk_obj_get_float(a_in);
    zk_float_t b = zk_obj_get_float(b_in);
    // The bounds may come in either order; with a above b the result moves down from a.
    return zk_obj_new_float(a + (b - a) * yasmarang_float());
}
static ZK_DEFINE_CONST_FUN_OBJ_2(random_uniform_obj, random_uniform);

static const zk_rom_map_elem_t random_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_random)},
    {ZK_ROM_QSTR(ZK_QSTR_seed), ZK_ROM_PTR(&random_seed_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_getrandbits), ZK_ROM_PTR(&random_getrandbits_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_randrange), ZK_ROM_PTR(&random_randrange_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_randint), ZK_ROM_PTR(&random_randint_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_choice), ZK_ROM_PTR(&random_choice_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_random), ZK_ROM_PTR(&random_random_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_uniform), ZK_ROM_PTR(&random_uniform_obj)},
};
static ZK_DEFINE_CONST_DICT(random_globals, random_globals_table);

extern const zk_obj_module_t zk_module_random;
const zk_obj_module_t zk_module_random = {{&zk_type_module}, (zk_obj_dict_t *)&random_globals};
ZK_REGISTER_MODULE(ZK_QSTR_random, zk_module_random);
