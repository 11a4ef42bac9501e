// Byte sources for the lexer and the precompiled-module loader. The memory reader lives
// here; the file reader is a port hook (zk_reader_new_file) because it needs the port's
// file layer.
#include "py/reader.h"
#include "py/runtime.h"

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
