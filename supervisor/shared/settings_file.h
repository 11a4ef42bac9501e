// /settings.toml on the internal volume, read one byte at a time.
#pragma once
#include <stdbool.h>
#include <stdint.h>
#include "lib/fat/ff.h"

typedef struct {
    FIL fp;
    bool failed;
} settings_file_t;

bool settings_file_open(settings_file_t *file);   // false: no volume or no file
int settings_file_read_byte(settings_file_t *file);   // -1 at end; a failed read reads as 0 once, then the end
void settings_file_close(settings_file_t *file);
