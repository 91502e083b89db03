// A small JSON value with a strict reader and a compact writer: what vrx needs for schemas and
// records, nothing more.
//
// Numbers keep their source text, so a decimal such as 12345678901234567890.25 passes through
// without being squeezed into a double. Object members keep their order (the writer prints them
// as they were added); a repeated member name is refused by the reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrxtool {

class Json {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };
    using Members = std::vector<std::pair<std::string, Json>>;

    Json() = default;
    static Json boolean(bool b);
    static Json number_text(std::string text); // already a valid JSON number
    static Json number(int64_t v);
    static Json number(double v);
    static Json number(float v); // the shortest text that reads back as the same float
    static Json string(std::string utf8);
    static Json array();
    static Json object();

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    bool is_number() const { return kind_ == Kind::Number; }
    bool is_string() const { return kind_ == Kind::String; }
    bool is_array() const { return kind_ == Kind::Array; }
    bool is_object() const { return kind_ == Kind::Object; }
    bool is_bool() const { return kind_ == Kind::Bool; }

    bool as_bool() const { return flag_; }
    const std::string &text() const { return text_; } // a string's value or a number's text
    const std::vector<Json> &items() const { return items_; }
    const Members &members() const { return members_; }

    // Object access: null when the member is missing.
    const Json *find(std::string_view name) const;
    Json &add(std::string name, Json value);   // object member
    Json &push(Json value);                    // array item

    // Whole numbers only: nullopt when the number has a fraction, an exponent or is out of range.
    std::optional<int64_t> as_integer() const;
    std::optional<double> as_double() const;

    std::string dump() const;

private:
    void write(std::string &out) const;
    Kind kind_ = Kind::Null;
    bool flag_ = false;
    std::string text_;
    std::vector<Json> items_;
    Members members_;
};

// Parses one JSON text (surrounding white space allowed). On failure answers nullopt and puts a
// short reason with its column into `error`.
std::optional<Json> parse_json(std::string_view text, std::string &error);

// Appends `s` (UTF-8) as a JSON string literal.
void write_json_string(std::string &out, std::string_view s);
// Appends a real as Json::number() writes it: the shortest text that reads back the same value,
// with ".0" when it would read as a whole number; null for an infinity or NaN.
void write_json_real(std::string &out, double v);
void write_json_real(std::string &out, float v);

} // namespace vrxtool
