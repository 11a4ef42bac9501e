// The json module: encoding through the JSON print kind, decoding with a single-pass,
// non-recursive parser that reads one character at a time.
#include "py/runtime.h"
#include "py/objlist.h"
#include "py/parsenum.h"
#include "py/stream.h"

// ---- encoding ----
static void json_parse_separators(zk_map_t *kw_args, size_t n_pos, const zk_obj_t *pos, zk_print_ext_t *print_ext) {
    // Both callers hand over zero positional arguments, so separators can only arrive by keyword.
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_separators, ZK_ARG_OBJ | ZK_ARG_KW_ONLY, {.u_rom_obj = ZK_ROM_NONE}},
    };
    zk_arg_val_t args[1];
    zk_arg_parse_all(n_pos, pos, kw_args, 1, allowed_args, args);
    // The defaults go in first, so both fields are filled whether the keyword is missing, None or
    // given.
    print_ext->item_separator = ", ";
    print_ext->key_separator = ": ";
    if (args[0].u_obj != zk_const_none) {
        zk_obj_t *items;
        // Exactly two items are asked for: the item separator, then the key separator.
        zk_obj_get_array_fixed_n(args[0].u_obj, 2, &items);
        // Only pointers into the strings are kept, so the strings must stay alive until printing
        // ends; the caller's kw_args still refers to them.
        print_ext->item_separator = zk_obj_str_get_str(items[0]);
        print_ext->key_separator = zk_obj_str_get_str(items[1]);
    }
}

