/*
 * Checks TextBuffer against a std::string fed the same appends: pieces of every length from 0 to
 * 300, starting at offsets that cycle through 0 to 6, separated by '|', over three rounds so the
 * appends fall at many points of the buffer's growth. It then checks resize, AppendWritten on both
 * a TextBuffer and a plain string, and clear.
 */
#include "platform/evtx/TextBuffer.h"

#include <gtest/gtest.h>

#include <string>

using platform::evtx::AppendWritten;
using platform::evtx::TextBuffer;

namespace {

// Every length of piece, in every position against the growth of the buffer, arrives
// whole and in order.
TEST(TextBufferTest, PiecesOfEveryLengthArriveWhole) {
  TextBuffer buffer;
  std::string expected;
  std::string source;
  for (int i = 0; i < 300; ++i) source += static_cast<char>('a' + i % 26);
  for (int round = 0; round < 3; ++round) {
    for (std::size_t n = 0; n <= source.size(); ++n) {
      // For n = 299 the start is 5, and min(299, 295) keeps the piece inside source.
      buffer.append(source.data() + n % 7, std::min(n, source.size() - n % 7));
      expected.append(source.data() + n % 7, std::min(n, source.size() - n % 7));
      buffer += '|';
      expected += '|';
    }
  }
  EXPECT_EQ(buffer.View(), expected);
  buffer.resize(10);
  EXPECT_EQ(buffer.View(), expected.substr(0, 10));
  // The writer fills two characters and returns the pointer past them; only those two may be kept,
  // although 4 is the size given.
  AppendWritten<4>(buffer, [](char* at) {
    at[0] = 'x';
    at[1] = 'y';
    return at + 2;
  });
  std::string plain;
  AppendWritten<4>(plain, [](char* at) {
    at[0] = 'x';
    at[1] = 'y';
    return at + 2;
  });
  EXPECT_EQ(buffer.View(), expected.substr(0, 10) + "xy");
  EXPECT_EQ(plain, "xy");
  buffer.clear();
  EXPECT_TRUE(buffer.empty());
}

}  // namespace
