// Host file access for the reader and the import system, over POSIX until the host
// files are reached through the virtual filesystem.
#include "py/reader.h"
#include "py/runtime.h"
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Buffer of the file reader: at most 255 bytes (the position fields are 8-bit).
#define HOST_READER_BUFSIZE (255)

static int host_fd(const zk_reader_vfs_t *r) { return ZK_OBJ_SMALL_INT_VALUE(r->file); }

static bool host_fill(zk_reader_vfs_t *r, int *err) {
    ssize_t n;
    do {
        n = read(host_fd(r), r->buf, r->bufsize);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        *err = errno;
        r->buflen = 0;
        r->bufpos = 0;
        return false;
    }
    r->buflen = (uint8_t)n;
    r->bufpos = 0;
    return true;
}

static zk_uint_t host_readbyte(void *data) {
    zk_reader_vfs_t *r = (zk_reader_vfs_t *)data;
    if (r->bufpos >= r->buflen) {
        if (r->buflen < r->bufsize) {
            // The last read was short: end of file.
            return ZK_READER_EOF;
        }
        int err;
        if (!host_fill(r, &err) || r->buflen == 0) {
            // Later read errors end the input.
            r->buflen = 0;
            return ZK_READER_EOF;
        }
    }
    return r->buf[r->bufpos++];
}

static void host_close(void *data) {
    zk_reader_vfs_t *r = (zk_reader_vfs_t *)data;
    close(host_fd(r));
    m_free(r);
}

void zk_reader_new_file(zk_reader_t *reader, qstr filename) {
    // Allocate first so that a MemoryError cannot leak an open descriptor.
    zk_reader_vfs_t *r = (zk_reader_vfs_t *)m_malloc(sizeof(zk_reader_vfs_t) + HOST_READER_BUFSIZE);
    int fd;
    do {
        fd = open(qstr_str(filename), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int err = errno;
        m_free(r);
        zk_raise_OSError(err);
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        m_free(r);
        zk_raise_OSError(EISDIR);
    }
    r->file = ZK_OBJ_NEW_SMALL_INT(fd);
    r->bufsize = HOST_READER_BUFSIZE;
    int err = 0;
    if (!host_fill(r, &err)) {
        close(fd);
        m_free(r);
        zk_raise_OSError(err);
    }
    reader->data = r;
    reader->readbyte = host_readbyte;
    reader->close = host_close;
}

zk_import_stat_t zk_import_stat(const char *path) {
    struct stat st;
    if (stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return ZK_IMPORT_STAT_DIR;
        } else if (S_ISREG(st.st_mode)) {
            return ZK_IMPORT_STAT_FILE;
        }
    }
    return ZK_IMPORT_STAT_NO_EXIST;
}
