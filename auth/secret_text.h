#pragma once
// A text that holds a secret (an access, ID or refresh token): its characters are overwritten
// with zeros when it is replaced, cleared or destroyed.

#include <string>
#include <string_view>
#include <utility>

#include "crypto/secure_memory.h"

namespace varmello::auth {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string text) : text_(std::move(text)) {}
  SecretText(const SecretText& other) : text_(other.text_) {}
  SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.text_.clear(); }
  SecretText& operator=(const SecretText& other) {
    if (this != &other) {
      wipe();
      text_ = other.text_;
    }
    return *this;
  }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      wipe();
      text_ = std::move(other.text_);
      other.text_.clear();
    }
    return *this;
  }
  ~SecretText() { wipe(); }

  const std::string& reveal() const { return text_; }
  std::string_view view() const { return text_; }
  bool empty() const { return text_.empty(); }
  void wipe() { crypto::secure_zero(text_); }

  friend bool operator==(const SecretText& a, const SecretText& b) { return a.text_ == b.text_; }

 private:
  std::string text_;
};

}  // namespace varmello::auth