// print_ext is filled in two halves: the separators by json_parse_separators, then the output sink
// by vstr_init_print. json_dump uses the same split but fills in the sink by hand.
static zk_obj_t json_dumps(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    zk_print_ext_t print_ext;
    json_parse_separators(kw_args, 0, NULL, &print_ext);
    vstr_t vstr;
    vstr_init_print(&vstr, 8, &print_ext.base);
    zk_obj_print_helper(&print_ext.base, pos_args[0], PRINT_JSON);
    return zk_obj_new_str_from_utf8_vstr(&vstr);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(json_dumps_obj, 1, json_dumps);

// A sink that calls stream.write(text) for every run of output.
typedef struct _json_write_sink_t {
    // Slots 0 and 1 hold what zk_load_method stored; slot 2 is the place of the single call
    // argument.
    zk_obj_t write_dest[3];
} json_write_sink_t;

// Called by the printer with a run of text that need not end in a zero byte, hence the length. The
// call array is built afresh each time, so the looked-up method in the sink stays reusable for the
// next run.
static void json_stream_write(void *data, const char *str, size_t len) {
    json_write_sink_t *sink = (json_write_sink_t *)data;
    zk_obj_t args[3] = {sink->write_dest[0], sink->write_dest[1], zk_obj_new_str(str, len)};
    zk_call_method_n_kw(1, 0, args);
}

static zk_obj_t json_dump(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    zk_print_ext_t print_ext;
    json_parse_separators(kw_args, 0, NULL, &print_ext);
    // the target must be a stream that can be written (its error otherwise)
    zk_get_stream_raise(pos_args[1], ZK_STREAM_OP_WRITE);
    // The sink can live on the C stack because the printer is done with it before this function
    // returns.
    json_write_sink_t sink;
    // The method is looked up once here rather than for each run of output.
    zk_load_method(pos_args[1], ZK_QSTR_write, sink.write_dest);
    print_ext.base.data = &sink;
    print_ext.base.print_strn = json_stream_write;
    zk_obj_print_helper(&print_ext.base, pos_args[0], PRINT_JSON);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(json_dump_obj, 2, json_dump);

// ---- decoding ----
typedef struct _json_stream_t {
    // A fixed buffer, a native stream read one byte at a time, or a Python object
    // read through readinto().
    zk_obj_t stream;
    // NULL unless the source is a native stream. json_fetch tries the sources in a fixed order:
    // bytes left in buf, then read, then readinto.
    zk_uint_t (*read)(zk_obj_t obj, void *buf, zk_uint_t size, int *errcode);
    // buf, pos and len form the window still to be consumed. json_loads points it at the whole
    // input, the readinto path points it at chunk after each refill, and for a native stream it
    // stays empty so that read is used each time.
    const byte *buf;
    size_t pos;
    size_t len;
    zk_obj_t readinto[3];   // method, self, bytearray; null method for buffer input
    // The bytearray in readinto[2] refers to this storage, so the struct must not be moved or
    // copied while decoding runs.
    byte chunk[64];
    byte cur;
    bool have;   // cur holds the next character, not yet consumed
} json_stream_t;

// Puts the next input character into cur. The value 0 stands for the end of input, and the callers
// test for it instead of a separate flag.
static void json_fetch(json_stream_t *s) {
    if (s->pos < s->len) {
        s->cur = s->buf[s->pos++];
        return;
    }
    if (s->read != NULL) {
        int errcode;
        byte c;
        zk_uint_t n = s->read(s->stream, &c, 1, &errcode);
        if (n == ZK_STREAM_ERROR) {
            zk_raise_OSError(errcode);
        }
        // When nothing was read, c was never written, so it must not be looked at.
        s->cur = n == 0 ? 0 : c;
        return;
    }
    // This is the loads() case: the buffer is used up and there is nowhere to get more.
    if (s->readinto[0] == ZK_OBJ_NULL) {
        s->cur = 0;
        return;
    }
    // The bytearray in slot 2 is the one argument, so the object writes straight into chunk.
    zk_obj_t ret = zk_call_method_n_kw(1, 0, s->readinto);
    if (ret == zk_const_none) {
        zk_raise_OSError(11);   // EAGAIN: no data available now
    }
    zk_int_t n = zk_obj_get_int(ret);
    if (n <= 0) {
        s->cur = 0;
        s->len = 0;
        return;
    }
    s->buf = s->chunk;
    // The reported count comes from a Python object, so it is capped at the size of chunk: an
    // answer of 100 is treated as 64 and reading stays inside the array.
    s->len = n > 64 ? 64 : (size_t)n;
    s->pos = 0;
    s->cur = s->buf[s->pos++];
}

// The next character (0 at end of input), read only when first needed so that load()
// stops right after the value.
static inline byte json_peek(json_stream_t *s) {
    // Peeking repeatedly returns the same character; only json_next makes room for another one.
    if (!s->have) {
        json_fetch(s);
        s->have = true;
    }
    return s->cur;
}

// Drops the current character without fetching its successor. The peek comes first so that a call
// with nothing pending still consumes one character instead of doing nothing.
static inline void json_next(json_stream_t *s) {
    json_peek(s);
    s->have = false;
}

static ZK_NORETURN void json_syntax_error(void) {
    zk_raise_ValueError(ZK_ERROR_TEXT("syntax error in JSON"));
}

// Matches the remainder of a literal whose first letter is already consumed. Input ending early
// fails too, since 0 never equals a letter of rest.
static void json_expect(json_stream_t *s, const char *rest) {
    for (; *rest; rest++) {
        if (json_peek(s) != (byte)*rest) {
            json_syntax_error();
        }
        json_next(s);
    }
}

// Keeps the container being filled in stack_top and its ancestors in stack. For {"a":[1]} the dict
// becomes stack_top, "a" becomes stack_key, the list is stored under it and the dict is pushed, 1
// is appended, ']' pops the dict and '}' finds the stack empty and finishes. With
// return_first_json the result is returned as soon as it is complete; otherwise the rest of the
// input is checked as well.
static zk_obj_t json_decode(json_stream_t *s, bool return_first_json) {
    zk_obj_t stack = ZK_OBJ_NULL;   // enclosing containers, created on first nesting
    zk_obj_t stack_top = ZK_OBJ_NULL;
    const zk_obj_type_t *stack_top_type = NULL;
    // The key waiting for its value. A nested container is stored and the key cleared before the
    // container is entered, so the inner level starts without a pending key.
    zk_obj_t stack_key = ZK_OBJ_NULL;
    vstr_t vstr;
    vstr_init(&vstr, 8);
    for (;;) {
    cont:
        byte c = json_peek(s);
        // The loop only comes back here while a value or a closing bracket is still due, so the
        // end of input is an error: both an empty text and "[1" stop here.
        if (c == 0) {
            json_syntax_error();
        }
        json_next(s);
        zk_obj_t next = ZK_OBJ_NULL;
        // Set for a container that has just been opened and has to become stack_top after it is
        // placed.
        bool enter = false;
        switch (c) {
            case ' ': case '\t': case '\n': case '\r': case ',': case ':':
                // Commas and colons are skipped like blanks. The structure follows from the type
                // of stack_top and from whether a key is pending.
                goto cont;
            case 'n':
                json_expect(s, "ull");
                next = zk_const_none;
                break;
            case 'f':
                json_expect(s, "alse");
                next = zk_const_false;
                break;
            case 't':
                json_expect(s, "rue");
                next = zk_const_true;
                break;
            case '"': {
                // One buffer serves all strings and numbers; a reset empties it for the next
                // token.
                vstr_reset(&vstr);
                // A \u escape of a high surrogate waits here for the low half that follows it,
                // so that a pair becomes one code point; a lone half becomes U+FFFD, keeping
                // the string valid UTF-8.
                uint32_t high = 0;
                // Each round ends by consuming the character it is looking at, at str_cont;
                // escapes consume their leading characters themselves before that.
                for (; json_peek(s) != '"';) {
                    byte ch = json_peek(s);
                    if (ch == 0) {
                        json_syntax_error();
                    }
                    if (ch == '\\') {
                        json_next(s);
                        ch = json_peek(s);
                        // Characters not listed stand for themselves, which is how an escaped
                        // quote, backslash or slash gets its value.
                        switch (ch) {
                            case 'b': ch = 0x08; break;
                            case 'f': ch = 0x0c; break;
                            case 'n': ch = 0x0a; break;
                            case 'r': ch = 0x0d; break;
                            case 't': ch = 0x09; break;
                            case 'u': {
                                uint32_t num = 0;
                                // Advancing before peeking moves from the 'u' to the first digit,
                                // and leaves the fourth digit current for str_cont to consume.
                                for (int i = 0; i < 4; i++) {
                                    json_next(s);
                                    byte h = json_peek(s);
                                    // OR with 0x20 folds upper case into lower, so 'A' and 'a'
                                    // both give 97 - 87 = 10. The digits 00e9 add up to 0xe9.
                                    num = (num << 4) | (h <= '9' ? (uint32_t)(h - 48) : (uint32_t)((h | 0x20) - 87));
                                }
                                if (high != 0) {
                                    if (num >= 0xdc00 && num <= 0xdfff) {
                                        // For d83d followed by de00 this is 0x10000 + 0xf400 +
                                        // 0x200 = 0x1f600.
                                        vstr_add_char(&vstr, 0x10000 + ((high - 0xd800) << 10) + (num - 0xdc00));
                                        high = 0;
                                        goto str_cont;
                                    }
                                    // The waiting half has no partner, so it is written out before
                                    // num is judged on its own; num may itself be a new high half.
                                    vstr_add_char(&vstr, 0xfffd);
                                    high = 0;
                                }
                                if (num >= 0xd800 && num <= 0xdbff) {
                                    high = num;
                                    goto str_cont;
                                }
                                if ((num >= 0xdc00 && num <= 0xdfff) || num > 0x10ffff) {
                                    num = 0xfffd;
                                }
                                vstr_add_char(&vstr, num);
                                goto str_cont;
                            }
                            default:
                                break;
                        }
                    }
                    // An ordinary character or a short escape also ends the wait, and the
                    // replacement must go in ahead of it to keep the order.
                    if (high != 0) {
                        vstr_add_char(&vstr, 0xfffd);
                        high = 0;
                    }
                    // Bytes are copied as they are, so multi-byte UTF-8 sequences pass through one
                    // byte at a time.
                    vstr_add_byte(&vstr, ch);
                str_cont:
                    json_next(s);
                }
                // The string closed right after a high half.
                if (high != 0) {
                    vstr_add_char(&vstr, 0xfffd);
                }
                json_next(s);   // past the closing quote
                json_peek(s);   // one more character is read after a string, as after a number
                next = zk_obj_new_str(vstr.buf, vstr.len);
                break;
            }
            case '-': case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9': {
                bool flt = false;
                vstr_reset(&vstr);
                vstr_add_byte(&vstr, c);
                // Only collects characters that can occur in a number and leaves their order to
                // the number parsers. The character that ends the run is peeked but not consumed,
                // so the ']' in [12] is still there for the next round.
                for (;;) {
                    byte d = json_peek(s);
                    if (d == '.' || d == 'E' || d == 'e') {
                        flt = true;
                    } else if (d == '+' || d == '-' || (d >= '0' && d <= '9')) {
                        // part of the number
                    } else {
                        break;
                    }
                    vstr_add_byte(&vstr, d);
                    json_next(s);
                }
                // A point or an exponent alone decides the type: 100 becomes an integer, 1e2 a
                // float.
                if (flt) {
                    next = zk_parse_num_decimal(vstr.buf, vstr.len, false, false, NULL);
                } else {
                    next = zk_parse_num_integer(vstr.buf, vstr.len, 10, NULL);
                }
                break;
            }
            case '[':
                next = zk_obj_new_list(0, NULL);
                enter = true;
                break;
            case '{':
                next = zk_obj_new_dict(0);
                enter = true;
                break;
            case '}':
            case ']': {
                if (stack_top == ZK_OBJ_NULL) {
                    json_syntax_error();
                }
                // The stack is missing if nothing was ever nested, and empty if all nested
                // containers have been closed again.
                if (stack == ZK_OBJ_NULL || ((zk_obj_list_t *)ZK_OBJ_TO_PTR(stack))->len == 0) {
                    // The outermost container is complete.
                    next = stack_top;
                    stack_top = ZK_OBJ_NULL;
                    if (return_first_json) {
                        vstr_clear(&vstr);
                        return next;
                    }
                    goto finish_with;
                }
                // The closed container was already placed in its parent when it was opened, so
                // going back to the parent is all that remains.
                stack_top = zk_obj_list_pop(stack, -1);
                stack_top_type = zk_obj_get_type(stack_top);
                goto cont;
            }
            default:
                json_syntax_error();
        }
        // With no container open, the value is either the outermost container, which is entered
        // without being placed anywhere, or a scalar that is the whole result.
        if (stack_top == ZK_OBJ_NULL) {
            if (enter) {
                stack_top = next;
                stack_top_type = zk_obj_get_type(stack_top);
                continue;
            }
            if (return_first_json) {
                vstr_clear(&vstr);
                return next;
            }
        finish_with:
            // Only trailing whitespace may follow a complete value.
            while (json_peek(s) == ' ' || s->cur == '\t' || s->cur == '\n' || s->cur == '\r') {
                json_next(s);
            }
            if (json_peek(s) != 0) {
                json_syntax_error();
            }
            vstr_clear(&vstr);
            return next;
        }
        // Place the value into the container being filled.
        if (stack_top_type == &zk_type_list) {
            zk_obj_list_append(stack_top, next);
        } else {
            // In a dict the values alternate: the first one is held as the key, the next is stored
            // under it. A repeated key replaces the earlier value.
            if (stack_key == ZK_OBJ_NULL) {
                if (enter) {
                    json_syntax_error();   // a container can't be a key
                }
                stack_key = next;
            } else {
                zk_obj_dict_store(stack_top, stack_key, next);
                stack_key = ZK_OBJ_NULL;
            }
        }
        // This runs after the new container was placed, so its parent can be set aside; from here
        // on it is filled in place.
        if (enter) {
            if (stack == ZK_OBJ_NULL) {
                stack = zk_obj_new_list(1, NULL);
                // The new list starts with one slot in use; its length must be 0 because the
                // closing-bracket case reads the length as the nesting depth.
                zk_obj_list_set_len(stack, 0);
            }
            zk_obj_list_append(stack, stack_top);
            stack_top = next;
            stack_top_type = zk_obj_get_type(stack_top);
        }
    }
}

static zk_obj_t json_load(zk_obj_t stream_obj) {
    json_stream_t s;
    // The zeroed struct has an empty window and no pending character, so the first peek goes to
    // the stream.
    memset(&s, 0, sizeof(s));
    const zk_stream_p_t *proto = zk_get_stream(stream_obj);
    // A native read is preferred over a Python-level call; readinto() is the fallback for objects
    // without one.
    if (proto != NULL && proto->read != NULL) {
        s.stream = stream_obj;
        s.read = proto->read;
        return json_decode(&s, true);
    }
    zk_load_method(stream_obj, ZK_QSTR_readinto, s.readinto);
    s.readinto[2] = zk_obj_new_bytearray_by_ref(sizeof(s.chunk), s.chunk);
    return json_decode(&s, true);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(json_load_obj, json_load);

// Any object that exposes a readable buffer is accepted. The text is parsed in place, so the
// object must stay alive and unchanged during the decoding.
static zk_obj_t json_loads(zk_obj_t obj) {
    zk_buffer_info_t bufinfo;
    zk_get_buffer_raise(obj, &bufinfo, ZK_BUFFER_READ);
    json_stream_t s;
    // Zeroing leaves read and readinto unset, which makes json_fetch report the end once buf is
    // used up.
    memset(&s, 0, sizeof(s));
    s.buf = (const byte *)bufinfo.buf;
    s.len = bufinfo.len;
    return json_decode(&s, false);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(json_loads_obj, json_loads);

static const zk_rom_map_elem_t json_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_json)},
    {ZK_ROM_QSTR(ZK_QSTR_dump), ZK_ROM_PTR(&json_dump_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_dumps), ZK_ROM_PTR(&json_dumps_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_load), ZK_ROM_PTR(&json_load_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_loads), ZK_ROM_PTR(&json_loads_obj)},
};
static ZK_DEFINE_CONST_DICT(json_globals, json_globals_table);

// A const object at file scope has internal linkage in C++; this declaration gives it external
// linkage, so other translation units can refer to it.
extern const zk_obj_module_t zk_module_json;
const zk_obj_module_t zk_module_json = {{&zk_type_module}, (zk_obj_dict_t *)&json_globals};
ZK_REGISTER_MODULE(ZK_QSTR_json, zk_module_json);
