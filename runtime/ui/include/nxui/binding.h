// What a control shows and edits: a fixed-length field of a record buffer, a LONG variable, or a
// pair of functions for anything else (a packed decimal, a computed text).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace nx::ui {

struct Binding {
    enum class Kind { None, Field, Long, Custom };
    Kind kind = Kind::None;
    std::span<char> field;                   // Kind::Field: blank-padded bytes
    int32_t *number = nullptr;               // Kind::Long
    std::function<std::string()> get;        // Kind::Custom
    std::function<void(std::string_view)> set;

    static Binding to(std::span<char> f) { Binding b; b.kind = Kind::Field; b.field = f; return b; }
    static Binding to(std::span<uint8_t> f) {
        return to(std::span<char>(reinterpret_cast<char *>(f.data()), f.size()));
    }
    template <size_t N> static Binding to(char (&a)[N]) { return to(std::span<char>(a, N)); }
    template <size_t N> static Binding to(uint8_t (&a)[N]) { return to(std::span<uint8_t>(a, N)); }
    static Binding to(int32_t &v) { Binding b; b.kind = Kind::Long; b.number = &v; return b; }
    static Binding custom(std::function<std::string()> g, std::function<void(std::string_view)> s) {
        Binding b; b.kind = Kind::Custom; b.get = std::move(g); b.set = std::move(s); return b;
    }

    bool bound() const { return kind != Kind::None; }
    // The variable's value as text (fields without trailing blanks).
    std::string read() const;
    // Stores a text into the variable (a LONG takes its leading number, 0 when there is none).
    void write(std::string_view text) const;
};

} // namespace nx::ui
