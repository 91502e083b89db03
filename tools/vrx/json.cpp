#include "json.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vrxtool {

Json Json::boolean(bool b)
{
    Json j;
    j.kind_ = Kind::Bool;
    j.flag_ = b;
    return j;
}
Json Json::number_text(std::string text)
{
    Json j;
    j.kind_ = Kind::Number;
    j.text_ = std::move(text);
    return j;
}
Json Json::number(int64_t v) { return number_text(std::to_string(v)); }
namespace {
template <typename F> void real_text(std::string &out, F v)
{
    if (!std::isfinite(v)) {
        out += "null"; // JSON has neither infinities nor NaN
        return;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v); // shortest text that reads back the same
    const std::string_view s(buf, size_t(r.ptr - buf));
    out += s;
    if (s.find_first_of(".eE") == std::string_view::npos)
        out += ".0"; // keep it visibly a real
}
template <typename F> Json real_number(F v)
{
    if (!std::isfinite(v))
        return Json();
    std::string s;
    real_text(s, v);
    return Json::number_text(std::move(s));
}
} // namespace

void write_json_real(std::string &out, double v) { real_text(out, v); }
void write_json_real(std::string &out, float v) { real_text(out, v); }
Json Json::number(double v) { return real_number(v); }
Json Json::number(float v) { return real_number(v); }
Json Json::string(std::string utf8)
{
    Json j;
    j.kind_ = Kind::String;
    j.text_ = std::move(utf8);
    return j;
}
Json Json::array()
{
    Json j;
    j.kind_ = Kind::Array;
    return j;
}
Json Json::object()
{
    Json j;
    j.kind_ = Kind::Object;
    return j;
}

const Json *Json::find(std::string_view name) const
{
    for (const auto &[k, v] : members_)
        if (k == name)
            return &v;
    return nullptr;
}
Json &Json::add(std::string name, Json value)
{
    members_.emplace_back(std::move(name), std::move(value));
    return members_.back().second;
}
Json &Json::push(Json value)
{
    items_.push_back(std::move(value));
    return items_.back();
}

std::optional<int64_t> Json::as_integer() const
{
    if (kind_ != Kind::Number || text_.find_first_of(".eE") != std::string::npos)
        return std::nullopt;
    int64_t v = 0;
    auto r = std::from_chars(text_.data(), text_.data() + text_.size(), v);
    if (r.ec != std::errc() || r.ptr != text_.data() + text_.size())
        return std::nullopt;
    return v;
}
std::optional<double> Json::as_double() const
{
    if (kind_ != Kind::Number)
        return std::nullopt;
    errno = 0;
    char *end = nullptr;
    const double v = std::strtod(text_.c_str(), &end);
    if (errno == ERANGE || end != text_.c_str() + text_.size())
        return std::nullopt;
    return v;
}

namespace {
// A byte that a JSON string cannot hold as it is.
bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }
} // namespace

void write_json_string(std::string &out, std::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (size_t at = 0; at < s.size();) {
        size_t end = at;
        while (end < s.size() && !needs_escape(static_cast<unsigned char>(s[end])))
            ++end;
        out.append(s.substr(at, end - at)); // a run that passes as it is
        if (end == s.size())
            break;
        const unsigned char c = static_cast<unsigned char>(s[end]);
        at = end + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out += '"';
}

void Json::write(std::string &out) const
{
    switch (kind_) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += flag_ ? "true" : "false"; break;
    case Kind::Number: out += text_; break;
    case Kind::String: write_json_string(out, text_); break;
    case Kind::Array:
        out += '[';
        for (size_t i = 0; i < items_.size(); ++i) {
            if (i)
                out += ", ";
            items_[i].write(out);
        }
        out += ']';
        break;
    case Kind::Object:
        out += '{';
        for (size_t i = 0; i < members_.size(); ++i) {
            if (i)
                out += ", ";
            write_json_string(out, members_[i].first);
            out += ": ";
            members_[i].second.write(out);
        }
        out += '}';
        break;
    }
}

std::string Json::dump() const
{
    std::string out;
    write(out);
    return out;
}

namespace {

class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    std::optional<Json> document(std::string &error)
    {
        auto v = value(0);
        if (v) {
            blanks();
            if (at_ != s_.size())
                fail("text after the value");
        }
        if (!error_.empty()) {
            error = error_ + " at column " + std::to_string(at_ + 1);
            return std::nullopt;
        }
        return v;
    }

private:
    static constexpr int kDepth = 64;

