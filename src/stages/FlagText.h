// Texts for the bits and values of a device's answers, looked up in tables:
// one table type for bit masks and one printer for it (the texts of the bits a
// value has, in table order), and value-indexed tables of texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The text of the bits of `mask` (one bit or several).
struct FlagText {
  uint32_t mask;
  const char* text;
};

// Prints, in table order, the text of every entry whose mask shares a bit with
// `bits`, `separator` between two texts, and `none` when no entry matched;
// bits no entry names print nothing.
template <size_t N>
void print_flags(const FlagText (&table)[N], uint32_t bits, const char* separator = "", const char* none = "")
{
  bool any = false;
  for (const FlagText& flag : table) {
    if ((bits & flag.mask) == 0) continue;
    if (any) std::fputs(separator, stdout);
    std::fputs(flag.text, stdout);
    any = true;
  }
  if (!any) std::fputs(none, stdout);
}

// The text of the first entry whose mask shares a bit with `bits`, or `none`.
template <size_t N>
const char* first_flag_text(const FlagText (&table)[N], uint32_t bits, const char* none)
{
  for (const FlagText& flag : table) {
    if (bits & flag.mask) return flag.text;
  }
  return none;
}

// The text a table indexed by value gives `value`, or `past_end` for a value
// past the table.
template <size_t N>
const char* value_text(const char* const (&table)[N], uint32_t value, const char* past_end)
{
  return value < N ? table[value] : past_end;
}
