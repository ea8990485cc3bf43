#pragma once
// Internal helpers of the E57 library: the throw macro that records where an
// error was raised, and "key=value" context texts.

#include "e57/E57Exception.h"

#include <string>

#define E57_THROW(code, context) throw ::e57::E57Exception((code), (context), __FILE__, __LINE__, __func__)

namespace e57 {

inline std::string kv(const char* key, const std::string& value) { return std::string(key) + "=" + value + " "; }
inline std::string kv(const char* key, long long value) { return kv(key, std::to_string(value)); }
inline std::string kv(const char* key, unsigned long long value) { return kv(key, std::to_string(value)); }
inline std::string kv(const char* key, long value) { return kv(key, std::to_string(value)); }
inline std::string kv(const char* key, unsigned long value) { return kv(key, std::to_string(value)); }
inline std::string kv(const char* key, int value) { return kv(key, std::to_string(value)); }
inline std::string kv(const char* key, unsigned value) { return kv(key, std::to_string(value)); }

} // namespace e57
