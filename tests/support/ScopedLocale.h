#pragma once
// Runs a test in another C locale and puts the previous one back afterwards. Turkish is the
// locale that shows a text parser leaning on the C library: there 'i' upper-cases to no 'I'.
#include <clocale>
#include <string>

class ScopedLocale {
  public:
    explicit ScopedLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
        active_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    // False when the system has no such locale (Debian: locale-gen it).
    bool active() const { return active_; }

  private:
    std::string previous_;
    bool active_ = false;
};

inline constexpr const char* turkishLocale = "tr_TR.UTF-8";
