// The rainbowio module: colorwheel() maps 0..255 onto a red-green-blue wheel.
#include "py/runtime.h"

// Turns a position into a packed 0xRRGGBB integer and exposes it to scripts as a module function.
// The wrapper converts the argument to a float; the helper drops the fraction, wraps the result
// into 0..255 and fades one channel into the next within each third.
static zk_uint_t rainbowio_colorwheel_value(zk_float_t pos) {
    int p = (int)pos % 256;
    // The remainder keeps the sign of the dividend, so -1 stays -1 and becomes 255 here.
    if (p < 0) {
        p += 256;
    }
    int r, g, b;
    if (p < 85) {
        r = 255 - p * 3; g = p * 3; b = 0;
    } else if (p < 170) {
        // Position 100 becomes 15, giving green 210 and blue 45, packed as 0x00D22D.
        p -= 85;
        r = 0; g = 255 - p * 3; b = p * 3;
    } else {
        p -= 170;
        r = p * 3; g = 0; b = 255 - p * 3;
    }
    r = r > 255 ? 255 : r;
    g = g > 255 ? 255 : g;
    b = b > 255 ? 255 : b;
    return (zk_uint_t)(r << 16 | g << 8 | b);
}

static zk_obj_t rainbowio_colorwheel(zk_obj_t n) {
    return ZK_OBJ_NEW_SMALL_INT(rainbowio_colorwheel_value(zk_obj_get_float(n)));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(rainbowio_colorwheel_obj, rainbowio_colorwheel);

static const zk_rom_map_elem_t rainbowio_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_rainbowio)},
    {ZK_ROM_QSTR(ZK_QSTR_colorwheel), ZK_ROM_PTR(&rainbowio_colorwheel_obj)},
};
static ZK_DEFINE_CONST_DICT(rainbowio_globals, rainbowio_globals_table);

extern const zk_obj_module_t zk_module_rainbowio;
const zk_obj_module_t zk_module_rainbowio = {{&zk_type_module}, (zk_obj_dict_t *)&rainbowio_globals};
ZK_REGISTER_MODULE(ZK_QSTR_rainbowio, zk_module_rainbowio);
