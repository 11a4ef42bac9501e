// Replays every file of the fuzz corpus through the fuzz target once (a regression test).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Runs the regular files directly inside each given directory through the fuzz target, without
// descending into subdirectories. An input that breaks the target ends the process by its abort.
int fat_fuzz_one(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s CORPUS_DIR...\n", argv[0]);
        return 2;
    }
    size_t n = 0;
    for (int i = 1; i < argc; i++) {
        for (const auto &e : std::filesystem::directory_iterator(argv[i])) {
            if (!e.is_regular_file()) continue;
            std::ifstream f(e.path(), std::ios::binary);
            std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            fat_fuzz_one(data.data(), data.size());
            n++;
        }
    }
    printf("replayed %zu inputs\n", n);
    // A run that found no inputs fails, so a wrong or empty corpus path is noticed.
    return n ? 0 : 1;
}
