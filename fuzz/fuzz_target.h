// One entry point per fuzz target, written once and built two ways:
//
// - with libFuzzer (VELK_LIBFUZZER defined), FUZZ_TARGET(name) is the
//   target's LLVMFuzzerTestOneInput, one binary per target;
// - in the normal build it is a function registered under `name`, so that
//   one test binary can hold every target and replay the saved inputs.
//
// FUZZ_CHECK states a property the code under test must keep. A broken
// property must stop a libFuzzer run like a crash does (so the input is
// saved), but must not take the replay test binary down with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velk::fuzz {

using TargetFunction = int (*)(const uint8_t* data, size_t size);

// Reports a broken property: prints it and aborts under libFuzzer, throws
// PropertyViolation in the replay build.
[[noreturn]] void violation(const char* file, int line, const char* condition, const std::string& detail);

// Thrown in the replay build only. Deliberately not a std::exception, so no
// catch-all meant for the code under test can swallow it.
struct PropertyViolation {
  std::string message;
};

#ifndef VELK_LIBFUZZER
struct Registration {
  Registration(const char* name, TargetFunction function);
};
#endif

}  // namespace velk::fuzz

#define FUZZ_CHECK(condition, detail)                                              \
  do {                                                                             \
    if (!(condition)) ::velk::fuzz::violation(__FILE__, __LINE__, #condition, (detail)); \
  } while (false)

#ifdef VELK_LIBFUZZER
#define FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#else
#define FUZZ_TARGET(name)                                                                       \
  static int velkFuzzTarget_##name(const uint8_t* data, size_t size);                           \
  static const ::velk::fuzz::Registration velkFuzzRegistration_##name(#name, &velkFuzzTarget_##name); \
  static int velkFuzzTarget_##name(const uint8_t* data, size_t size)
#endif
