#pragma once
// Numbers to text without printf, giving exactly the characters that the
// named printf conversion gives under the C locale. std::to_chars rounds the
// exact binary value to the nearest decimal, ties to even, as glibc's printf
// does, and spells NaN and infinity the same way ("nan", "-nan", "inf",
// "-inf"); NumberTextTest holds both to that over a table of hard cases.
// A value to_chars cannot write (a precision too long for the buffer) falls
// back on snprintf under the C locale.

#include <string>

namespace numbertext {

// "%.<precision>f" ("%f" is precision 6).
void AppendFixed(std::string& out, double value, int precision);
// "%d", "%u", "%lld".
void AppendInt(std::string& out, long long value);
// "%0<width>d" (pad '0') and "%<width>d" (pad ' ').
void AppendPadded(std::string& out, long long value, int width, char pad);

} // namespace numbertext
