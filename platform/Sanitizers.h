#pragma once
// Whether this program is built with AddressSanitizer or ThreadSanitizer. Both reserve far more
// address space than they use, so no limit on address space can apply to them. GCC names them
// by macros; clang 14 only answers __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DIB_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DIB_SANITIZED 1
#endif
#endif
#ifndef DIB_SANITIZED
#define DIB_SANITIZED 0
#endif

inline constexpr bool builtWithSanitizer = DIB_SANITIZED;
