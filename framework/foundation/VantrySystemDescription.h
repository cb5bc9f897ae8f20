#pragma once

#include <string>
#include <string_view>

// How the program names the system it runs on: the distribution's name from os-release and the
// kernel from uname(2). Crash records, support requests and usage reports share these texts.
namespace VantrySystemDescription {

// The distribution's PRETTY_NAME from /etc/os-release (else /usr/lib/os-release), its quotes
// removed; empty when neither file names one.
std::string distributionName();

// The PRETTY_NAME value of os-release text `contents`, its quotes removed; empty when it has none.
// The last assignment wins, as in a shell.
std::string distributionName(std::string_view contents);

// The kernel's name and release as uname(2) gives them ("Linux 6.1.0-18-amd64"); empty when
// uname fails.
std::string kernel();

// The one-line description of the system: "<distribution>, <kernel>", either part alone when the
// other is unknown, and "Linux" when both are.
std::string systemLine();

// The running kernel's version as major.minor.patch ("6.1.0" for release "6.1.0-18-amd64").
std::string kernelVersion();

// The leading major.minor.patch of a kernel release text: each part the digits at its place,
// a missing or non-numeric part 0 ("6.1" gives "6.1.0", "6.1-rc2" gives "6.1.0", "" gives "0.0.0").
std::string kernelVersion(std::string_view release);

} // namespace VantrySystemDescription
