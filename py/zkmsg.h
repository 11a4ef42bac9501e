// ZK_ERROR_TEXT("...") turns a message literal into a zk_rom_error_text_t: the address of
// the compressed record that the build generated for exactly that text. The build collects
// every such literal (tools/makeqstrdata.py); adjacent literals are joined as the compiler
// joins them. A text the build did not see (for example one built by a macro from pieces,
// or used in a file outside the scanned folders) fails to compile.
#pragma once
#include <stdint.h>

#define ZK_MSG_COMPRESSED (1)

struct zk_rom_error_text_record {
    uint8_t byte_;
};
extern const zk_rom_error_text_record zk_msg_records[];

struct zk_msg_index_entry_t {
    const char *text;
    unsigned offset;
};
inline constexpr zk_msg_index_entry_t zk_msg_index[] = {
#define ZK_MSG_INDEX(text, off) {text, off},
#include "genhdr/messages.h"
#undef ZK_MSG_INDEX
    {nullptr, 0},
};

// Not constexpr: reaching it during constant evaluation is the compile error for a text
// missing from the generated table.
void zk_error_text_not_collected_by_the_build(void);

consteval int zk_msg_compare(const char *a, const char *b) {
    for (;; a++, b++) {
        unsigned char ca = (unsigned char)*a;
        unsigned char cb = (unsigned char)*b;
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        if (ca == 0) {
            return 0;
        }
    }
}

consteval unsigned zk_msg_offset(const char *text) {
    unsigned lo = 0;
    unsigned hi = ZK_MSG_COUNT;
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        int c = zk_msg_compare(zk_msg_index[mid].text, text);
        if (c == 0) {
            return zk_msg_index[mid].offset;
        }
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    zk_error_text_not_collected_by_the_build();
    return 0;
}

#define ZK_ERROR_TEXT(x) (&zk_msg_records[zk_msg_offset(x)])
