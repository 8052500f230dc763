// The settings file and the environment: a key = value file read with
// inih, each key's value and line kept, the environment consulted first on
// every get.
#include "platform/settings_file.h"

#include <ini.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// inih reads through this so each key knows its line, and a line too long
// for inih's buffer is an error instead of a second, bogus line.
struct reader_state {
    std::FILE* file = nullptr;
    int line = 0;
    bool too_long = false;
    int too_long_line = 0;
    bool in_long_line = false;
    bool continuation = false;  // the line read last starts with a blank
};

char* read_line(char* str, int num, void* stream) {
    auto* state = static_cast<reader_state*>(stream);
    char* got = std::fgets(str, num, state->file);
    if (!got) return nullptr;
    bool whole = std::strchr(str, '\n') != nullptr || std::feof(state->file);
    if (!state->in_long_line) {
        ++state->line;
        state->continuation = str[0] == ' ' || str[0] == '\t';
    }
    if (!whole || state->in_long_line) {
        if (!state->too_long) state->too_long_line = state->line;
        state->too_long = true;
    }
    state->in_long_line = !whole;
    return got;
}

struct parse_state {
    reader_state* reader;
    std::map<std::string, settings_file::value, std::less<>> found;
    const settings_file* file;
    std::string error;
};

// A value as the sysop meant it: a comment after it (`#` or `;` after a
// blank) cut off, and a value in double or single quotes taken without them
// (so a value may hold " #"). False when a quote is not closed or text
// follows the closing quote.
bool clean_value(std::string_view raw, std::string& value) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    auto trim = [&](std::string_view v) {
        while (!v.empty() && blank(v.front())) v.remove_prefix(1);
        while (!v.empty() && blank(v.back())) v.remove_suffix(1);
        return v;
    };
    raw = trim(raw);
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
        std::size_t close = raw.find(raw.front(), 1);
        if (close == std::string_view::npos) return false;
        std::string_view rest = trim(raw.substr(close + 1));
        if (!rest.empty() && rest.front() != '#' && rest.front() != ';') return false;
        value.assign(raw.substr(1, close - 1));
        return true;
    }
    for (std::size_t i = 1; i < raw.size(); ++i) {
        if ((raw[i] == '#' || raw[i] == ';') && blank(raw[i - 1])) {
            raw = trim(raw.substr(0, i));
            break;
        }
    }
    value.assign(raw);
    return true;
}

int on_key(void* user, const char* section, const char* name, const char* value) {
    auto* state = static_cast<parse_state*>(user);
    if (!state->error.empty()) return 0;
    int line = state->reader->line;
    // An indented line would otherwise be glued to the value above it; the
    // first one is refused as well, so that the rule has no exception.
    if (state->reader->continuation) {
        state->error = "line " + std::to_string(line) +
                       ": starts with a blank; a setting is one line, its key at the start of the line";
        return 0;
    }
    std::string key = name;
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (section && *section) {
        state->error = "line " + std::to_string(line) + ": key \"" + name + "\" is in section [" + section +
                       "]; the settings file has no sections";
        return 0;
    }
    if (!state->file->find(key)) {
        state->error = "line " + std::to_string(line) + ": unknown key \"" + name + "\"";
        return 0;
    }
    std::string cleaned;
    if (!clean_value(value, cleaned)) {
        state->error = "line " + std::to_string(line) + ": the value of \"" + name + "\" has a quote that is not closed, or text after its closing quote";
        return 0;
    }
    // A key given again replaces the value before it.
    state->found[key] = settings_file::value{cleaned, line};
    return 1;
}

}  // namespace

settings_file::settings_file(std::vector<setting_key> keys) : keys_(std::move(keys)) {}

const setting_key* settings_file::find(std::string_view key) const {
    for (const auto& s : keys_)
        if (key == s.key) return &s;
    return nullptr;
}

bool settings_file::load_file(const std::string& path, std::string& error) {
    reset();
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    reader_state reader{file};
    parse_state state{&reader, {}, this, {}};
    int result = ini_parse_stream(read_line, &reader, on_key, &state);
    std::fclose(file);
    if (reader.too_long) {
        error = path + " line " + std::to_string(reader.too_long_line) + ": line too long";
        return false;
    }
    if (!state.error.empty()) {
        error = path + " " + state.error;
        return false;
    }
    if (result != 0) {
        error = path + " line " + std::to_string(result) + ": not a \"key = value\" line";
        return false;
    }
    values_ = std::move(state.found);
    path_ = path;
    return true;
}

void settings_file::reset() {
    values_.clear();
    path_.clear();
}

std::optional<std::string> settings_file::get(std::string_view key) const {
    const setting_key* s = find(key);
    if (!s) return std::nullopt;
    if (const char* env = std::getenv(s->env)) return std::string(env);
    if (auto it = values_.find(key); it != values_.end()) return it->second.text;
    return std::nullopt;
}

std::string settings_file::origin(std::string_view key) const {
    const setting_key* s = find(key);
    if (!s) return std::string(key);
    if (std::getenv(s->env)) return s->env;
    if (auto it = values_.find(key); it != values_.end())
        return path_ + " line " + std::to_string(it->second.line) + " (" + std::string(key) + ")";
    return s->env;
}

}  // namespace platform
