// The text of a VRML world as it is built: literals appended as they stand and numbers through
// printf conversions, so every figure comes out exactly as the conversion prints it. Line ends
// are single '\n' characters on every platform.
#pragma once

#include <string>
#include <string_view>

namespace cg {

class VrmlText {
 public:
  void Add(std::string_view literal) { text_.append(literal); }
  // Appends what snprintf prints for the format and arguments (C locale: '.' decimal point).
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const std::string& Text() const { return text_; }
  std::string Release() { return std::move(text_); }
  void Reserve(std::size_t bytes) { text_.reserve(bytes); }

 private:
  std::string text_;
};

}  // namespace cg
