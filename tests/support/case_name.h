// A readable parameterised-test name from a case's text: its index and its ASCII letters and
// digits, everything else as '_'.
#pragma once

#include <string>

namespace oskelo::testing {

template <class Info>
std::string case_name(const Info& info, const char* text) {
  std::string out = "c" + std::to_string(info.index) + "_";
  for (const char* c = text; *c != '\0'; ++c) {
    const bool alnum = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
    out += alnum ? *c : '_';
  }
  return out;
}

}  // namespace oskelo::testing
