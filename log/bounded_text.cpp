#include "log/bounded_text.h"

BoundedText::BoundedText(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {
  buffer_[0] = '\0';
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
