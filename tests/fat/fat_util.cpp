// Helpers shared by the FAT tests.
#include "fat_util.h"

// Moves whole files and directory listings between the FAT module and standard containers, and
// makes repeatable test data. Each helper opens, transfers and closes by itself, and passes the
// first failure back as an FRESULT.
FRESULT write_file(FATFS *fs, const std::string &path, const std::string &data, BYTE mode) {
    FIL f;
    FRESULT r = f_open(fs, &f, path.c_str(), mode);
    if (r != FR_OK) return r;
    UINT bw = 0;
    r = f_write(&f, data.data(), UINT(data.size()), &bw);
    FRESULT rc = f_close(&f);
    // A full volume shows up as a short count with FR_OK, so it is turned into an error here.
    if (r == FR_OK && bw != data.size()) r = FR_DENIED;
    return r != FR_OK ? r : rc;
}

FRESULT read_file(FATFS *fs, const std::string &path, std::string *out) {
    FIL f;
    FRESULT r = f_open(fs, &f, path.c_str(), FA_READ);
    if (r != FR_OK) return r;
    // Sized before reading, so a shorter read can be detected below.
    out->assign(f_size(&f), '\0');
    UINT br = 0;
    r = f_read(&f, out->data(), UINT(out->size()), &br);
    if (r == FR_OK && br != out->size()) r = FR_INT_ERR;
    f_close(&f);
    return r;
}

FRESULT list_dir(FATFS *fs, const std::string &path, std::vector<Entry> *out) {
    DIR d;
    FRESULT r = f_opendir(fs, &d, path.c_str());
    if (r != FR_OK) return r;
    out->clear();
    for (;;) {
        FILINFO fi;
        r = f_readdir(&d, &fi);
        // An empty name marks the end of the directory.
        if (r != FR_OK || fi.fname[0] == 0) break;
        out->push_back({fi.fname, fi.altname, fi.fsize, fi.fattrib});
    }
    f_closedir(&d);
    return r;
}

std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat quickly.
        s[i] = char(x >> 16);
    }
    return s;
}
