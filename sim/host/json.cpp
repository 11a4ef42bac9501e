// The control protocol's JSON: strict enough to refuse garbage, small enough to read.
#include "sim/host/json.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
// Recursive-descent reader over one text: value() looks at the next character and calls string(),
// lit() or itself, and all of them advance the shared cursor i. A method that returns false ends
// the whole parse, so nothing rewinds i or depth after a failure. The text is held by reference
// and must outlive the parser.
struct parser {
    const std::string &s;
    size_t i = 0;
    std::string err;
    int depth = 0;

    void ws() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) {
            i++;
        }
    }
    // Keeps only the first message, the one closest to the cause. It returns false so that callers
    // can report and leave in one statement.
    bool fail(const std::string &m) {
        if (err.empty()) {
            err = m + " at offset " + std::to_string(i);
        }
        return false;
    }
    // Near the end of the text, compare() sees a shorter piece and reports a mismatch, so no
    // length check is needed. What follows the word is not looked at: "truex" matches here and is
    // refused by the caller at the x.
    bool lit(const char *w) {
        size_t n = std::char_traits<char>::length(w);
        if (s.compare(i, n, w) == 0) {
            i += n;
            return true;
        }
        return false;
    }
    // Picks the sequence length from the size of the code point, then spreads its bits six at a
    // time from the end. For 0xE9 the two-byte form gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
    static void put_utf8(std::string &o, unsigned cp) {
        if (cp < 0x80) {
            o += (char)cp;
        } else if (cp < 0x800) {
            o += (char)(0xC0 | (cp >> 6));
            o += (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            o += (char)(0xE0 | (cp >> 12));
            o += (char)(0x80 | ((cp >> 6) & 0x3F));
            o += (char)(0x80 | (cp & 0x3F));
        } else {
            o += (char)(0xF0 | (cp >> 18));
            o += (char)(0x80 | ((cp >> 12) & 0x3F));
            o += (char)(0x80 | ((cp >> 6) & 0x3F));
            o += (char)(0x80 | (cp & 0x3F));
        }
    }
    bool hex4(unsigned *v) {
        if (i + 4 > s.size()) {
            return fail("short \\u escape");
        }
        *v = 0;
        for (int k = 0; k < 4; k++) {
            char c = s[i++];
            *v <<= 4;
            if (c >= '0' && c <= '9') *v |= c - '0';
            else if (c >= 'a' && c <= 'f') *v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') *v |= c - 'A' + 10;
            else return fail("bad \\u escape");
        }
        return true;
    }
    // Called with i on the opening quote; on success i is just past the closing one. Decoded bytes
    // are appended to o, so the caller passes an empty string.
    bool string(std::string &o) {
        i++;   // opening quote
        while (i < s.size()) {
            char c = s[i++];
            if (c == '"') {
                return true;
            }
            // The cast matters where char is signed: without it, UTF-8 bytes from 0x80 up would be
            // negative and refused as control characters.
            if ((unsigned char)c < 0x20) {
                return fail("control character in string");
            }
            if (c != '\\') {
                o += c;
                continue;
            }
            if (i >= s.size()) {
                // A backslash as the very last character leaves the loop and is reported as an
                // unterminated string.
                break;
            }
            char e = s[i++];
            switch (e) {
                case '"': o += '"'; break;
                case '\\': o += '\\'; break;
                case '/': o += '/'; break;
                case 'b': o += '\b'; break;
                case 'f': o += '\f'; break;
                case 'n': o += '\n'; break;
                case 'r': o += '\r'; break;
                case 't': o += '\t'; break;
                case 'u': {
                    unsigned cp;
                    if (!hex4(&cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00 && s.compare(i, 2, "\\u") == 0) {
                        i += 2;
                        unsigned lo;
                        if (!hex4(&lo)) return false;
                        if (lo >= 0xDC00 && lo < 0xE000) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        }
                    }
                    put_utf8(o, cp);
                    break;
                }
                default:
                    return fail("bad escape");
            }
        }
        return fail("unterminated string");
    }
    // Fills v, which should be freshly constructed: array items are appended and "false" relies on
    // the default of b. Leading blanks are skipped here, trailing ones are left to the caller.
    bool value(json_value &v) {
        // Bounds the recursion, so deeply nested input cannot exhaust the stack. Scalars count as
        // a level too: 31 arrays around a number pass, 32 do not.
        if (++depth > 32) {
            return fail("nesting too deep");
        }
        ws();
        if (i >= s.size()) {
            return fail("value expected");
        }
        char c = s[i];
        bool ok = true;
        if (c == '{') {
            v.kind = json_value::OBJ;
            i++;
            ws();
            if (i < s.size() && s[i] == '}') {
                i++;
            } else {
                for (;;) {
                    ws();
                    if (i >= s.size() || s[i] != '"') { ok = fail("key expected"); break; }
                    std::string k;
                    if (!string(k)) { ok = false; break; }
                    ws();
                    if (i >= s.size() || s[i] != ':') { ok = fail("':' expected"); break; }
                    i++;
                    json_value item;
                    if (!value(item)) { ok = false; break; }
                    // A repeated key overwrites the earlier item, so {"a":1,"a":2} yields 2.
                    v.obj[k] = std::move(item);
                    ws();
                    // After a comma the loop demands another key, so a trailing comma as in
                    // {"a":1,} fails with "key expected".
                    if (i < s.size() && s[i] == ',') { i++; continue; }
                    if (i < s.size() && s[i] == '}') { i++; break; }
                    ok = fail("',' or '}' expected");
                    break;
                }
            }
        } else if (c == '[') {
            v.kind = json_value::ARR;
            i++;
            ws();
            if (i < s.size() && s[i] == ']') {
                i++;
            } else {
                for (;;) {
                    json_value item;
                    if (!value(item)) { ok = false; break; }
                    v.arr.push_back(std::move(item));
                    ws();
                    if (i < s.size() && s[i] == ',') { i++; continue; }
                    if (i < s.size() && s[i] == ']') { i++; break; }
                    ok = fail("',' or ']' expected");
                    break;
                }
            }
        } else if (c == '"') {
            v.kind = json_value::STR;
            ok = string(v.str);
        } else if (lit("true")) {
            v.kind = json_value::BOOL;
            v.b = true;
        } else if (lit("false")) {
            v.kind = json_value::BOOL;
        } else if (lit("null")) {
            v.kind = json_value::NUL;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            size_t start = i;
            if (s[i] == '-') i++;
            // Gathers every character that could belong to a number and leaves the grammar to
            // strtod below.
            while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.' || s[i] == 'e' || s[i] == 'E' || s[i] == '+' || s[i] == '-')) {
                i++;
            }
            std::string t = s.substr(start, i - start);
            char *end;
            v.kind = json_value::NUM;
            v.num = strtod(t.c_str(), &end);
            // strtod must use up the whole piece: "1-2" stops at the second sign and is refused.
            // The finite check turns away overflow such as 1e999, which strtod returns as
            // infinity.
            if (*end != '\0' || t == "-" || !std::isfinite(v.num)) {
                ok = fail("bad number");
            }
        } else {
            ok = fail("unexpected character");
        }
        // Undoes the increment above, so siblings in a long array don't add up towards the limit.
        depth--;
        return ok;
    }
};
}

