// ZK_ERROR_TEXT("...") turns a message literal into a zk_rom_error_text_t.
// The build collects every such literal; see tools/makeqstrdata.py.
#pragma once
// Until the compressed tables are generated, a message is its plain NUL-terminated text.
#define ZK_ERROR_TEXT(x) ((zk_rom_error_text_t)(const void *)(x))
