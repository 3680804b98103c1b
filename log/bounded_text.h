// Text assembled piece by piece in a fixed-size buffer, never written past
// its capacity: how the tool fills its log records and console lines on the
// per-agent path. Like snprintf it keeps the buffer terminated and cuts what
// does not fit, and it tells whether anything was cut; unlike snprintf it
// parses no format, so a piece is copied as it is, "%" included.

#ifndef REGATE_LOG_BOUNDED_TEXT_H_
#define REGATE_LOG_BOUNDED_TEXT_H_

#include <string.h>  // strnlen

#include <cstddef>
#include <cstring>

class BoundedText {
 public:
  // Starts empty text in `buffer`, which holds `capacity` bytes (terminator
  // included; at least 1).
  BoundedText(char* buffer, size_t capacity);

  // Appends `text`, or as much of it as fits before the terminator. Defined
  // here so that the length of a literal piece is known where it is added.
  BoundedText& Add(const char* text) {
    const size_t room = capacity_ - 1 - used_;
    // One byte more than the room is enough to tell whether the text fits.
    size_t length = strnlen(text, room + 1);
    if (length > room) {
      length = room;
      fits_ = false;
    }
    std::memcpy(buffer_ + used_, text, length);
    used_ += length;
    buffer_[used_] = '\0';
    return *this;
  }
  // Appends `value` in decimal ("-" for a negative value), or what fits.
  BoundedText& Add(int value);

  // False once a piece did not fit whole: the text is then cut at
  // capacity - 1 characters.
  bool Fits() const { return fits_; }
  size_t Length() const { return used_; }
  const char* Text() const { return buffer_; }

 private:
  char* buffer_;
  size_t capacity_;
  size_t used_ = 0;
  bool fits_ = true;
};

#endif  // REGATE_LOG_BOUNDED_TEXT_H_
