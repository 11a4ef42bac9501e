// An interpreter over the board's drive on the flash double: the internal volume mounted
// at "/", the board's os and storage modules and the file-system open() as globals, and
// Python snippets run with their exception text returned.
#pragma once
#include <string>
#include <vector>
#include <stdint.h>

namespace drivetest {

// Fresh interpreter and mount table over the flash as it is; filesystem_init(create, false).
bool start(bool create_allowed = true);
void stop();
// Runs Python source; "" on success, else the printed exception.
std::string run(const std::string &src);
// Runs src and returns str() of its global `result`.
std::string result_of(const std::string &src);
// The disk as the USB host sees it: 257 blocks, the partition table first.
std::vector<uint8_t> disk_image();
// Writes a partition image (256 blocks) into the drive region.
void load_partition(const std::vector<uint8_t> &part);
std::string shell(const std::string &cmd, int *status = nullptr);
std::string tmp_path(const std::string &name);

}  // namespace drivetest
