#include "log/bounded_text.h"

#include <string.h>  // strnlen

#include <cstring>

BoundedText::BoundedText(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {
  buffer_[0] = '\0';
}

BoundedText& BoundedText::Add(const char* text) {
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

BoundedText& BoundedText::Add(int value) {
  // Digits are produced from the last; the magnitude is taken as unsigned,
  // so the most negative value has one as well.
  char digits[16];
  char* first = digits + sizeof digits - 1;
  *first = '\0';
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--first = '-';
  return Add(first);
}
