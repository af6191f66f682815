#pragma once
// Sets the process's time zone (TZ) for one test and puts the old one back.
// Setting it without tzset leaves the C library on the old zone until code
// under test calls tzset itself: that is how a test shows it does.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace vlqtest {

class ZoneGuard {
public:
    enum Announce { CallTzset, LeaveTzsetToTheCode };

    explicit ZoneGuard(const char* zone, Announce announce = CallTzset)
    {
        if (const char* old = std::getenv("TZ"))
            saved_ = old;
        ::setenv("TZ", zone, 1);
        if (announce == CallTzset)
            ::tzset();
    }
    ~ZoneGuard()
    {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    std::optional<std::string> saved_;
};

} // namespace vlqtest
