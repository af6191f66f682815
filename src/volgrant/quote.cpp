/*
 * Writes a path in double quotes, backslash-escaping quotes and backslashes and handing every
 * other byte to VLQ::appendEscapedControl.
 */
#include "quote.h"

#include "ControlBytes.h"

void append_quoted(std::string& text, std::string_view path) {
  text += '"';
  for (const char c : path) {
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else {
      VLQ::appendEscapedControl(text, c);
    }
  }
  text += '"';
}

std::string quoted_path(std::string_view path) {
  std::string text;
  append_quoted(text, path);
  return text;
}
