// Replays fuzz inputs through a target without libFuzzer: every file named on the command
// line (directories are walked). With "-mutate N SEED" each input is also run N times
// with random mutations (bit flips, byte changes, insertions, deletions, truncation).
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

uint32_t rng_state = 1;

uint32_t rnd() {
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 17;
    rng_state ^= rng_state << 5;
    return rng_state;
}

void mutate(std::vector<uint8_t> &v) {
    int n = 1 + rnd() % 4;
    while (n--) {
        size_t len = v.size();
        switch (rnd() % 6) {
            case 0:
                if (len) {
                    v[rnd() % len] ^= (uint8_t)(1u << (rnd() % 8));
                }
                break;
            case 1:
                if (len) {
                    v[rnd() % len] = (uint8_t)rnd();
                }
                break;
            case 2:
                v.insert(v.begin() + (len ? rnd() % (len + 1) : 0), (uint8_t)rnd());
                break;
            case 3:
                if (len) {
                    v.erase(v.begin() + rnd() % len);
                }
                break;
            case 4:
                if (len) {
                    v.resize(rnd() % len);
                }
                break;
            default: {
                // Copy a run of the input somewhere else in it.
                if (len > 2) {
                    size_t from = rnd() % len;
                    size_t cnt = 1 + rnd() % (len - from);
                    std::vector<uint8_t> piece(v.begin() + from, v.begin() + from + cnt);
                    v.insert(v.begin() + rnd() % (len + 1), piece.begin(), piece.end());
                }
                break;
            }
        }
    }
}

void collect(const std::string &path, std::vector<std::string> &out) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        fprintf(stderr, "cannot open %s\n", path.c_str());
        exit(1);
    }
    if (!S_ISDIR(st.st_mode)) {
        out.push_back(path);
        return;
    }
    DIR *d = opendir(path.c_str());
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] != '.') {
            collect(path + "/" + e->d_name, out);
        }
    }
    closedir(d);
}

// With ZK_FUZZ_SAVE=FILE every input is written there before it runs, so the one that
// crashed the process is left behind.
void run_one(const std::vector<uint8_t> &v) {
    if (const char *save = getenv("ZK_FUZZ_SAVE")) {
        if (FILE *fp = fopen(save, "wb")) {
            fwrite(v.data(), 1, v.size(), fp);
            fclose(fp);
        }
    }
    LLVMFuzzerTestOneInput(v.data(), v.size());
}

} // namespace

int main(int argc, char **argv) {
    long mutations = 0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-mutate") == 0 && i + 2 < argc) {
            mutations = atol(argv[++i]);
            rng_state = (uint32_t)atol(argv[++i]) | 1;
        } else {
            collect(argv[i], files);
        }
    }
    for (const std::string &f : files) {
        FILE *fp = fopen(f.c_str(), "rb");
        if (fp == nullptr) {
            continue;
        }
        std::vector<uint8_t> data;
        int c;
        while ((c = fgetc(fp)) != EOF) {
            data.push_back((uint8_t)c);
        }
        fclose(fp);
        run_one(data);
        for (long k = 0; k < mutations; k++) {
            std::vector<uint8_t> m = data;
            mutate(m);
            run_one(m);
        }
    }
    printf("%zu inputs replayed\n", files.size());
    return 0;
}