// *error is written only on failure, and *out may then hold the part that was read before it.
bool json_parse(const std::string &text, json_value *out, std::string *error) {
    parser p{text};
    if (!p.value(*out)) {
        *error = p.err;
        return false;
    }
    p.ws();
    // Exactly one value is allowed per text: "{} x" fails with offset 3.
    if (p.i != text.size()) {
        *error = "trailing characters at offset " + std::to_string(p.i);
        return false;
    }
    return true;
}

// The result is pure printable ASCII with newlines escaped, so a quoted string can never break a
// one-line message.
std::string json_quote(const std::string &s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': o += "\\\""; break;
            case '\\': o += "\\\\"; break;
            case '\n': o += "\\n"; break;
            case '\r': o += "\\r"; break;
            case '\t': o += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char b[8];
                    snprintf(b, sizeof(b), "\\u%04x", c);   // bytes pass as code points 0-255
                    o += b;
                } else {
                    o += (char)c;
                }
        }
    }
    return o + "\"";
}

// Must be followed by exactly one value appended to body_. An empty body_ marks the first field,
// which gets no comma; str() adds the braces later.
void json_writer::key(const std::string &k) {
    if (!body_.empty()) {
        body_ += ",";
    }
    body_ += json_quote(k) + ":";
}

json_writer &json_writer::field(const std::string &k, const std::string &v) {
    key(k);
    body_ += json_quote(v);
    return *this;
}

// Text literals reach the const char * overload in the header; without it they would convert to
// bool and end up here.
json_writer &json_writer::field(const std::string &k, bool v) {
    key(k);
    body_ += v ? "true" : "false";
    return *this;
}

json_writer &json_writer::field(const std::string &k, long long v) {
    key(k);
    body_ += std::to_string(v);
    return *this;
}

// Kept apart from the signed version so that values above the long long range are not written as
// negative.
json_writer &json_writer::field(const std::string &k, unsigned long long v) {
    key(k);
    body_ += std::to_string(v);
    return *this;
}

// The text goes in unquoted and unchecked, so it must already be valid JSON, such as another
// writer's str(), and hold no line break if the reply is to stay on one line.
json_writer &json_writer::raw(const std::string &k, const std::string &json) {
    key(k);
    body_ += json;
    return *this;
}
