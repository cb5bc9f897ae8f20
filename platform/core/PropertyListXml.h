#pragma once

#include "platform/core/PropertyList.h"

#include <cstdint>
#include <string_view>

// The reader of the XML form behind decodePropertyList, in one pass over the document (expat),
// building the values as their elements close.
namespace platform {

// What a reading did, for tests.
struct XmlPropertyListReading {
    // Comparisons of one key with another while the dictionaries were built.
    std::uint64_t keyComparisons = 0;
};

// Reads an XML property list whose prologue decodePropertyList has checked already (no entity
// declarations, no foreign DTD, no NUL). The document is read as UTF-8 whatever it declares; a
// `plist` root holds exactly one value, and a bare value element may be the root instead.
// A dictionary takes a key and then its value; a key that comes again keeps its last value, and a
// key left without a value at the end is dropped. A key outside a dictionary is a text. Integers
// (decimal, or hexadecimal after "0x", with an optional sign; up to 2^64 - 1, those above 2^63 - 1
// read as their two's-complement signed value), reals (C-locale decimal or hexadecimal, inf, nan),
// dates (YYYY-MM-DDTHH:MM:SS, an optional fraction that is dropped, an optional Z; UTC) and data
// (base64, white space anywhere) must be whole. Texts keep their line ends as written, and the
// characters XML 1.0 cannot hold that the library's writer puts in as they are (C0 controls,
// U+FFFE, U+FFFF). Arrays and dictionaries nest at most 512 deep. Throws PropertyListError.
PropertyListValue readXmlPropertyList(std::string_view document, XmlPropertyListReading* reading = nullptr);

} // namespace platform
