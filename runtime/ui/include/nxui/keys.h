// Key codes of the runtime's events: the key's base code plus 256 for Shift, 512 for Ctrl and 1024
// for Alt. Base codes follow the classic virtual-key numbering, so Enter is 13, Escape 27, Insert 45,
// Delete 46, F4 115, and Alt+F4 is 1139. Mouse buttons have codes below 8 (a left double click is 5).
//
// Key codes name keys, never characters. The letters A-Z, the digits, the function keys and the
// named keys below have codes; any other key (punctuation, symbols, letters of other alphabets) has
// base code 0 (NoKey), so it can never be taken for another key: "." is not Delete (46) and "-" is
// not Insert (45). What a key types arrives on a list as an event of its own, Event::Character,
// with the typed text in key_char().
#pragma once

namespace nx::ui::keys {

inline constexpr int Shift = 256;
inline constexpr int Ctrl = 512;
inline constexpr int Alt = 1024;

inline constexpr int NoKey = 0;   // a key without a code of its own

inline constexpr int MouseLeft = 1;
inline constexpr int MouseRight = 2;
inline constexpr int MouseLeft2 = 5;  // double click of the left button

inline constexpr int Backspace = 8;
inline constexpr int Tab = 9;
inline constexpr int Enter = 13;
inline constexpr int Escape = 27;
inline constexpr int Space = 32;
inline constexpr int PageUp = 33;
inline constexpr int PageDown = 34;
inline constexpr int End = 35;
inline constexpr int Home = 36;
inline constexpr int Left = 37;
inline constexpr int Up = 38;
inline constexpr int Right = 39;
inline constexpr int Down = 40;
inline constexpr int Insert = 45;
inline constexpr int Delete = 46;
inline constexpr int F1 = 112;
inline constexpr int F4 = 115;

inline constexpr int CtrlEnter = Ctrl + Enter;
inline constexpr int AltF4 = Alt + F4;

inline constexpr int letter(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

} // namespace nx::ui::keys
