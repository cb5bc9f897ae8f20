/*
 * Turns a security error's kind and status number into the sentence shown to the user. The text is
 * composed once, when the error is constructed, and kept beside the kind and status.
 */
#include "framework/foundation/VantrySecretStore.h"

namespace {

std::string describe(VantrySecurityError::Kind kind, std::int32_t status) {
    const std::string number = std::to_string(status);
    switch (kind) {
    case VantrySecurityError::Kind::operation:
        // Only this kind chooses its wording by status; two of the codes share one text. Any other
        // status gets the general sentence, and the number is included in each case so that
        // support can identify it.
        switch (status) {
        case -34018:
            return "This app installation is missing permission to use secure storage. Contact Vantry "
                   "support with security error " +
                   number + ".";
        case -25308:
        case -25293:
            return "Secure storage is locked or needs your authorization. Unlock your device and try "
                   "again. (Security error " +
                   number + ".)";
        case -25291:
            // The escaped bytes are the UTF-8 form of the typographic apostrophe.
            return "The device\xE2\x80\x99s secure storage is unavailable. Try again or contact Vantry "
                   "support with security error " +
                   number + ".";
        default:
            return "Secure storage could not be accessed. Try again or contact Vantry support with "
                   "security error " +
                   number + ".";
        }
    case VantrySecurityError::Kind::random:
        return "The device could not generate a secure value. Try again or contact Vantry support "
               "with security error " +
               number + ".";
    case VantrySecurityError::Kind::invalidConfiguration:
        return "Secure storage or sign-in has an invalid configuration.";
    case VantrySecurityError::Kind::hashing: return "The sign-in request could not be prepared securely.";
    }
    // Reached only for a kind without a case above; the description is then empty.
    return {};
}

} // namespace

VantrySecurityError::VantrySecurityError(Kind kind, std::int32_t status)
    : kind_(kind), status_(status), description_(describe(kind, status)) {}
