/*
 * Runs the completion before chooseFile() returns, once the request has been recorded.
 */
#include "framework/foundation/windows/testing/ScriptedSaveChooser.h"

void ScriptedSaveChooser::chooseFile(QWidget* window, const QString& suggestedName, Completion completion) {
    script_->requests.push_back({window, suggestedName});
    completion(script_->answer);
}
