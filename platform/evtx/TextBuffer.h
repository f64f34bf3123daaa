// Text put together piece by piece for output. Unlike std::string it keeps no
// terminator and grows without filling the new room, so each of the many short pieces
// of event XML costs one comparison and one copy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>

namespace platform::evtx {

class TextBuffer {
 public:
  TextBuffer() { Grow(kFirstCapacity); }
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  std::string_view View() const { return {bytes_.get(), size_}; }

  void clear() { size_ = 0; }
  /// Growing leaves the new bytes for the caller to write.
  void resize(std::size_t n) {
    if (n > capacity_) Grow(n - size_);
    size_ = n;
  }
  void reserve(std::size_t n) {
    if (n > capacity_) Grow(n - size_);
  }
  void append(const char* p, std::size_t n) {
    if (capacity_ - size_ < n) Grow(n);
    Copy(bytes_.get() + size_, p, n);
    size_ += n;
  }
  TextBuffer& operator+=(std::string_view s) {
    append(s.data(), s.size());
    return *this;
  }
  TextBuffer& operator+=(const char* s) { return *this += std::string_view(s); }
  /// Room for at most n bytes written in place, then Commit with where they end.
  char* Claim(std::size_t n) {
    if (capacity_ - size_ < n) Grow(n);
    return bytes_.get() + size_;
  }
  void Commit(const char* end) { size_ = static_cast<std::size_t>(end - bytes_.get()); }

  TextBuffer& operator+=(char c) {
    if (size_ == capacity_) Grow(1);
    bytes_[size_++] = c;
    return *this;
  }

 private:
  static constexpr std::size_t kFirstCapacity = 4096;

  // Most pieces are a tag or a short value: those are copied in place, as two
  // overlapping words, rather than by a call.
  static void Copy(char* to, const char* from, std::size_t n) {
    if (n > 16) {
      std::memcpy(to, from, n);
    } else if (n >= 8) {
      CopyEnds<8>(to, from, n);
    } else if (n >= 4) {
      CopyEnds<4>(to, from, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
  }
  // n bytes, W <= n <= 2W, as the first W and the last W of them.
  template <std::size_t W>
  static void CopyEnds(char* to, const char* from, std::size_t n) {
    char head[W], tail[W];
    std::memcpy(head, from, W);
    std::memcpy(tail, from + n - W, W);
    std::memcpy(to, head, W);
    std::memcpy(to + n - W, tail, W);
  }

  // Room for more bytes after the current ones, at least doubling.
  void Grow(std::size_t more) {
    const std::size_t capacity = std::max(size_ + more, 2 * capacity_);
    std::unique_ptr<char[]> bytes(new char[capacity]);
    if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// Appends what write(char* at) puts down in at most N bytes (it returns where it
/// stopped): in place in a TextBuffer, through a small array otherwise.
template <std::size_t N, class Out, class Write>
void AppendWritten(Out& out, Write write) {
  if constexpr (std::is_same_v<Out, TextBuffer>) {
    out.Commit(write(out.Claim(N)));
  } else {
    char buf[N];
    out.append(buf, static_cast<std::size_t>(write(buf) - buf));
  }
}

}  // namespace platform::evtx
