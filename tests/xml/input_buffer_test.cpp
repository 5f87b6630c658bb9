/*
 * Drives TInputBuffer, which refills two halves in turn from a stream, through reading, pushing
 * back, ending, failing and restarting. The tests wrap their bytes in a CountingStream, hand it to
 * Start and pull characters until a 0 comes back. They then compare the text with the source and,
 * where rereading matters, check how many bytes or calls the stream saw. Several tests run many
 * cases on one buffer, so Start must also clear whatever the previous case left behind, such as a
 * reached end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/Stream.h"
#include "xml/text/Errors.h"
#include "xml/text/InputBuffer.h"

using namespace icxml;

namespace {

constexpr int Half = TInputBuffer::HalfSize;

// A string stream that counts what it delivers and can fail (deliver 0
// bytes) on its failOn-th read call, counted from 1.
class CountingStream : public rtl::TStringStream {
public:
  // Calls is raised before it is compared, so it is at least 1 there and the default failOn of 0
  // never makes a read fail.
  explicit CountingStream(std::string data, int failOn = 0) : TStringStream(std::move(data)), FailOn(failOn) {}

  std::int64_t Read(void* buffer, std::int64_t count) override {
    ++Calls;
    // Returns before the base class reads, so the stream position and Delivered stay as they were.
    // A buffer that asked again would get the bytes after all, and Calls would show it.
    if (Calls == FailOn) return 0;
    std::int64_t n = TStringStream::Read(buffer, count);
    Delivered += n;
    return n;
  }

  int Calls = 0;
  std::int64_t Delivered = 0;

private:
  int FailOn;
};

// Bytes 1..251 repeating: no 0 inside, and a shift by a few bytes shows.
std::string Document(int size) {
  std::string s(static_cast<std::size_t>(size), '\0');
  // Half is 102,401, which leaves 244 when divided by 251. The byte at index Half is therefore 245
  // and not 1, so a half delivered twice or in the wrong place shows as well.
  for (int i = 0; i < size; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(i % 251 + 1);
  return s;
}

std::string ReadToEnd(TInputBuffer& buffer) {
  std::string out;
  // The loop also consumes the 0 that ends it, so the buffer has already reported its end once
  // when this returns.
  for (char c = buffer.ReadChar(); c != 0; c = buffer.ReadChar()) out += c;
  return out;
}

}  // namespace

TEST(InputBuffer, ReadsDocumentsOfEverySizeAroundTheHalvesOnce) {
  const int sizes[] = {0, 1, 2, Half - 1, Half, Half + 1, 2 * Half - 1, 2 * Half, 2 * Half + 1, 250000,
                       3 * Half, 3 * Half + 7, 5 * Half + 3};
  TInputBuffer buffer;
  for (int size : sizes) {
    std::string doc = Document(size);
    CountingStream stream(doc);
    buffer.Start(stream);
    EXPECT_EQ(ReadToEnd(buffer), doc) << "size " << size;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(buffer.ReadChar(), 0) << "size " << size;
    // A total equal to the size means that no byte was fetched twice.
    EXPECT_EQ(stream.Delivered, size) << "size " << size;
  }
}

TEST(InputBuffer, UnreadAcrossBoundariesDoesNotRereadTheStream) {
  // 320,000 bytes: A, B, A again (the ring wraps), then part of B.
  const std::string doc = Document(320000);
  const int boundaries[] = {Half, 2 * Half, 3 * Half};  // bytes before each crossing
  TInputBuffer buffer;
  for (int boundary : boundaries) {
    // With consumed at Half + 2 and back at 5, the buffer must return to Half - 3, which lies in
    // the half before the one it is reading.
    for (int consumed = boundary - 4; consumed <= boundary + 4; ++consumed) {
      for (int back = 1; back <= 6; ++back) {
        CountingStream stream(doc);
        buffer.Start(stream);
        std::string out;
        for (int i = 0; i < consumed; ++i) out += buffer.ReadChar();
        buffer.UnreadChars(back);
        out.resize(static_cast<std::size_t>(consumed - back));
        out += ReadToEnd(buffer);
        ASSERT_EQ(out.size(), doc.size()) << consumed << " back " << back;
        // Compared as a bool, so that a failure prints the position and not two strings of 320,000
        // bytes.
        ASSERT_TRUE(out == doc) << consumed << " back " << back;
        ASSERT_EQ(stream.Delivered, static_cast<std::int64_t>(doc.size())) << consumed << " back " << back;
      }
    }
  }
}

TEST(InputBuffer, UnreadAtTheEndReturnsTheEndAgainThenTheLastBytes) {
  const int sizes[] = {3, Half - 1, Half, Half + 1, 2 * Half, 2 * Half + 2};
  TInputBuffer buffer;
  for (int size : sizes) {
    std::string doc = Document(size);
    for (int back = 1; back <= 3; ++back) {
      CountingStream stream(doc);
      buffer.Start(stream);
      ReadToEnd(buffer);
      // The end has now been read twice, yet it takes up one position: a single step back returns
      // to it, and the next step reaches the last byte.
      EXPECT_EQ(buffer.ReadChar(), 0);
      buffer.UnreadChars(back);
      // One of the steps back goes to the end itself. For size 3 and back 3 this is substr(1), the
      // last two bytes; for back 1 it is substr(size), which is valid and empty.
      std::string expected = doc.substr(doc.size() - static_cast<std::size_t>(back - 1));
      EXPECT_EQ(ReadToEnd(buffer), expected) << "size " << size << " back " << back;
      EXPECT_EQ(buffer.ReadChar(), 0);
      EXPECT_EQ(stream.Delivered, size) << "size " << size << " back " << back;
    }
  }
}

TEST(InputBuffer, FailedReadIsTheEndOfTheData) {
  const int size = 350000;  // four refills: A, B, A, B (the last one short)
  const std::string doc = Document(size);
  TInputBuffer buffer;
  for (int failOn = 1; failOn <= 5; ++failOn) {
    CountingStream stream(doc, failOn);
    buffer.Start(stream);
    std::string out = ReadToEnd(buffer);
    // A failure on read 4 leaves three full halves, 307,203 bytes. For 5 the product is 409,604,
    // so the minimum gives the whole document.
    int expected = std::min(size, (failOn - 1) * Half);
    EXPECT_EQ(out, doc.substr(0, static_cast<std::size_t>(expected))) << "fail on read " << failOn;
    int calls = stream.Calls;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(buffer.ReadChar(), 0);
    EXPECT_EQ(stream.Calls, calls) << "the stream is not asked again after the end";
  }
}

TEST(InputBuffer, ZeroByteEndsTheInput) {
  // The explicit length keeps the bytes after the 0, which a plain literal would lose.
  CountingStream stream(std::string("ab\0cd", 5));
  TInputBuffer buffer;
  buffer.Start(stream);
  EXPECT_EQ(buffer.ReadChar(), 'a');
  EXPECT_EQ(buffer.ReadChar(), 'b');
  EXPECT_EQ(buffer.ReadChar(), 0);
  EXPECT_EQ(buffer.ReadChar(), 0);
  buffer.UnreadChar();
  EXPECT_EQ(buffer.ReadChar(), 0);
  // The end was read again after the single step back, so two steps pass over it and over 'b'.
  buffer.UnreadChars(2);
  EXPECT_EQ(buffer.ReadChar(), 'b');
  EXPECT_EQ(buffer.ReadChar(), 0);
}

TEST(InputBuffer, SixteenBitMarksAreRefusedTheUTF8MarkIsSkipped) {
  struct Row {
    std::string data;
    bool refused;
    std::string read;  // what reading delivers when not refused
  };
  const Row rows[] = {
      {"\xFF\xFE<\0a\0", true, ""},
      {"\xFE\xFF\0<\0a", true, ""},
      {"\xFF\xFE", true, ""},
      {"\xEF\xBB\xBF<a/>", false, "<a/>"},
      {"\xEF\xBB\xBF", false, ""},
      {"\xEF\xBB<a/>", false, "\xEF\xBB<a/>"},  // no whole mark: ordinary bytes
      {"<\xEF\xBB\xBF", false, "<\xEF\xBB\xBF"},  // a mark only counts at the start
      {"\xFF", false, "\xFF"},
      {"\xFE\xFE<", false, "\xFE\xFE<"},
      {"<\xFF\xFE", false, "<\xFF\xFE"},
      {"", false, ""},
  };
  for (const Row& r : rows) {
    CountingStream stream(r.data);
    TInputBuffer buffer;
    if (r.refused) {
      try {
        buffer.Start(stream);
        ADD_FAILURE() << "not refused";
      } catch (const EIcXMLParserError& e) {
        EXPECT_STREQ(e.what(), "16-bit documents are not supported in this version of XMLParser.");
        EXPECT_EQ(e.Line, 0);
        EXPECT_EQ(e.SourceName, "");
      }
    } else {
      buffer.Start(stream);
      EXPECT_EQ(ReadToEnd(buffer), r.read);
    }
  }
}

TEST(InputBuffer, StartRewindsTheStreamAndRestarts) {
  CountingStream first("first"), second("second");
  // Without the rewind in Start, reading would begin at offset 3 and give "ond".
  second.Seek(3, rtl::SeekOrigin::Beginning);
  TInputBuffer buffer;
  EXPECT_EQ(buffer.ReadChar(), 0);  // nothing started yet
  buffer.UnreadChar();              // before the first byte: ignored
  buffer.Start(first);
  buffer.UnreadChar();
  EXPECT_EQ(buffer.ReadChar(), 'f');
  EXPECT_EQ(buffer.ReadChar(), 'i');
  buffer.Start(second);
  EXPECT_EQ(ReadToEnd(buffer), "second");
}

TEST(InputBuffer, ReadCharsAndTheEndOfDataEvent) {
  CountingStream mainStream("ab"), entityStream("XY");
  TInputBuffer entity, buffer;
  entity.Start(entityStream);
  buffer.Start(mainStream);

  // Starts as true to show that ReadChars clears the flag even when it is asked for no characters.
  bool switched = true;
  EXPECT_EQ(buffer.ReadChars(0, switched), "");
  EXPECT_FALSE(switched);
  EXPECT_EQ(buffer.ReadChars(-3, switched), "");
  EXPECT_EQ(buffer.ReadChars(4, switched), std::string("ab\0\0", 4));  // a 0 is kept as a character
  EXPECT_FALSE(switched);

  // The event falls back to another buffer, as the lexer does for entities.
  int calls = 0;
  buffer.OnEndOfData = [&](TInputBuffer* sender, char& c, bool& sw) {
    EXPECT_EQ(sender, &buffer);
    EXPECT_EQ(c, 0);
    ++calls;
    c = entity.ReadChar();
    sw = true;
  };
  buffer.Start(mainStream);
  EXPECT_EQ(buffer.ReadChars(2, switched), "ab");
  EXPECT_FALSE(switched);
  EXPECT_EQ(buffer.ReadChars(3, switched), std::string("XY\0", 3));
  EXPECT_TRUE(switched);
  // The handler ran for 'X', 'Y' and the final 0, once per character wanted past the end; the two
  // characters of the main stream did not call it.
  EXPECT_EQ(calls, 3);
  bool one = false;
  EXPECT_EQ(buffer.ReadCharEx(one), 0);
  EXPECT_TRUE(one);
}
