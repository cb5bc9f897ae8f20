#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>

class QWidget;

// Asks the user where to save a file. Tests replace it.
class VantrySaveChooser {
public:
    using Completion = std::function<void(std::optional<std::filesystem::path>)>;

    virtual ~VantrySaveChooser() = default;

    // Offers a save panel on window, suggesting suggestedName and allowing only plain text files.
    // completion runs at most once, on the main thread: with the chosen file, or none when the user
    // cancelled or chose nothing. It does not run when the window goes away first.
    virtual void chooseFile(QWidget* window, const QString& suggestedName, Completion completion) = 0;
};

// A window-modal file dialog on the window (the overwrite question included).
class VantryFileDialogSaveChooser final : public VantrySaveChooser {
public:
    void chooseFile(QWidget* window, const QString& suggestedName, Completion completion) override;
};
