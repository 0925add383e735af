#pragma once

#include <cstddef>
#include <string_view>

namespace wivo {

// A large text in an anonymous mapping of its own, taken in 2 MiB pages where the kernel allows.
// Fresh 4 KiB pages cost a fault each on first touch, which for a text of several MiB written once
// costs more than writing it. The mapping grows without copying (mremap).
class MappedText {
 public:
  MappedText() = default;
  // Room for at least `capacity` bytes. Throws std::bad_alloc when the mapping fails.
  explicit MappedText(std::size_t capacity);
  ~MappedText();
  MappedText(MappedText&& other) noexcept;
  MappedText& operator=(MappedText&& other) noexcept;
  MappedText(const MappedText&) = delete;
  MappedText& operator=(const MappedText&) = delete;

  // Makes room for `more` bytes behind the text. Throws std::bad_alloc when it cannot.
  void reserveMore(std::size_t more);
  // The writable room behind the text, at least what `reserveMore` asked for.
  char* end() { return data_ + size_; }
  std::size_t room() const { return capacity_ - size_; }
  // Counts `n` bytes written at `end()` as part of the text.
  void grow(std::size_t n) { size_ += n; }
  void append(std::string_view part);
  void push_back(char c);

  // Empties the text and keeps the mapping.
  void clear() { size_ = 0; }

  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool mapped() const { return data_ != nullptr; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // the mapping's length
};

}  // namespace wivo
