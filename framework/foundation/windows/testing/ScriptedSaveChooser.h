#pragma once

#include "framework/foundation/windows/VantrySaveChooser.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

// A save panel that answers at once with what the test chose, and remembers what it was asked.
class ScriptedSaveChooser final : public VantrySaveChooser {
public:
    struct Request {
        QPointer<QWidget> window;
        QString suggestedName;
    };
    // What a test sets and reads; shared so the test keeps it after handing the chooser over.
    struct Script {
        std::optional<std::filesystem::path> answer; // none: the user cancels
        std::vector<Request> requests;
    };

    explicit ScriptedSaveChooser(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    void chooseFile(QWidget* window, const QString& suggestedName, Completion completion) override;

private:
    std::shared_ptr<Script> script_;
};
