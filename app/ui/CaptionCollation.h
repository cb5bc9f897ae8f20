#pragma once

// The order in which menus list captions: the user's language's collation with case ignored and
// numbers compared by value. The C and POSIX locales order as the language-neutral collation does,
// not byte by byte, so "Chase a butterfly" comes before "Chase Cursor" in every locale.
#include <memory>
#include <string>
#include <string_view>

namespace tumbletoe {

class CaptionCollation {
public:
    // For a POSIX or ICU locale name ("en_US.UTF-8", "de_DE@euro", "C"); an empty name means the
    // language-neutral order.
    explicit CaptionCollation(const std::string& localeName);
    ~CaptionCollation();
    CaptionCollation(const CaptionCollation&) = delete;
    CaptionCollation& operator=(const CaptionCollation&) = delete;

    // The collation of the user's locale (LC_ALL, LC_COLLATE, LANG), made on first use.
    static const CaptionCollation& user();

    // Whether `left` comes before `right`; UTF-8 in both.
    bool precedes(std::string_view left, std::string_view right) const;

private:
    struct Collator;
    std::unique_ptr<Collator> collator_;
};

} // namespace tumbletoe
