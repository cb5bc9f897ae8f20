/*
 * Orders captions by the rules of the user's language through an ICU collator, falling back to the
 * root locale and then to plain byte order when ICU cannot provide one.
 */
#include "app/ui/CaptionCollation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdlib>

namespace tumbletoe {

struct CaptionCollation::Collator {
    std::unique_ptr<icu::Collator> icu;
};

namespace {

// The locale name without its encoding, or empty where the name stands for no language at all.
std::string languageOf(const std::string& name) {
    // "de_DE.UTF-8" becomes "de_DE", and "C.UTF-8" becomes "C", which counts as no language.
    // Without a dot the whole name is kept.
    std::string bare = name.substr(0, name.find('.'));
    if (bare.empty() || bare == "C" || bare == "POSIX" || bare.rfind("C@", 0) == 0) return {};
    return bare;
}

std::string userLocaleName() {
    // The first variable that is set and not empty wins, LC_ALL overriding the others.
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"})
        if (const char* value = std::getenv(variable); value && *value) return value;
    return {};
}

} // namespace

CaptionCollation::CaptionCollation(const std::string& localeName) {
    const std::string language = languageOf(localeName);
    const icu::Locale locale = language.empty() ? icu::Locale::getRoot() : icu::Locale(language.c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !made) {
        // ICU calls do nothing when handed a failed status, so it must be cleared before the
        // second try.
        status = U_ZERO_ERROR;
        made.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (U_FAILURE(status) || !made) return;
    // Letters and accents count, case does not; digits compare as numbers.
    made->setStrength(icu::Collator::SECONDARY);
    // With this "Pet 2" comes before "Pet 10".
    made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    collator_ = std::make_unique<Collator>(Collator{std::move(made)});
}

CaptionCollation::~CaptionCollation() = default;

const CaptionCollation& CaptionCollation::user() {
    // Built on the first call and kept, so later changes to the environment have no effect.
    static const CaptionCollation collation(userLocaleName());
    return collation;
}

bool CaptionCollation::precedes(std::string_view left, std::string_view right) const {
    if (!collator_) return left < right;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collator_->icu->compareUTF8(icu::StringPiece(left.data(), static_cast<int32_t>(left.size())),
                                    icu::StringPiece(right.data(), static_cast<int32_t>(right.size())), status);
    if (U_FAILURE(status)) return left < right;
    // Captions that compare equal, such as "cat" and "Cat", precede each other in neither
    // direction, as a sort requires.
    return result == UCOL_LESS;
}

} // namespace tumbletoe
