#include "quote.h"

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

void append_escaped_byte(std::string& text, unsigned char c) {
  static const char digits[] = "0123456789abcdef";
  text += "\\x";
  text += digits[c >> 4];
  text += digits[c & 0xf];
}

}  // namespace

void append_quoted(std::string& text, std::string_view path) {
  text += '"';
  for (const char c : path) {
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (is_control(static_cast<unsigned char>(c))) {
      append_escaped_byte(text, static_cast<unsigned char>(c));
    } else {
      text += c;
    }
  }
  text += '"';
}

std::string quoted_path(std::string_view path) {
  std::string text;
  append_quoted(text, path);
  return text;
}

std::string without_control_bytes(std::string_view path) {
  std::string text;
  for (const char c : path) {
    if (is_control(static_cast<unsigned char>(c))) {
      append_escaped_byte(text, static_cast<unsigned char>(c));
    } else {
      text += c;
    }
  }
  return text;
}
