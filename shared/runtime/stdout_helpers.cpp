// The console output helpers both ports share: the cooked form (a lone LF becomes CR LF)
// and the printer behind print() and error reports. A port supplies only the raw byte
// output, zk_hal_stdout_tx_strn, and says whether its console wants CR LF line ends.
#include "shared/runtime/pyexec.h"
#include "py/zkprint.h"
#include <string.h>

void zk_hal_stdout_tx_str(const char *str) {
    zk_hal_stdout_tx_strn(str, strlen(str));
}

void zk_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    if (!zk_hal_stdout_crlf()) {
        zk_hal_stdout_tx_strn(str, len);
        return;
    }
    const char *run = str;
    for (size_t i = 0; i < len; i++) {
        if (str[i] == '\n' && (i == 0 || str[i - 1] != '\r')) {
            zk_hal_stdout_tx_strn(run, str + i - run);
            zk_hal_stdout_tx_strn("\r\n", 2);
            run = str + i + 1;
        }
    }
    zk_hal_stdout_tx_strn(run, str + len - run);
}

static void plat_print_strn(void *env, const char *str, size_t len) {
    (void)env;
    zk_hal_stdout_tx_strn_cooked(str, len);
}
const zk_print_t zk_plat_print = {NULL, plat_print_strn};
