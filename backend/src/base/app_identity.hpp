#pragma once
// What this build is: the product's name and identifier, and the platform
// and processor architecture it was compiled for. These are properties of
// the build, not of the machine it runs on (an x86-64 build under emulation
// still says "x86_64"). The version is in base/version.hpp.
namespace lk::app_identity {

inline constexpr const char* kProductName = "Loop Keep";
// Reverse-domain identifier; names the data folders.
inline constexpr const char* kIdentifier = "com.loopkeep.loopkeep";

inline constexpr const char* kPlatform = "linux";

#if defined(__x86_64__)
inline constexpr const char* kArchitecture = "x86_64";
#elif defined(__aarch64__)
inline constexpr const char* kArchitecture = "aarch64";
#elif defined(__i386__)
inline constexpr const char* kArchitecture = "i686";
#elif defined(__arm__)
inline constexpr const char* kArchitecture = "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr const char* kArchitecture = "riscv64";
#else
#error "unknown processor architecture: add its name here"
#endif

}  // namespace lk::app_identity
