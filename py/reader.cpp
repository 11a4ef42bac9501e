// Byte sources for the lexer and the precompiled-module loader: a memory buffer, or an
// open stream. Opening a file by name is a port hook (zk_reader_new_file) because it
// needs the port's file layer.
#include "py/reader.h"
#include "py/runtime.h"
#include "py/stream.h"

static zk_uint_t mem_readbyte(void *data) {
    zk_reader_mem_t *reader = (zk_reader_mem_t *)data;
    if (reader->cur < reader->end) {
        return *reader->cur++;
    }
    return ZK_READER_EOF;
}

static void mem_close(void *data) {
    zk_reader_mem_t *reader = (zk_reader_mem_t *)data;
    if (reader->free_len != 0 && reader->free_len != ZK_READER_IS_ROM) {
        m_del(char, (char *)reader->beg, reader->free_len);
    }
    m_del_obj(zk_reader_mem_t, reader);
}

void zk_reader_new_mem(zk_reader_t *reader, const byte *buf, size_t len, size_t free_len) {
    zk_reader_mem_t *rm = m_new_obj(zk_reader_mem_t);
    rm->free_len = free_len;
    rm->beg = buf;
    rm->cur = buf;
    rm->end = buf + len;
    reader->data = rm;
    reader->readbyte = mem_readbyte;
    reader->close = mem_close;
}

// ---- stream reader ----

// Header bytes in front of the inline buffer: a 25-byte buffer fills two heap blocks,
// a 9-byte one a single block.
static constexpr size_t STREAM_READER_HEADER = offsetof(zk_reader_vfs_t, buf);
static_assert(STREAM_READER_HEADER == 7, "reader buffer sizes assume a 7-byte header");

static zk_uint_t stream_readbyte(void *data) {
    zk_reader_vfs_t *r = (zk_reader_vfs_t *)data;
    if (r->bufpos >= r->buflen) {
        if (r->buflen < r->bufsize) {
            // The last read was short: the end of the file.
            return ZK_READER_EOF;
        }
        int errcode;
        const zk_stream_p_t *stream_p = zk_get_stream(r->file);
        zk_uint_t n = stream_p->read(r->file, r->buf, r->bufsize, &errcode);
        if (n == ZK_STREAM_ERROR || n == 0) {
            r->buflen = 0;
            return ZK_READER_EOF;
        }
        r->buflen = (uint8_t)n;
        r->bufpos = 0;
    }
    return r->buf[r->bufpos++];
}

static void stream_close(void *data) {
    zk_reader_vfs_t *r = (zk_reader_vfs_t *)data;
    zk_stream_close(r->file);
    m_free(r);
}

void zk_reader_new_stream(zk_reader_t *reader, zk_obj_t file) {
    const zk_stream_p_t *stream_p = zk_get_stream_raise(file, ZK_STREAM_OP_READ);
    int errcode = 0;
    zk_uint_t bufsize = 0;
    if (stream_p->ioctl != nullptr) {
        bufsize = stream_p->ioctl(file, ZK_STREAM_GET_BUFFER_SIZE, 0, &errcode);
    }
    if (bufsize == 0 || bufsize == ZK_STREAM_ERROR) {
        bufsize = 32 - STREAM_READER_HEADER;
    } else if (bufsize < 16 - STREAM_READER_HEADER) {
        bufsize = 16 - STREAM_READER_HEADER;
    } else if (bufsize > 255) {
        bufsize = 255;
    }

    zk_reader_vfs_t *r = (zk_reader_vfs_t *)m_malloc(STREAM_READER_HEADER + bufsize);
    r->file = file;
    r->bufsize = (uint8_t)bufsize;
    r->bufpos = 0;
    zk_uint_t n = stream_p->read(file, r->buf, bufsize, &errcode);
    if (n == ZK_STREAM_ERROR) {
        m_free(r);
        zk_raise_OSError(errcode);
    }
    r->buflen = (uint8_t)n;

    reader->data = r;
    reader->readbyte = stream_readbyte;
    reader->close = stream_close;
}
