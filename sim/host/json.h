// A small JSON reader and writer for the control protocol (one object per line).
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

struct json_value {
    enum kind_t { NUL, BOOL, NUM, STR, ARR, OBJ } kind = NUL;
    bool b = false;
    double num = 0;
    std::string str;
    std::vector<json_value> arr;
    std::map<std::string, json_value> obj;

    const json_value *get(const std::string &key) const {
        auto it = obj.find(key);
        return it == obj.end() ? nullptr : &it->second;
    }
};

// Parses one JSON text; false with a message on malformed input.
bool json_parse(const std::string &text, json_value *out, std::string *error);
std::string json_quote(const std::string &s);

// Builds a reply object field by field, in order.
class json_writer {
public:
    json_writer &field(const std::string &key, const std::string &value);
    json_writer &field(const std::string &key, const char *value) { return field(key, std::string(value)); }
    json_writer &field(const std::string &key, bool value);
    json_writer &field(const std::string &key, long long value);
    json_writer &field(const std::string &key, unsigned long long value);
    json_writer &field(const std::string &key, int value) { return field(key, (long long)value); }
    json_writer &field(const std::string &key, unsigned value) { return field(key, (unsigned long long)value); }
    json_writer &raw(const std::string &key, const std::string &json);
    std::string str() const { return "{" + body_ + "}"; }

private:
    void key(const std::string &k);
    std::string body_;
};
