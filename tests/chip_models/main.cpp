// The test program, and (started by host_board with --firmware) the scripted firmware
// of the board tests.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include "sim/chip/chip.h"

int script_firmware_main(void);

int main(int argc, char **argv) {
    if (argc == 4 && strcmp(argv[1], "--firmware") == 0) {
        sim_firmware_run(atoi(argv[2]), atoi(argv[3]), script_firmware_main);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
