// One simulated board seen from outside: shared memory, the flash image, one firmware
// process per boot (a fresh exec of this program, so no static state survives a reset),
// and the threads that reap it and drain its console.
#include "sim/host/board_host.h"
#include "mxc_device.h"
#include "gpio.h"
#include "rtc.h"
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Each boot is a child process working on shared mappings: create sets up the record and flash,
// spawn forks and execs the firmware with both descriptors, and supervise reaps it and picks from
// the exit kind whether another boot follows. In virtual time the board runs on grants: advance
// raises limit_ns and wakes the firmware, and wait_quiet returns once it waits at that limit. The
// mutex mu_ covers the child's pids, the reset list and the console buffer, while sequence words
// with futex wakes carry signals across the process boundary. create has to succeed before the
// board is used, since even powered() dereferences rec_.
static const uint8_t default_usn[13] = {0x54, 0x56, 0x52, 0x4E, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

static bool parse_usn(const std::string &hex, uint8_t *out) {
    if (hex.size() != 26) {
        return false;
    }
    for (int i = 0; i < 13; i++) {
        unsigned v;
        // The digit checks are needed because sscanf alone would take a blank or a sign, reading "
        // 5" as 5. The pair "5A" yields 0x5A.
        if (!isxdigit((unsigned char)hex[2 * i]) || !isxdigit((unsigned char)hex[2 * i + 1])
            || sscanf(hex.c_str() + 2 * i, "%2x", &v) != 1) {
            return false;
        }
        out[i] = (uint8_t)v;
    }
    return true;
}

bool host_board::create(const host_board_options &opt, std::string *error) {
    options = opt;
    uint8_t usn[13];
    memcpy(usn, default_usn, 13);
    if (!opt.usn_hex.empty() && !parse_usn(opt.usn_hex, usn)) {
        *error = "the serial number must be 26 hex digits (13 bytes), not '" + opt.usn_hex + "'";
        return false;
    }
    // The flash image: an existing file of exactly the flash's size, a new erased one, or
    // (no path) an erased chip in memory.
    bool fresh = false;
    if (opt.flash_path.empty()) {
        // Flag 0 leaves close-on-exec off, so the descriptor survives the exec in spawn.
        flash_fd_ = memfd_create("tovrin-flash", 0);
        fresh = true;
        if (flash_fd_ < 0 || ftruncate(flash_fd_, MXC_FLASH_MEM_SIZE) != 0) {
            *error = std::string("cannot create the flash memory: ") + strerror(errno);
            return false;
        }
    } else {
        struct stat st;
        if (stat(opt.flash_path.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                *error = "flash image '" + opt.flash_path + "' is not a regular file";
                return false;
            }
            if ((uint64_t)st.st_size != MXC_FLASH_MEM_SIZE) {
                *error = "flash image '" + opt.flash_path + "' has " + std::to_string((long long)st.st_size)
                    + " bytes; an image of this board's flash has exactly " + std::to_string(MXC_FLASH_MEM_SIZE);
                return false;
            }
            flash_fd_ = open(opt.flash_path.c_str(), O_RDWR);
            if (flash_fd_ < 0) {
                *error = "cannot open flash image '" + opt.flash_path + "': " + strerror(errno);
                return false;
            }
        } else if (errno == ENOENT) {
            // O_EXCL makes the open fail if the file appeared after the stat, so somebody else's
            // file is never resized here.
            flash_fd_ = open(opt.flash_path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
            if (flash_fd_ < 0 || ftruncate(flash_fd_, MXC_FLASH_MEM_SIZE) != 0) {
                *error = "cannot create flash image '" + opt.flash_path + "': " + strerror(errno);
                // A valid descriptor means this call created the file, so a half-made image is
                // removed; after a failed open there is nothing of ours to delete.
                if (flash_fd_ >= 0) {
                    close(flash_fd_);
                    flash_fd_ = -1;
                    unlink(opt.flash_path.c_str());
                }
                return false;
            }
            fresh = true;
        } else {
            *error = "cannot read flash image '" + opt.flash_path + "': " + strerror(errno);
            return false;
        }
    }
    // The firmware gets this descriptor as a number on its command line, so it must stay open
    // across exec.
    int flags = fcntl(flash_fd_, F_GETFD);
    fcntl(flash_fd_, F_SETFD, flags & ~FD_CLOEXEC);
    void *f = mmap(nullptr, MXC_FLASH_MEM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, flash_fd_, 0);
    if (f == MAP_FAILED) {
        *error = std::string("cannot map the flash image: ") + strerror(errno);
        return false;
    }
    flash_ = (uint8_t *)f;
    // ftruncate leaves zeros, but erased flash reads as ones. An existing image keeps its content.
    if (fresh) {
        memset(flash_, 0xFF, MXC_FLASH_MEM_SIZE);
    }

    // A new memfd is zero-filled, so the record's fields that are not set below, such as powered
    // and boot_count, start at 0.
    shared_fd_ = memfd_create("tovrin-board", 0);
    if (shared_fd_ < 0 || ftruncate(shared_fd_, SIM_SHARED_SIZE) != 0) {
        *error = std::string("cannot create the board's shared memory: ") + strerror(errno);
        return false;
    }
    void *s = mmap(nullptr, SIM_SHARED_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, shared_fd_, 0);
    if (s == MAP_FAILED) {
        *error = std::string("cannot map the board's shared memory: ") + strerror(errno);
        return false;
    }
    shared_ = (uint8_t *)s;
    rec_ = (sim_board_t *)shared_;
    periph_ = shared_ + SIM_PERIPH_OFFSET;
    sram_ = shared_ + SIM_SRAM_OFFSET;
    rec_->magic = SIM_BOARD_MAGIC;
    rec_->version = SIM_BOARD_VERSION;
    rec_->time_mode = opt.virtual_time ? SIM_TIME_VIRTUAL : SIM_TIME_REAL;
    // Zero point of board time in real-time mode; now_ns subtracts it from the host clock.
    rec_->real_base_ns = sim_host_monotonic_ns();
    memcpy(rec_->usn, usn, 13);
    if (opt.virtual_time) {
        // The same nonzero seed gives the same starting state on each run; a seed of 0 becomes 1.
        rec_->trng_state = opt.seed ? opt.seed : 1;
    } else {
        uint64_t seed = 0;
        int rfd = open("/dev/urandom", O_RDONLY);
        if (rfd >= 0) {
            if (read(rfd, &seed, sizeof(seed)) != (ssize_t)sizeof(seed)) {
                seed = 0;
            }
            close(rfd);
        }
        // The | binds tighter than the ?:, so only the clock fallback gets its lowest bit set,
        // which keeps it from being zero.
        rec_->trng_state = seed ? seed : sim_host_monotonic_ns() | 1;
    }
    sim_gpio_reset_registers(periph_);
    for (int p = 0; p < SIM_GPIO_PORTS; p++) {
        sim_gpio_update(rec_, periph_, p, 0);
    }
    rec_->pin_log_count = 0;   // the pads' first state is not a change
    // The threads start last because they use rec_ at once. After an earlier failure they are not
    // joinable, which stop_threads checks for.
    supervisor_ = std::thread([this] { supervise(); });
    drainer_ = std::thread([this] { drain_console(); });
    return true;
}

// The order matters: power_off waits for the supervisor to reap the child, so the threads must
// still run then. The flash is synced last, after the firmware's final writes.
host_board::~host_board() {
    if (rec_ != nullptr) {
        std::string ignored;
        if (powered()) {
            power_off(&ignored);
        }
    }
    stop_threads();
    if (flash_ != nullptr) {
        msync(flash_, MXC_FLASH_MEM_SIZE, MS_SYNC);
    }
}

// The flag is set under mu_ so the supervisor cannot miss it between testing its condition and
// sleeping. Bumping the ring's sequence word gets the drainer out of its futex wait without
// sitting out the timeout.
void host_board::stop_threads() {
    {
        std::lock_guard<std::mutex> g(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (rec_ != nullptr) {
        __atomic_add_fetch(&rec_->uart_tx.seq, 1, __ATOMIC_RELEASE);
        sim_futex_wake(&rec_->uart_tx.seq);
    }
    if (supervisor_.joinable()) {
        supervisor_.join();
    }
    if (drainer_.joinable()) {
        drainer_.join();
    }
}

uint64_t host_board::now_ns() {
    if (virtual_time()) {
        return __atomic_load_n(&rec_->now_ns, __ATOMIC_ACQUIRE);
    }
    return sim_host_monotonic_ns() - rec_->real_base_ns;
}

// A pseudo-random fill: SRAM content after power-up is not zero.
static void scramble(uint8_t *p, size_t n, uint64_t seed) {
    // A xorshift64* generator writes eight bytes per round. The seed fixes the whole pattern, and
    // a tail shorter than eight bytes stays as it was: n = 20 fills 16.
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i + 8 <= n; i += 8) {
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        uint64_t v = x * 0x2545F4914F6CDD1Dull;
        memcpy(p + i, &v, 8);
    }
}

// Expects the previous firmware process to be gone, as registers and record are rewritten here
// without the board lock. SRAM is scrambled only on power-up, so its content survives other
// resets.
void host_board::prepare_boot(uint32_t cause, bool power_on) {
    uint64_t now = now_ns();
    if (power_on) {
        // boot_count is still the old value here, so the first power-up uses seed 7. Content
        // differs from one power-up to the next but repeats when the same sequence of boots is run
        // again.
        scramble(sram_, MXC_SRAM_MEM_SIZE, rec_->boot_count + 7);
        memset(&rec_->rtc, 0, sizeof(rec_->rtc));
        memset(periph_, 0, MXC_PERIPH_SIZE);
        rec_->power_on_ns = now;
    } else {
        // A processor reset keeps the always-on domain (the RTC); the rest starts over.
        uint8_t rtc[MXC_RTC_REGS_SIZE];
        memcpy(rtc, periph_ + (MXC_BASE_RTC - MXC_PERIPH_BASE), sizeof(rtc));
        memset(periph_, 0, MXC_PERIPH_SIZE);
        memcpy(periph_ + (MXC_BASE_RTC - MXC_PERIPH_BASE), rtc, sizeof(rtc));
    }
    sim_gpio_reset_registers(periph_);
    for (int p = 0; p < SIM_GPIO_PORTS; p++) {
        sim_gpio_update(rec_, periph_, p, now);
    }
    for (int w = 0; w < 4; w++) {
        rec_->irq_ext[w] = 0;
    }
    rec_->irq_ext_any = 0;
    rec_->uart_rx.tail = rec_->uart_rx.head;   // the receive FIFO starts empty
    rec_->boot_count++;
    rec_->reset_cause = cause;
    rec_->boot_ns = now;
    rec_->exit_kind = SIM_EXIT_NONE;
    rec_->reset_request = 0;
    rec_->main_host_ns = 0;
    if (virtual_time()) {
        rec_->limit_ns = now;   // a new firmware starts stopped at the current time
    }
    std::lock_guard<std::mutex> g(mu_);
    // Power-ups are logged too, not just resets; boot numbers start at 1 because the count was
    // raised above.
    resets_.push_back({now, cause, rec_->boot_count});
}

bool host_board::spawn(uint32_t cause, std::string *error) {
    prepare_boot(cause, cause == SIM_RESET_POWER_ON);
    // Set before the fork, so the parent cannot overwrite a state the new process has already
    // stored.
    __atomic_store_n(&rec_->fw_state, SIM_FW_RUNNING, __ATOMIC_RELEASE);
    char shared_arg[16], flash_arg[16];
    snprintf(shared_arg, sizeof(shared_arg), "%d", shared_fd_);
    snprintf(flash_arg, sizeof(flash_arg), "%d", flash_fd_);
    spawn_host_ns_ = sim_host_monotonic_ns();
    pid_t pid = fork();
    if (pid < 0) {
        __atomic_store_n(&rec_->fw_state, SIM_FW_OFF, __ATOMIC_RELEASE);
        // The supervisor passes no error string when it restarts the firmware.
        if (error) {
            *error = std::string("cannot start the firmware: ") + strerror(errno);
        }
        return false;
    }
    if (pid == 0) {
        execl(options.self_exe.c_str(), "tovrin", "--firmware", shared_arg, flash_arg, (char *)nullptr);
        fprintf(stderr, "tovrin: cannot start the firmware (%s): %s\n", options.self_exe.c_str(), strerror(errno));
        // _exit skips the exit handlers and stdio buffers inherited from the parent. The
        // supervisor then finds exit_kind still SIM_EXIT_NONE and no signal, so it reports status
        // 127 and turns the board off.
        _exit(127);
    }
    {
        std::lock_guard<std::mutex> g(mu_);
        // The two pids differ in use: fw_pid is the process the supervisor has to reap, child_pid_
        // says that it is still wanted. Both are set under mu_ so the supervisor sees them
        // together.
        child_pid_ = pid;
        rec_->fw_pid = (uint32_t)pid;
    }
    cv_.notify_all();
    return true;
}

// Ends the firmware process (power gone, reset pin) and waits until it is reaped.
void host_board::kill_child() {
    std::unique_lock<std::mutex> lk(mu_);
    int pid = child_pid_;
    if (pid == 0) {
        return;
    }
    // Clearing this before the signal is what tells supervise that the death was intended and must
    // not lead to a restart.
    child_pid_ = 0;
    kill(pid, SIGKILL);
    // Wake a firmware waiting at its limit so the kill is not delayed.
    __atomic_add_fetch(&rec_->limit_seq, 1, __ATOMIC_RELEASE);
    sim_futex_wake(&rec_->limit_seq);
    // The wait releases mu_, which the supervisor needs in order to clear fw_pid.
    cv_.wait(lk, [&] { return rec_->fw_pid != (uint32_t)pid; });
}

void host_board::supervise() {
    unsigned quick_lockups = 0;
    uint64_t window_start = 0;
    for (;;) {
        int pid;
        {
            std::unique_lock<std::mutex> lk(mu_);
            cv_.wait(lk, [&] { return stopping_ || rec_->fw_pid != 0; });
            // Stopping alone is not enough to leave: a child that still exists is reaped first.
            if (stopping_ && rec_->fw_pid == 0) {
                return;
            }
            pid = (int)rec_->fw_pid;
        }
        int status = 0;
        // Waits without mu_, since this lasts as long as the firmware lives and kill_child needs
        // the mutex meanwhile.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A process killed while holding the board lock can no longer release it, and the next
        // user would block. The owner check leaves a lock held by another process alone.
        if (rec_->lock != 0 && rec_->lock_owner == (uint32_t)pid) {
            sim_board_unlock(rec_);
        }
        std::unique_lock<std::mutex> lk(mu_);
        bool intended = child_pid_ != pid;   // killed on purpose (power off, reset pin)
        rec_->fw_pid = 0;
        __atomic_store_n(&rec_->fw_state, SIM_FW_OFF, __ATOMIC_RELEASE);
        __atomic_add_fetch(&rec_->fw_state_seq, 1, __ATOMIC_RELEASE);
        sim_futex_wake(&rec_->fw_state_seq);
        // No restart here: after a reset, whoever called kill_child spawns the next firmware
        // itself.
        if (intended) {
            cv_.notify_all();
            continue;
        }
        child_pid_ = 0;
        // prepare_boot set this to SIM_EXIT_NONE, so another value was left during this boot. A
        // cause that remains 0 below means no restart.
        uint32_t kind = rec_->exit_kind;
        uint32_t cause = 0;
        if (kind == SIM_EXIT_RESET) {
            cause = rec_->reset_request;
        } else if (kind == SIM_EXIT_POWER_CUT) {
            rec_->powered = 0;
        } else if (WIFSIGNALED(status)) {
            cause = SIM_RESET_LOCKUP;   // the processor died without a reset of its own
        } else {
            last_error_ = kind == SIM_EXIT_MAP_FAILED
                ? "the host refused the chip's memory map (see the message on stderr)"
                : "the firmware process ended unexpectedly (status " + std::to_string(WEXITSTATUS(status)) + ")";
            rec_->powered = 0;
        }
        if (cause != 0 && rec_->powered && !stopping_) {
            uint64_t t = sim_host_monotonic_ns();
            // Counts all automatic restarts, requested resets as well as lockups. A restart more
            // than a second after the window opened begins a new window at 1; the 201st inside one
            // window stops the board.
            if (t - window_start > 1000000000ull) {
                window_start = t;
                quick_lockups = 0;
            }
            if (++quick_lockups > 200) {
                last_error_ = "the firmware keeps resetting at once (more than 200 resets in a second); board stopped";
                rec_->powered = 0;
            } else {
                // spawn takes mu_ itself, and std::mutex is not recursive, so keeping it here
                // would deadlock.
                lk.unlock();
                spawn(cause, nullptr);
                lk.lock();
            }
        }
        // The earlier bump came before the restart decision; this one makes wait_quiet look again
        // at powered and the new state.
        __atomic_add_fetch(&rec_->fw_state_seq, 1, __ATOMIC_RELEASE);
        sim_futex_wake(&rec_->fw_state_seq);
        cv_.notify_all();
    }
}

// Moves what the firmware wrote from the ring to the console buffer (or the sink).
size_t host_board::drain_once() {
    // Both the drainer thread and the serial_ readers come through here. Lock order is drain_mu_,
    // then mu_. The sink runs with both held, so it must not call back into methods that take
    // them, such as serial_take or last_error.
    std::lock_guard<std::mutex> d(drain_mu_);
    uint8_t buf[4096];
    size_t total = 0;
    for (;;) {
        size_t n = sim_ring_get(&rec_->uart_tx, buf, sizeof(buf));
        if (n == 0) {
            return total;
        }
        total += n;
        std::lock_guard<std::mutex> g(mu_);
        if (sink_) {
            sink_(buf, n);
        } else if (console_.size() < (64u << 20)) {
            // Above 64 MiB (67108864 bytes) output is still taken from the ring but dropped. The
            // size is tested before appending, so the buffer can pass the mark by less than one
            // 4096-byte chunk.
            console_.append((const char *)buf, n);
        }
    }
}

void host_board::drain_console() {
    for (;;) {
        // Read before draining: output that arrives after the drain changes the word, so the wait
        // below returns at once instead of sleeping over it.
        uint32_t seq = __atomic_load_n(&rec_->uart_tx.seq, __ATOMIC_ACQUIRE);
        if (drain_once() > 0) {
            continue;
        }
        {
            // Reached only when the ring was found empty, so pending output is moved before the
            // thread ends.
            std::lock_guard<std::mutex> g(mu_);
            if (stopping_) {
                return;
            }
        }
        sim_futex_wait(&rec_->uart_tx.seq, seq, 100000000ull);
    }
}

bool host_board::power_on(std::string *error) {
    if (powered()) {
        *error = "the board is already on";
        return false;
    }
    last_error_.clear();
    rec_->powered = 1;
    if (!spawn(SIM_RESET_POWER_ON, error)) {
        rec_->powered = 0;
        return false;
    }
    wait_quiet();
    // Catches a firmware that failed while starting. A firmware that cut its own power leaves
    // last_error_ empty and counts as success. In real time wait_quiet returns at once, so a later
    // failure shows up only in last_error().
    if (!powered() && !last_error_.empty()) {
        *error = last_error_;
        return false;
    }
    return true;
}

bool host_board::power_off(std::string *error) {
    if (!powered()) {
        *error = "the board is already off";
        return false;
    }
    // Cleared before the kill, so a reset the firmware requests at the same moment finds the power
    // gone and is not followed by a restart.
    rec_->powered = 0;
    kill_child();
    // What the firmware had written before the power went is on the wire already.
    return true;
}

// Shared course of the resets from outside. It is no member, so the private kill_child and spawn
// come in as callables. kill returns only after the old process is reaped, which prepare_boot
// relies on.
static bool reset_like(host_board *b, uint32_t cause, std::string *error,
                       const std::function<void()> &kill, const std::function<bool(uint32_t, std::string *)> &spawn) {
    if (!b->powered()) {
        *error = "the board is off; power it on first";
        return false;
    }
    kill();
    if (!spawn(cause, error)) {
        return false;
    }
    b->wait_quiet();
    return true;
}

bool host_board::press_reset(std::string *error) {
    return reset_like(this, SIM_RESET_PIN, error, [this] { kill_child(); },
        [this](uint32_t c, std::string *e) { return spawn(c, e); });
}

bool host_board::brownout(std::string *error) {
    return reset_like(this, SIM_RESET_BROWNOUT, error, [this] { kill_child(); },
        [this](uint32_t c, std::string *e) { return spawn(c, e); });
}

void host_board::wait_quiet() {
    if (!virtual_time()) {
        return;
    }
    uint64_t last_now = now_ns();
    uint64_t last_progress = sim_host_monotonic_ns();
    for (;;) {
        // Taken before the state is examined, so a change in between makes the wait at the bottom
        // return immediately.
        uint32_t seq = __atomic_load_n(&rec_->fw_state_seq, __ATOMIC_ACQUIRE);
        if (!powered()) {
            return;
        }
        uint32_t st = __atomic_load_n(&rec_->fw_state, __ATOMIC_ACQUIRE);
        if (st == SIM_FW_WAITING && now_ns() >= __atomic_load_n(&rec_->limit_ns, __ATOMIC_ACQUIRE)) {
            return;
        }
        uint64_t t = sim_host_monotonic_ns();
        // The 20 s run from the last movement of board time, not from the call, so a long grant
        // may take longer as long as the clock advances.
        if (now_ns() != last_now) {
            last_now = now_ns();
            last_progress = t;
        } else if (t - last_progress > 20000000000ull) {
            std::lock_guard<std::mutex> g(mu_);
            last_error_ = "the firmware has not moved board time for 20 s of host time";
            return;
        }
        // The 50 ms timeout keeps the stall check above running even when no wake arrives.
        sim_futex_wait(&rec_->fw_state_seq, seq, 50000000ull);
    }
}

bool host_board::advance(uint64_t ns, std::string *error) {
    if (!virtual_time()) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
        return true;
    }
    if (!powered()) {
        // With the power off no firmware moves the clock, so it is set here together with the
        // limit.
        uint64_t t = now_ns() + ns;
        __atomic_store_n(&rec_->now_ns, t, __ATOMIC_RELEASE);
        __atomic_store_n(&rec_->limit_ns, t, __ATOMIC_RELEASE);
        return true;
    }
    {
        std::lock_guard<std::mutex> g(mu_);
        // Otherwise a failure from an earlier call would be reported as this one's.
        last_error_.clear();
    }
    // The grant counts from whichever is later: with a limit of 1000 and the clock at 1040, 500 ns
    // more gives a limit of 1540.
    uint64_t base = std::max(rec_->limit_ns, now_ns());
    __atomic_store_n(&rec_->limit_ns, base + ns, __ATOMIC_RELEASE);
    // Bumped after the new limit is stored, so a firmware that sees the new sequence also sees the
    // limit.
    __atomic_add_fetch(&rec_->limit_seq, 1, __ATOMIC_RELEASE);
    sim_futex_wake(&rec_->limit_seq);
    wait_quiet();
    std::lock_guard<std::mutex> g(mu_);
    if (!last_error_.empty()) {
        *error = last_error_;
        return false;
    }
    return true;
}

bool host_board::run_until(const std::function<bool()> &pred, uint64_t timeout_ns, uint64_t step_ns) {
    uint64_t end = now_ns() + timeout_ns;
    std::string err;
    if (virtual_time()) {
        // Output from the firmware ends each grant early, so every change is looked at.
        __atomic_store_n(&rec_->stop_on_output, 1, __ATOMIC_RELEASE);
    }
    bool ok = false;
    for (;;) {
        // Tested before the deadline, so even a timeout of 0 looks once.
        if (pred()) {
            ok = true;
            break;
        }
        uint64_t now = now_ns();
        if (now >= end || !powered()) {
            break;
        }
        // Virtual time grants all that is left, relying on output to end the grant early; real
        // time polls every step_ns. With 4 ms left and a 10 ms step it sleeps 4 ms.
        uint64_t step = virtual_time() ? end - now : std::min(step_ns, end - now);
        if (!advance(step, &err)) {
            // What the firmware did before the failure may still have met the condition.
            ok = pred();
            break;
        }
    }
    // Left set, it would also cut short later plain advance calls.
    __atomic_store_n(&rec_->stop_on_output, 0, __ATOMIC_RELEASE);
    if (ok && virtual_time() && powered()) {
        // Let the rest of what is being printed follow (one step, as a poll would).
        advance(std::min(step_ns, end > now_ns() ? end - now_ns() : 0), &err);
    }
    return ok;
}

// Valid pins per port. The limit of 32 also keeps the shift in pin_drive within the word.
static const int port_pins[SIM_GPIO_PORTS] = {32, 32, 32, 10, 2};

bool host_board::pin_drive(int port, int pin, int level, std::string *error) {
    if (port < 0 || port >= SIM_GPIO_PORTS || pin < 0 || pin >= port_pins[port]) {
        *error = "no pin P" + std::to_string(port) + "_" + std::to_string(pin) + " on this chip";
        return false;
    }
    sim_board_lock(rec_);
    sim_pad_state_t *ps = &rec_->pads[port];
    uint32_t bit = 1u << pin;
    // A negative level only drops the enable bit. Otherwise enable and value change under one
    // lock: pin 3 uses mask 0x8, and any positive level counts as high.
    if (level < 0) {
        ps->ext_en &= ~bit;
    } else {
        ps->ext_en |= bit;
        ps->ext_val = level ? (ps->ext_val | bit) : (ps->ext_val & ~bit);
    }
    sim_board_unlock(rec_);
    sim_gpio_update(rec_, periph_, port, now_ns());
    wake();
    return true;
}

int host_board::pin_level(int port, int pin) {
    return sim_gpio_level(rec_, port, pin);
}

std::vector<host_pin_change> host_board::pin_log(bool clear) {
    std::vector<host_pin_change> out;
    // A running total, not an index; the modulo below finds the slot in the ring. Without clear
    // the read mark stays, so the next call returns these entries again.
    uint64_t count = __atomic_load_n(&rec_->pin_log_count, __ATOMIC_ACQUIRE);
    uint64_t from = pin_log_read_;
    if (count - from > SIM_PIN_LOG_SIZE) {
        from = count - SIM_PIN_LOG_SIZE;   // older entries were overwritten
    }
    for (uint64_t i = from; i < count; i++) {
        const sim_pin_event_t &e = rec_->pin_log[i % SIM_PIN_LOG_SIZE];
        out.push_back({e.t_ns, e.port, e.pin, e.level, e.driver});
    }
    if (clear) {
        pin_log_read_ = count;
    }
    return out;
}

bool host_board::flash_read(uint32_t offset, uint32_t len, std::vector<uint8_t> *out, std::string *error) {
    // Comparing with the space left avoids a 32-bit wrap: offset 0x1000 plus len 0xFFFFF000 would
    // add up to 0 and pass. An offset at the very end is valid with len 0.
    if (offset > MXC_FLASH_MEM_SIZE || len > MXC_FLASH_MEM_SIZE - offset) {
        *error = "flash range outside the 3 MiB flash";
        return false;
    }
    out->assign(flash_ + offset, flash_ + offset + len);
    return true;
}

bool host_board::flash_write(uint32_t offset, const std::vector<uint8_t> &data, std::string *error) {
    if (powered()) {
        *error = "the flash can only be written from outside while the board is off";
        return false;
    }
    if (offset > MXC_FLASH_MEM_SIZE || data.size() > MXC_FLASH_MEM_SIZE - offset) {
        *error = "flash range outside the 3 MiB flash";
        return false;
    }
    // Replaces the bytes outright, so bits can go from 0 to 1 without an erase. The async sync
    // only schedules the write-out; the destructor waits for it.
    memcpy(flash_ + offset, data.data(), data.size());
    msync(flash_, MXC_FLASH_MEM_SIZE, MS_ASYNC);
    return true;
}

bool host_board::flash_erase(uint32_t offset, uint32_t len, std::string *error) {
    if (powered()) {
        *error = "the flash can only be erased from outside while the board is off";
        return false;
    }
    if (offset > MXC_FLASH_MEM_SIZE || len > MXC_FLASH_MEM_SIZE - offset) {
        *error = "flash range outside the 3 MiB flash";
        return false;
    }
    // Works on exact bytes, with no rounding to flash pages.
    memset(flash_ + offset, 0xFF, len);
    return true;
}

void host_board::serial_write(const std::vector<uint8_t> &data) {
    size_t done = 0;
    while (done < data.size()) {
        // The ring may take only part, and the interrupt is raised even when it took nothing, to
        // prompt the firmware to read. If 64 of 100 bytes fit and then none, virtual time drops
        // the other 36, while real time retries each millisecond as long as the board is powered.
        size_t n = sim_ring_put(&rec_->uart_rx, data.data() + done, data.size() - done);
        done += n;
        raise_irq(UART0_IRQn);
        if (n == 0) {
            if (virtual_time() || !powered()) {
                break;   // nobody reads until time moves: drop the rest
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

std::string host_board::serial_take() {
    // Picks up output the drainer thread has not moved yet. While a sink is set, new output goes
    // there, so only text buffered earlier comes back.
    drain_once();
    std::lock_guard<std::mutex> g(mu_);
    std::string s;
    s.swap(console_);
    return s;
}

std::string host_board::serial_peek() {
    drain_once();
    std::lock_guard<std::mutex> g(mu_);
    return console_;
}

void host_board::set_console_sink(std::function<void(const uint8_t *, size_t)> sink) {
    std::lock_guard<std::mutex> g(mu_);
    // Text already buffered is not replayed to the new sink; an empty function returns to
    // buffering.
    sink_ = std::move(sink);
}

std::vector<host_reset_event> host_board::resets(bool clear) {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<host_reset_event> r = resets_;
    if (clear) {
        resets_.clear();
    }
    return r;
}

std::string host_board::last_error() {
    std::lock_guard<std::mutex> g(mu_);
    return last_error_;
}

void host_board::raise_irq(int irq) {
    if (irq < 0 || irq >= 128) {
        return;
    }
    // Four words of 32 lines: irq 37 is bit 5 of word 1. The bit is set before irq_ext_any, so a
    // firmware that sees the flag also finds the line.
    __atomic_or_fetch(&rec_->irq_ext[irq / 32], 1u << (irq % 32), __ATOMIC_ACQ_REL);
    __atomic_store_n(&rec_->irq_ext_any, 1, __ATOMIC_RELEASE);
    wake();
}

void host_board::wake() {
    // Changing the word before the wake keeps a firmware about to sleep on the old value from
    // missing it.
    __atomic_add_fetch(&rec_->wake_seq, 1, __ATOMIC_RELEASE);
    sim_futex_wake(&rec_->wake_seq);
}

uint64_t host_board::boot_latency_ns() {
    uint64_t m = __atomic_load_n(&rec_->main_host_ns, __ATOMIC_ACQUIRE);
    // prepare_boot zeroes main_host_ns, so the result is 0 until the new process has recorded its
    // time.
    return m > spawn_host_ns_ ? m - spawn_host_ns_ : 0;
}