    void fail(const char *why)
    {
        if (error_.empty())
            error_ = why;
    }
    void blanks()
    {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    bool take(char c)
    {
        blanks();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool word(std::string_view w)
    {
        if (s_.substr(at_, w.size()) == w) {
            at_ += w.size();
            return true;
        }
        return false;
    }

    std::optional<Json> value(int depth)
    {
        if (depth > kDepth) {
            fail("nested too deeply");
            return std::nullopt;
        }
        blanks();
        if (at_ >= s_.size()) {
            fail("a value is missing");
            return std::nullopt;
        }
        const char c = s_[at_];
        if (c == '{')
            return object(depth);
        if (c == '[')
            return array(depth);
        if (c == '"') {
            auto s = string();
            if (!s)
                return std::nullopt;
            return Json::string(std::move(*s));
        }
        if (word("true"))
            return Json::boolean(true);
        if (word("false"))
            return Json::boolean(false);
        if (word("null"))
            return Json();
        if (c == '-' || (c >= '0' && c <= '9'))
            return number();
        fail("unexpected character");
        return std::nullopt;
    }

    std::optional<Json> number()
    {
        const size_t start = at_;
        auto digits = [&] {
            size_t n = 0;
            while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9')
                ++at_, ++n;
            return n;
        };
        if (s_[at_] == '-')
            ++at_;
        const size_t int_start = at_;
        const size_t n = digits();
        if (n == 0 || (n > 1 && s_[int_start] == '0')) {
            fail("malformed number");
            return std::nullopt;
        }
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            if (digits() == 0) {
                fail("malformed number");
                return std::nullopt;
            }
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-'))
                ++at_;
            if (digits() == 0) {
                fail("malformed number");
                return std::nullopt;
            }
        }
        return Json::number_text(std::string(s_.substr(start, at_ - start)));
    }

    static void put_utf8(std::string &out, uint32_t cp)
    {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    std::optional<uint32_t> hex4()
    {
        if (at_ + 4 > s_.size())
            return std::nullopt;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[at_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= uint32_t(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return v;
    }

    std::optional<std::string> string()
    {
        ++at_; // the opening quote
        std::string out;
        while (at_ < s_.size()) {
            size_t end = at_;
            while (end < s_.size() && !needs_escape(static_cast<unsigned char>(s_[end])))
                ++end;
            out.append(s_.substr(at_, end - at_)); // a run of plain bytes in one copy
            at_ = end;
            if (at_ == s_.size())
                break;
            const unsigned char c = static_cast<unsigned char>(s_[at_++]);
            if (c == '"')
                return out;
            if (c < 0x20) {
                fail("control character in a string");
                return std::nullopt;
            }
            if (at_ >= s_.size())
                break;
            const char e = s_[at_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto cp = hex4();
                if (!cp) {
                    fail("malformed \\u escape");
                    return std::nullopt;
                }
                if (*cp >= 0xD800 && *cp < 0xDC00) {
                    // A surrogate pair makes one code point.
                    std::optional<uint32_t> low;
                    if (word("\\u"))
                        low = hex4();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF) {
                        fail("unpaired surrogate");
                        return std::nullopt;
                    }
                    *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                } else if (*cp >= 0xDC00 && *cp <= 0xDFFF) {
                    fail("unpaired surrogate");
                    return std::nullopt;
                }
                put_utf8(out, *cp);
                break;
            }
            default:
                fail("unknown escape");
                return std::nullopt;
            }
        }
        fail("unterminated string");
        return std::nullopt;
    }

    std::optional<Json> array(int depth)
    {
        ++at_;
        Json a = Json::array();
        if (take(']'))
            return a;
        do {
            auto v = value(depth + 1);
            if (!v)
                return std::nullopt;
            a.push(std::move(*v));
        } while (take(','));
        if (!take(']')) {
            fail("expected ',' or ']'");
            return std::nullopt;
        }
        return a;
    }

    std::optional<Json> object(int depth)
    {
        ++at_;
        Json o = Json::object();
        if (take('}'))
            return o;
        do {
            blanks();
            if (at_ >= s_.size() || s_[at_] != '"') {
                fail("expected a member name");
                return std::nullopt;
            }
            auto name = string();
            if (!name)
                return std::nullopt;
            if (o.find(*name)) {
                fail("repeated member name");
                return std::nullopt;
            }
            if (!take(':')) {
                fail("expected ':'");
                return std::nullopt;
            }
            auto v = value(depth + 1);
            if (!v)
                return std::nullopt;
            o.add(std::move(*name), std::move(*v));
        } while (take(','));
        if (!take('}')) {
            fail("expected ',' or '}'");
            return std::nullopt;
        }
        return o;
    }

    std::string_view s_;
    size_t at_ = 0;
    std::string error_;
};

} // namespace

std::optional<Json> parse_json(std::string_view text, std::string &error)
{
    return Reader(text).document(error);
}

} // namespace vrxtool
