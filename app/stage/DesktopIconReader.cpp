/*
 * Reads the desktop's icon positions in two background steps, an access check and then the query
 * itself, and hands the outcome to onCompletion. readPositions starts the check,
 * permissionAnswered passes a 0 status on to startRead, and readAnswered or a deadline ends the
 * read through finish. Each read has a random identifier, and an answer or deadline whose
 * identifier no longer matches request_ is dropped. The access check cannot be stopped, so
 * checkingPermission_ stays set after its read was cancelled, and a read wanted meanwhile waits in
 * deferredPermissionRequest_.
 */
#include "app/stage/DesktopIconReader.h"

#include "app/stage/AppResources.h"
#include "platform/core/Cancellation.h"

#include <system_error>
#include <utility>

namespace tumbletoe {

DesktopIconReader::DesktopIconReader(platform::MainLoop& loop, platform::BackgroundWork& work,
                                     std::shared_ptr<const DesktopItemSource> source,
                                     std::function<std::string()> channel)
    : loop_(loop), work_(work), source_(std::move(source)), channel_(std::move(channel)) {}

DesktopIconReader::DesktopIconReader(platform::MainLoop& loop, platform::BackgroundWork& work)
    : DesktopIconReader(loop, work, std::make_shared<DesktopItemFiles>(DesktopItemFiles::sessionFolders()),
                        [] { return AppDistribution::channel(); }) {}

DesktopIconReader::~DesktopIconReader() {
    // The query running in the background stops at its next poll; what it hands back is dropped.
    if (request_ && request_->cancellation) request_->cancellation->request_stop();
}

// The channel is asked for again at each call. An empty channel_ function gives an empty name,
// which counts as an edition that does not read.
bool DesktopIconReader::editionReads() const {
    const std::string channel = channel_ ? channel_() : std::string();
    return channel == "development" || channel == "retail";
}

void DesktopIconReader::setActive(bool active) {
    if (!active || !editionReads()) {
        refreshTimer.reset();
        cancelRequest();
        return;
    }
    // Repeated activation neither restarts the period nor triggers an extra read.
    if (refreshTimer.isActive()) return;
    std::weak_ptr<char> alive = alive_;
    const platform::TimerId timer = loop_.scheduleRepeating(
        refreshInterval,
        [this, alive] {
            // Before the posted step runs, the reader may have gone, been deactivated or begun
            // another read, so alive is tested before the members are touched. A tick that finds a
            // read under way is skipped, not queued.
            loop_.post([this, alive] {
                if (alive.expired() || !refreshTimer.isActive() || request_) return;
                readPositions(false);
            });
        },
        refreshTolerance);
    refreshTimer = platform::ScopedTimer(loop_, timer);
    readPositions(false);
}

void DesktopIconReader::readPositions(bool requestPermission) {
    if (!editionReads()) {
        Completion completion = onCompletion;
        if (completion) completion({}, std::string(unavailableText));
        return;
    }
    // An access check is still out, perhaps for a read already cancelled. A read the user asked
    // for is kept and replayed with its longer deadline. A plain read is kept only when no read is
    // live, as after switching off and on again during the check; otherwise the live read serves
    // it.
    if (checkingPermission_) {
        if (requestPermission) {
            deferredPermissionRequest_ = true;
        } else if (!request_ && !deferredPermissionRequest_) {
            deferredPermissionRequest_ = false;
        }
        return;
    }
    cancelRequest();
    const platform::Uuid id = platform::Uuid::random();
    // There is no stop source yet: cancelling during the access check only makes its answer stale.
    request_.emplace(Request{id, std::nullopt, {}});
    request_->deadline = deadline(id, requestPermission ? askingDeadline : readDeadline);
    checkingPermission_ = true;

    std::weak_ptr<char> alive = alive_;
    // The closure holds its own reference to the source, so the source outlives the reader if the
    // work is still running.
    work_.run([source = source_, requestPermission] { return source->authorization(requestPermission); },
              [this, alive, id](int status) {
                  if (!alive.expired()) permissionAnswered(id, status);
              },
              [this, alive, id](std::exception_ptr error) {
                  if (!alive.expired()) permissionAnswered(id, codeOf(error));
              });
}

void DesktopIconReader::permissionAnswered(const platform::Uuid& id, int status) {
    // Cleared before the replay below, which would otherwise be deferred once more. The replay
    // comes before the identifier test because the read that began this check may have been
    // cancelled.
    checkingPermission_ = false;
    if (deferredPermissionRequest_) {
        const bool replay = *deferredPermissionRequest_;
        deferredPermissionRequest_.reset();
        readPositions(replay);
        return;
    }
    if (!request_ || request_->identifier != id) return;
    needsPermission = status == DesktopIconError::needsAccess || status == DesktopIconError::notAllowed;
    permissionWasDenied = status == DesktopIconError::notAllowed;
    canRetryRead = false;
    if (status != 0) {
        finish(id, {}, errorMessage(status));
        return;
    }
    startRead(id);
}

void DesktopIconReader::startRead(const platform::Uuid& id) {
    if (!request_ || request_->identifier != id) return;
    // The time left from the access check is not carried over; the query gets the full
    // readDeadline of 10 seconds.
    request_->deadline.reset();
    std::stop_source cancellation;
    request_->cancellation = cancellation;
    request_->deadline = deadline(id, readDeadline);

    std::weak_ptr<char> alive = alive_;
    work_.run([source = source_](std::stop_token cancelled) { return source->positions(cancelled); },
              [this, alive, id](std::vector<glm::dvec2> points) {
                  if (!alive.expired()) readAnswered(id, std::move(points), std::nullopt);
              },
              [this, alive, id](std::exception_ptr error) {
                  if (!alive.expired()) readAnswered(id, {}, codeOf(error));
              },
              cancellation);
}

void DesktopIconReader::readAnswered(const platform::Uuid& id, std::vector<glm::dvec2> points,
                                     std::optional<int> failure) {
    if (!request_ || request_->identifier != id) return;
    // The flags are set before finish so that the completion callback already sees the state
    // belonging to this answer.
    if (failure) {
        const int code = *failure;
        needsPermission = code == DesktopIconError::needsAccess || code == DesktopIconError::notAllowed;
        permissionWasDenied = code == DesktopIconError::notAllowed;
        canRetryRead = code == DesktopIconError::declined || code == DesktopIconError::busy;
        finish(id, {}, errorMessage(code));
        return;
    }
    canRetryRead = false;
    finish(id, std::move(points), std::nullopt);
}

platform::ScopedTimer DesktopIconReader::deadline(const platform::Uuid& id, double seconds) {
    std::weak_ptr<char> alive = alive_;
    const platform::TimerId timer = loop_.scheduleOnce(seconds, [this, alive, id] {
        // finish destroys the timer that has just fired, so it runs as a posted step and not
        // inside the timer's own callback. If the read ended in between, the identifier test in
        // finish makes this do nothing.
        loop_.post([this, alive, id] {
            if (!alive.expired()) finish(id, {}, std::string(deadlineText));
        });
    });
    return platform::ScopedTimer(loop_, timer);
}

void DesktopIconReader::finish(const platform::Uuid& id, std::vector<glm::dvec2> points,
                               std::optional<std::string> text) {
    if (!request_ || request_->identifier != id) return;
    // The request is cleared before the callback, which therefore sees isReading() as false and
    // can start a new read without this call cancelling it.
    cancelRequest();
    // A copy: the callback may replace itself, start a new read or end the reader's owner.
    Completion completion = onCompletion;
    if (completion) completion(std::move(points), std::move(text));
}

void DesktopIconReader::cancelRequest() {
    // A deferred read is forgotten too, even when no request is live, so switching off during an
    // access check leaves nothing to replay.
    deferredPermissionRequest_.reset();
    if (!request_) return;
    // Moved out first because request_stop runs registered stop callbacks on this thread; by then
    // the reader already holds no request.
    Request request = std::move(*request_);
    request_.reset();
    request.deadline.reset();
    if (request.cancellation) request.cancellation->request_stop();
}

// Rethrows the stored exception to sort it by type. A system error keeps its own number, and an
// exception of an unlisted type becomes -1.
int DesktopIconReader::codeOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const DesktopIconError& failure) {
        return failure.code;
    } catch (const platform::CancellationError&) {
        return DesktopIconError::cancelled;
    } catch (const std::system_error& failure) {
        return failure.code().value();
    } catch (...) {
        return -1;
    }
}

std::string DesktopIconReader::errorMessage(int code) {
    const std::string n = std::to_string(code);
    switch (code) {
    case DesktopIconError::busy:
    case DesktopIconError::declined:
        return "The desktop declined to share desktop icon positions (error " + n +
               "). You can retry while the desktop is available.";
    case DesktopIconError::notAllowed:
        return "Reading the desktop's icon positions was not allowed. Allow Pemberfold Tumbletoe to read the "
               "desktop's settings files.";
    case DesktopIconError::needsAccess:
        return "Allow reading the desktop's icon positions to notice desktop icons. Files are never opened or moved.";
    case DesktopIconError::timedOut: return deadlineText;
    case DesktopIconError::noSource:
        return "This desktop does not keep icon positions that can be read. Icon positions will update "
               "automatically when it does.";
    // Codes without a case of their own, system error numbers and -1 among them, get this text
    // with the number in it.
    default:
        return "The desktop could not read desktop icon positions (error " + n +
               "). Your pet will keep exploring normally.";
    }
}

} // namespace tumbletoe
